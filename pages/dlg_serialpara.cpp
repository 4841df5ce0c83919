/*
 * Manages the host's serial line, the station it talks to and changes to an instrument's own line
 * settings. Choices are copied from the controls into plain structs, a device job applies them to
 * theSCom or sends them to the instrument, and a result handler brings the controls and theAppData
 * up to date. theSCom holds what the line uses now, theAppData what the program keeps, and many
 * steps here hold the two in line with the widgets. Signals of the job runner, the station buttons
 * and a timer during a search trigger the repainting.
 */
#include "pages/dlg_serialpara.h"

#include "comm/baudtable.h"
#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "ops/defaultline.h"
#include "pages/dataexchange.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "jobs/portfailuremessage.h"
#include "pages/stationpanel.h"
#include "platform/portopener.h"
#include "jobs/whenidle.h"
#include "ui/dlg_bindport.h"
#include "ui/flatcolorbutton.h"
#include "ui/messageservice.h"
#include "ui/traceviewerlauncher.h"
#include "ui/uithread.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <vector>

namespace {
// Baud-rate list index (the instrument's baud code) <-> baud rate, the list's entries, and the piece
// each adds to a settings text.
int BaudFromIndex(int nIndex) {
    // A code the table does not hold gives 9600, so callers can rely on a usable rate.
    return BaudRateOfCode(nIndex).value_or(9600);
}

int IndexFromBaud(int nBaudRate) {
    // A rate the table does not hold selects entry 1.
    return BaudCodeOf(nBaudRate).value_or(1);
}

// The entries keep the order of kBaudCodes. List indexes are passed on as baud codes, so sorting
// or filtering here would send wrong codes to the instrument.
QStringList BaudItems() {
    QStringList items;
    for (const CBaudCode& baud : kBaudCodes)
        items << QString::number(baud.nBaudRate);
    return items;
}

QString BaudPiece(int nIndex) {
    return QString::number(BaudFromIndex(nIndex)) + u',';
}

// The broadcast button's slot in m_btnStation, directly behind the station buttons.
// CreateStationPanel loops up to this index and takes each lower one for a station, so it has to
// equal MAX_STATION + 1.
constexpr int kBroadcastIndex = 33;
// The longest host wait time accepted, in milliseconds. The alert in TakeWaitTime spells the limit
// out in its text and has to change with it.
constexpr int kWaitMax = 600;

// Status pane 0's word for the port state.
QString PortStatusText(int nPort, bool bOpen) {
    // ShowPortState recognises an outdated word by comparing the pane with this text, so the words
    // put into the pane have to come from here.
    return QString::asprintf(bOpen ? "串口%d打开" : "串口%d关闭", nPort);
}

// The stations the last search found, in the order found.
std::vector<int> FoundStations() {
    // Slots count from 1 and the first one that is not positive ends the list: slots 3, 4, 5, 0
    // give the stations 3, 4 and 5.
    std::vector<int> stations;
    for (int nSlot = 1; nSlot <= MAX_STATION && theAppData.m_nFoundStation[nSlot] > 0; ++nSlot)
        stations.push_back(theAppData.m_nFoundStation[nSlot]);
    return stations;
}

// Collects both halves of the station cache, the search result and the online flags, in the form
// FollowStationChange takes. KeepStations writes the same form back.
CStationList KnownStations() {
    CStationList list{FoundStations(), {}};
    for (int n = 1; n <= MAX_STATION; ++n)
        if (theAppData.IsStationOnline(n))
            list.online.push_back(n);
    return list;
}

// Replaces the whole station cache. The slots are filled without gaps because FoundStations stops
// at the first empty one: a found list of 3, 0, 5 puts 3 into slot 1 and 5 into slot 2. Numbers
// beyond the last slot are dropped.
void KeepStations(const CStationList& list) {
    theAppData.ClearStationCache();
    int nSlot = 0;
    for (int nStation : list.found)
        if (nStation >= 1 && nStation <= MAX_STATION && nSlot < MAX_STATION)
            theAppData.m_nFoundStation[++nSlot] = nStation;
    for (int nStation : list.online)
        theAppData.SetStationOnline(nStation);
}
} // namespace

// The controls are created first, then set from the stored settings, and the job signals are
// connected last, when the widgets their handlers touch exist.
CDlg_SerialPara::CDlg_SerialPara(CPageHost* pHost) : CStationRefreshPage(pHost->PageParent()), m_pHost(pHost) {
    resize(1010, 550);
    CreateControls();

    SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", theAppData.m_nPort));
    SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 未打开"));
    UpdateComList();
    // Entry n - 1 stands for port n, so Com3 is entry 2. The first fill had no earlier selection
    // to keep, so the stored port is selected here.
    SetComboSel(IDC_COMBO_PORT, theAppData.m_nPort - 1);
    theSCom.SetPortNumber(theAppData.m_nPort);
    ShowBaudRate(theAppData.m_nBaudRate);
    SetComboSel(IDC_COMBO_DATABITS, 0);
    // theAppData keeps the stop bits as the list index, 0 for one and 1 for two. theSCom counts
    // differently and uses 2 for two stop bits, hence the conversions elsewhere on this page.
    SetComboSel(IDC_COMBO_STOPBITS, theAppData.m_nStopBits != 0 ? 1 : 0);
    ShowStoredParity();
    GetDlgItem(IDC_COMBO_PORT)->setFocus();
    ShowHelpText();
    CreateStationPanel();

    CDeviceJobs& jobs = m_pHost->Jobs();
    // What starts a device operation, and the settings a running job reads (the change check box
    // also sets the port number, the host wait time and the largest search station).
    for (int nId : {IDC_BTN_OPENPORT, IDC_BTN_CLOSEPORT, IDC_CHECK_CHANGEPARA, IDC_BTN_WRITECOMM, IDC_BTN_CHANGEADDR,
                    IDC_BTN_DEFAULT, IDC_BTN_SETWAIT, IDC_COMBO_MAXSTATION})
        jobs.AddDeviceControl(GetDlgItem(nId));
    // After a search the station list is refilled with just the stations found, in the order
    // found.
    connect(&jobs, &CDeviceJobs::StationsFound, this, &CDlg_SerialPara::FillStationList);
    // The window's probe job has closed the port when the device went away.
    connect(&jobs, &CDeviceJobs::PortsChanged, this, [this](bool bRemoved) {
        UpdateComList();
        if (bRemoved)
            ShowClosedPort(theSCom.GetPortNumber());
    });
    // Any job may open the port on demand, or lose it: the state shown follows. A job that addressed
    // other stations (an acquisition) has given the engine back the current one: its button is green.
    connect(&jobs, &CDeviceJobs::PortOpened, this, &CDlg_SerialPara::ShowPortState);
    connect(&jobs, &CDeviceJobs::JobEnded, this, &CDlg_SerialPara::ShowPortState);
    connect(&jobs, &CDeviceJobs::JobEnded, this, &CDlg_SerialPara::RefreshStationButtons);
}

void CDlg_SerialPara::CreateControls() {
    AddGroupBox(QStringLiteral("通讯参数管理"), QRect(10, 6, 480, 318));
    const char* const kLabels[] = {"通讯端口:", "波特率:", "数据位:", "校验方式:", "停止位:"};
    // A pitch of 36 puts the labels at y 34, 70, 106, 142 and 178, the same rows as the five lists
    // that follow.
    for (int i = 0; i < 5; ++i)
        AddLabel(0, QString::fromUtf8(kLabels[i]), QRect(28, 34 + 36 * i, 96, 24));
    AddComboBox(IDC_COMBO_PORT, {}, QRect(124, 34, 160, 24), true);
    // Entries with device names are long: the narrow field shows their beginning, the COM number.
    QComboBox* pPort = Item<QComboBox>(IDC_COMBO_PORT);
    connect(pPort, &QComboBox::currentIndexChanged, pPort->lineEdit(), [pPort] { pPort->lineEdit()->home(false); });
    AddComboBox(IDC_COMBO_BAUD, BaudItems(), QRect(124, 70, 160, 24), true);
    AddComboBox(IDC_COMBO_DATABITS, {"8"}, QRect(124, 106, 160, 24), true);
    // Eight data bits are the only choice; OpenPortThread sets 8 without looking at this list.
    EnableItem(IDC_COMBO_DATABITS, false);
    AddComboBox(IDC_COMBO_PARITY, {QStringLiteral("无校验"), QStringLiteral("奇校验"), QStringLiteral("偶校验")},
                QRect(124, 142, 160, 24), true);
    AddComboBox(IDC_COMBO_STOPBITS, {"1", "2"}, QRect(124, 178, 160, 24), true);
    AddButton(IDC_BTN_OPENPORT, QStringLiteral("打开串口"), QRect(316, 32, 156, 28));
    AddButton(IDC_BTN_CLOSEPORT, QStringLiteral("关闭串口"), QRect(316, 68, 156, 28));
    EnableItem(IDC_BTN_CLOSEPORT, false);
    AddLabel(IDC_STATIC_PORT, QStringLiteral("当前串口号: Com1"), QRect(316, 110, 160, 24));
    AddLabel(IDC_STATIC_STATE, QStringLiteral("状态: 未打开"), QRect(316, 140, 160, 24));
    AddButton(IDC_BTN_BINDPORT, QStringLiteral("绑定端口…"), QRect(316, 176, 76, 28));
    AddButton(IDC_BTN_TRACEVIEW, QStringLiteral("调试信息"), QRect(396, 176, 76, 28));

    AddCheckBox(IDC_CHECK_CHANGEPARA, QStringLiteral("修改产品通讯参数"), QRect(28, 226, 200, 24));
    AddButton(IDC_BTN_WRITECOMM, QStringLiteral("写入通讯参数"), QRect(316, 224, 156, 28));
    EnableItem(IDC_BTN_WRITECOMM, false);
    AddLabel(0, QStringLiteral("从机地址:"), QRect(28, 268, 96, 24));
    AddComboBox(IDC_COMBO_STATION, {}, QRect(124, 268, 160, 24), true);
    // The station list and the two write buttons stay disabled until the user ticks the change
    // box, so an instrument's address is not altered by accident.
    EnableItem(IDC_COMBO_STATION, false);
    AddButton(IDC_BTN_CHANGEADDR, QStringLiteral("修改从机地址"), QRect(316, 266, 156, 28));
    EnableItem(IDC_BTN_CHANGEADDR, false);

    AddLabel(0, QStringLiteral("最大搜索工位号："), QRect(20, 340, 130, 24));
    AddComboBox(IDC_COMBO_MAXSTATION, {}, QRect(150, 340, 110, 24), true);
    AddCheckBox(IDC_CHECK_QUICKSEARCH, QStringLiteral("快速搜索"), QRect(316, 340, 90, 24));
    AddEdit(IDC_EDIT_QUICKTIMEOUT, QRect(406, 340, 50, 24));
    AddLabel(0, QStringLiteral("毫秒"), QRect(458, 340, 32, 24));
    AddLabel(0, QStringLiteral("主机等待时间:"), QRect(20, 376, 130, 24));
    AddEdit(IDC_EDIT_WAITTIME, QRect(150, 376, 110, 24));
    AddLabel(0, QStringLiteral("毫秒"), QRect(266, 376, 40, 24));
    AddButton(IDC_BTN_SETWAIT, QStringLiteral(" 设置等待时间"), QRect(316, 374, 156, 28));
    AddCheckBox(IDC_CHECK_FULLWAIT, QStringLiteral("完整等待"), QRect(150, 406, 156, 24));
    AddButton(IDC_BTN_DEFAULT, QStringLiteral("采用默认通讯参数和工位号"), QRect(20, 440, 470, 32));
    AddButton(IDC_BTN_SAVECOMM, QStringLiteral("保存当前使用通讯参数和工位号,用于下次启动时加载"),
              QRect(20, 480, 470, 32));

    OnClicked(IDC_BTN_OPENPORT, [this] { OpenPort(); });
    OnClicked(IDC_BTN_CLOSEPORT, [this] { ClosePort(); });
    OnClicked(IDC_CHECK_CHANGEPARA, [this] { OnCheckChangeProductPara(); });
    OnClicked(IDC_BTN_WRITECOMM, [this] { OnWriteCommPara(); });
    OnClicked(IDC_BTN_CHANGEADDR, [this] { OnChangeAddress(); });
    OnClicked(IDC_BTN_DEFAULT, [this] { OnUseDefault(); });
    OnClicked(IDC_BTN_SAVECOMM, [this] { OnSaveCommPara(); });
    OnClicked(IDC_BTN_SETWAIT, [this] { OnSetWaitTime(); });
    OnClicked(IDC_CHECK_FULLWAIT, [this] { OnFullWait(); });
    OnClicked(IDC_CHECK_QUICKSEARCH, [this] { OnQuickSearch(); });
    OnEditChange(IDC_EDIT_QUICKTIMEOUT, [this] { OnQuickTimeoutChange(); });
    OnClicked(IDC_BTN_BINDPORT, [this] { OnBindPort(); });
    OnClicked(IDC_BTN_TRACEVIEW, [this] { OnTraceViewer(); });
    OnSelChange(IDC_COMBO_STOPBITS, [this] { OnSelStopBits(); });
    // A number can be picked or typed here, and the two ways arrive through separate handlers that
    // both set theAppData.m_nMaxStation.
    OnSelChange(IDC_COMBO_MAXSTATION, [this] { OnMaxStationSelChange(); });
    OnEditChange(IDC_COMBO_MAXSTATION, [this] { OnMaxStationEditChange(); });
}

void CDlg_SerialPara::CreateStationPanel() {
    AddGroupBox(QStringLiteral("工位号管理"), QRect(506, 6, 494, 262));
    for (int n = 1; n <= MAX_STATION; ++n) {
        // Eight buttons to a row: station 12 gets row 1 and column 3, which puts it at x 673 and y
        // 80.
        const int nRow = (n - 1) / 8;
        const int nColumn = (n - 1) % 8;
        auto* pButton = new CFlatColorButton(QString::number(n), this);
        // The ids run on without gaps from IDC_BTN_STATION1; OnStationButton computes the station
        // back from the id.
        AddItem(IDC_BTN_STATION1 + n - 1, pButton, QRect(520 + 51 * nColumn, 30 + 50 * nRow, 48, 46));
        m_btnStation[n] = pButton;
    }
    auto* pBroadcast = new CFlatColorButton(QStringLiteral("广\n\n播\n\n地\n\n址"), this);
    AddItem(IDC_BTN_BROADCAST, pBroadcast, QRect(934, 30, 54, 196));
    m_btnStation[kBroadcastIndex] = pBroadcast;
    AddLabel(IDC_STATIC_STATION, QStringLiteral("当前通讯工位号:12"), QRect(520, 234, 300, 24));
    for (int nIndex = 1; nIndex <= kBroadcastIndex; ++nIndex) {
        const int nId = nIndex == kBroadcastIndex ? IDC_BTN_BROADCAST : IDC_BTN_STATION1 + nIndex - 1;
        // nId is captured by value because it is gone after this pass of the loop, while the click
        // comes much later.
        OnClicked(nId, [this, nId] { OnStationButton(nId); });
    }
    // At creation only the current station is marked. The online states are painted by
    // RefreshStationButtons, which RefreshPage calls.
    const int nCurrent = theSCom.GetStationAddress();
    for (int n = 1; n <= MAX_STATION; ++n)
        PaintStationButton(m_btnStation[n], false, n == nCurrent);
    PaintStationButton(m_btnStation[kBroadcastIndex], false, false);
}

void CDlg_SerialPara::ShowHelpText() {
    m_fontInfo.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    m_fontInfo.setPointSize(10);
    const QStringList pieces = {
        // Where a Windows technician looks in the device manager, the Linux port list names the adapter.
        QStringLiteral("◆ 通讯端口选择：连接USB-232通讯线后，端口列表在每个 COM 号后面写出它连着的设备和转换器"
                       "（如 ttyUSB0 · FTDI FT232R USB UART），选择新出现的那一项；\"绑定端口…\"把 COM 号固定到某个"
                       "转换器，换插口后不变。"),
        QStringLiteral("插上通讯线后列表中没有新的一项，请检查通讯线与驱动程序；提示没有权限时，把用户加入 dialout "
                       "组并重新登录。\r\n"),
        QStringLiteral("◆ "
                       "修改产品通讯参数：勾选此选项后即可以修改单台在线仪表的通讯参数，操作者选择好新的通讯参数后，点"
                       "击\"写入\"按钮即可快速完成通讯参数修改工作。\r\n"),
        QStringLiteral("◆ 工位号管理：点击相应工位号按钮，本程序即强制与该工位号仪表进行通讯。\r\n"),
        QStringLiteral("◆ 最大搜索工位号：执行搜索仪表功能时，最大搜索到的工位号。\r\n"),
        QStringLiteral("◆ 快速搜索：每个工位号只询问一次，等待时间为后面填写的超时时间(20～2000毫秒)，"
                       "32个工位几秒钟即可搜索完毕；响应延时较长的仪表需要加大超时时间或使用普通搜索。\r\n"),
        QStringLiteral("◆ 完整等待：每次通讯都等满主机等待时间后再读取应答，用于应答之前会先发出其他数据的仪表。\r\n"),
        QStringLiteral("◆ 采用默认通讯参数和工位号：波特率19200，无校验，8个数据位和1停止位，工位号为2。\r\n"),
        QStringLiteral("◆ "
                       "需要修改本软件通讯参数时,注意按以下步骤操作:如果新的目标从机的波特率和主机的波特率不匹配,"
                       "需要先执行\"关闭串口\"操作"),
        QStringLiteral(
            ",然后在界面\"波特率\"一栏选择和从机相同的波特率后,再次\"打开串口\",才可实现和新从机的通讯连接!\r\n"),
        QStringLiteral("◆ 搜索仪表：用于自动搜索在线仪表，搜索结束后，所有在线仪表对应地址号均会以背景浅蓝色显示，"),
        QStringLiteral(
            "并将当前通讯地址号背景变为绿色。软件首次打开时，默认以2为通讯地址号，操作者可根据实际需求切换，"),
        QStringLiteral("搜索结束后，不影响当前通讯地址号，即搜索结束后，操作者读写参数时，软件仍然以当前选中的地址号进"
                       "行通讯，多机数据采集界面除外。"),
        QStringLiteral("eg、当前选择通讯地址号为5，如果软件搜索出3、4、5三台在线仪表，如果操作者未手动切换，"),
        QStringLiteral(
            "那么接下来执行其它通讯命令时，软件均以5为地址码发送命令，通讯可正常进行;如果当前选择的通讯地址号为1，"),
        QStringLiteral("那么执行通讯操作时，软件均以1为地址码发送命令，由于总线中并未连接地址号为1的仪表，"),
        QStringLiteral("此时会出现通讯错误。因此，通讯操作时，一定要确保地址号有效。"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(506, 278, 494, 262), pieces)->setFont(m_fontInfo);
}

// ---- port list and page refresh ----

// A network entry is named by its URL and never probed (connecting would take a device server's only
// client place); a local port says whether it opens and which adapter it reaches.
QString CDlg_SerialPara::PortItemText(int nPort) const {
    if (const std::optional<CNetPortEntry> entry = ComPortNetEntry(nPort))
        return QString::asprintf("Com%d 网络 (", nPort) + QString::fromStdString(entry->strText) + QLatin1Char(')');
    // A local port that cannot be opened still gets its adapter's name, so the user can tell what
    // is connected there.
    const bool bUsable = theSCom.IsPortUsable(nPort);
    QString strItem = bUsable ? QString::asprintf("Com%d CanUse", nPort) : QString::asprintf("Com%d", nPort);
    if (const auto device = m_portIdentity.DeviceOfPort(nPort))
        strItem += QString::fromStdString(PortLabel(*device));
    return strItem;
}

// Rebuilds the entries from scratch, since devices may have come or gone. The new text of an entry
// does not change which port it stands for.
void CDlg_SerialPara::UpdateComList() {
    // The refill keeps the entry the user had chosen.
    const int nSelected = GetComboSel(IDC_COMBO_PORT);
    ResetCombo(IDC_COMBO_PORT);
    // Every port from 1 to 32 gets an entry, usable or not. That keeps the index equal to the port
    // number minus one, which opening, binding and selecting rely on.
    for (int n = 1; n <= 32; ++n) {
        AddComboItem(IDC_COMBO_PORT, PortItemText(n));
    }
    SetComboSel(IDC_COMBO_PORT, nSelected);
    // The names make entries long: the list opens wide enough, the combo keeps its place.
    QAbstractItemView* pList = Item<QComboBox>(IDC_COMBO_PORT)->view();
    pList->setMinimumWidth(pList->sizeHintForColumn(0) + 24);
}

void CDlg_SerialPara::OnBindPort() {
    // The dialog gets the port number, not the list index; with nothing selected it gets 0. The
    // path "ports" is resolved against the current working directory, not the program's folder.
    CDlg_BindPort dlg(m_portIdentity, QDir::current().filePath(QStringLiteral("ports")),
                      GetComboSel(IDC_COMBO_PORT) + 1, this);
    if (dlg.exec() == QDialog::Accepted)
        m_pHost->RequestPortProbe(); // the entry may reach a device now
}

void CDlg_SerialPara::OnTraceViewer() {
    CTraceViewerLauncher::StartOrSay();
}

// The current station may be missing from the result: with 3, 4 and 5 found and station 1 in use,
// the field stays blank, and an address change then asks for a choice first.
void CDlg_SerialPara::FillStationList() {
    ResetCombo(IDC_COMBO_STATION);
    for (int nStation : FoundStations())
        AddComboItem(IDC_COMBO_STATION, QString::number(nStation));
    SelectStationItem(theAppData.m_nStation);
}

// Brings the page in line with theSCom and theAppData. It also drops a change the user had begun,
// since the change box is cleared as soon as no job runs.
void CDlg_SerialPara::RefreshPage() {
    UpdateComList();
    RefreshStationButtons();
    WhenJobsIdle(m_pHost->Jobs(), this, [this] { ShowNotChanging(); });
    const int nPort = theSCom.GetPortNumber();
    SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", nPort));
    const bool bOpen = theSCom.IsPortOpen();
    m_pHost->SetStatusText(0, PortStatusText(nPort, bOpen));
    SetItemText(IDC_STATIC_STATE, bOpen ? QStringLiteral("状态: 打开") : QStringLiteral("状态: 关闭"));
    // An open port overrides the selection. While the port is closed, the entry the user picked
    // for the next opening stays.
    if (bOpen)
        SetComboSel(IDC_COMBO_PORT, nPort - 1);
    ResetCombo(IDC_COMBO_STATION);
    ResetCombo(IDC_COMBO_MAXSTATION);
    // The station list is filled with every address here, even after a search, and 0 for broadcast
    // comes last. An entry's index therefore does not give its station in general, and selecting
    // goes by text.
    for (int n = 1; n <= MAX_STATION; ++n) {
        AddComboItem(IDC_COMBO_STATION, QString::number(n));
        AddComboItem(IDC_COMBO_MAXSTATION, QString::number(n));
    }
    AddComboItem(IDC_COMBO_STATION, QStringLiteral("0"));
    // This list holds 1 to MAX_STATION in order, so station n is entry n - 1.
    SetComboSel(IDC_COMBO_MAXSTATION, theAppData.m_nMaxStation - 1);
    SelectStationItem(theAppData.m_nStation);
    ShowStationLabel(theAppData.m_nStation);
    SetItemInt(IDC_EDIT_WAITTIME, theAppData.m_nHostWait);
    SetCheck(IDC_CHECK_FULLWAIT, theAppData.m_nFullWait != 0);
    SetCheck(IDC_CHECK_QUICKSEARCH, theAppData.m_nQuickSearch != 0);
    SetItemInt(IDC_EDIT_QUICKTIMEOUT, theAppData.m_nQuickSearchTimeout);
}

// Runs after any job has opened the port or ended, not just those of this page, and reads the
// actual state from theSCom instead of trusting what is shown.
void CDlg_SerialPara::ShowPortState() {
    const int nPort = theSCom.GetPortNumber();
    const bool bOpen = theSCom.IsPortOpen();
    if (bOpen) {
        SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", nPort));
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 打开"));
    } else if (GetItemText(IDC_STATIC_STATE) == QStringLiteral("状态: 打开")) {
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 关闭")); // "未打开" after a failed open stays
    }
    // Pane 0 may hold an older port word again, put back when a job ended.
    if (m_pHost->GetStatusText(0) == PortStatusText(nPort, !bOpen))
        m_pHost->SetStatusText(0, PortStatusText(nPort, bOpen));
    // While the change box is ticked both port buttons are meant to stay disabled, so a job that
    // ends must not enable one of them.
    if (!IsChecked(IDC_CHECK_CHANGEPARA))
        EnablePortButtonsWhenIdle();
}

// Leaves the change mode without touching what the lists show. Unticking the box by hand also puts
// the host's settings back into them.
void CDlg_SerialPara::ShowNotChanging() {
    SetCheck(IDC_CHECK_CHANGEPARA, false);
    for (int nId : {IDC_BTN_WRITECOMM, IDC_COMBO_STATION, IDC_BTN_CHANGEADDR})
        EnableItem(nId, false);
    EnablePortButtons();
}

// Exactly one of the two buttons is enabled, depending on whether the port is open.
void CDlg_SerialPara::EnablePortButtons() {
    const bool bOpen = theSCom.IsPortOpen();
    EnableItem(IDC_BTN_OPENPORT, !bOpen);
    EnableItem(IDC_BTN_CLOSEPORT, bOpen);
}

// Both buttons are registered device controls, so their state is set once no job is running;
// setting it earlier could be undone or could offer a click during a job.
void CDlg_SerialPara::EnablePortButtonsWhenIdle() {
    WhenJobsIdle(m_pHost->Jobs(), this, [this] { EnablePortButtons(); });
}

void CDlg_SerialPara::ShowBaudRate(int nBaudRate) {
    SetComboSel(IDC_COMBO_BAUD, IndexFromBaud(nBaudRate));
}

// Parity is kept as the list index: 0 none, 1 odd, 2 even. Any other stored value is turned into 2
// in theAppData itself, not just on the screen, so later users see a valid index.
void CDlg_SerialPara::ShowStoredParity() {
    if (theAppData.m_nParity < 0 || theAppData.m_nParity > 1)
        theAppData.m_nParity = 2;
    SetComboSel(IDC_COMBO_PARITY, theAppData.m_nParity);
}

void CDlg_SerialPara::ShowStationLabel(int nStation) {
    SetItemText(IDC_STATIC_STATION, nStation != 0 ? QString::asprintf("当前通讯工位号:%d", nStation)
                                                  : QStringLiteral("当前通讯工位号:广播地址0"));
}

// Tells whether the list can show a station. After a search that is true just for the stations
// found.
bool CDlg_SerialPara::HasStationItem(int nStation) const {
    for (int i = 0; i < GetComboCount(IDC_COMBO_STATION); ++i)
        if (GetComboItemText(IDC_COMBO_STATION, i) == QString::number(nStation))
            return true;
    return false;
}

void CDlg_SerialPara::SelectStationItem(int nStation) {
    // By number: after a search the list holds only the stations found.
    const QString strStation = QString::number(nStation);
    // Stays -1 when no entry matches, which clears the selection instead of leaving another
    // station shown as the current one.
    int nIndex = -1;
    for (int i = 0; i < GetComboCount(IDC_COMBO_STATION) && nIndex < 0; ++i)
        if (GetComboItemText(IDC_COMBO_STATION, i) == strStation)
            nIndex = i;
    SetComboSel(IDC_COMBO_STATION, nIndex);
}

void CDlg_SerialPara::TellBusy() {
    CMessageService::Alert(QString::fromUtf8(kBusyWithOtherOrAcquisition));
}

// ---- port ----

void CDlg_SerialPara::OpenPort() {
    // With no port selected there is nothing to open, and no job is started.
    const int nPortSel = GetComboSel(IDC_COMBO_PORT);
    if (nPortSel < 0)
        return;
    // The controls are read before the job starts, and the job gets a copy: what the user changes
    // meanwhile affects neither the opening nor what ShowOpenedPort stores.
    const CLineChoice choice = TakeLineChoice(nPortSel + 1);
    const bool bStarted = m_pHost->Jobs().Run<bool>(
        {QStringLiteral("打开串口"), this, false}, [choice](CDeviceJob&) { return OpenPortThread(choice); },
        [this, choice](const bool& bOpened) { ShowOpenedPort(choice, bOpened); });
    if (!bStarted)
        TellBusy();
}

// Copies the line settings from the controls and builds the text for status pane 3. Port 3 at
// 19200 baud with even parity and two stop bits gives "COM3:19200,8,E,2".
CDlg_SerialPara::CLineChoice CDlg_SerialPara::TakeLineChoice(int nPort) const {
    CLineChoice choice;
    choice.nPort = nPort;
    const int nBaudSel = GetComboSel(IDC_COMBO_BAUD);
    // A blank baud list counts as entry 1, a blank parity list as even.
    choice.nBaudSel = nBaudSel < 0 ? 1 : nBaudSel;
    choice.strSettings = QString::asprintf("COM%d:", nPort) + BaudPiece(choice.nBaudSel) + QStringLiteral("8,");
    const int nParity = GetComboSel(IDC_COMBO_PARITY);
    // In the order of the parity list, whose index picks the piece.
    static const char* const kParityPieces[] = {"N,", "O,", "E,"};
    choice.nParity = nParity < 0 ? 2 : nParity;
    choice.strSettings += nParity < 0 ? QStringLiteral("E") : QString::fromLatin1(kParityPieces[nParity]);
    // Left at -1 when nothing is selected; OpenPortThread then leaves the stop bits of theSCom as
    // they are.
    choice.nStopSel = GetComboSel(IDC_COMBO_STOPBITS);
    choice.strSettings += choice.nStopSel == 1 ? u'2' : u'1';
    return choice;
}

// Runs inside the job, so it uses the copied choice and theSCom but no control. The settings are
// all in place before the port is opened with them.
bool CDlg_SerialPara::OpenPortThread(const CLineChoice& choice) {
    theSCom.SetPortNumber(choice.nPort);
    theSCom.SetBaudRate(BaudFromIndex(choice.nBaudSel));
    theSCom.SetDataBits(8);
    theSCom.SetParity(choice.nParity);
    // List entry 1 means two stop bits, which theSCom writes as 2; one stop bit is 0 there.
    if (choice.nStopSel >= 0)
        theSCom.SetStopBits(choice.nStopSel == 1 ? 2 : 0);
    return theSCom.OpenSerialPort() != 0;
}

// Stores the choice in theAppData only when the port did open, so a failed attempt does not
// replace the last working settings. theSCom, however, already carries the new port number in both
// cases.
void CDlg_SerialPara::ShowOpenedPort(const CLineChoice& choice, bool bOpened) {
    SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", choice.nPort));
    if (bOpened) {
        m_pHost->SetStatusText(0, PortStatusText(choice.nPort, true));
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 打开"));
        theAppData.m_nPort = choice.nPort;
        theAppData.m_nBaudRate = BaudFromIndex(choice.nBaudSel);
        theAppData.m_nParity = choice.nParity;
        theAppData.m_nStopBits = theSCom.GetStopBits() == 2 ? 1 : 0; // none chosen: what the port kept
        theAppData.m_nDataBits = 8;
        m_pHost->SetStatusText(3, choice.strSettings);
    } else {
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 未打开"));
    }
    // Comes before the return for success, so the two port buttons are set after a failure as
    // well.
    EnablePortButtonsWhenIdle();
    if (bOpened)
        return;
    // The pane names the port that failed, not the state of the one used before.
    const QString strFailure = QString::asprintf("串口%d打开错误,请检查!", choice.nPort);
    m_pHost->SetStatusText(0, strFailure);
    CMessageService::Alert(PortFailureMessage(strFailure, theSCom));
}

void CDlg_SerialPara::ClosePort() {
    // Closing is a job too, so it cannot cut off a device operation that is running. The page is
    // updated through Post, with the port number taken before the close.
    auto fnWork = [this](CDeviceJob& job) {
        const int nPort = theSCom.GetPortNumber();
        theSCom.CloseSerialPort();
        job.Post([this, nPort] { ShowClosedPort(nPort); });
    };
    if (!m_pHost->Jobs().Start({QStringLiteral("关闭串口"), this, false}, std::move(fnWork)))
        TellBusy();
}

// Serves both the close button and a device that was removed. The stored settings are kept, so the
// same port can be opened again; pane 3 is emptied because its line settings no longer apply.
void CDlg_SerialPara::ShowClosedPort(int nPort) {
    m_pHost->SetStatusText(0, PortStatusText(nPort, false));
    SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", nPort));
    SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 关闭"));
    EnableItem(IDC_COMBO_BAUD, true);
    m_pHost->SetStatusText(3, QString());
    EnablePortButtonsWhenIdle();
}

// ---- settings kept on the host ----

void CDlg_SerialPara::OnSelStopBits() {
    // The bound turns the -1 of an empty selection into 0, one stop bit. The open line is not
    // changed; theSCom gets stop bits from this list when the port is opened.
    theAppData.m_nStopBits = qBound(0, GetComboSel(IDC_COMBO_STOPBITS), 1);
}

void CDlg_SerialPara::OnMaxStationSelChange() {
    const int nSel = GetComboSel(IDC_COMBO_MAXSTATION);
    // An empty selection keeps the previous limit.
    if (nSel >= 0)
        theAppData.m_nMaxStation = GetComboItemText(IDC_COMBO_MAXSTATION, nSel).toInt();
}

void CDlg_SerialPara::OnMaxStationEditChange() {
    theAppData.m_nMaxStation = LimitStationText(*this, IDC_COMBO_MAXSTATION);
}

// Puts the field's value into m_nWaitTime only if it is a whole number from 0 to 600. An empty
// field, "-1" or "601" gets a message and the focus, and m_nWaitTime keeps its old value.
bool CDlg_SerialPara::TakeWaitTime() {
    bool bOk = false;
    const int nValue = GetItemText(IDC_EDIT_WAITTIME).trimmed().toInt(&bOk);
    if (!bOk || nValue < 0 || nValue > kWaitMax) {
        CMessageService::Alert(QStringLiteral("请输入一个介于 0 和 600 之间的整数。"));
        GetDlgItem(IDC_EDIT_WAITTIME)->setFocus();
        return false;
    }
    m_nWaitTime = nValue;
    return true;
}

// An invalid wait time is reported but does not stop the saving: the other settings are still
// written, with the wait time used before. The value goes into theAppData alone; OnSetWaitTime is
// what passes it to theSCom.
void CDlg_SerialPara::OnSaveCommPara() {
    if (TakeWaitTime())
        theAppData.m_nHostWait = m_nWaitTime;
    if (const CSaveResult result = theAppData.SaveCommSettings(); !result.Ok())
        CMessageService::Alert(QString::fromStdString(result.FailureText()));
}

void CDlg_SerialPara::OnSetWaitTime() {
    if (!TakeWaitTime())
        return;
    // theSCom applies the time to the line, while theAppData keeps it for the page and for saving.
    theSCom.SetHostDelay(m_nWaitTime);
    theAppData.m_nHostWait = m_nWaitTime;
}

void CDlg_SerialPara::OnFullWait() {
    const bool bFullWait = IsChecked(IDC_CHECK_FULLWAIT);
    theAppData.m_nFullWait = bFullWait ? 1 : 0;
    // Passed to theSCom at once, so the port need not be reopened for it.
    theSCom.SetFullWait(bFullWait);
}

void CDlg_SerialPara::OnQuickSearch() {
    theAppData.m_nQuickSearch = IsChecked(IDC_CHECK_QUICKSEARCH) ? 1 : 0;
}

// Only a time-out in range is taken; the field shows the one in use again at the next refresh.
void CDlg_SerialPara::OnQuickTimeoutChange() {
    // Runs on each change of the text, so half-typed numbers are ignored without a message: typing
    // 500 passes through 5, which lies below the 20 ms the help text gives as the lower limit.
    bool bOk = false;
    const int nValue = GetItemText(IDC_EDIT_QUICKTIMEOUT).trimmed().toInt(&bOk);
    if (bOk && nValue >= QUICK_SEARCH_TIMEOUT_MIN && nValue <= QUICK_SEARCH_TIMEOUT_MAX)
        theAppData.m_nQuickSearchTimeout = nValue;
}
// ---- default settings ----

void CDlg_SerialPara::OnUseDefault() {
    // The sequence closes and reopens the port: never under another job.
    if (m_pHost->Jobs().m_bBusy) {
        TellBusy();
        return;
    }
    const bool bStarted = m_pHost->Jobs().Run<bool>(
        {QStringLiteral("采用默认通讯参数和工位号"), this, false},
        [](CDeviceJob& job) { return UseDefaultLine(job.Context()); },
        [this](const bool& bOpened) { ShowDefaultLine(bOpened); });
    if (!bStarted)
        TellBusy();
}

// The defaults are shown and stored whether or not the port opened; only the state text differs.
// The buttons are repainted after the storing because that is what sets the default station's
// online flag.
void CDlg_SerialPara::ShowDefaultLine(bool bOpened) {
    ShowDefaultSettings();
    StoreDefaultSettings();
    RefreshStationButtons();
    SetItemText(IDC_STATIC_STATE, bOpened ? QStringLiteral("状态: 打开") : QStringLiteral("状态: 未打开"));
    EnablePortButtonsWhenIdle();
}

void CDlg_SerialPara::ShowDefaultSettings() {
    // Rate, parity and station come from the same constants StoreDefaultSettings uses, so the
    // screen and theAppData agree.
    ShowBaudRate(kDefaultLine.nBaudRate);
    SetComboSel(IDC_COMBO_DATABITS, 0);
    SetComboSel(IDC_COMBO_PARITY, kDefaultLine.nParity); // the even parity that is applied
    SetComboSel(IDC_COMBO_STOPBITS, 0);
    ShowStationLabel(kDefaultStation);
}

void CDlg_SerialPara::StoreDefaultSettings() {
    theAppData.SetStation(kDefaultStation);
    theAppData.m_nBaudRate = kDefaultLine.nBaudRate;
    theAppData.m_nDataBits = kDefaultLine.nDataBits;
    theAppData.m_nParity = kDefaultLine.nParity;
    theAppData.m_nStopBits = 0; // one stop bit
    // The results of an earlier search are dropped, and the default station is then marked as
    // online without having been asked. The order matters, as clearing afterwards would remove
    // that mark.
    theAppData.ClearStationCache();
    theAppData.SetStationOnline(kDefaultStation);
    SelectStationItem(kDefaultStation);
}

// ---- change of the instrument's line settings or station ----

void CDlg_SerialPara::OnCheckChangeProductPara() {
    // While the box is ticked, the lists describe what the instrument shall get, not the host's
    // line. The port buttons are therefore locked, or opening would use those values for the host.
    if (IsChecked(IDC_CHECK_CHANGEPARA)) {
        for (int nId : {IDC_BTN_WRITECOMM, IDC_COMBO_BAUD, IDC_COMBO_PARITY, IDC_COMBO_STATION, IDC_BTN_CHANGEADDR})
            EnableItem(nId, true);
        EnableItem(IDC_BTN_OPENPORT, false);
        EnableItem(IDC_BTN_CLOSEPORT, false);
        return;
    }
    // Unticking discards the values chosen for the instrument and puts the host's own settings
    // back into the lists.
    for (int nId : {IDC_BTN_WRITECOMM, IDC_COMBO_STATION, IDC_BTN_CHANGEADDR})
        EnableItem(nId, false);
    EnablePortButtons();
    SetComboSel(IDC_COMBO_PORT, theAppData.m_nPort - 1);
    // A failed opening may have left another number in theSCom, so it gets the stored port again,
    // matching the list.
    theSCom.SetPortNumber(theAppData.m_nPort);
    ShowBaudRate(theAppData.m_nBaudRate);
    SetComboSel(IDC_COMBO_DATABITS, 0);
    // The stop bits the port uses, whatever the list was set to for the instrument.
    SetComboSel(IDC_COMBO_STOPBITS, theSCom.GetStopBits() == 2 ? 1 : 0);
    ShowStoredParity();
    SelectStationItem(theAppData.m_nStation);
}

void CDlg_SerialPara::OnWriteCommPara() {
    StartCommWrite(false);
}

void CDlg_SerialPara::OnChangeAddress() {
    StartCommWrite(true);
}

// The common path of both write buttons: test for a running job, take the values, have risky
// changes confirmed, then start the job with a copy of the change. The flag decides which values
// are taken and which command is sent.
void CDlg_SerialPara::StartCommWrite(bool bChangeAddress) {
    m_bChangeAddress = bChangeAddress;
    if (m_pHost->Jobs().m_bBusy) {
        TellBusy();
        return;
    }
    CCommChange change;
    change.bChangeAddress = bChangeAddress;
    // Nothing is sent for a value nobody chose, nor for a broadcast or an address clash the user
    // did not confirm.
    if (!TakeCommChange(change) || !ConfirmCommChange(change))
        return;
    const QString strCaption = bChangeAddress ? QStringLiteral("修改从机地址") : QStringLiteral("写入通讯参数");
    const bool bStarted = m_pHost->Jobs().Run<CCommChangeOutcome>(
        {strCaption, this}, [change](CDeviceJob& job) { return WriteCommParaThread(job, change); },
        [this](const CCommChangeOutcome& outcome) { ApplyCommChange(outcome); });
    if (!bStarted)
        TellBusy();
}

// The && chain stops at the first list without a valid choice, so the user is told about one list
// at a time.
bool CDlg_SerialPara::TakeCommChange(CCommChange& change) {
    if (!change.bChangeAddress)
        return TakeComboChoice(*this, IDC_COMBO_BAUD, QStringLiteral("波特率"), change.nBaudSel) &&
               TakeComboChoice(*this, IDC_COMBO_PARITY, QStringLiteral("校验方式"), change.nParitySel) &&
               TakeComboChoice(*this, IDC_COMBO_STOPBITS, QStringLiteral("停止位"), change.nStopSel);
    // Only a whole entry names a station: a typed "1bc" or "40" is refused, not read as 1 or 32, and
    // an empty field (the current station was not among those found) names none.
    int nIndex = -1;
    if (!TakeComboChoice(*this, IDC_COMBO_STATION, QStringLiteral("工位号"), nIndex))
        return false;
    // The station is read from the entry's text, because the index means different things: in a
    // list of found stations 3 and 5, entry 1 is station 5.
    change.strStation = GetComboItemText(IDC_COMBO_STATION, nIndex);
    change.nStation = change.strStation.toInt();
    return true;
}

// Asks about a broadcast, a new address 0 and an address clash. The first applies to both kinds of
// change, the other two to a new station; a broadcast that sets address 0 gets two questions.
bool CDlg_SerialPara::ConfirmCommChange(const CCommChange& change) {
    // Every instrument on the line that obeys broadcast writes would take the change.
    const int nTarget = theSCom.GetStationAddress();
    if (nTarget == 0 &&
        !CMessageService::AskCancelDefault(QStringLiteral("当前为广播地址0，总线上所有仪表都将被修改，确定继续吗？")))
        return false;
    if (!change.bChangeAddress)
        return true;
    if (change.nStation == 0)
        return CMessageService::AskCancelDefault(
            QStringLiteral("新工位号为0，仪表将只能通过广播地址访问，确定继续吗？"));
    // A clash is known just from the last search. Moving station 5 to 3 while 3 was found asks;
    // writing 5 to station 5 itself does not, as that is the same instrument.
    const std::vector<int> found = FoundStations();
    if (change.nStation != nTarget && std::find(found.begin(), found.end(), change.nStation) != found.end())
        return CMessageService::AskCancelDefault(
            QString::asprintf("工位号%d已有仪表在线，修改后将与其地址冲突，确定继续吗？", change.nStation));
    return true;
}

// Runs inside the job and works on the copied change alone. The baud list index goes along twice,
// as the instrument's code and as the rate it stands for.
CCommChangeOutcome CDlg_SerialPara::WriteCommParaThread(CDeviceJob& job, const CCommChange& change) {
    if (change.bChangeAddress)
        return ChangeStation(job.Context(), {change.nStation, change.strStation.toStdString()});
    return ChangeLineSettings(job.Context(),
                              {change.nBaudSel, BaudFromIndex(change.nBaudSel), change.nParitySel, change.nStopSel});
}

// What the instrument took is kept also when a later step failed; the messages follow once the
// screen shows it.
void CDlg_SerialPara::ApplyCommChange(const CCommChangeOutcome& outcome) {
    // Each value is present only if the instrument took it, so a write that stopped halfway
    // updates just the settings that really changed. Code and rate are stored together to stay a
    // pair.
    if (outcome.nBaudCode) {
        theAppData.m_nBaudCode = *outcome.nBaudCode;
        theAppData.m_nBaudRate = BaudFromIndex(*outcome.nBaudCode);
    }
    if (outcome.nParity) {
        theAppData.m_nParityCode = *outcome.nParity;
        theAppData.m_nParity = *outcome.nParity;
    }
    // The outcome carries the list index, which is also the form theAppData keeps, so no
    // conversion is needed.
    if (outcome.nStopIndex) {
        theAppData.m_nStopBits = *outcome.nStopIndex;
        theAppData.m_nDataBits = 8;
    }
    if (outcome.nStation) {
        // The station list, the state buttons, the current station and the acquisition's list
        // follow the instrument to its new station.
        KeepStations(FollowStationChange(KnownStations(), outcome.nAddressed, *outcome.nStation));
        // The station cache was rewritten just before. FillStationList below reads both that cache
        // and the station set here, so it has to come after the two.
        theAppData.SetStation(*outcome.nStation);
        // The list of found stations only (after a search) is filled again; the full list keeps
        // its entries.
        if (!HasStationItem(*outcome.nStation))
            FillStationList();
        SelectStationItem(*outcome.nStation);
        ShowStationLabel(*outcome.nStation);
        m_pHost->ShowStationStatus(*outcome.nStation);
        RefreshStationButtons();
    }
    // The progress bar goes back to 0 before the messages, so it does not stand at its last value
    // while they are shown.
    m_pHost->SetProgressPos(0);
    CMessageService::InformEach(outcome.vecMessages);
    // After a failure the change box and the chosen values stay, so the user can try again without
    // entering them anew.
    if (outcome.Ok())
        WhenJobsIdle(m_pHost->Jobs(), this, [this] { ResetAfterWrite(); });
}

// Runs when no job is left, since it enables the change box, a registered device control, and sets
// the port buttons. The label shows the address theSCom really uses.
void CDlg_SerialPara::ResetAfterWrite() {
    ShowNotChanging();
    EnableItem(IDC_CHECK_CHANGEPARA, true);
    ShowStationLabel(theSCom.GetStationAddress());
}

// ---- station panel ----

void CDlg_SerialPara::RefreshStationButtons() {
    // The mark follows the address in theSCom, the one the next command goes to. With broadcast
    // address 0 no button matches, because the stations start at 1; the broadcast button itself is
    // painted in OnStationButton.
    const int nCurrent = theSCom.GetStationAddress();
    for (int n = 1; n <= MAX_STATION; ++n)
        PaintStationButton(m_btnStation[n], theAppData.IsStationOnline(n), n == nCurrent);
}

void CDlg_SerialPara::OnStationButton(int nId) {
    // Broadcast needs its own branch, as its id does not follow the numbering of the station
    // buttons.
    if (nId == IDC_BTN_BROADCAST) {
        SetItemText(IDC_STATIC_STATION, QStringLiteral("当前通讯工位号:广播地址0"));
        theAppData.SetStation(0);
        theSCom.SetStationAddress(0);
        RefreshStationButtons();
        SelectStationItem(0);
        m_pHost->ShowStationStatus(0);
        m_pHost->SetStatusText(1, QStringLiteral("主机模式:广播模式"));
        PaintStationButton(m_btnStation[kBroadcastIndex], false, theSCom.GetStationAddress() == 0);
        return;
    }
    // Reverses the numbering of CreateStationPanel: the id IDC_BTN_STATION1 + 4 gives station 5.
    const int nStation = nId - (IDC_BTN_STATION1 - 1);
    SetItemText(IDC_STATIC_STATION, QString::asprintf("当前通讯工位号:%d", nStation));
    theAppData.SetStation(nStation);
    // The address has to be set before RefreshStationButtons, which reads it back to decide which
    // button is marked. theAppData and theSCom are changed together so that shown and addressed
    // station agree.
    theSCom.SetStationAddress(static_cast<uint8_t>(nStation));
    m_pHost->SetStatusText(1, QStringLiteral("主机模式:单机模式"));
    RefreshStationButtons();
    SelectStationItem(nStation);
    m_pHost->ShowStationStatus(nStation);
    // Takes the mark off the broadcast button in case it was the current one;
    // RefreshStationButtons does not touch it.
    PaintStationButton(m_btnStation[kBroadcastIndex], false, false);
}

// Starts the 50 ms repainting just while a search is running, so stations light up as they are
// found. Without a search nothing is started.
void CDlg_SerialPara::StartStationRefresh() {
    if (m_pHost->Jobs().m_bSearching)
        SetTimer(TIMER_STATION_REFRESH, 50);
}

// Paints once more before the timer ends, so results that came after the last tick are shown.
void CDlg_SerialPara::StopStationRefresh() {
    RefreshStationButtons();
    KillTimer(TIMER_STATION_REFRESH);
}

void CDlg_SerialPara::OnTimer(int nTimerId) {
    if (nTimerId != TIMER_STATION_REFRESH)
        return;
    // Painting comes before the test for the end of the search: the tick that finds it finished
    // still shows the final states and then stops the timer.
    RefreshStationButtons();
    if (!m_pHost->Jobs().m_bSearching)
        KillTimer(TIMER_STATION_REFRESH);
}
