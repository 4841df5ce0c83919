#include "pages/dlg_serialpara.h"

#include "model/myproductorpara.h"
#include "app/quorveldlg.h"
#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "pages/portfailuremessage.h"
#include "pages/stationpanel.h"
#include "platform/ui/dlg_bindport.h"
#include "platform/ui/flatcolorbutton.h"
#include "platform/ui/messageservice.h"
#include "platform/ui/traceviewerlauncher.h"
#include "platform/ui/uithread.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>

namespace {
// Baud-rate list index <-> baud rate, and the piece each adds to a settings text.
constexpr int kBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kBaudCount = 6;

int BaudFromIndex(int nIndex) {
    return nIndex >= 0 && nIndex < kBaudCount ? kBaudRates[nIndex] : 9600;
}

int IndexFromBaud(int nBaudRate) {
    for (int i = 0; i < kBaudCount; ++i)
        if (kBaudRates[i] == nBaudRate)
            return i;
    return 1;
}

QString BaudPiece(int nIndex) {
    return QString::number(BaudFromIndex(nIndex)) + u',';
}

constexpr int kBroadcastIndex = 33;
constexpr int kWaitMax = 600;
constexpr const char* kBusyText = "请先停止其他读写或采集操作后再使用本功能!";
} // namespace

CDlg_SerialPara::CDlg_SerialPara(CQuorvelDlg* pMainDlg) : CStationRefreshPage(pMainDlg), m_pMainDlg(pMainDlg) {
    resize(1010, 550);
    CreateControls();

    SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", theAppData.m_nPort));
    SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 未打开"));
    UpdateComList();
    SetComboSel(IDC_COMBO_PORT, theAppData.m_nPort - 1);
    theSCom.SetPortNumber(theAppData.m_nPort);
    ShowBaudRate(theAppData.m_nBaudRate);
    SetComboSel(IDC_COMBO_DATABITS, 0);
    SetComboSel(IDC_COMBO_STOPBITS, theAppData.m_nStopBits != 0 ? 1 : 0);
    ShowStoredParity();
    GetDlgItem(IDC_COMBO_PORT)->setFocus();
    ShowHelpText();
    CreateStationPanel();
}

void CDlg_SerialPara::CreateControls() {
    AddGroupBox(QStringLiteral("通讯参数管理"), QRect(10, 6, 480, 318));
    const char* const kLabels[] = {"通讯端口:", "波特率:", "数据位:", "校验方式:", "停止位:"};
    for (int i = 0; i < 5; ++i)
        AddLabel(0, QString::fromUtf8(kLabels[i]), QRect(28, 34 + 36 * i, 96, 24));
    AddComboBox(IDC_COMBO_PORT, {}, QRect(124, 34, 160, 24), true);
    // Entries with device names are long: the narrow field shows their beginning, the COM number.
    QComboBox* pPort = Item<QComboBox>(IDC_COMBO_PORT);
    connect(pPort, &QComboBox::currentIndexChanged, pPort->lineEdit(), [pPort] { pPort->lineEdit()->home(false); });
    AddComboBox(IDC_COMBO_BAUD, {"4800", "9600", "19200", "38400", "57600", "115200"}, QRect(124, 70, 160, 24), true);
    AddComboBox(IDC_COMBO_DATABITS, {"8"}, QRect(124, 106, 160, 24), true);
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
    EnableItem(IDC_COMBO_STATION, false);
    AddButton(IDC_BTN_CHANGEADDR, QStringLiteral("修改从机地址"), QRect(316, 266, 156, 28));
    EnableItem(IDC_BTN_CHANGEADDR, false);

    AddLabel(0, QStringLiteral("最大搜索工位号："), QRect(20, 340, 130, 24));
    AddComboBox(IDC_COMBO_MAXSTATION, {}, QRect(150, 340, 110, 24), true);
    AddLabel(0, QStringLiteral("主机等待时间:"), QRect(20, 376, 130, 24));
    AddEdit(IDC_EDIT_WAITTIME, QRect(150, 376, 110, 24));
    AddLabel(0, QStringLiteral("毫秒"), QRect(266, 376, 40, 24));
    AddButton(IDC_BTN_SETWAIT, QStringLiteral(" 设置等待时间"), QRect(316, 374, 156, 28));
    AddButton(IDC_BTN_DEFAULT, QStringLiteral("采用默认通讯参数和工位号"), QRect(20, 424, 470, 32));
    AddButton(IDC_BTN_SAVECOMM, QStringLiteral("保存当前使用通讯参数和工位号,用于下次启动时加载"),
              QRect(20, 466, 470, 32));

    OnClicked(IDC_BTN_OPENPORT, [this] { OpenPort(); });
    OnClicked(IDC_BTN_CLOSEPORT, [this] { ClosePort(); });
    OnClicked(IDC_CHECK_CHANGEPARA, [this] { OnCheckChangeProductPara(); });
    OnClicked(IDC_BTN_WRITECOMM, [this] { OnWriteCommPara(); });
    OnClicked(IDC_BTN_CHANGEADDR, [this] { OnChangeAddress(); });
    OnClicked(IDC_BTN_DEFAULT, [this] { OnUseDefault(); });
    OnClicked(IDC_BTN_SAVECOMM, [this] { OnSaveCommPara(); });
    OnClicked(IDC_BTN_SETWAIT, [this] { OnSetWaitTime(); });
    OnClicked(IDC_BTN_BINDPORT, [this] { OnBindPort(); });
    OnClicked(IDC_BTN_TRACEVIEW, [this] { OnTraceViewer(); });
    OnSelChange(IDC_COMBO_STOPBITS, [this] { OnSelStopBits(); });
    OnSelChange(IDC_COMBO_MAXSTATION, [this] { OnMaxStationSelChange(); });
    OnEditChange(IDC_COMBO_MAXSTATION, [this] { OnMaxStationEditChange(); });
    OnEditChange(IDC_COMBO_STATION, [this] { OnStationEditChange(); });
}

void CDlg_SerialPara::CreateStationPanel() {
    AddGroupBox(QStringLiteral("工位号管理"), QRect(506, 6, 494, 262));
    for (int n = 1; n <= MAX_STATION; ++n) {
        const int nRow = (n - 1) / 8;
        const int nColumn = (n - 1) % 8;
        auto* pButton = new CFlatColorButton(QString::number(n), this);
        AddItem(IDC_BTN_STATION1 + n - 1, pButton, QRect(520 + 51 * nColumn, 30 + 50 * nRow, 48, 46));
        m_btnStation[n] = pButton;
    }
    auto* pBroadcast = new CFlatColorButton(QStringLiteral("广\n\n播\n\n地\n\n址"), this);
    AddItem(IDC_BTN_BROADCAST, pBroadcast, QRect(934, 30, 54, 196));
    m_btnStation[kBroadcastIndex] = pBroadcast;
    AddLabel(IDC_STATIC_STATION, QStringLiteral("当前通讯工位号:12"), QRect(520, 234, 300, 24));
    for (int nIndex = 1; nIndex <= kBroadcastIndex; ++nIndex) {
        const int nId = nIndex == kBroadcastIndex ? IDC_BTN_BROADCAST : IDC_BTN_STATION1 + nIndex - 1;
        OnClicked(nId, [this, nId] { OnStationButton(nId); });
    }
    const int nCurrent = theSCom.GetStationAddress();
    for (int n = 1; n <= MAX_STATION; ++n)
        PaintStationButton(m_btnStation[n], false, n == nCurrent);
    PaintStationButton(m_btnStation[kBroadcastIndex], false, false);
}

void CDlg_SerialPara::ShowHelpText() {
    m_fontInfo.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    m_fontInfo.setPointSize(10);
    const QStringList pieces = {
        QStringLiteral(
            "◆ 通讯端口选择：连接USB-232通讯线，鼠标右键单击\"我的电脑\"，依次单击\"属性\"、\"设备管理器\"，"),
        QStringLiteral("选择并单击\"端口(COM与LPT)\"，查看当前与PC连接的通讯线占用端口号。"),
        QStringLiteral("如连接USB-232通讯线后在设备管理器中未出现\"端口(COM与LPT)\"选项，请检查通讯线与驱动程序。\r\n"),
        QStringLiteral("◆ "
                       "修改产品通讯参数：勾选此选项后即可以修改单台在线仪表的通讯参数，操作者选择好新的通讯参数后，点"
                       "击\"写入\"按钮即可快速完成通讯参数修改工作。\r\n"),
        QStringLiteral("◆ 工位号管理：点击相应工位号按钮，本程序即强制与该工位号仪表进行通讯。\r\n"),
        QStringLiteral("◆ 最大搜索工位号：执行搜索仪表功能时，最大搜索到的工位号。\r\n"),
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
        QStringLiteral("\r\n◆ Linux：端口列表在每个 COM 号后面写出它连着的设备和转换器（如 ttyUSB0 · FTDI FT232R USB "
                       "UART），插上转换器后看新出现的那一项；\"绑定端口…\"把 COM 号固定到某个转换器；"
                       "提示没有权限时，把用户加入 dialout 组并重新登录。"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(506, 278, 494, 262), pieces)->setFont(m_fontInfo);
}

// ---- port list and page refresh ----

void CDlg_SerialPara::UpdateComList() {
    // The refill keeps the entry the user had chosen.
    const int nSelected = GetComboSel(IDC_COMBO_PORT);
    ResetCombo(IDC_COMBO_PORT);
    for (int n = 1; n <= 32; ++n) {
        const bool bUsable = n < 32 && g_bPortUsable[n] != 0; // the probe covers COM0..COM31
        QString strItem = bUsable ? QString::asprintf("Com%d CanUse", n) : QString::asprintf("Com%d", n);
        if (const auto device = m_portIdentity.DeviceOfPort(n))
            strItem += QString::fromStdString(PortLabel(*device));
        AddComboItem(IDC_COMBO_PORT, strItem);
    }
    SetComboSel(IDC_COMBO_PORT, nSelected);
    // The names make entries long: the list opens wide enough, the combo keeps its place.
    QAbstractItemView* pList = Item<QComboBox>(IDC_COMBO_PORT)->view();
    pList->setMinimumWidth(pList->sizeHintForColumn(0) + 24);
}

void CDlg_SerialPara::OnBindPort() {
    CDlg_BindPort dlg(m_portIdentity, QDir::current().filePath(QStringLiteral("ports")),
                      GetComboSel(IDC_COMBO_PORT) + 1, this);
    if (dlg.exec() == QDialog::Accepted)
        m_pMainDlg->OnDeviceChange(true); // probe again as on an arrival: the entry may reach a device now
}

void CDlg_SerialPara::OnTraceViewer() {
    if (!CTraceViewerLauncher::Start())
        CMessageService::Alert(QStringLiteral("调试信息窗口无法启动: ") + CTraceViewerLauncher::ProgramPath());
}

void CDlg_SerialPara::RefreshPage() {
    UpdateComList();
    RefreshStationButtons();
    SetCheck(IDC_CHECK_CHANGEPARA, false);
    EnableItem(IDC_BTN_WRITECOMM, false);
    EnableItem(IDC_COMBO_STATION, false);
    EnableItem(IDC_BTN_CHANGEADDR, false);
    EnablePortButtons();
    const int nPort = theSCom.GetPortNumber();
    SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", nPort));
    if (theSCom.IsPortOpen()) {
        m_pMainDlg->SetStatusText(0, QString::asprintf("串口%d打开", nPort));
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 打开"));
        SetComboSel(IDC_COMBO_PORT, nPort - 1);
    } else {
        m_pMainDlg->SetStatusText(0, QString::asprintf("串口%d关闭", nPort));
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 关闭"));
    }
    ResetCombo(IDC_COMBO_STATION);
    ResetCombo(IDC_COMBO_MAXSTATION);
    for (int n = 1; n <= MAX_STATION; ++n) {
        AddComboItem(IDC_COMBO_STATION, QString::number(n));
        AddComboItem(IDC_COMBO_MAXSTATION, QString::number(n));
    }
    AddComboItem(IDC_COMBO_STATION, QStringLiteral("0"));
    SetComboSel(IDC_COMBO_MAXSTATION, theAppData.m_nMaxStation - 1);
    SelectStationItem(theAppData.m_nStation);
    ShowStationLabel(theAppData.m_nStation);
    SetItemInt(IDC_EDIT_WAITTIME, theAppData.m_nHostWait);
}

void CDlg_SerialPara::EnablePortButtons() {
    const bool bOpen = theSCom.IsPortOpen();
    EnableItem(IDC_BTN_OPENPORT, !bOpen);
    EnableItem(IDC_BTN_CLOSEPORT, bOpen);
}

void CDlg_SerialPara::ShowBaudRate(int nBaudRate) {
    SetComboSel(IDC_COMBO_BAUD, IndexFromBaud(nBaudRate));
}

void CDlg_SerialPara::ShowStoredParity() {
    if (theAppData.m_nParity < 0 || theAppData.m_nParity > 1)
        theAppData.m_nParity = 2;
    SetComboSel(IDC_COMBO_PARITY, theAppData.m_nParity);
}

void CDlg_SerialPara::ShowStationLabel(int nStation) {
    SetItemText(IDC_STATIC_STATION, nStation != 0 ? QString::asprintf("当前通讯工位号:%d", nStation)
                                                  : QStringLiteral("当前通讯工位号:广播地址0"));
}

void CDlg_SerialPara::SelectStationItem(int nStation) {
    SetComboSel(IDC_COMBO_STATION, nStation != 0 ? nStation - 1 : MAX_STATION);
}

// ---- port ----

void CDlg_SerialPara::OpenPort() {
    const int nPortSel = GetComboSel(IDC_COMBO_PORT);
    if (nPortSel < 0)
        return;
    const int nPort = nPortSel + 1;
    theSCom.SetPortNumber(nPort);
    QString strSettings = QString::asprintf("COM%d:", nPort);

    int nBaudSel = GetComboSel(IDC_COMBO_BAUD);
    if (nBaudSel < 0)
        nBaudSel = 1;
    theSCom.SetBaudRate(BaudFromIndex(nBaudSel));
    strSettings += BaudPiece(nBaudSel);
    theSCom.SetDataBits(8);
    strSettings += QStringLiteral("8,");

    int nParity = GetComboSel(IDC_COMBO_PARITY);
    static const char* const kParityPieces[] = {"N,", "O,", "E,"};
    if (nParity < 0) {
        nParity = 2;
        strSettings += u'E';
    } else {
        strSettings += QString::fromLatin1(kParityPieces[nParity]);
    }
    theSCom.SetParity(nParity);

    const int nStopSel = GetComboSel(IDC_COMBO_STOPBITS);
    strSettings += nStopSel == 1 ? u'2' : u'1';
    if (nStopSel >= 0)
        theSCom.SetStopBits(nStopSel == 1 ? 2 : 0);

    SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", nPort));
    if (theSCom.OpenSerialPort() == COMM_OK) {
        m_pMainDlg->SetStatusText(0, QString::asprintf("串口%d打开", nPort));
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 打开"));
        theAppData.m_nPort = nPort;
        theAppData.m_nBaudRate = BaudFromIndex(nBaudSel);
        theAppData.m_nParity = nParity;
        theAppData.m_nStopBits = nStopSel > 0 ? nStopSel : 0;
        theAppData.m_nDataBits = 8;
        m_pMainDlg->SetStatusText(3, strSettings);
    } else {
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 未打开"));
        CMessageService::Alert(PortFailureMessage(QString::asprintf("串口%d打开错误,请检查!", nPort)));
    }
    EnablePortButtons();
}

void CDlg_SerialPara::ClosePort() {
    const int nPort = theSCom.GetPortNumber();
    theSCom.CloseSerialPort();
    m_pMainDlg->SetStatusText(0, QString::asprintf("串口%d关闭", nPort));
    SetItemText(IDC_STATIC_PORT, QString::asprintf("当前串口号: Com%d", nPort));
    SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 关闭"));
    EnableItem(IDC_COMBO_BAUD, true);
    m_pMainDlg->SetStatusText(3, QString());
    EnablePortButtons();
}

// ---- settings kept on the host ----

void CDlg_SerialPara::OnSelStopBits() {
    theAppData.m_nStopBits = qBound(0, GetComboSel(IDC_COMBO_STOPBITS), 1);
}

void CDlg_SerialPara::OnMaxStationSelChange() {
    const int nSel = GetComboSel(IDC_COMBO_MAXSTATION);
    if (nSel >= 0)
        theAppData.m_nMaxStation = GetComboItemText(IDC_COMBO_MAXSTATION, nSel).toInt();
}

void CDlg_SerialPara::OnMaxStationEditChange() {
    theAppData.m_nMaxStation = LimitStationText(*this, IDC_COMBO_MAXSTATION);
}

void CDlg_SerialPara::OnStationEditChange() {
    LimitStationText(*this, IDC_COMBO_STATION);
}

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

void CDlg_SerialPara::OnSaveCommPara() {
    if (TakeWaitTime())
        theAppData.m_nHostWait = m_nWaitTime;
    theAppData.SaveCommSettings();
}

void CDlg_SerialPara::OnSetWaitTime() {
    if (!TakeWaitTime())
        return;
    theSCom.SetHostDelay(m_nWaitTime);
    theAppData.m_nHostWait = m_nWaitTime;
}

void CDlg_SerialPara::OnUseDefault() {
    // The sequence closes and reopens the port: never under a running worker.
    if (m_pMainDlg->m_bBusy) {
        CMessageService::Alert(QString::fromUtf8(kBusyText));
        return;
    }
    auto status = [this](const QString& strText) {
        m_pMainDlg->SetStatusText(0, strText);
        QThread::msleep(50);
    };
    m_pMainDlg->SetProgressRange(0, 10);
    m_pMainDlg->SetProgressPos(1);
    status(QStringLiteral("修改界面显示"));
    SetComboSel(IDC_COMBO_BAUD, 2);
    SetComboSel(IDC_COMBO_DATABITS, 0);
    SetComboSel(IDC_COMBO_PARITY, 2); // the even parity that is applied below
    SetComboSel(IDC_COMBO_STOPBITS, 0);
    SetItemText(IDC_STATIC_STATION, QStringLiteral("当前通讯工位号:2"));
    status(QStringLiteral("修改通讯参数"));
    m_pMainDlg->SetProgressPos(3);

    theSCom.SetStationAddress(2);
    theSCom.SetBaudRate(19200);
    theSCom.SetDataBits(8);
    theSCom.SetParity(2);
    theSCom.SetStopBits(0);
    status(QStringLiteral("修改缓存参数"));
    m_pMainDlg->SetProgressPos(5);

    theAppData.SetStation(2);
    theAppData.m_nBaudRate = 19200;
    theAppData.m_nDataBits = 8;
    theAppData.m_nParity = 2;
    theAppData.m_nStopBits = 0;
    theAppData.ClearStationCache();
    theAppData.SetStationOnline(2);
    SetComboSel(IDC_COMBO_STATION, 1);
    status(QStringLiteral("刷新界面"));
    m_pMainDlg->SetProgressPos(7);

    RefreshStationButtons();
    m_pMainDlg->SetStatusText(3, QString());
    status(QStringLiteral("关闭串口"));
    m_pMainDlg->SetProgressPos(8);
    theSCom.CloseSerialPort();

    status(QStringLiteral("打开串口"));
    m_pMainDlg->SetProgressPos(9);
    if (theSCom.OpenSerialPort() == COMM_OK) {
        status(QStringLiteral("成功打开串口"));
        m_pMainDlg->SetStatusText(3, QString::asprintf("COM%d:19200,偶,8,1", theSCom.GetPortNumber()));
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 打开"));
    } else {
        status(QStringLiteral("打开串口失败!请手动打开!"));
        m_pMainDlg->SetStatusText(2, QString());
        SetItemText(IDC_STATIC_STATE, QStringLiteral("状态: 未打开"));
    }
    EnablePortButtons();
    m_pMainDlg->SetProgressPos(0);
}

// ---- change of the instrument's line settings or station ----

void CDlg_SerialPara::OnCheckChangeProductPara() {
    if (IsChecked(IDC_CHECK_CHANGEPARA)) {
        for (int nId : {IDC_BTN_WRITECOMM, IDC_COMBO_BAUD, IDC_COMBO_PARITY, IDC_COMBO_STATION, IDC_BTN_CHANGEADDR})
            EnableItem(nId, true);
        EnableItem(IDC_BTN_OPENPORT, false);
        EnableItem(IDC_BTN_CLOSEPORT, false);
        return;
    }
    for (int nId : {IDC_BTN_WRITECOMM, IDC_COMBO_STATION, IDC_BTN_CHANGEADDR})
        EnableItem(nId, false);
    EnablePortButtons();
    SetComboSel(IDC_COMBO_PORT, theAppData.m_nPort - 1);
    theSCom.SetPortNumber(theAppData.m_nPort);
    ShowBaudRate(theAppData.m_nBaudRate);
    SetComboSel(IDC_COMBO_DATABITS, 0);
    SetComboSel(IDC_COMBO_STOPBITS, 0);
    ShowStoredParity();
    SelectStationItem(theAppData.m_nStation);
}

void CDlg_SerialPara::OnWriteCommPara() {
    StartCommWrite(false);
}

void CDlg_SerialPara::OnChangeAddress() {
    StartCommWrite(true);
}

void CDlg_SerialPara::StartCommWrite(bool bChangeAddress) {
    m_bChangeAddress = bChangeAddress;
    if (m_pMainDlg->m_bBusy) {
        CMessageService::Alert(QString::fromUtf8(kBusyText));
        return;
    }
    if (!m_pMainDlg->OpenPortOnDemand())
        return;
    CCommChange change;
    change.bChangeAddress = bChangeAddress;
    change.nBaudSel = GetComboSel(IDC_COMBO_BAUD);
    change.nParitySel = GetComboSel(IDC_COMBO_PARITY);
    change.nStopSel = GetComboSel(IDC_COMBO_STOPBITS);
    change.strStation = GetItemText(IDC_COMBO_STATION);
    change.nStation = GetItemInt(IDC_COMBO_STATION);
    m_pMainDlg->m_bBusy = true;
    m_pMainDlg->m_bStop = false;
    m_pMainDlg->StartWorker([this, change](CQuorvelDlg* pDlg) { return WriteCommParaThread(pDlg, change); });
}

// Writes baud rate, parity and stop bits; false (after telling the user) when a write failed.
bool CDlg_SerialPara::WriteLineSettings(CQuorvelDlg* pDlg, const CCommChange& change, QString& strChange, int& nStep) {
    pDlg->SetStatusText(0, QStringLiteral("修改波特率"));
    const int nBaudCode = change.nBaudSel < 1 ? 0 : change.nBaudSel;
    if (theSCom.Modbus_Write_Para_CS(READ_BT, static_cast<float>(nBaudCode)) != COMM_OK) {
        CMessageService::Inform(QStringLiteral("波特率参数写入错误!"));
        return false;
    }
    theAppData.m_nBaudCode = nBaudCode;
    theSCom.SetBaudRate(BaudFromIndex(nBaudCode));
    theAppData.m_nBaudRate = BaudFromIndex(nBaudCode);
    strChange = QString::asprintf("COM%d:", theSCom.GetPortNumber()) + BaudPiece(nBaudCode);
    pDlg->SetProgressPos(++nStep);

    pDlg->SetStatusText(0, QStringLiteral("修改校验模式"));
    const int nParityCode = qBound(0, change.nParitySel, 2);
    static const char* const kParityPieces[] = {"无,", "奇,", "偶,"};
    strChange += QString::fromUtf8(kParityPieces[nParityCode]);
    if (theSCom.Modbus_Write_Para_CS(READ_ODDP, static_cast<float>(nParityCode)) != COMM_OK) {
        CMessageService::Inform(QStringLiteral("奇偶校验参数写入错误!"));
        return false;
    }
    theAppData.m_nParityCode = nParityCode;
    theAppData.m_nParity = nParityCode;
    theSCom.SetParity(nParityCode);

    const int nStopIndex = qBound(0, change.nStopSel, 1);
    if (theSCom.Modbus_Write_Para_CS(READ_STOPBIT, static_cast<float>(nStopIndex + 1)) != COMM_OK) {
        CMessageService::Inform(QStringLiteral("停止位参数写入错误!"));
        return false;
    }
    theAppData.m_nStopBits = nStopIndex;
    theAppData.m_nDataBits = 8;
    theSCom.SetDataBits(8);
    theSCom.SetStopBits(nStopIndex == 1 ? 2 : 0);
    pDlg->SetProgressPos(++nStep);
    return true;
}

int CDlg_SerialPara::WriteCommParaThread(CQuorvelDlg* pDlg, const CCommChange& change) {
    pDlg->SetProgressRange(0, 5);
    int nStep = 0;
    auto finish = [pDlg] {
        pDlg->m_bStop = true;
        pDlg->m_bBusy = false;
        pDlg->SetProgressPos(0);
    };
    QString strChange;
    // The instrument takes new line settings, its station included, with the reset: the reset goes
    // to the address that accepted the writes.
    const uint8_t byWriteAddress = theSCom.GetStationAddress();
    int nNewStation = 0;
    if (change.bChangeAddress) {
        nNewStation = change.nStation;
        SendDebugInfo((change.strStation + QStringLiteral("=新工位号")).toStdString(), 0);
        if (theSCom.Modbus_Write_Para_CS(READ_DE, static_cast<float>(nNewStation)) != COMM_OK) {
            CMessageService::Inform(QStringLiteral("仪表工位号参数写入错误!"));
            finish();
            return -1;
        }
        theAppData.SetStation(nNewStation);
        pDlg->SetProgressPos(++nStep);
    } else if (!WriteLineSettings(pDlg, change, strChange, nStep)) {
        finish();
        return -1;
    }

    pDlg->SetStatusText(0, QStringLiteral("复位产品"));
    theSCom.SetStationAddress(byWriteAddress);
    const int nReset = theSCom.Modbus_ResetProduct_CS();
    if (change.bChangeAddress) {
        theSCom.SetStationAddress(static_cast<uint8_t>(nNewStation));
        PostToUi(this, [this] { RefreshStationButtons(); });
    }
    if (nReset != COMM_OK) {
        CMessageService::Inform(change.bChangeAddress ? QStringLiteral("从机地址写入失败!")
                                                      : QStringLiteral("通讯参数写入失败!"));
        finish();
        return 0;
    }
    pDlg->SetProgressPos(++nStep);
    pDlg->SetStatusText(0, QStringLiteral("关闭串口"));
    theSCom.CloseSerialPort();
    pDlg->SetProgressPos(++nStep);
    pDlg->SetStatusText(0, QStringLiteral("重新打开串口"));
    theSCom.OpenSerialPort();
    pDlg->SetProgressPos(++nStep);
    if (change.bChangeAddress) {
        CMessageService::Inform(QStringLiteral("从机地址修改成功,请继续使用!"));
        pDlg->SetStatusText(0, QStringLiteral("从机地址修改成功"));
    } else {
        CMessageService::Inform(QStringLiteral("通讯参数修改成功,请继续使用!"));
        pDlg->SetStatusText(0, QStringLiteral("通讯参数修改成功"));
        pDlg->SetStatusText(3, strChange);
    }
    finish();
    PostToUi(this, [this] { ResetAfterWrite(); });
    return 0;
}

void CDlg_SerialPara::ResetAfterWrite() {
    EnableItem(IDC_BTN_WRITECOMM, false);
    EnableItem(IDC_CHECK_CHANGEPARA, true);
    SetCheck(IDC_CHECK_CHANGEPARA, false);
    EnableItem(IDC_COMBO_PARITY, false);
    EnableItem(IDC_COMBO_STATION, false);
    EnablePortButtons();
    EnableItem(IDC_BTN_CHANGEADDR, false);
    ShowStationLabel(theSCom.GetStationAddress());
}

// ---- station panel ----

void CDlg_SerialPara::RefreshStationButtons() {
    const int nCurrent = theSCom.GetStationAddress();
    for (int n = 1; n <= MAX_STATION; ++n)
        PaintStationButton(m_btnStation[n], theAppData.IsStationOnline(n), n == nCurrent);
}

void CDlg_SerialPara::OnStationButton(int nId) {
    if (nId == IDC_BTN_BROADCAST) {
        SetItemText(IDC_STATIC_STATION, QStringLiteral("当前通讯工位号:广播地址0"));
        theAppData.SetStation(0);
        theSCom.SetStationAddress(0);
        RefreshStationButtons();
        if (GetComboCount(IDC_COMBO_STATION) > MAX_STATION)
            SetComboSel(IDC_COMBO_STATION, MAX_STATION);
        m_pMainDlg->ShowStationStatus(0);
        m_pMainDlg->SetStatusText(1, QStringLiteral("主机模式:广播模式"));
        PaintStationButton(m_btnStation[kBroadcastIndex], false, theSCom.GetStationAddress() == 0);
        return;
    }
    const int nStation = nId - (IDC_BTN_STATION1 - 1);
    SetItemText(IDC_STATIC_STATION, QString::asprintf("当前通讯工位号:%d", nStation));
    theAppData.SetStation(nStation);
    theSCom.SetStationAddress(static_cast<uint8_t>(nStation));
    m_pMainDlg->SetStatusText(1, QStringLiteral("主机模式:单机模式"));
    RefreshStationButtons();
    SetComboSel(IDC_COMBO_STATION, nStation - 1);
    m_pMainDlg->ShowStationStatus(nStation);
    PaintStationButton(m_btnStation[kBroadcastIndex], false, false);
}

void CDlg_SerialPara::StartStationRefresh() {
    if (m_pMainDlg->m_bSearching)
        SetTimer(TIMER_STATION_REFRESH, 50);
}

void CDlg_SerialPara::StopStationRefresh() {
    RefreshStationButtons();
    KillTimer(TIMER_STATION_REFRESH);
}

void CDlg_SerialPara::OnTimer(int nTimerId) {
    if (nTimerId != TIMER_STATION_REFRESH)
        return;
    RefreshStationButtons();
    if (!m_pMainDlg->m_bSearching)
        KillTimer(TIMER_STATION_REFRESH);
}
