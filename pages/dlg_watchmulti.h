#pragma once
// The multi-instrument acquisition page: acquires the live values of every station the last search
// found, twice a second, shows them in a list, and writes one data file per station. Before
// acquiring with files the user reads each station's identification and settings for the file
// headers. Acquisition goes on while another page is shown, and through failed readings and a lost
// port: only "停止采集", a refused data row or closing the window ends it.

#include "model/myproductorpara.h"
#include "ops/acquisition.h"
#include "ops/mqttconfig.h"
#include "ops/mqttpublisher.h"
#include "pages/stationrefreshpage.h"
#include "ui/logviewlauncher.h"

#include <QFont>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

struct CJobOptions;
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
        IDC_BTN_VIEWCURVES = 1301,
        IDC_CHECK_MQTT = 1401,
        IDC_EDIT_MQTT_URL = 1402,
        IDC_EDIT_MQTT_TOPIC = 1403,
        IDC_EDIT_MQTT_USER = 1404,
        IDC_EDIT_MQTT_PASSWORD_FILE = 1405,
        IDC_EDIT_MQTT_CAFILE = 1406,
        IDC_STATIC_MQTT_STATUS = 1407,
        IDC_BTN_MQTT_PASSWORD_FILE = 1408,
        IDC_BTN_MQTT_CAFILE = 1409,
        TIMER_STATION_REFRESH = 11,
    };
    static constexpr float kMinSavePeriod = 100;
    static constexpr float kMaxSavePeriod = 30000;
    static constexpr double kCycleMs = 500;

    explicit CDlg_WatchMulti(CPageHost* pHost);

    // Handlers.
    void OnStartAcquire();
    void OnStopAcquire();
    void OnReadOnlinePara();
    void OnCheckSaveData();
    void OnCheckMqtt();
    void OnBrowse();
    // "查看曲线": the log viewer on the files of the folder and file name the page shows.
    void OnViewCurves();
    // The folder chosen in the browser: taken when its file system has room.
    void TakeFolder(const QString& strFolder);

    void RefreshPage() override;
    void RefreshStationList();
    void StartStationRefresh() override;
    void StopStationRefresh() override;

    QTableWidget* List() const { return m_list; }
    CFlatColorButton* StateButton(int nStation) const { return m_btnState[nStation]; }
    void SetLogViewLauncher(CLogViewLauncher launcher) { m_logView = std::move(launcher); }

    CStationRecords m_para;     // by station, as "读取在线从机参数" read them
    CStationReadings m_reading; // by station, the readings of the acquisition's last cycle
    // By station: absent in the acquisition's last cycle (it stopped answering), shown until the next start.
    std::array<bool, MAX_STATION + 1> m_absent{};
    // Acquisition wanted: set by the start, cleared by the stop and when the acquisition has ended.
    bool m_bRunning = false;
    bool m_bSaveData = false;
    QString m_strDataPath;
    QString m_strFileName;
    bool m_bNewFile = false;
    float m_fSavePeriod = 1000;

protected:
    void OnTimer(int nTimerId) override;

private:
    enum class EJob { None, Reading, Acquiring };

    void CreateControls();
    void CreateStatePanel();
    // The publishing fields, filled from the parameter file's acquisition section.
    void CreateMqttControls();
    void ShowHelpText();
    void EnableSaveControls(bool bEnable);
    // The save-period edit limited to 100..30000 ms (the edit shows the limit that applied).
    void TakeSavePeriod();
    // The folder and file-name checks before an acquisition with files; false after telling the user.
    bool CheckSaveSettings();
    // The publishing fields into the model; the broker settings when publishing is ticked. False
    // after telling the user when they do not hold.
    bool TakeMqttSettings(std::optional<CMqttSettings>& mqtt);
    void ShowMqttStatus(const CPublishStatus& status);
    // The MQTT status line names the row publishing starts with, once the data files are open.
    void ShowMqttFirstRow(int nRecordNo);
    // A file chosen in a dialog that starts where the field's file is, into the field.
    void BrowseFileInto(int nEditId, const QString& strCaption);
    void RepaintStationPanel();
    // The buttons of the idle or the acquiring state.
    void ShowAcquireButtons(bool bAcquiring);
    // The options of one of the page's jobs; fnEnded runs once it has ended, however it ended.
    CJobOptions JobOptions(EJob eJob, const QString& strCaption, std::function<void()> fnEnded);
    // After starting one of the page's jobs: false, after the page's busy message, when the line was held.
    bool Started(EJob eJob, bool bStarted);
    void OnMaxStationSelChange();
    void OnMaxStationEditChange();

    // What the acquisition takes from the page and the model at the start (they may change while it runs).
    CAcquireSettings AcquireSettings() const;
    void OnAcquireEnded(bool bSaveData);
    // A round into the list and m_reading; a failed round into status pane 0, naming its stations.
    void ShowRound(const std::vector<int>& stations, const CAcquireRound& round, const CAcquireCounts& counts);
    void ShowRoundStatus(const QString& strFailure);
    // Pane 0's text for a round: the stations that failed it, and those absent.
    static QString RoundStatusText(const CAcquireRound& round);

    CPageHost* m_pHost;
    EJob m_eJob = EJob::None; // the job of this page that holds the line
    QTableWidget* m_list = nullptr;
    QString m_strMqttState;    // what the publisher said last
    QString m_strMqttFirstRow; // "从编号 12 起发布", once the run's files are open
    std::array<CFlatColorButton*, MAX_STATION + 1> m_btnState{};
    QFont m_fontInfo;
    // Pane 0 as it was before a failed cycle replaced it; shown again after the next good cycle.
    std::optional<QString> m_strStatusBeforeFailure;
    CLogViewLauncher m_logView;
};
