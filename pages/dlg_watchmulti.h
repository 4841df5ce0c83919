#pragma once
// The multi-instrument acquisition page: acquires the live values of every station the last search
// found, twice a second, shows them in a list, and writes one data file per station. Before
// acquiring with files the user reads each station's identification and settings for the file
// headers. Acquisition goes on while another page is shown.

#include "model/acquirefile.h"
#include "model/myproductorpara.h"
#include "pages/stationrefreshpage.h"

#include <QFont>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CFlatColorButton;
class CQuorvelDlg;
class QTableWidget;

class CDlg_WatchMulti : public CStationRefreshPage {
    Q_OBJECT
public:
    enum : int {
        IDC_LIST_VALUES = 1129,
        IDC_BTN_START = 1003,
        IDC_BTN_STOP = 1039,
        IDC_BTN_READPARA = 1035,
        IDC_CHECK_SAVE = 1267,
        IDC_EDIT_SAVEPERIOD = 1005,
        IDC_EDIT_FOLDER = 1265,
        IDC_BTN_BROWSE = 1125,
        IDC_EDIT_FILENAME = 1266,
        IDC_CHECK_NEWFILE = 1300,
        IDC_COMBO_MAXSTATION = 1111,
        IDC_BTN_STATE1 = 1233, // station n is 1232 + n
        IDC_EDIT_HELP = 1179,
        IDC_EDIT_ACQPERIOD = 1001,
        IDC_BTN_SEARCH = 1033,
        TIMER_STATION_REFRESH = 11,
    };
    static constexpr float kMinSavePeriod = 100;
    static constexpr float kMaxSavePeriod = 30000;
    static constexpr double kCycleMs = 500;

    explicit CDlg_WatchMulti(CQuorvelDlg* pMainDlg);

    // Handlers.
    void OnStartAcquire();
    void OnStopAcquire();
    void OnReadOnlinePara();
    void OnCheckSaveData();
    void OnBrowse();
    // The folder chosen in the browser: taken when its file system has room.
    void TakeFolder(const QString& strFolder);

    // Workers.
    int ReadOnlineParaThread(CQuorvelDlg* pDlg);
    // What the acquisition worker takes from the page when it starts (the page's fields may change
    // while it runs).
    struct CSaveSettings {
        bool bSaveData = false;
        std::string strFolder;
        std::string strFileName;
        bool bNewFile = false;
        float fSavePeriod = 1000;
    };
    int AcquireThread(CQuorvelDlg* pDlg, const CSaveSettings& save);

    void RefreshPage() override;
    void RefreshStationList();
    void StartStationRefresh() override;
    void StopStationRefresh() override;

    QTableWidget* List() const { return m_list; }
    CFlatColorButton* StateButton(int nStation) const { return m_btnState[nStation]; }

    std::array<CmyProductorPara, MAX_STATION + 1> m_para; // by station, written by the read worker
    std::array<SLiveReading, MAX_STATION + 1> m_reading;  // by station, acquisition worker only
    std::atomic<bool> m_bRunning{false};
    bool m_bSaveData = false;
    QString m_strDataPath;
    QString m_strFileName;
    bool m_bNewFile = false;
    float m_fSavePeriod = 1000;

protected:
    void OnTimer(int nTimerId) override;

private:
    void CreateControls();
    void CreateStatePanel();
    void ShowHelpText();
    void EnableSaveControls(bool bEnable);
    // The save-period edit limited to 100..30000 ms (the edit shows the limit that applied).
    void TakeSavePeriod();
    // The folder and file-name checks before an acquisition with files; false after telling the user.
    bool CheckSaveSettings();
    void RepaintStationPanel();
    void OnMaxStationSelChange();
    void OnMaxStationEditChange();

    // Acquisition worker steps.
    // Opens the files of the online stations; false after telling the user (the worker ends).
    bool OpenDataFiles(const CSaveSettings& save, const std::vector<int>& stations);
    // One save event; false after telling the user that saving stopped.
    bool WriteDataRows();
    // Reads one station's live values into m_reading; false on a failed read, whose message goes
    // into strFailure unless one is there already.
    bool ReadStation(int nStation, int& nShownStation, QString& strFailure);
    void PostListValues(const std::vector<int>& stations);

    // Read worker steps: the text of an identification block ("ERROR" after telling the user), a
    // parameter value (-1 after telling the user).
    std::string ReadIdentText(uint8_t byBlock, const char* szFailure);
    float ReadFloatPara(uint8_t byCode);

    CQuorvelDlg* m_pMainDlg;
    QTableWidget* m_list = nullptr;
    std::array<CFlatColorButton*, MAX_STATION + 1> m_btnState{};
    QFont m_fontInfo;
    CAcquireFile m_files; // acquisition worker only
};
