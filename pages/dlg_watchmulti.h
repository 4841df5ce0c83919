#pragma once
// The multi-instrument acquisition page: acquires the live values of every station the last search
// found, twice a second, shows them in a list, and writes one data file per station. Before
// acquiring with files the user reads each station's identification and settings for the file
// headers. Acquisition goes on while another page is shown, and through failed readings and a lost
// port: only "停止采集", a refused data row or closing the window ends it.

#include "model/acquirefile.h"
#include "model/myproductorpara.h"
#include "ops/stationreading.h"
#include "pages/stationrefreshpage.h"

#include <QFont>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CDeviceJob;
class CJQTimer;
class CFlatColorButton;
class CPageHost;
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
    // While the port is lost, it is opened again this often.
    static constexpr double kReopenMs = kPortReopenMs;

    explicit CDlg_WatchMulti(CPageHost* pHost);

    // Handlers.
    void OnStartAcquire();
    void OnStopAcquire();
    void OnReadOnlinePara();
    void OnCheckSaveData();
    void OnBrowse();
    // The folder chosen in the browser: taken when its file system has room.
    void TakeFolder(const QString& strFolder);

    void RefreshPage() override;
    void RefreshStationList();
    void StartStationRefresh() override;
    void StopStationRefresh() override;

    QTableWidget* List() const { return m_list; }
    CFlatColorButton* StateButton(int nStation) const { return m_btnState[nStation]; }

    using CParaArray = std::array<CmyProductorPara, MAX_STATION + 1>;
    using CReadingArray = std::array<SLiveReading, MAX_STATION + 1>;
    CParaArray m_para;       // by station, as "读取在线从机参数" read them
    CReadingArray m_reading; // by station, the readings of the acquisition's last cycle
    // Acquisition wanted: set by the start, cleared by the user-interface thread; the job reads it.
    std::atomic<bool> m_bRunning{false};
    bool m_bSaveData = false;
    QString m_strDataPath;
    QString m_strFileName;
    bool m_bNewFile = false;
    float m_fSavePeriod = 1000;

protected:
    void OnTimer(int nTimerId) override;

private:
    // What the acquisition job takes from the page and the model at the start (they may change
    // while it runs).
    struct CAcquireStart {
        bool bSaveData = false;
        std::string strFolder;
        std::string strFileName;
        bool bNewFile = false;
        float fSavePeriod = 1000;
        std::vector<int> stations; // online, ascending
        CParaArray para;           // the file headers
        int nRecordNo = 0;
    };
    // What one acquisition cycle read: a value whose read failed has none.
    struct CCycle {
        CReadingArray reading{};
        std::vector<int> failed; // stations with a failed read, ascending
        QString strFailure;      // what failed first
    };
    using CFailureCounts = std::array<int, MAX_STATION + 1>;
    enum class EJob { None, Reading, Acquiring };

    void CreateControls();
    void CreateStatePanel();
    void ShowHelpText();
    void EnableSaveControls(bool bEnable);
    // The save-period edit limited to 100..30000 ms (the edit shows the limit that applied).
    void TakeSavePeriod();
    // The folder and file-name checks before an acquisition with files; false after telling the user.
    bool CheckSaveSettings();
    void RepaintStationPanel();
    // The buttons of the idle or the acquiring state.
    void ShowAcquireButtons(bool bAcquiring);
    // Starts one of the page's jobs; false, after the page's busy message, when the line is held.
    bool StartJob(EJob eJob, const QString& strCaption, bool bMonitoring, std::function<void(CDeviceJob&)> fnWork,
                  std::function<void()> fnEnded);
    void OnMaxStationSelChange();
    void OnMaxStationEditChange();

    // Acquisition job and its steps.
    void Acquire(CDeviceJob& job, const CAcquireStart& start);
    void OnAcquireEnded(bool bSaveData);
    // Opens the files of the online stations; false after telling the user (the job ends).
    bool OpenDataFiles(CDeviceJob& job, CAcquireFile& files, const CAcquireStart& start);
    // One save event; false after telling the user (a refused row ends the acquisition).
    bool WriteDataRows(CDeviceJob& job, CAcquireFile& files, const CReadingArray& reading);
    // Reads every station once; a lost port is opened again first when reopen has run out.
    CCycle ReadCycle(CDeviceJob& job, const std::vector<int>& stations, CJQTimer& reopen, int& nShownStation);
    // The port opened again after it was lost; false while it stays away.
    bool ReopenPort(CDeviceJob& job, CJQTimer& reopen);
    // Reads one station's live values into reading; the message of the first failed read, or none.
    QString ReadStation(CDeviceJob& job, int nStation, SLiveReading& reading, int& nShownStation);
    // The cycle into the list and m_reading; a failed cycle into status pane 0, naming its stations.
    void PostCycle(CDeviceJob& job, const std::vector<int>& stations, const CCycle& cycle,
                   const CFailureCounts& failures);
    void ShowCycleStatus(const QString& strFailure);

    // Reading job and its steps: each value read goes into m_para on the user-interface thread; a
    // failed read is told and keeps "ERROR" or -1.
    void ReadOnlineParas(CDeviceJob& job, const std::vector<int>& stations, int nMaxStation);
    void ReadStationParas(CDeviceJob& job, int nStation, const std::function<void()>& step);

    CPageHost* m_pHost;
    EJob m_eJob = EJob::None; // the job of this page that holds the line
    QTableWidget* m_list = nullptr;
    std::array<CFlatColorButton*, MAX_STATION + 1> m_btnState{};
    QFont m_fontInfo;
    // Pane 0 as it was before a failed cycle replaced it; shown again after the next good cycle.
    std::optional<QString> m_strStatusBeforeFailure;
};
