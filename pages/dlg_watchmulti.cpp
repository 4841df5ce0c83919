/*
 * Acquires from every online station in turn, shows each round in a list and a station panel, and
 * can save the readings to files and publish them. OnStartAcquire gathers and checks the settings
 * on the user-interface thread and hands copies to a job; the job reports back through
 * CPostedAcquireSink, whose posted steps lead to ShowRound and the status texts. OnReadOnlinePara
 * is a second kind of job, which fills m_para, the headers a later acquisition is given. m_eJob
 * tells which of the two this page is running, so that stopping never touches another page's
 * operation. The station list has to be rebuilt whenever the set of online stations changes, as
 * rows are matched to stations by order.
 */
#include "pages/dlg_watchmulti.h"

#include "comm/myserialcommunication.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "jobs/whenidle.h"
#include "ops/publishedacquisition.h"
#include "ops/stationheader.h"
#include "pages/stationpanel.h"
#include "platform/diskspace.h"
#include "platform/gbk.h"
#include "ui/flatcolorbutton.h"
#include "ui/messageservice.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {
// The caption of the read button is also its state: OnReadOnlinePara compares it with the idle
// caption to decide between starting and stopping.
constexpr const char* kReadIdleCaption = "读取在线从机参数";
constexpr const char* kReadStopCaption = "停止读取";
// Station number plus five values; the header labels and the texts built in ShowRound have to
// agree with it.
constexpr int kListColumns = 6;
constexpr const char* kFolderNotGbk = "保存路径含有无法保存的字符,请更换目录!";
constexpr const char* kFileNameNotGbk = "文件名含有无法保存的字符,请修改!";
constexpr const char* kAbsentMark = "离线";

// The publishing fields and where the model keeps each (the password itself is never kept).
const std::array<std::pair<int, std::string CmyProductorPara::*>, 5>& MqttFields() {
    // Loading, storing and enabling the fields all loop over this table. MakeMqttSettings is still
    // given its values one by one, so a new field has to be added there too.
    static const std::array<std::pair<int, std::string CmyProductorPara::*>, 5> kFields = {{
        {CDlg_WatchMulti::IDC_EDIT_MQTT_URL, &CmyProductorPara::m_strMqttUrl},
        {CDlg_WatchMulti::IDC_EDIT_MQTT_TOPIC, &CmyProductorPara::m_strMqttTopicBase},
        {CDlg_WatchMulti::IDC_EDIT_MQTT_USER, &CmyProductorPara::m_strMqttUser},
        {CDlg_WatchMulti::IDC_EDIT_MQTT_PASSWORD_FILE, &CmyProductorPara::m_strMqttPasswordFile},
        {CDlg_WatchMulti::IDC_EDIT_MQTT_CAFILE, &CmyProductorPara::m_strMqttCaFile},
    }};
    return kFields;
}

// The folder is kept in Confige.cfg, in GBK like every text of the tool's files: a character GBK
// lacks would come back as '?' and name another folder. Such a folder is refused here, with a
// message, rather than stored changed; the data file names are held to the same rule, so that
// every name the tool makes can be written in its own encoding.
bool RefuseNonGbk(const QString& strText, const char* pszMessage) {
    if (IsGbkText(strText.toStdString()))
        return false;
    CMessageService::Alert(QString::fromUtf8(pszMessage));
    return true;
}

// The online stations in ascending order: the k-th is in list row k - 1.
std::vector<int> OnlineStations() {
    // The ascending order is what ties rows to stations: with 2, 5 and 9 online, rows 0, 1 and 2
    // belong to them.
    std::vector<int> stations;
    for (int n = 1; n <= MAX_STATION; ++n)
        if (theAppData.IsStationOnline(n))
            stations.push_back(n);
    return stations;
}

// The record number into the parameter file when the acquisition has ended; a refused save is said.
void KeepRecordNo() {
    if (const CSaveResult result = theAppData.SaveFileInfo(); !result.Ok())
        CMessageService::Alert(QString::fromStdString(result.FailureText()));
}

// What the acquisition tells while it runs, handed to the user-interface thread as data.
class CPostedAcquireSink : public CAcquireSink {
public:
    using CRoundShown = std::function<void(const CAcquireRound&, const CAcquireCounts&)>;
    using CFilesShown = std::function<void(int nRecordNo)>;
    // The job is held by reference and has to outlive the sink; here both exist only while the
    // job's function runs.
    CPostedAcquireSink(CDeviceJob& job, CRoundShown fnRound, CFilesShown fnFiles)
        : m_job(job), m_fnRound(std::move(fnRound)), m_fnFiles(std::move(fnFiles)) {}

    // The run's first number goes into the parameter file at once, for older readers of its key
    // (the run itself numbers on from its files); a refused save is said at the end.
    void FilesOpened(int nRecordNo) override {
        // The callback is copied into the posted step, which may run after the sink is gone. The
        // number is set before SaveFileInfo so that the file gets the new one.
        m_job.Post([nRecordNo, fnFiles = m_fnFiles] {
            theAppData.m_nRecordNo = nRecordNo;
            theAppData.SaveFileInfo();
            fnFiles(nRecordNo);
        });
    }
    void RowsWritten(int nRecordNo) override {
        // Changes the number in memory only; KeepRecordNo writes it to the parameter file when the
        // run has ended.
        m_job.Post([nRecordNo] { theAppData.m_nRecordNo = nRecordNo; });
    }
    void RoundDone(const CAcquireRound& round, const CAcquireCounts& counts) override {
        // Round and counts are copied, since the acquisition goes on while the step waits for the
        // user-interface thread.
        m_job.Post([fnRound = m_fnRound, round, counts] { fnRound(round, counts); });
    }

private:
    CDeviceJob& m_job;
    CRoundShown m_fnRound;
    CFilesShown m_fnFiles;
};

QString ValueText(const std::optional<float>& value) {
    // No value gives an empty cell rather than a zero, so a missing reading cannot be taken for a
    // measured one; 1.23456 is shown as 1.235.
    return value ? QString::asprintf("%0.3f", *value) : QString();
}
} // namespace

CDlg_WatchMulti::CDlg_WatchMulti(CPageHost* pHost) : CStationRefreshPage(pHost->PageParent()), m_pHost(pHost) {
    resize(1010, 550);
    // The controls have to exist before the loop below looks them up to register them with the job
    // service.
    CreateControls();
    // The maximum station is read by the instrument search: it stays as it is while a job runs.
    for (int nId : {IDC_BTN_START, IDC_BTN_READPARA, IDC_COMBO_MAXSTATION})
        m_pHost->Jobs().AddDeviceControl(Item<QWidget>(nId));
    CreateStatePanel();
    ShowHelpText();
    CreateMqttControls();
}

void CDlg_WatchMulti::CreateControls() {
    m_list = new QTableWidget(0, kListColumns, this);
    m_list->setHorizontalHeaderLabels({QStringLiteral("工位号"), QStringLiteral("差压"), QStringLiteral("电流"),
                                       QStringLiteral("静压"), QStringLiteral("温度"), QStringLiteral("失败次数")});
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    // The columns share the list's width, so that "失败次数" shows without scrolling sideways.
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AddItem(IDC_LIST_VALUES, m_list, QRect(10, 10, 480, 262));

    AddLabel(0, QStringLiteral("最大搜索工位号："), QRect(10, 286, 126, 24));
    QStringList stations;
    for (int n = 1; n <= MAX_STATION; ++n)
        stations << QString::number(n);
    AddComboBox(IDC_COMBO_MAXSTATION, stations, QRect(136, 286, 80, 24), true);
    AddButton(IDC_BTN_START, QStringLiteral("开始采集"), QRect(250, 284, 112, 28));
    AddButton(IDC_BTN_STOP, QStringLiteral("停止采集"), QRect(376, 284, 112, 28));
    EnableItem(IDC_BTN_STOP, false);
    // Has the same place as the start button and is hidden, so that only one of them shows.
    AddButton(IDC_BTN_SEARCH, QStringLiteral("搜索仪表"), QRect(250, 284, 112, 28));
    ShowItem(IDC_BTN_SEARCH, false);

    AddGroupBox(QStringLiteral("数据保存"), QRect(10, 322, 480, 218));
    AddCheckBox(IDC_CHECK_SAVE, QStringLiteral("保存参数与数据"), QRect(24, 346, 200, 24));
    AddButton(IDC_BTN_READPARA, QString::fromUtf8(kReadIdleCaption), QRect(296, 344, 180, 28));
    AddLabel(0, QStringLiteral("数据保存周期"), QRect(24, 384, 100, 24));
    AddEdit(IDC_EDIT_SAVEPERIOD, QRect(124, 384, 100, 24));
    AddLabel(0, QStringLiteral("毫秒"), QRect(230, 384, 40, 24));
    // The acquisition period is fixed at half a second; its field stays hidden.
    AddEdit(IDC_EDIT_ACQPERIOD, QRect(376, 384, 60, 24));
    ShowItem(IDC_EDIT_ACQPERIOD, false);
    AddLabel(0, QStringLiteral("保存路径"), QRect(24, 420, 100, 24));
    AddEdit(IDC_EDIT_FOLDER, QRect(124, 420, 264, 24));
    AddButton(IDC_BTN_BROWSE, QStringLiteral("浏览"), QRect(396, 418, 80, 28));
    AddLabel(0, QStringLiteral("文件名"), QRect(24, 456, 100, 24));
    AddEdit(IDC_EDIT_FILENAME, QRect(124, 456, 200, 24));
    AddLabel(0, QStringLiteral(".CSV"), QRect(330, 456, 50, 24));
    AddCheckBox(IDC_CHECK_NEWFILE, QStringLiteral("创建新文件"), QRect(24, 496, 200, 24));
    // Reads files only: it works at any time, also while acquisition writes them.
    AddButton(IDC_BTN_VIEWCURVES, QStringLiteral("查看曲线"), QRect(296, 494, 180, 28));

    SetItemText(IDC_EDIT_ACQPERIOD, QStringLiteral("1000"));
    SetItemText(IDC_EDIT_SAVEPERIOD, QStringLiteral("1000"));
    // Starting value only: RefreshPage replaces it as soon as the model holds a save folder.
    SetItemText(IDC_EDIT_FOLDER, QDir::currentPath());
    SetItemText(IDC_EDIT_FILENAME, QString::fromStdString(CAcquireFile::TodayFileName()));
    // The save box starts clear, so its fields and the read button start disabled.
    EnableSaveControls(false);
    EnableItem(IDC_BTN_READPARA, false);

    OnClicked(IDC_BTN_START, [this] { OnStartAcquire(); });
    OnClicked(IDC_BTN_STOP, [this] { OnStopAcquire(); });
    OnClicked(IDC_BTN_READPARA, [this] { OnReadOnlinePara(); });
    OnClicked(IDC_CHECK_SAVE, [this] { OnCheckSaveData(); });
    OnClicked(IDC_BTN_BROWSE, [this] { OnBrowse(); });
    OnClicked(IDC_BTN_VIEWCURVES, [this] { OnViewCurves(); });
    OnSelChange(IDC_COMBO_MAXSTATION, [this] { OnMaxStationSelChange(); });
    OnEditChange(IDC_COMBO_MAXSTATION, [this] { OnMaxStationEditChange(); });
}

void CDlg_WatchMulti::CreateStatePanel() {
    AddGroupBox(QStringLiteral("仪表状态"), QRect(506, 6, 494, 234));
    for (int n = 1; n <= MAX_STATION; ++n) {
        // Eight buttons to a row: station 10 gives row 1 and column 1, hence x = 520 + 59 = 579
        // and y = 30 + 50 = 80.
        const int nRow = (n - 1) / 8;
        const int nColumn = (n - 1) % 8;
        auto* pButton = new CFlatColorButton(QString::number(n), this);
        AddItem(IDC_BTN_STATE1 + n - 1, pButton, QRect(520 + 59 * nColumn, 30 + 50 * nRow, 56, 46));
        m_btnState[n] = pButton;
    }
    // Needs the complete set of buttons, since it paints each station from 1 to MAX_STATION.
    RepaintStationPanel();
}

void CDlg_WatchMulti::ShowHelpText() {
    // The second family is used where the first is not installed, so that the Chinese text gets a
    // suitable font on either system.
    m_fontInfo.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    m_fontInfo.setPointSize(10);
    const QStringList pieces = {
        QStringLiteral("◆ 保存参数与数据：将多台产品的参数信息以及采集数据保存成文件！\r\n"),
        QStringLiteral("◆ 仪表状态：搜索到的工位号仪表将以蓝色显示！\r\n"),
        QStringLiteral("◆ "
                       "文件名：当系统内连接了N台在线仪表时，保存数据时软件自动生成N个数据文件，操作者输入的文件名作为N"
                       "个文件名的公共部分，"),
        QStringLiteral("软件生成数据文件时会自动添加以地址号作为区分的文件名后缀."
                       "eg、当系统内连接了地址号分别为1、2、3的3台仪表，操作者输入文件名为YYYYMMDD，"),
        QStringLiteral("软件保存数据时自动生成YYYYMMDD_01#.CSV、YYYYMMDD_02#.CSV、YYYYMMDD_03#.CSV "
                       "共3个文件，CSV文件可以用EXCEL与TXT两种方式打开。\r\n"),
        QStringLiteral("◆ 创建新文件：在保存数据前，可以通过勾选此选项来创建新文件。"),
        QStringLiteral(
            "否则，如果文件保存目录下已存在同名文件，软件将按照当前记录的编号向同名文件中追加保存数据！\r\n"),
        QStringLiteral("◆ 读取在线仪表参数：用于读取所有在线仪表产品参数，为产品参数写入数据文件做准备。\r\n"),
        QStringLiteral("◆ "
                       "多台产品数据采集操作流程：①、设置\"最大搜索工位号\"，搜索在线仪表，搜索结束后，所有在线仪表对应"
                       "地址号均会以粗体大号数字蓝色背景显示。"),
        QStringLiteral("②、勾选\"保存参数与数据\"选项，根据需要分别设置\"数据保存周期\"、\"文件名\"、\"保存路径\"、\"创"
                       "建新文件\"选项。"),
        QStringLiteral("③、点击 \"读出在线仪表参数\"按钮，为产品参数写入数据文件做准备。"),
        QStringLiteral("④、点击\"开始采集\"，软件开始循环采集所有在线仪表数据并写入数据文件。\r\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("\r\n"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(506, 250, 494, 150), pieces)->setFont(m_fontInfo);
}

void CDlg_WatchMulti::CreateMqttControls() {
    AddGroupBox(QStringLiteral("MQTT发布"), QRect(506, 404, 494, 136));
    AddCheckBox(IDC_CHECK_MQTT, QStringLiteral("发布到MQTT"), QRect(520, 424, 120, 24));
    AddLabel(0, QStringLiteral("服务器"), QRect(650, 424, 60, 24));
    AddEdit(IDC_EDIT_MQTT_URL, QRect(710, 424, 280, 24))->setPlaceholderText(QStringLiteral("mqtt://主机:1883"));
    AddLabel(0, QStringLiteral("主题前缀"), QRect(520, 454, 70, 24));
    AddEdit(IDC_EDIT_MQTT_TOPIC, QRect(590, 454, 150, 24));
    AddLabel(0, QStringLiteral("用户名"), QRect(750, 454, 60, 24));
    AddEdit(IDC_EDIT_MQTT_USER, QRect(810, 454, 180, 24));
    AddLabel(0, QStringLiteral("密码文件"), QRect(520, 484, 70, 24));
    AddEdit(IDC_EDIT_MQTT_PASSWORD_FILE, QRect(590, 484, 96, 24));
    AddButton(IDC_BTN_MQTT_PASSWORD_FILE, QStringLiteral("浏览…"), QRect(688, 482, 54, 28));
    AddLabel(0, QStringLiteral("CA文件"), QRect(750, 484, 60, 24));
    AddEdit(IDC_EDIT_MQTT_CAFILE, QRect(810, 484, 122, 24));
    AddButton(IDC_BTN_MQTT_CAFILE, QStringLiteral("浏览…"), QRect(934, 482, 56, 28));
    OnClicked(IDC_BTN_MQTT_PASSWORD_FILE,
              [this] { BrowseFileInto(IDC_EDIT_MQTT_PASSWORD_FILE, QStringLiteral("选择密码文件")); });
    OnClicked(IDC_BTN_MQTT_CAFILE, [this] { BrowseFileInto(IDC_EDIT_MQTT_CAFILE, QStringLiteral("选择CA文件")); });
    AddLabel(IDC_STATIC_MQTT_STATUS, QString(), QRect(520, 512, 470, 24));
    for (const auto& [nId, pstrValue] : MqttFields())
        SetItemText(nId, QString::fromStdString(theAppData.*pstrValue));
    SetCheck(IDC_CHECK_MQTT, theAppData.m_nMqttPublish != 0);
    OnClicked(IDC_CHECK_MQTT, [this] { OnCheckMqtt(); });
    // Repeated here because the publishing fields did not exist yet when CreateControls set the
    // save controls.
    EnableSaveControls(false);
}

// ---- start and stop ----

void CDlg_WatchMulti::OnStartAcquire() {
    // An acquisition without stations would run with an empty list and write nothing.
    if (OnlineStations().empty()) {
        CMessageService::Alert(QStringLiteral("没有在线仪表，请先搜索仪表。"));
        return;
    }
    TakeSavePeriod();
    m_bNewFile = IsChecked(IDC_CHECK_NEWFILE);
    // Has to be set before TakeMqttSettings and AcquireSettings, which both read it.
    m_bSaveData = IsChecked(IDC_CHECK_SAVE);
    if (m_bSaveData && !CheckSaveSettings())
        return;
    // Stays empty when the run is not to publish; a false result from TakeMqttSettings means that
    // the start is refused.
    std::optional<CMqttSettings> mqtt;
    if (!TakeMqttSettings(mqtt))
        return;
    // The status line is put together from these two parts, so text from an earlier run has to go
    // before the first report of this one.
    m_strMqttState.clear();
    m_strMqttFirstRow.clear();
    // Set before the job starts: the step posted below switches the page only if the flag is still
    // true by then.
    m_bRunning = true;
    // Marks from the previous run would otherwise stay on the panel until the first round is
    // shown.
    m_absent.fill(false);
    RepaintStationPanel();
    // The settings are built here on the user-interface thread and copied into the job, so later
    // changes on the page do not reach a running acquisition. The save choice is captured as well,
    // so that OnAcquireEnded goes by what this run was started with.
    const bool bStarted = m_pHost->Jobs().Run<CAcquireOutcome>(
        JobOptions(EJob::Acquiring, QStringLiteral("多机采集"),
                   [this, bSaveData = m_bSaveData] { OnAcquireEnded(bSaveData); }),
        [this, settings = AcquireSettings(), mqtt](CDeviceJob& job) {
            // The page switches to acquiring once the port is open.
            job.Post([this] {
                if (!m_bRunning) // stopped meanwhile
                    return;
                // The new-file choice holds for the start that went ahead, and for that one only.
                SetCheck(IDC_CHECK_NEWFILE, false);
                ShowAcquireButtons(true);
            });
            // The row callback carries the run's own station list, because the set of online
            // stations may differ by the time a round is shown.
            CPostedAcquireSink sink(
                job,
                [this, stations = settings.stations](const CAcquireRound& round, const CAcquireCounts& counts) {
                    ShowRound(stations, round, counts);
                },
                [this, bMqtt = mqtt.has_value()](int nRecordNo) {
                    if (bMqtt)
                        ShowMqttFirstRow(nRecordNo);
                });
            // Both ways use the same settings and sink; publishing only adds a callback, whose
            // status is posted because it updates a label.
            CAcquireOutcome outcome =
                mqtt ? RunPublishedAcquisition(job.Context(), settings, *mqtt, sink,
                                               [this, &job](const CPublishStatus& status) {
                                                   job.Post([this, status] { ShowMqttStatus(status); });
                                               })
                     : RunAcquisition(job.Context(), settings, sink);
            job.SetEndStatus(EndStatusOf(outcome, QStringLiteral("多机采集结束")));
            return outcome;
        },
        [](const CAcquireOutcome& outcome) { CMessageService::InformEach(outcome.vecMessages); });
    // After a refusal the flag has to go back to the truth: false if another operation holds the
    // line, true if it is this page's own acquisition.
    if (!Started(EJob::Acquiring, bStarted))
        m_bRunning = m_eJob == EJob::Acquiring; // unless it is this page's own acquisition
}

// Folder and file name are those last taken by CheckSaveSettings, which runs only for a start with
// saving; without it bSaveData is false. The headers come from the last finished reading of the
// online instruments.
CAcquireSettings CDlg_WatchMulti::AcquireSettings() const {
    CAcquireSettings settings;
    settings.stations = OnlineStations();
    settings.dRoundMs = kCycleMs;
    settings.bSaveData = m_bSaveData;
    settings.strFolder = m_strDataPath.toStdString();
    settings.strFileName = m_strFileName.toStdString();
    settings.bNewFile = m_bNewFile;
    settings.dSavePeriodMs = m_fSavePeriod;
    settings.headers = m_para;
    return settings;
}

void CDlg_WatchMulti::OnStopAcquire() {
    // Ends a reply wait of the acquisition early; another operation is left alone.
    if (m_eJob == EJob::Acquiring)
        m_pHost->Jobs().RequestStop();
    // The page looks stopped at once although the job may still be finishing; while it is,
    // ShowAcquireButtons leaves the start buttons disabled.
    m_bRunning = false;
    ShowAcquireButtons(false);
}

void CDlg_WatchMulti::ShowAcquireButtons(bool bAcquiring) {
    // Controls that start a device operation wait for the line: the job service gives them back
    // when the job has ended.
    const bool bStartable = !bAcquiring && !m_pHost->Jobs().m_bBusy;
    for (int nId : {IDC_BTN_SEARCH, IDC_BTN_READPARA, IDC_BTN_START})
        EnableItem(nId, bStartable);
    EnableItem(IDC_CHECK_SAVE, !bAcquiring);
    // The save fields need two things, no acquisition and a ticked save box; the box itself
    // depends only on the acquisition.
    EnableSaveControls(!bAcquiring && IsChecked(IDC_CHECK_SAVE));
    EnableItem(IDC_BTN_STOP, bAcquiring);
}

CJobOptions CDlg_WatchMulti::JobOptions(EJob eJob, const QString& strCaption, std::function<void()> fnEnded) {
    CJobOptions options{strCaption, this};
    options.bMonitoring = eJob == EJob::Acquiring;
    // The acquisition reopens a lost port itself: a removed converter does not end it.
    options.bOutlivesRemoval = eJob == EJob::Acquiring;
    // Wraps the caller's end step so that m_eJob is cleared first; the end step then already sees
    // a page without a job.
    options.fnEnded = [this, fnEnded = std::move(fnEnded)] {
        m_eJob = EJob::None;
        fnEnded();
    };
    return options;
}

// Has to be called right after Run with its result, since m_eJob is set here and nowhere else to a
// running job. On a refusal m_eJob keeps its old value, which OnStartAcquire relies on.
bool CDlg_WatchMulti::Started(EJob eJob, bool bStarted) {
    if (!bStarted) {
        CMessageService::Alert(QString::fromUtf8(kBusyWithOtherOrAcquisition));
        return false;
    }
    m_eJob = eJob;
    return true;
}

void CDlg_WatchMulti::TakeSavePeriod() {
    float fPeriod = CmyFile::ParseFloat(GetItemText(IDC_EDIT_SAVEPERIOD).toStdString());
    // Written as a negated comparison so that a value that is not a number also ends at the
    // minimum, because every comparison with NaN is false. The texts put into the field are
    // literals, so 100 and 30000 have to match the two constants: an entry of 50 becomes 100, one
    // of 60000 becomes 30000.
    if (!(fPeriod >= kMinSavePeriod)) {
        fPeriod = kMinSavePeriod;
        SetItemText(IDC_EDIT_SAVEPERIOD, QStringLiteral("100"));
    } else if (fPeriod > kMaxSavePeriod) {
        fPeriod = kMaxSavePeriod;
        SetItemText(IDC_EDIT_SAVEPERIOD, QStringLiteral("30000"));
    }
    m_fSavePeriod = fPeriod;
}

bool CDlg_WatchMulti::CheckSaveSettings() {
    // The members are taken before the checks, and AcquireSettings later uses them rather than the
    // fields, so the run gets exactly the texts that were checked.
    m_strDataPath = GetItemText(IDC_EDIT_FOLDER);
    m_strFileName = GetItemText(IDC_EDIT_FILENAME);
    // Refuses an empty path and one of a single character.
    if (m_strDataPath.size() < 2) {
        CMessageService::Alert(QStringLiteral("请先选择保存路径!"));
        return false;
    }
    if (RefuseNonGbk(m_strDataPath, kFolderNotGbk) || RefuseNonGbk(m_strFileName, kFileNameNotGbk))
        return false;
    const std::string strFolder = m_strDataPath.toStdString();
    // A returned text is the reason for refusing; no text means there is enough room.
    if (const auto strRefusal = LowDiskSpaceRefusal(strFolder)) {
        CMessageService::Alert(QString::fromStdString(*strRefusal));
        return false;
    }
    // Reached only when all checks have passed, so a refused folder never replaces the one kept in
    // the model.
    theAppData.m_strSavePath = strFolder;
    return true;
}

bool CDlg_WatchMulti::TakeMqttSettings(std::optional<CMqttSettings>& mqtt) {
    // The entries go into the model even if publishing is off or the settings are refused below,
    // so that they are not lost. Surrounding blanks are removed first.
    for (const auto& [nId, pstrValue] : MqttFields())
        theAppData.*pstrValue = GetItemText(nId).trimmed().toStdString();
    theAppData.m_nMqttPublish = IsChecked(IDC_CHECK_MQTT) ? 1 : 0;
    SetItemText(IDC_STATIC_MQTT_STATUS, QString());
    // The data files are the backlog: without them nothing is published.
    if (!m_bSaveData || !IsChecked(IDC_CHECK_MQTT))
        return true;
    std::string strWhy;
    // The values are passed by position: server, topic, user, password file, CA file. If nothing
    // comes back, strWhy holds the reason shown to the user.
    mqtt = MakeMqttSettings({theAppData.m_strMqttUrl, theAppData.m_strMqttTopicBase, theAppData.m_strMqttUser,
                             theAppData.m_strMqttPasswordFile, theAppData.m_strMqttCaFile},
                            strWhy);
    if (!mqtt)
        CMessageService::Alert(QString::fromStdString(strWhy));
    // False stops the start altogether; a run the user wanted published does not go ahead
    // unpublished.
    return mqtt.has_value();
}

void CDlg_WatchMulti::ShowMqttStatus(const CPublishStatus& status) {
    // State and first row arrive independently and in either order. Each handler stores its own
    // part and rebuilds the line from both, the first row in front.
    m_strMqttState = QString::fromStdString(MqttStatusText(status));
    SetItemText(IDC_STATIC_MQTT_STATUS,
                m_strMqttFirstRow.isEmpty() ? m_strMqttState : m_strMqttFirstRow + u'，' + m_strMqttState);
}

void CDlg_WatchMulti::ShowMqttFirstRow(int nRecordNo) {
    // For a first number of 121 the line begins with "从编号 121 起发布", followed by the state once one
    // is known.
    m_strMqttFirstRow = QStringLiteral("从编号 %1 起发布").arg(nRecordNo);
    SetItemText(IDC_STATIC_MQTT_STATUS,
                m_strMqttState.isEmpty() ? m_strMqttFirstRow : m_strMqttFirstRow + u'，' + m_strMqttState);
}

void CDlg_WatchMulti::BrowseFileInto(int nEditId, const QString& strCaption) {
    const QString strNow = GetItemText(nEditId).trimmed();
    // The dialog opens in the folder of the file already entered, or in the working folder when
    // the field is empty.
    const QString strStart = strNow.isEmpty() ? QDir::currentPath() : QFileInfo(strNow).absolutePath();
    const QString strFile = QFileDialog::getOpenFileName(this, strCaption, strStart);
    // Cancelling gives an empty name and leaves the field as it was.
    if (!strFile.isEmpty())
        SetItemText(nEditId, strFile);
}

void CDlg_WatchMulti::OnCheckMqtt() {
    // Passes the save box, not the publishing box: EnableSaveControls looks at the latter itself,
    // and without saving all these fields stay disabled.
    EnableSaveControls(IsChecked(IDC_CHECK_SAVE));
}

void CDlg_WatchMulti::OnCheckSaveData() {
    EnableSaveControls(IsChecked(IDC_CHECK_SAVE));
    // The read button must not be enabled while a job runs. The box is read inside the callback,
    // so its state at that later moment decides.
    WhenJobsIdle(m_pHost->Jobs(), this, [this] { EnableItem(IDC_BTN_READPARA, IsChecked(IDC_CHECK_SAVE)); });
}

// The publishing entries depend on two boxes. With saving on and publishing off, the folder, the
// file name and the publishing box are usable, but the server, topic, user and file entries are
// not.
void CDlg_WatchMulti::EnableSaveControls(bool bEnable) {
    for (int nId : {IDC_EDIT_ACQPERIOD, IDC_EDIT_SAVEPERIOD, IDC_EDIT_FOLDER, IDC_EDIT_FILENAME, IDC_BTN_BROWSE,
                    IDC_CHECK_NEWFILE, IDC_CHECK_MQTT})
        EnableItem(nId, bEnable);
    // Publishing reads its rows back from the data files: it goes with saving them.
    for (const auto& field : MqttFields())
        EnableItem(field.first, bEnable && IsChecked(IDC_CHECK_MQTT));
    for (int nId : {IDC_BTN_MQTT_PASSWORD_FILE, IDC_BTN_MQTT_CAFILE})
        EnableItem(nId, bEnable && IsChecked(IDC_CHECK_MQTT));
}

void CDlg_WatchMulti::OnBrowse() {
    const QString strFolder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("请选择文件夹"), GetItemText(IDC_EDIT_FOLDER));
    if (!strFolder.isEmpty())
        TakeFolder(strFolder);
}

void CDlg_WatchMulti::TakeFolder(const QString& strFolder) {
    // Both checks come before anything is stored: a refused folder leaves the field and the model
    // unchanged, so the two do not drift apart.
    if (RefuseNonGbk(strFolder, kFolderNotGbk))
        return;
    if (GetFreeDiskSpace(strFolder.toStdString()) < kAcquireMinFreeBytes) {
        CMessageService::Alert(QStringLiteral("目标盘的存储空间不足10兆!"));
        return;
    }
    SetItemText(IDC_EDIT_FOLDER, strFolder);
    theAppData.m_strSavePath = strFolder.toStdString();
}

void CDlg_WatchMulti::OnViewCurves() {
    // Start answers with the reason when it cannot show the curves, and with an empty text
    // otherwise.
    if (const QString strWhy = m_logView.Start(GetItemText(IDC_EDIT_FOLDER), GetItemText(IDC_EDIT_FILENAME));
        !strWhy.isEmpty())
        CMessageService::Alert(strWhy);
}

// ---- acquisition ----

void CDlg_WatchMulti::OnAcquireEnded(bool bSaveData) {
    // Runs through the end step of JobOptions, so it is reached after a stop by the user as well
    // as when the acquisition ends by itself.
    m_bRunning = false;
    // The run addressed each station in turn and showed the one answering; the engine talks to the
    // user's station again, and the panel and status pane 2 say so.
    m_pHost->ShowStationStatus(theSCom.GetStationAddress());
    RepaintStationPanel();
    m_strStatusBeforeFailure.reset(); // a failure shown last stays in the bar
    ShowAcquireButtons(false);
    // Only a run that saved has used record numbers, so the parameter file is left alone after the
    // others.
    if (bSaveData)
        KeepRecordNo();
}

void CDlg_WatchMulti::ShowRound(const std::vector<int>& stations, const CAcquireRound& round,
                                const CAcquireCounts& counts) {
    m_reading = round.reading;
    m_absent = counts.absent;
    // Bounded by both the run's stations and the rows present, since the list may have been
    // rebuilt with fewer rows while the round was on its way.
    for (int nRow = 0; nRow < static_cast<int>(stations.size()) && nRow < m_list->rowCount(); ++nRow) {
        // Readings and counts are indexed by station number, not by row: with stations 2 and 5,
        // row 1 reads index 5.
        const std::size_t nIndex = static_cast<std::size_t>(stations[static_cast<std::size_t>(nRow)]);
        const SLiveReading& r = round.reading[nIndex];
        QString strFailures = QString::number(counts.failed[nIndex]);
        if (counts.absent[nIndex])
            strFailures += QStringLiteral(" ") + QString::fromUtf8(kAbsentMark);
        const QStringList texts = {ValueText(r.fPressure), ValueText(r.fCurrent), ValueText(r.fStaticPressure),
                                   ValueText(r.fTemperature), strFailures};
        // Column 0 keeps the station number, so column n takes text n - 1. The items exist because
        // RefreshStationList creates one for each cell.
        for (int nColumn = 1; nColumn < kListColumns; ++nColumn)
            m_list->item(nRow, nColumn)->setText(texts[nColumn - 1]);
    }
    // The absent marks were just replaced, and the panel shows them.
    RepaintStationPanel();
    ShowRoundStatus(RoundStatusText(round));
}

QString CDlg_WatchMulti::RoundStatusText(const CAcquireRound& round) {
    // Every station failed with a lost port: the pane says that alone, so that it fits whole.
    if (round.strFailure == kAcquirePortLost)
        return QString::fromUtf8(kAcquirePortLost);
    // Stations 3 and 7 become "3,7".
    const auto joined = [](const std::vector<int>& stations) {
        QStringList texts;
        for (int n : stations)
            texts << QString::number(n);
        return texts.join(u',');
    };
    // Absent stations get a part of their own and are taken out here, so that none is named twice:
    // failed 2 and 5 with 5 absent leaves only 2.
    std::vector<int> failed;
    std::copy_if(round.failed.begin(), round.failed.end(), std::back_inserter(failed), [&round](int n) {
        return std::find(round.absent.begin(), round.absent.end(), n) == round.absent.end();
    });
    QStringList parts;
    // Line breaks are removed from the failure text, as the status pane has a single line.
    if (!failed.empty())
        parts << QStringLiteral("工位号") + joined(failed) + QStringLiteral("读取失败:") +
                     QString::fromStdString(round.strFailure).replace(u'\n', QString());
    if (!round.absent.empty())
        parts << QStringLiteral("工位号") + joined(round.absent) + QString::fromUtf8(kAbsentMark) +
                     QStringLiteral(",每%1秒查询一次").arg(kAbsentProbeMs / 1000);
    // With nothing to report the list is empty and so is the text, which tells ShowRoundStatus to
    // put the earlier text back.
    return parts.join(QStringLiteral("; "));
}

void CDlg_WatchMulti::ShowRoundStatus(const QString& strFailure) {
    if (!strFailure.isEmpty()) {
        // Only the first failure in a row saves the text before it. If the bar shows A and two
        // rounds fail, A is kept through both, and the next good round restores it; saving at each
        // failure would bring back a failure text instead.
        if (!m_strStatusBeforeFailure)
            m_strStatusBeforeFailure = m_pHost->GetStatusText(0);
        m_pHost->SetStatusText(0, strFailure);
        return;
    }
    // The exchange hands out the saved text and empties the member in one step, so later good
    // rounds leave the bar alone.
    if (m_strStatusBeforeFailure)
        m_pHost->SetStatusText(0, *std::exchange(m_strStatusBeforeFailure, std::nullopt));
}

// ---- reading the online instruments' parameters ----

void CDlg_WatchMulti::OnReadOnlinePara() {
    if (GetItemText(IDC_BTN_READPARA) != QString::fromUtf8(kReadIdleCaption)) {
        // Only a reading of this page shows the stop caption, so that it can never stop another operation.
        m_pHost->Jobs().RequestStop();
        // The idle caption returns at once, but the disabled button prevents a new start until the
        // job has really ended.
        SetItemText(IDC_BTN_READPARA, QString::fromUtf8(kReadIdleCaption));
        EnableItem(IDC_BTN_READPARA, false); // given back when the reading has ended
        return;
    }
    // Stations, maximum and headers are copied here, so the worker does not touch the page's or
    // the model's data while it reads.
    const std::vector<int> stations = OnlineStations();
    const int nMaxStation = theAppData.m_nMaxStation;
    // The end step restores the idle caption however the reading ended, which matters because the
    // caption decides what the next click does.
    const bool bStarted = m_pHost->Jobs().Run<CHeadersOutcome>(
        JobOptions(EJob::Reading, QString::fromUtf8(kReadIdleCaption),
                   [this] { SetItemText(IDC_BTN_READPARA, QString::fromUtf8(kReadIdleCaption)); }),
        [stations, nMaxStation, para = m_para](CDeviceJob& job) {
            job.SetStopAtEnd(false); // the stop stays as the user left it
            CHeadersOutcome outcome = ReadOnlineHeaders(job.Context(), stations, nMaxStation, para);
            job.SetEndStatus(EndStatusOf(outcome, QStringLiteral("在线仪表相关参数读取完毕!")));
            return outcome;
        },
        [this](const CHeadersOutcome& outcome) {
            // The headers are replaced as a whole and on the user-interface thread, so the next
            // AcquireSettings never sees them half filled.
            m_para = outcome.para;
            CMessageService::InformEach(outcome.vecMessages);
        });
    if (!Started(EJob::Reading, bStarted))
        return;
    // The button stops the reading while it runs.
    EnableItem(IDC_BTN_READPARA, true);
    SetItemText(IDC_BTN_READPARA, QString::fromUtf8(kReadStopCaption));
}

// ---- page refresh ----

void CDlg_WatchMulti::RefreshPage() {
    // The list starts at station 1, so a maximum of 15 is entry 14.
    SetComboSel(IDC_COMBO_MAXSTATION, theAppData.m_nMaxStation - 1);
    RefreshStationList();
    // Before any folder was kept, the field keeps the working folder it started with.
    if (!theAppData.m_strSavePath.empty())
        SetItemText(IDC_EDIT_FOLDER, QString::fromStdString(theAppData.m_strSavePath));
    // Read back from the field, so that the member also holds the working folder when the model
    // has none.
    m_strDataPath = GetItemText(IDC_EDIT_FOLDER);
}

void CDlg_WatchMulti::RefreshStationList() {
    // Dropping the rows also deletes their items, which the table owns; values shown before are
    // lost until the next round.
    m_list->setRowCount(0);
    for (int n : OnlineStations()) {
        const int nRow = m_list->rowCount();
        m_list->insertRow(nRow);
        // Each cell gets an item, even an empty one, because ShowRound sets texts without testing
        // whether an item is there.
        for (int nColumn = 0; nColumn < kListColumns; ++nColumn) {
            auto* pItem = new QTableWidgetItem(nColumn == 0 ? QString::number(n) : QString());
            pItem->setTextAlignment(Qt::AlignCenter);
            m_list->setItem(nRow, nColumn, pItem);
        }
    }
    RepaintStationPanel();
}

void CDlg_WatchMulti::RepaintStationPanel() {
    const int nCurrent = theSCom.GetStationAddress();
    for (int n = 1; n <= MAX_STATION; ++n) {
        // The absent mark counts only for a station that is still online; otherwise the button
        // falls back to the normal look, which also marks the current station.
        if (m_absent[static_cast<std::size_t>(n)] && theAppData.IsStationOnline(n))
            PaintAbsentStationButton(m_btnState[n]);
        else
            PaintStationButton(m_btnState[n], theAppData.IsStationOnline(n), n == nCurrent);
    }
}

void CDlg_WatchMulti::OnMaxStationSelChange() {
    const int nSel = GetComboSel(IDC_COMBO_MAXSTATION);
    // No selection gives a negative index and leaves the maximum alone. The number comes from the
    // entry's text, not from its position.
    if (nSel >= 0)
        theAppData.m_nMaxStation = GetComboItemText(IDC_COMBO_MAXSTATION, nSel).toInt();
}

void CDlg_WatchMulti::OnMaxStationEditChange() {
    theAppData.m_nMaxStation = LimitStationText(*this, IDC_COMBO_MAXSTATION);
}

void CDlg_WatchMulti::StartStationRefresh() {
    // The timer is needed only while a search is finding stations; without one there is nothing to
    // follow.
    if (m_pHost->Jobs().m_bSearching)
        SetTimer(TIMER_STATION_REFRESH, 50);
}

void CDlg_WatchMulti::StopStationRefresh() {
    // One last refresh brings in stations found since the previous tick, before the timer goes.
    RefreshStationList();
    m_strDataPath = QString::fromStdString(theAppData.m_strSavePath);
    KillTimer(TIMER_STATION_REFRESH);
}

void CDlg_WatchMulti::OnTimer(int nTimerId) {
    if (nTimerId != TIMER_STATION_REFRESH)
        return;
    RefreshStationList();
    m_strDataPath = QString::fromStdString(theAppData.m_strSavePath);
    // Tested after the refresh, so the tick that finds the search ended has already shown its
    // final result.
    if (!m_pHost->Jobs().m_bSearching)
        KillTimer(TIMER_STATION_REFRESH);
}
