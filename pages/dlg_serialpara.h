#pragma once
// The communication settings page: the PC port and its settings, the host wait time, the largest
// station a search scans, the change of the instrument's own line settings or station, the default
// settings, saving them for the next start, and the station panel (32 station buttons and the
// broadcast button whose colours show the found and the current stations).

#include "pages/stationrefreshpage.h"
#include "platform/portidentity.h"

#include <QFont>
#include <QString>

#include <array>

class CFlatColorButton;
class CQuorvelDlg;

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
        IDC_BTN_BINDPORT = 1310,
        IDC_BTN_TRACEVIEW = 1311,
        TIMER_STATION_REFRESH = 11,
    };

    explicit CDlg_SerialPara(CQuorvelDlg* pMainDlg);

    void RefreshPage() override;
    void UpdateComList();
    void ClosePort();
    void StartStationRefresh() override;
    void StopStationRefresh() override;

    // Handlers.
    void OpenPort();
    void OnCheckChangeProductPara();
    void OnWriteCommPara();
    void OnChangeAddress();
    void OnUseDefault();
    void OnSaveCommPara();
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
    // What the write worker needs from the controls, taken on the UI thread when it starts.
    struct CCommChange {
        bool bChangeAddress = false;
        int nBaudSel = -1;
        int nParitySel = -1;
        int nStopSel = -1;
        QString strStation;
        // The leading number of the station text, read as its edit check reads it: a typed "3a"
        // that the check let stand is station 3, not 0.
        int nStation = 0;
    };

    void CreateControls();
    void CreateStationPanel();
    void ShowHelpText();
    void StartCommWrite(bool bChangeAddress);
    int WriteCommParaThread(CQuorvelDlg* pDlg, const CCommChange& change);
    bool WriteLineSettings(CQuorvelDlg* pDlg, const CCommChange& change, QString& strChange, int& nStep);
    void ResetAfterWrite();
    void ShowBaudRate(int nBaudRate);
    void ShowStoredParity();
    void ShowStationLabel(int nStation);
    void SelectStationItem(int nStation);
    void EnablePortButtons();
    // The wait-time edit as a number in 0..600; tells the user and returns false otherwise.
    bool TakeWaitTime();
    void OnMaxStationSelChange();
    void OnMaxStationEditChange();
    void OnStationEditChange();

    CQuorvelDlg* m_pMainDlg;
    std::array<CFlatColorButton*, 34> m_btnStation{};
    QFont m_fontInfo;
    CPortIdentity m_portIdentity;
};
