#include "pages/dlg_watchmulti.h"

#include "app/quorveldlg.h"
#include "comm/jqtimer.h"
#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "pages/stationpanel.h"
#include "platform/diskspace.h"
#include "platform/gbk.h"
#include "platform/ui/flatcolorbutton.h"
#include "platform/ui/messageservice.h"
#include "platform/ui/uithread.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {
constexpr const char* kReadIdleCaption = "读取在线从机参数";
constexpr const char* kReadStopCaption = "停止读取";
constexpr const char* kBusyText = "请先停止其他读写或采集操作后再使用本功能!";
constexpr const char* kOpenFailure = "打开文件出现异常,\n请确认该文件没有被其他程序打开后再执行保存操作!";
constexpr double kMinFreeBytes = 10.0 * 1048576;
constexpr double kMinPacingSleepMs = 50;
constexpr int kListColumns = 5;
constexpr const char* kFolderNotGbk = "保存路径含有无法保存的字符,请更换目录!";
constexpr const char* kFileNameNotGbk = "文件名含有无法保存的字符,请修改!";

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
    std::vector<int> stations;
    for (int n = 1; n <= MAX_STATION; ++n)
        if (theAppData.IsStationOnline(n))
            stations.push_back(n);
    return stations;
}

// An output mode read as a float: its integer part; a value no integer can hold counts as -1.
int TruncateMode(float fValue) {
    if (!std::isfinite(fValue) || std::fabs(fValue) > 1e9f)
        return -1;
    return static_cast<int>(fValue);
}
} // namespace

CDlg_WatchMulti::CDlg_WatchMulti(CQuorvelDlg* pMainDlg) : CStationRefreshPage(pMainDlg), m_pMainDlg(pMainDlg) {
    resize(1010, 550);
    CreateControls();
    CreateStatePanel();
    ShowHelpText();
}

void CDlg_WatchMulti::CreateControls() {
    m_list = new QTableWidget(0, kListColumns, this);
    m_list->setHorizontalHeaderLabels({QStringLiteral("工位号"), QStringLiteral("差压"), QStringLiteral("电流"),
                                       QStringLiteral("静压"), QStringLiteral("温度")});
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setColumnWidth(0, 60);
    for (int nColumn = 1; nColumn < kListColumns; ++nColumn)
        m_list->setColumnWidth(nColumn, 100);
    AddItem(IDC_LIST_VALUES, m_list, QRect(10, 10, 480, 262));

    AddLabel(0, QStringLiteral("最大搜索工位号："), QRect(10, 286, 126, 24));
    QStringList stations;
    for (int n = 1; n <= MAX_STATION; ++n)
        stations << QString::number(n);
    AddComboBox(IDC_COMBO_MAXSTATION, stations, QRect(136, 286, 80, 24), true);
    AddButton(IDC_BTN_START, QStringLiteral("开始采集"), QRect(250, 284, 112, 28));
    AddButton(IDC_BTN_STOP, QStringLiteral("停止采集"), QRect(376, 284, 112, 28));
    EnableItem(IDC_BTN_STOP, false);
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

    SetItemText(IDC_EDIT_ACQPERIOD, QStringLiteral("1000"));
    SetItemText(IDC_EDIT_SAVEPERIOD, QStringLiteral("1000"));
    SetItemText(IDC_EDIT_FOLDER, QDir::currentPath());
    SetItemText(IDC_EDIT_FILENAME, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    EnableSaveControls(false);
    EnableItem(IDC_BTN_READPARA, false);

    OnClicked(IDC_BTN_START, [this] { OnStartAcquire(); });
    OnClicked(IDC_BTN_STOP, [this] { OnStopAcquire(); });
    OnClicked(IDC_BTN_READPARA, [this] { OnReadOnlinePara(); });
    OnClicked(IDC_CHECK_SAVE, [this] { OnCheckSaveData(); });
    OnClicked(IDC_BTN_BROWSE, [this] { OnBrowse(); });
    OnSelChange(IDC_COMBO_MAXSTATION, [this] { OnMaxStationSelChange(); });
    OnEditChange(IDC_COMBO_MAXSTATION, [this] { OnMaxStationEditChange(); });
}

void CDlg_WatchMulti::CreateStatePanel() {
    AddGroupBox(QStringLiteral("仪表状态"), QRect(506, 6, 494, 234));
    for (int n = 1; n <= MAX_STATION; ++n) {
        const int nRow = (n - 1) / 8;
        const int nColumn = (n - 1) % 8;
        auto* pButton = new CFlatColorButton(QString::number(n), this);
        AddItem(IDC_BTN_STATE1 + n - 1, pButton, QRect(520 + 59 * nColumn, 30 + 50 * nRow, 56, 46));
        m_btnState[n] = pButton;
    }
    RepaintStationPanel();
}

void CDlg_WatchMulti::ShowHelpText() {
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
    AddHelpBox(IDC_EDIT_HELP, QRect(506, 250, 494, 290), pieces)->setFont(m_fontInfo);
}

// ---- start and stop ----

void CDlg_WatchMulti::OnStartAcquire() {
    TakeSavePeriod();
    m_bNewFile = IsChecked(IDC_CHECK_NEWFILE);
    m_bSaveData = IsChecked(IDC_CHECK_SAVE);
    if (m_bSaveData && !CheckSaveSettings())
        return;
    // The new-file choice holds for the start that goes ahead, and for that one only.
    SetCheck(IDC_CHECK_NEWFILE, false);
    const CSaveSettings save{m_bSaveData, m_strDataPath.toStdString(), m_strFileName.toStdString(), m_bNewFile,
                             m_fSavePeriod};
    if (!m_pMainDlg->OpenPortOnDemand())
        return;
    if (m_pMainDlg->m_bBusy) {
        CMessageService::Alert(QString::fromUtf8(kBusyText));
        return;
    }
    m_bRunning = true;
    m_pMainDlg->m_bBusy = true;
    m_pMainDlg->m_bStop = false;
    m_pMainDlg->StartWorker([this, save](CQuorvelDlg* pDlg) { return AcquireThread(pDlg, save); });
    for (int nId : {IDC_BTN_SEARCH, IDC_BTN_READPARA, IDC_BTN_START, IDC_CHECK_SAVE})
        EnableItem(nId, false);
    EnableSaveControls(false);
    EnableItem(IDC_BTN_STOP, true);
}

void CDlg_WatchMulti::OnStopAcquire() {
    m_pMainDlg->m_bStop = true;
    m_bRunning = false;
    for (int nId : {IDC_BTN_SEARCH, IDC_BTN_READPARA, IDC_BTN_START, IDC_CHECK_SAVE})
        EnableItem(nId, true);
    EnableItem(IDC_BTN_STOP, false);
    EnableSaveControls(IsChecked(IDC_CHECK_SAVE));
}

void CDlg_WatchMulti::TakeSavePeriod() {
    float fPeriod = CmyFile::ParseFloat(GetItemText(IDC_EDIT_SAVEPERIOD).toStdString());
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
    m_strDataPath = GetItemText(IDC_EDIT_FOLDER);
    m_strFileName = GetItemText(IDC_EDIT_FILENAME);
    if (m_strDataPath.size() < 2) {
        CMessageService::Alert(QStringLiteral("请先选择保存路径!"));
        return false;
    }
    if (RefuseNonGbk(m_strDataPath, kFolderNotGbk) || RefuseNonGbk(m_strFileName, kFileNameNotGbk))
        return false;
    const std::string strFolder = m_strDataPath.toStdString();
    if (GetFreeDiskSpace(strFolder) < kMinFreeBytes) {
        CMessageService::Alert(QStringLiteral("目标盘:") + QString::fromStdString(GetMountPoint(strFolder)) +
                               QStringLiteral("存储空间不足 10兆 字节，请先清除一定空间或更换其他目录进行存储！"));
        return false;
    }
    theAppData.m_strSavePath = strFolder;
    return true;
}

void CDlg_WatchMulti::OnCheckSaveData() {
    const bool bChecked = IsChecked(IDC_CHECK_SAVE);
    EnableSaveControls(bChecked);
    EnableItem(IDC_BTN_READPARA, bChecked);
}

void CDlg_WatchMulti::EnableSaveControls(bool bEnable) {
    for (int nId : {IDC_EDIT_ACQPERIOD, IDC_EDIT_SAVEPERIOD, IDC_EDIT_FOLDER, IDC_EDIT_FILENAME, IDC_BTN_BROWSE,
                    IDC_CHECK_NEWFILE})
        EnableItem(nId, bEnable);
}

void CDlg_WatchMulti::OnBrowse() {
    const QString strFolder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("请选择文件夹"), GetItemText(IDC_EDIT_FOLDER));
    if (!strFolder.isEmpty())
        TakeFolder(strFolder);
}

void CDlg_WatchMulti::TakeFolder(const QString& strFolder) {
    if (RefuseNonGbk(strFolder, kFolderNotGbk))
        return;
    if (GetFreeDiskSpace(strFolder.toStdString()) < kMinFreeBytes) {
        CMessageService::Alert(QStringLiteral("目标盘的存储空间不足10兆!"));
        return;
    }
    SetItemText(IDC_EDIT_FOLDER, strFolder);
    theAppData.m_strSavePath = strFolder.toStdString();
}

// ---- acquisition worker ----

int CDlg_WatchMulti::AcquireThread(CQuorvelDlg* pDlg, const CSaveSettings& save) {
    const uint8_t byOldStation = theSCom.GetStationAddress();
    const std::vector<int> stations = OnlineStations();
    bool bSave = save.bSaveData;
    if (bSave && !OpenDataFiles(save, stations)) {
        pDlg->m_bBusy = false;
        return -1;
    }
    CJQTimer pacing;
    pacing.StartTimer(kCycleMs);
    CJQTimer saveTimer;
    saveTimer.StartTimer(save.fSavePeriod);
    pDlg->m_bMonitoring = true;
    pDlg->m_bBusy = true;
    int nShownStation = -1;
    while (m_bRunning) {
        const double dRemainingMs = pacing.GetRemainingMs();
        if (dRemainingMs > kMinPacingSleepMs)
            PauseMs(dRemainingMs);
        pacing.StartTimer(kCycleMs);
        pDlg->m_bBusy = true;
        // A failed reading ends the acquisition after this cycle: every station is still read, the
        // rows due are written, and only then the user is told (once).
        QString strFailure;
        for (int n : stations)
            if (!ReadStation(n, nShownStation, strFailure)) {
                m_bRunning = false;
                pDlg->m_bStop = true;
            }
        PostListValues(stations);
        if (bSave && saveTimer.IsTimeOut()) {
            saveTimer.StartTimer(save.fSavePeriod);
            bSave = WriteDataRows();
        }
        if (!strFailure.isEmpty())
            CMessageService::Inform(strFailure);
        if (pDlg->m_bStop)
            m_bRunning = false;
    }
    m_files.CloseDataFiles();
    theSCom.SetStationAddress(byOldStation);
    pDlg->m_bBusy = false;
    pDlg->m_bMonitoring = false;
    return 0;
}

bool CDlg_WatchMulti::OpenDataFiles(const CSaveSettings& save, const std::vector<int>& stations) {
    const int nResult = m_files.OpenDataFiles(save.strFolder, save.strFileName, save.bNewFile, stations, m_para,
                                              theAppData.m_nRecordNo);
    theAppData.m_nRecordNo = m_files.RecordNo();
    if (nResult == CAcquireFile::ACQ_OK)
        return true;
    if (m_files.LastFailure() == CAcquireFile::EFailure::Header) {
        CMessageService::Inform(QString::fromUtf8(kOpenFailure) + u'1');
        return false;
    }
    CMessageService::Inform(QString::fromUtf8(kOpenFailure) + QStringLiteral("\n错误内容: ") +
                            QString::fromStdString(m_files.ErrorFile() + ": " + m_files.ErrorText()));
    PostToUi(this, [this] { OnStopAcquire(); });
    return false;
}

bool CDlg_WatchMulti::WriteDataRows() {
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    const int nResult = m_files.WriteDataRows(m_reading, tmNow);
    theAppData.m_nRecordNo = m_files.RecordNo();
    if (nResult == CAcquireFile::ACQ_OK)
        return true;
    // Saving stops here; the rows written so far stay in their files.
    m_files.CloseDataFiles();
    CMessageService::Inform(QStringLiteral("写入数据文件出现异常,数据保存已停止!\n错误内容: ") +
                            QString::fromStdString(m_files.ErrorFile() + ": " + m_files.ErrorText()));
    return false;
}

bool CDlg_WatchMulti::ReadStation(int nStation, int& nShownStation, QString& strFailure) {
    theSCom.SetStationAddress(static_cast<uint8_t>(nStation));
    SLiveReading& reading = m_reading[nStation];
    bool bOk = true;
    auto fail = [&](const char* szText) {
        if (strFailure.isEmpty())
            strFailure = QString::fromUtf8(szText);
        bOk = false;
    };
    // A failed read keeps the station's previous value.
    float fCurrent = reading.fCurrent;
    float fPercent = 0;
    if (theSCom.Modbus_ReadNow_CurrentAndPercent_CS(&fCurrent, &fPercent) != COMM_OK)
        fail("读取电流和百分比参数错误!");
    const int nReplyStation = theSCom.GetReplyAddress();
    if (nReplyStation != nShownStation) {
        m_pMainDlg->ShowStationStatus(nReplyStation);
        nShownStation = nReplyStation;
    }
    float fPressure = reading.fPressure;
    float fTemperature = reading.fTemperature;
    float fStatic = reading.fStaticPressure;
    float fFourth = 0;
    if (theSCom.Modbus_ReadNow_PressureAndTemprature_CS(&fPressure, &fTemperature, &fStatic, &fFourth) != COMM_OK)
        fail("读取压力和温度参数错误!");
    reading = {fPressure, fTemperature, fStatic, fCurrent};
    return bOk;
}

void CDlg_WatchMulti::PostListValues(const std::vector<int>& stations) {
    std::vector<QStringList> rows;
    for (int n : stations) {
        const SLiveReading& r = m_reading[n];
        rows.push_back({QString::asprintf("%0.3f", r.fPressure), QString::asprintf("%0.3f", r.fCurrent),
                        QString::asprintf("%0.3f", r.fStaticPressure), QString::asprintf("%0.3f", r.fTemperature)});
    }
    PostToUi(this, [this, rows] {
        for (int nRow = 0; nRow < static_cast<int>(rows.size()) && nRow < m_list->rowCount(); ++nRow)
            for (int nColumn = 1; nColumn < kListColumns; ++nColumn)
                m_list->item(nRow, nColumn)->setText(rows[nRow][nColumn - 1]);
    });
}

// ---- reading the online instruments' parameters ----

void CDlg_WatchMulti::OnReadOnlinePara() {
    if (GetItemText(IDC_BTN_READPARA) != QString::fromUtf8(kReadIdleCaption)) {
        m_pMainDlg->m_bStop = true;
        SetItemText(IDC_BTN_READPARA, QString::fromUtf8(kReadIdleCaption));
        return;
    }
    if (!m_pMainDlg->OpenPortOnDemand())
        return;
    // The stop caption is only shown for a reading of ours, so that it can never stop another operation.
    if (m_pMainDlg->m_bBusy) {
        CMessageService::Alert(QString::fromUtf8(kBusyText));
        return;
    }
    m_pMainDlg->m_bBusy = true;
    m_pMainDlg->m_bStop = false;
    m_pMainDlg->StartWorker([this](CQuorvelDlg* pDlg) { return ReadOnlineParaThread(pDlg); });
    SetItemText(IDC_BTN_READPARA, QString::fromUtf8(kReadStopCaption));
}

int CDlg_WatchMulti::ReadOnlineParaThread(CQuorvelDlg* pDlg) {
    pDlg->SetProgressRange(0, 10 * theAppData.m_nMaxStation);
    int nPos = 1;
    auto step = [pDlg, &nPos] { pDlg->SetProgressPos(nPos++); };
    const uint8_t byOldStation = theSCom.GetStationAddress();
    for (int n = 1; n <= MAX_STATION; ++n) {
        SendDebugInfo(std::to_string(n), 0);
        pDlg->m_bBusy = true;
        if (pDlg->m_bStop)
            break;
        if (!theAppData.IsStationOnline(n))
            continue;
        pDlg->SetStatusText(0, QString::asprintf("读取工位号:%d仪表相关参数", n));
        theSCom.SetStationAddress(static_cast<uint8_t>(n));
        CmyProductorPara& para = m_para[static_cast<std::size_t>(n)];
        para.m_strTypeCode = ReadIdentText(1, "读出产品类型代码错误!");
        step();
        para.m_strProductNo = ReadIdentText(3, "读出产品编号错误!");
        step();
        for (auto [byCode, pValue] :
             {std::pair{READ_SENH, &para.m_fSensorHigh}, std::pair{READ_SENL, &para.m_fSensorLow},
              std::pair{READ_SLH, &para.m_fRangeHigh}, std::pair{READ_SLL, &para.m_fRangeLow}}) {
            *pValue = ReadFloatPara(byCode);
            step();
        }
        for (const COutputChannel& channel : g_outputChannels) {
            if (!CmyProductorPara::IsParaValid(channel.bySet))
                continue;
            para.*channel.pSet = ReadFloatPara(channel.bySet);
            step();
            para.*channel.pReset = ReadFloatPara(channel.byReset);
            para.*channel.pResetDelay = ReadFloatPara(channel.byResetDelay);
            para.*channel.pSetDelay = ReadFloatPara(channel.bySetDelay);
            para.*channel.pMode = TruncateMode(ReadFloatPara(channel.byMode));
            step();
        }
    }
    pDlg->SetProgressPos(0);
    pDlg->m_bBusy = false;
    pDlg->SetStatusText(0, QStringLiteral("在线仪表相关参数读取完毕!"));
    theSCom.SetStationAddress(byOldStation);
    PostToUi(this, [this] { SetItemText(IDC_BTN_READPARA, QString::fromUtf8(kReadIdleCaption)); });
    return 0;
}

std::string CDlg_WatchMulti::ReadIdentText(uint8_t byBlock, const char* szFailure) {
    uint8_t buf[32] = {};
    if (theSCom.Modbus_Read_ProductIdentifyCode_CS(byBlock, buf) != COMM_OK) {
        CMessageService::Inform(QString::fromUtf8(szFailure));
        return "ERROR";
    }
    // The block is GBK text padded with zero bytes.
    const auto* pEnd = static_cast<const uint8_t*>(std::memchr(buf, 0, sizeof buf));
    const std::size_t nLen = pEnd != nullptr ? static_cast<std::size_t>(pEnd - buf) : sizeof buf;
    return GbkToUtf8(std::string_view(reinterpret_cast<const char*>(buf), nLen));
}

float CDlg_WatchMulti::ReadFloatPara(uint8_t byCode) {
    float fValue = 0;
    const CCommResult result = theSCom.Modbus_Read_Para_CS(byCode, &fValue);
    if (result == COMM_OK)
        return fValue;
    CMessageService::Inform(QString::asprintf("读取参数%d错误.\n %s", byCode, CommResultText(result).c_str()));
    return -1;
}

// ---- page refresh ----

void CDlg_WatchMulti::RefreshPage() {
    SetComboSel(IDC_COMBO_MAXSTATION, theAppData.m_nMaxStation - 1);
    RefreshStationList();
    // Before any folder was kept, the field keeps the working folder it started with.
    if (!theAppData.m_strSavePath.empty())
        SetItemText(IDC_EDIT_FOLDER, QString::fromStdString(theAppData.m_strSavePath));
    m_strDataPath = GetItemText(IDC_EDIT_FOLDER);
}

void CDlg_WatchMulti::RefreshStationList() {
    m_list->setRowCount(0);
    for (int n : OnlineStations()) {
        const int nRow = m_list->rowCount();
        m_list->insertRow(nRow);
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
    for (int n = 1; n <= MAX_STATION; ++n)
        PaintStationButton(m_btnState[n], theAppData.IsStationOnline(n), n == nCurrent);
}

void CDlg_WatchMulti::OnMaxStationSelChange() {
    const int nSel = GetComboSel(IDC_COMBO_MAXSTATION);
    if (nSel >= 0)
        theAppData.m_nMaxStation = GetComboItemText(IDC_COMBO_MAXSTATION, nSel).toInt();
}

void CDlg_WatchMulti::OnMaxStationEditChange() {
    theAppData.m_nMaxStation = LimitStationText(*this, IDC_COMBO_MAXSTATION);
}

void CDlg_WatchMulti::StartStationRefresh() {
    if (m_pMainDlg->m_bSearching)
        SetTimer(TIMER_STATION_REFRESH, 50);
}

void CDlg_WatchMulti::StopStationRefresh() {
    RefreshStationList();
    m_strDataPath = QString::fromStdString(theAppData.m_strSavePath);
    KillTimer(TIMER_STATION_REFRESH);
}

void CDlg_WatchMulti::OnTimer(int nTimerId) {
    if (nTimerId != TIMER_STATION_REFRESH)
        return;
    RefreshStationList();
    m_strDataPath = QString::fromStdString(theAppData.m_strSavePath);
    if (!m_pMainDlg->m_bSearching)
        KillTimer(TIMER_STATION_REFRESH);
}
