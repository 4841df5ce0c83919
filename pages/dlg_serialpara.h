#pragma once
// The communication settings page: the PC port and its settings, the host wait time, the largest
// station a search scans, the change of the instrument's own line settings or station, the default
// settings, saving them for the next start, and the station panel (32 station buttons and the
// broadcast button whose colours show the found and the current stations). Opening and closing the
// port, the default settings and the instrument change run as device jobs.

#include "ops/commchange.h"
#include "pages/stationrefreshpage.h"
#include "platform/portidentity.h"

#include <QFont>
#include <QString>

#include <array>
#include <cstdint>

class CDeviceJob;
class CFlatColorButton;
class CPageHost;

class CDlg_SerialPara : public CStationRefreshPage {
    Q_OBJECT
public:
    enum : int {
        IDC_COMBO_PORT = 1010,
        IDC_COMBO_BAUD = 1002,
        IDC_COMBO_DATABITS = 1018,
        IDC_COMBO_PARITY = 1023,
        IDC_COMBO_STOPBITS = 1027,
        IDC_BTN_OPENPORT = 1172,
        IDC_BTN_CLOSEPORT = 1220,
        IDC_STATIC_PORT = 1173,
        IDC_STATIC_STATE = 1174,
        IDC_CHECK_CHANGEPARA = 1096,
        IDC_BTN_WRITECOMM = 1043,
        IDC_COMBO_STATION = 1113,
        IDC_BTN_CHANGEADDR = 1125,
        IDC_STATIC_STATION = 1127,
        IDC_COMBO_MAXSTATION = 1111,
        IDC_EDIT_WAITTIME = 1004,
        IDC_BTN_SETWAIT = 1005,
        IDC_BTN_DEFAULT = 1003,
        IDC_BTN_SAVECOMM = 1039,
        IDC_EDIT_HELP = 1179,
        IDC_BTN_STATION1 = 1268, // station n is 1267 + n
        IDC_BTN_BROADCAST = 1300,
        IDC_CHECK_QUICKSEARCH = 1310,
        IDC_EDIT_QUICKTIMEOUT = 1311,
        IDC_CHECK_FULLWAIT = 1312,
        IDC_BTN_BINDPORT = 1313,
        IDC_BTN_TRACEVIEW = 1314,
        TIMER_STATION_REFRESH = 11,
    };

    explicit CDlg_SerialPara(CPageHost* pHost);

    void RefreshPage() override;
    void UpdateComList();
    // The found stations of the last search as the items of the station list.
    void FillStationList();
    void StartStationRefresh() override;
    void StopStationRefresh() override;

    // Handlers.
    void OpenPort();
    void ClosePort();
    void OnCheckChangeProductPara();
    void OnWriteCommPara();
    void OnChangeAddress();
    void OnUseDefault();
    void OnSaveCommPara();
    void OnFullWait();
    void OnQuickSearch();
    void OnQuickTimeoutChange();
    void OnSetWaitTime();
    void OnSelStopBits();
    void OnStationButton(int nId);
    void OnBindPort();
    void OnTraceViewer();

    // Where the port list looks up device names (the machine's devices unless a test stands in).
    void SetPortIdentity(CPortIdentity identity) { m_portIdentity = std::move(identity); }

    // Station panel.
    void RefreshStationButtons();
    // Index 1..32 the station buttons, 33 the broadcast button.
    CFlatColorButton* StationButton(int nIndex) const { return m_btnStation[nIndex]; }

    bool m_bChangeAddress = false;
    int m_nWaitTime = 0;

protected:
    void OnTimer(int nTimerId) override;

private:
    QString PortItemText(int nPort) const;
    // The port and line settings chosen on the page, taken when "打开串口" is pressed.
    struct CLineChoice {
        int nPort = 0;
        int nBaudSel = 1;
        int nParity = 2;
        int nStopSel = -1;   // none chosen: the port keeps its stop bits
        QString strSettings; // for status pane 3, "COM3:9600,8,E,1"
    };
    // What the write worker needs from the controls, taken on the UI thread when it starts.
    struct CCommChange {
        bool bChangeAddress = false;
        int nBaudSel = 0; // list entries, as chosen or typed
        int nParitySel = 0;
        int nStopSel = 0;
        QString strStation;
        // The leading number of the station text, read as its edit check reads it: a typed "3a"
        // that the check let stand is station 3, not 0.
        int nStation = 0;
    };

    void CreateControls();
    void CreateStationPanel();
    void ShowHelpText();
    CLineChoice TakeLineChoice(int nPort) const;
    // Sets the chosen line on the engine and opens the port; true when it opened.
    static bool OpenPortThread(const CLineChoice& choice);
    void ShowOpenedPort(const CLineChoice& choice, bool bOpened);
    void ShowClosedPort(int nPort);
    // The page and the model after the default settings were set (the port opened again or not).
    void ShowDefaultLine(bool bOpened);
    void ShowDefaultSettings();
    void StoreDefaultSettings();
    void StartCommWrite(bool bChangeAddress);
    // The values the change sends, from the controls; false (the user told) when one names no entry.
    bool TakeCommChange(CCommChange& change);
    // The user's yes to a change sent to the broadcast address, to station 0 or onto the address of
    // a station the last search found; true when nothing needed asking.
    static bool ConfirmCommChange(const CCommChange& change);
    static CCommChangeOutcome WriteCommParaThread(CDeviceJob& job, const CCommChange& change);
    void ApplyCommChange(const CCommChangeOutcome& outcome);
    void ResetAfterWrite();
    // The busy refusal of the page's device operations.
    static void TellBusy();
    void ShowBaudRate(int nBaudRate);
    void ShowStoredParity();
    void ShowStationLabel(int nStation);
    void SelectStationItem(int nStation);
    bool HasStationItem(int nStation) const;
    // The labels, port buttons and status word after the port was opened or closed by any job.
    void ShowPortState();
    // Not changing the instrument: the check box clear, the change controls disabled.
    void ShowNotChanging();
    void EnablePortButtons();
    // The enabled states that follow the port state, once no job runs.
    void EnablePortButtonsWhenIdle();
    // The wait-time edit as a number in 0..600; tells the user and returns false otherwise.
    bool TakeWaitTime();
    void OnMaxStationSelChange();
    void OnMaxStationEditChange();

    CPageHost* m_pHost;
    std::array<CFlatColorButton*, 34> m_btnStation{};
    QFont m_fontInfo;
    CPortIdentity m_portIdentity;
};
