/*
 * Runs the main window: a banner with measured values, a row of page buttons, and commands to
 * open, save, search and reset. DoModal() prepares the window, runs its event loop and saves
 * afterwards. Pages are created on first use, kept in m_pages under their button's id and shown
 * one at a time by ShowPageWidget(). Work on the serial line goes to m_jobs.Run() as a worker
 * function plus a function for its outcome; the search worker changes the model through posted
 * calls. Status texts are stored under m_statusMutex and copied to the labels by a posted update.
 */
#include "app/quorveldlg.h"

#include "app/aboutdlg.h"
#include "model/myproductorpara.h"
#include "model/paraset.h"
#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "ops/instrumentreset.h"
#include "pages/stationrefreshpage.h"
#include "platform/gbk.h"
#include "platform/profilefile.h"
#include "ui/artwork.h"
#include "ui/bitmapbutton.h"
#include "ui/keyboardaccess.h"
#include "ui/messageservice.h"
#include "ui/traceviewerlauncher.h"
#include "ui/uithread.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>

namespace {
const QColor kBannerTextColor(176, 255, 255);
const QColor kActiveTextColor(255, 0, 255);
const QColor kOldValueColor(128, 128, 128); // banner values no running monitor keeps up to date
// Widths of the first five panes, 950 pixels together; a pane after them stretches over the rest
// of the bar.
constexpr int kStatusWidths[5] = {250, 150, 200, 150, 200};
// Title strip for dragging, and the corner that closes on a double click.
const QRect kTitleStrip(QPoint(37, 0), QPoint(999, 35));
const QRect kCloseCorner(0, 0, 36, 36);
constexpr const char* kDefaultAccessText = "MARVOTIK";

// Page buttons with their bitmaps (mouse over / normal) and when RefreshPage is called.
enum class ERefresh { None, Before, After };
struct CPageButton {
    int nId;
    const char* pszCaption;
    int nOverBitmap;
    int nNormalBitmap;
    ERefresh nRefresh;
};
// Table order is screen order: CreateControls() places the buttons from left to right, and
// InstallKeyboardAccess() passes them on in the same sequence.
constexpr CPageButton kPageButtons[] = {
    {IDC_BTN_SERIAL, "通讯设置", 159, 160, ERefresh::After},
    {IDC_BTN_PRODUCTINFO, "产品信息", 149, 150, ERefresh::After},
    {IDC_BTN_PARASET, "参数设置", 151, 152, ERefresh::After},
    {IDC_BTN_OUTDEBUG, "输出调试", 153, 154, ERefresh::Before},
    {IDC_BTN_TWOPOINT, "两点微调", 138, 139, ERefresh::None},
    {IDC_BTN_WATCH, "过程监控", 134, 137, ERefresh::Before},
    {IDC_BTN_WATCHMULTI, "多机采集", 135, 136, ERefresh::After},
    {IDC_BTN_CACULATE, "辅助计算", 163, 164, ERefresh::Before},
    {IDC_BTN_RELOAD, "恢复出厂数据", 147, 148, ERefresh::Before},
};

// Pages that refresh themselves from the model after a parameter file was opened.
bool RefreshesAfterOpen(int nButtonId) {
    return nButtonId == IDC_BTN_PRODUCTINFO || nButtonId == IDC_BTN_PARASET || nButtonId == IDC_BTN_OUTDEBUG ||
           nButtonId == IDC_BTN_WATCHMULTI || nButtonId == IDC_BTN_LOGO;
}

// A string_view need not end in a zero byte, so its length goes along.
QString Utf8(std::string_view str) {
    return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
}

// A code below 0 or from UNIT_COUNT on is shown as Pa instead of reading outside the table.
QString UnitName(int nCode) {
    return nCode >= 0 && nCode < UNIT_COUNT ? Utf8(g_szUnitName[nCode]) : QStringLiteral("Pa");
}

// Section name, key and value are GBK in the file: the names are converted on the way in, the
// value on the way out. An empty result falls back to kDefaultAccessText.
QString ReadAccessText() {
    const std::string strGbk =
        ReadProfileString(theAppData.m_strDir + "Confige.cfg", Utf8ToGbk("基本信息"), Utf8ToGbk("系统页访问码"));
    return strGbk.empty() ? QString::fromLatin1(kDefaultAccessText) : Utf8(GbkToUtf8(strGbk));
}
} // namespace

CQuorvelDlg::CQuorvelDlg(QWidget* pParent) : QDialog(pParent), CDlgItemMap(this), CWindowTimers(this) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setWindowIcon(CArtwork::ProgramIcon());
    setFixedSize(kWindowWidth, kWindowHeight);
    m_strSystemAccessText = QString::fromLatin1(kDefaultAccessText);
    CreateControls();
    // The hook captures this window, so the destructor has to take it out again.
    CMessageService::SetOwnerHook([this](QWidget* pPage) { BringPageToFront(pPage); });
    // Opening a parameter file reloads the model that jobs read.
    m_jobs.AddDeviceControl(Item<QWidget>(IDC_BTN_OPEN));
}

CQuorvelDlg::~CQuorvelDlg() {
    // Before any member or page goes: the running job still reports to this window.
    m_jobs.Shutdown();
    CMessageService::SetOwnerHook({});
}

// Creates the child controls under fixed ids and positions; later code finds them again with
// Item<>(id). Clicks are connected here, before any page exists: a page button only passes its id
// to ShowPage(), which creates the page when it is first needed.
void CQuorvelDlg::CreateControls() {
    AddBitmapButton(IDC_BTN_OPEN, QStringLiteral("打开文件"), QRect(40, 40, 76, 58));
    AddBitmapButton(IDC_BTN_SAVE, QStringLiteral("保存文件"), QRect(124, 40, 76, 58));
    AddBitmapButton(IDC_BTN_RESET, QStringLiteral("仪表复位"), QRect(208, 40, 76, 58));
    AddBitmapButton(IDC_BTN_SEARCH, QStringLiteral("搜索仪表"), QRect(292, 40, 76, 58));
    AddBitmapButton(IDC_BTN_LOGO, QStringLiteral("LOGO"), QRect(470, 44, 150, 50));
    AddBitmapButton(IDC_BTN_WAVE, QString(), QRect(630, 44, 40, 40))->hide();
    // Nine buttons of 110 pixels stand 113 apart: the first starts at x = 3, the last at 3 + 8 *
    // 113 = 907 and ends before 1017.
    int nX = 3;
    for (const CPageButton& button : kPageButtons) {
        AddBitmapButton(button.nId, QString::fromUtf8(button.pszCaption), QRect(nX, 104, 110, 32));
        nX += 113;
    }
    AddBitmapButton(IDC_BTN_ABOUT, QString(), QRect(948, 8, 20, 20));
    AddBitmapButton(IDC_BTN_MIN, QString(), QRect(972, 8, 20, 20));
    AddBitmapButton(IDC_BTN_CLOSE, QString(), QRect(996, 8, 20, 20));

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    AddItem(IDC_PROGRESS, m_progress, QRect(0, 696, kWindowWidth, 13));

    OnClicked(IDC_BTN_OPEN, [this] { OnBnClickedOpen(); });
    OnClicked(IDC_BTN_SAVE, [this] { OnBnClickedSave(); });
    OnClicked(IDC_BTN_RESET, [this] { OnBnClickedReset(); });
    OnClicked(IDC_BTN_SEARCH, [this] { OnBnClickedSearch(); });
    OnClicked(IDC_BTN_LOGO, [this] { OnBnClickedLogo(); });
    for (const CPageButton& button : kPageButtons)
        OnClicked(button.nId, [this, nId = button.nId] { ShowPage(nId); });
    OnClicked(IDC_BTN_ABOUT, [this] { CAboutDlg(this).exec(); });
    OnClicked(IDC_BTN_MIN, [this] { showMinimized(); });
    OnClicked(IDC_BTN_CLOSE, [this] { OnBnClickedClose(); });
    CreateStatusBar();
}

CBitmapButton* CQuorvelDlg::AddBitmapButton(int nId, const QString& strCaption, const QRect& rc) {
    auto* pButton = new CBitmapButton(strCaption, this);
    AddItem(nId, pButton, rc);
    return pButton;
}

void CQuorvelDlg::CreateStatusBar() {
    m_wndStatusBar = new QStatusBar(this);
    m_wndStatusBar->setSizeGripEnabled(false);
    m_wndStatusBar->setGeometry(0, kWindowHeight - 20, kWindowWidth, 20);
    for (int nPane = 0; nPane < static_cast<int>(m_statusPanes.size()); ++nPane) {
        auto* pPane = new QLabel(m_wndStatusBar);
        pPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pPane->setContentsMargins(3, 0, 3, 0);
        if (nPane < 5)
            pPane->setFixedWidth(kStatusWidths[nPane]);
        m_wndStatusBar->addWidget(pPane, nPane < 5 ? 0 : 1);
        m_statusPanes[nPane] = pPane;
    }
}

// Called by DoModal() ahead of the event loop. The button looks come before ShowPage(), which
// marks the active button, and before LoadLogo(), which gives the logo button its picture or hides
// it.
void CQuorvelDlg::OnInitDialog() {
    ProbePorts();
    theLogService.WriteLog("InitialDraw");
    // Cell height 25 as the banner was designed for; Qt sizes the em box, so a little smaller.
    m_fontBanner = font();
    m_fontBanner.setPixelSize(20);
    m_fontBanner.setWeight(QFont::Normal);
    m_fontBanner.setStyleStrategy(QFont::PreferQuality);
    theLogService.WriteLog("m_BtnOpen");
    ConfigureButtons();
    theLogService.WriteLog("FreshBtnImage");
    SetPageButtonLooks(0);
    m_progress->show();

    theLogService.WriteLog("CreateSpecialStatusBar");
    // A first set of texts; panes 1 and 2 get their lasting ones further down, once the first page
    // and the logo are done.
    SetStatusText(0, QStringLiteral("准备就绪"));
    SetStatusText(1, QStringLiteral("正常模式"));
    SetStatusText(2, QString());
    SetStatusText(3, QString());

    theLogService.WriteLog("SetTimer 1");
    // Once a second OnTimer() repaints the banner and notices when monitoring has ended.
    SetTimer(TIMER_BANNER, 1000);
    theLogService.WriteLog("OnButtonSerial");
    ShowPage(IDC_BTN_SERIAL);

    theLogService.WriteLog("logo.bmp");
    LoadLogo();

    const QString strModel = Utf8(theAppData.m_strChanPinName);
    SetStatusText(4, QStringLiteral("产品型号:") + strModel);
    SetStatusText(1, QStringLiteral("主机模式:"));
    SetStatusText(2, QStringLiteral("从机地址:"));
    setWindowTitle(strModel + QStringLiteral("变送器用户版5.0"));

    m_strSystemAccessText = ReadAccessText();
    m_pDeviceMonitor = new CDeviceMonitor([this](bool bArrival) { OnDeviceChange(bArrival); }, this);
    InstallKeyboardAccess();
}

void CQuorvelDlg::InstallKeyboardAccess() {
    QList<QAbstractButton*> pageButtons;
    for (const CPageButton& button : kPageButtons)
        pageButtons.append(Item<QAbstractButton>(button.nId));
    CKeyboardAccess::Install(this, pageButtons, [] { CTraceViewerLauncher::StartOrSay(); });
}

void CQuorvelDlg::ConfigureButtons() {
    // In each row the mouse-over bitmap comes first and the normal one second. These looks are set
    // once here, while those of the page buttons change with the active page.
    struct CCommandLook {
        int nId;
        int nOver;
        int nNormal;
    };
    constexpr CCommandLook kLooks[] = {{IDC_BTN_OPEN, 155, 156},   {IDC_BTN_SAVE, 143, 144},  {IDC_BTN_RESET, 145, 146},
                                       {IDC_BTN_SEARCH, 141, 142}, {IDC_BTN_ABOUT, 130, 129}, {IDC_BTN_MIN, 157, 158},
                                       {IDC_BTN_CLOSE, 162, 161}};
    for (const CCommandLook& look : kLooks) {
        auto* pButton = Item<CBitmapButton>(look.nId);
        pButton->SetBitmaps(CArtwork::Bitmap(look.nOver), CArtwork::Bitmap(look.nNormal));
        // The pointed-at text stays light: the command captions stand on the dark banner.
        pButton->SetTextColors(Qt::white, kBannerTextColor);
        pButton->SetAlign(CBitmapButton::EAlign::Vertical);
    }
    auto* pLogo = Item<CBitmapButton>(IDC_BTN_LOGO);
    pLogo->setText(QString());
    pLogo->SetTextColors(Qt::white, kBannerTextColor);
    Item<CBitmapButton>(IDC_BTN_OPEN)->setToolTip(QStringLiteral("打开参数文件 (*.cfg)"));
    Item<CBitmapButton>(IDC_BTN_SAVE)->setToolTip(QStringLiteral("把当前参数保存到参数文件"));
    Item<CBitmapButton>(IDC_BTN_RESET)->setToolTip(QStringLiteral("复位当前工位号的仪表"));
    Item<CBitmapButton>(IDC_BTN_SEARCH)->setToolTip(QStringLiteral("搜索总线上的仪表；搜索中再按一次停止"));
    Item<CBitmapButton>(IDC_BTN_ABOUT)->setToolTip(QStringLiteral("关于"));
    Item<CBitmapButton>(IDC_BTN_MIN)->setToolTip(QStringLiteral("最小化"));
    Item<CBitmapButton>(IDC_BTN_CLOSE)->setToolTip(QStringLiteral("关闭"));
}

// Sets the whole row on each call, so the button active before returns to its normal look without
// having to be remembered. The active button gets its mouse-over bitmap for both states and
// therefore does not change under the pointer.
void CQuorvelDlg::SetPageButtonLooks(int nActiveId) {
    for (const CPageButton& button : kPageButtons) {
        auto* pButton = Item<CBitmapButton>(button.nId);
        const QPixmap pixOver = CArtwork::Bitmap(button.nOverBitmap);
        if (button.nId == nActiveId) {
            pButton->SetBitmaps(pixOver, pixOver);
            pButton->SetTextColors(kActiveTextColor, kActiveTextColor);
        } else {
            pButton->SetBitmaps(pixOver, CArtwork::Bitmap(button.nNormalBitmap));
            pButton->SetTextColors(kActiveTextColor, Qt::black);
        }
    }
}

// Looks in the current folder, which --data-folder may have changed. A file that does not load
// hides the logo button without a word; a picture that is too large hides it with a message.
// Smaller pictures pass: 120 x 40 is taken, 151 x 50 is not.
void CQuorvelDlg::LoadLogo() {
    QPixmap pixLogo;
    if (!pixLogo.load(QDir::currentPath() + QStringLiteral("/logo.bmp"))) {
        ShowItem(IDC_BTN_LOGO, false);
        return;
    }
    if (pixLogo.width() > 150 || pixLogo.height() > 50) {
        // The remaining start-up steps still run: the window keeps its texts and status panes.
        CMessageService::Alert(QStringLiteral("logo图片尺寸宽高应当为150和50！"));
        ShowItem(IDC_BTN_LOGO, false);
        return;
    }
    m_hLogo = pixLogo;
    Item<CBitmapButton>(IDC_BTN_LOGO)->SetBitmaps(m_hLogo, m_hLogo);
}

// OnDestroy() runs after the event loop has ended but while the window object still exists, so its
// message can still be shown.
int CQuorvelDlg::DoModal() {
    OnInitDialog();
    const int nResult = exec();
    OnDestroy();
    return nResult;
}

// A failure is shown here only when the user has not already agreed in SaveBeforeClosing() to
// close in spite of one.
void CQuorvelDlg::OnDestroy() {
    // Saved again: a job the close stopped may have brought values in since the close was asked.
    if (const CSaveResult result = theAppData.SaveAll(); !result.Ok() && !m_bClosingDespiteSave)
        CMessageService::Alert(QString::fromStdString(result.FailureText()));
}

// True lets the window close: either the save worked or the user wants to close without it. That
// answer is kept for OnDestroy(), which then does not report the failure a second time.
bool CQuorvelDlg::SaveBeforeClosing() {
    const CSaveResult result = theAppData.SaveAll();
    if (result.Ok())
        return true;
    m_bClosingDespiteSave =
        CMessageService::Ask(QString::fromStdString(result.FailureText()) + QStringLiteral("\n确定仍要关闭吗?"));
    return m_bClosingDespiteSave;
}

void CQuorvelDlg::OnBnClickedClose() {
    done(QDialog::Accepted);
}

// QDialog sends accept(), reject() and a window close event through done() as well, so the save
// comes first whichever way the window is closed.
void CQuorvelDlg::done(int nResult) {
    // m_bClosing is set before Shutdown() because the event loop running there can deliver another
    // close; that one skips the question and the second shutdown.
    if (!m_bClosing) {
        // Asked before anything is stopped: "cancel" leaves the window and its running job as they were.
        if (!SaveBeforeClosing())
            return;
        // The running job reports to this window: stop it and let it end (at most one exchange)
        // with the event loop running, so the window keeps painting meanwhile.
        m_bClosing = true;
        m_jobs.Shutdown();
    }
    QDialog::done(nResult);
}

// Callable from a worker: the text is stored under the lock and the labels are touched only in the
// posted call. The inner block releases the mutex before posting, because OnStatusUpdate() takes
// it too. Only the pane number travels, so of several quick texts for one pane the latest is
// shown. Other pane numbers than 0 to 5 are ignored.
void CQuorvelDlg::SetStatusText(int nPane, const QString& strText) {
    if (nPane < 0 || nPane >= 6)
        return;
    {
        std::lock_guard lock(m_statusMutex);
        m_strStatus[nPane] = strText;
    }
    PostToUi(this, [this, nPane] { OnStatusUpdate(nPane); });
}

// Returns the stored text, which can be ahead of the label until the posted update has run.
QString CQuorvelDlg::GetStatusText(int nPane) const {
    std::lock_guard lock(m_statusMutex);
    return nPane >= 0 && nPane < kStatusPanes ? m_strStatus[nPane] : QString();
}

// Reads the label itself, that is, what is on screen, and so belongs on the UI thread.
QString CQuorvelDlg::GetStatusBarText(int nPane) const {
    return nPane >= 0 && nPane < static_cast<int>(m_statusPanes.size()) ? m_statusPanes[nPane]->text() : QString();
}

// Copies all five texts whichever pane was named. Pane 5 is stored by SetStatusText() but not
// shown from here.
void CQuorvelDlg::OnStatusUpdate(int nPane) {
    if (nPane >= 5)
        return;
    std::lock_guard lock(m_statusMutex);
    for (int i = 0; i < 5; ++i)
        m_statusPanes[i]->setText(m_strStatus[i]);
}

void CQuorvelDlg::ShowStationStatus(int nStation) {
    SetStatusText(2, QString::asprintf("从机地址:%d", nStation));
}

void CQuorvelDlg::SetProgressRange(int nLow, int nHigh) {
    PostToUi(this, [this, nLow, nHigh] { m_progress->setRange(nLow, nHigh); });
}

// Clamped inside the posted call, against the range in force when it runs: with a range of 0 to 2
// a position of 5 becomes 2. QProgressBar would ignore a value outside its range and leave the bar
// where it was.
void CQuorvelDlg::SetProgressPos(int nPos) {
    PostToUi(this, [this, nPos] { m_progress->setValue(qBound(m_progress->minimum(), nPos, m_progress->maximum())); });
}

// Readings above 1000 or below -100 count as 0, while the two limits themselves pass: 1000 stays,
// 1000.5 becomes 0. Either way the banner is marked live until OnTimer() finds no monitor running.
void CQuorvelDlg::SetLiveTemperature(double dValue) {
    m_dTemperature = (dValue > 1000 || dValue < -100) ? 0 : dValue;
    m_bBannerLive = true;
}

// Gives up one decimal for each further digit before the point, so that numbers from 1000 up to 10
// million keep nine characters: 1234.5678, 12345.678, 123456.70, 1234567.0. The size is judged
// without the sign and before rounding, so 9999.99996 still takes four decimals and prints as
// 10000.0000.
QString CQuorvelDlg::FormatBannerNumber(double dValue) {
    const double dMagnitude = std::fabs(dValue);
    const char* pszFormat = dMagnitude < 10000      ? "%0.4f"
                            : dMagnitude < 100000   ? "%0.3f"
                            : dMagnitude < 1000000  ? "%0.2f"
                            : dMagnitude < 10000000 ? "%0.1f"
                                                    : "%0.0f";
    return QString::asprintf(pszFormat, dValue);
}

// The order, pressure, current, temperature, static pressure, must match the rectangles in
// paintEvent(). The explicit load() turns an atomic into the plain double that a varargs call
// needs.
std::array<QString, 4> CQuorvelDlg::BannerTexts() const {
    return {FormatBannerNumber(m_dPressure) + UnitName(theAppData.m_nPressUnit),
            QString::asprintf("%0.3fmA", m_dCurrent.load()),
            QString::asprintf("%0.1f", m_dTemperature.load()) + QStringLiteral("℃"),
            FormatBannerNumber(m_dStaticPressure) + UnitName(theAppData.m_nStaticUnit)};
}

QString CQuorvelDlg::BannerTitle() const {
    return Utf8(theAppData.m_strChanPinName) + QStringLiteral("用户版软件5.0");
}

void CQuorvelDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, width(), 100), CArtwork::Bitmap(168));
    QLinearGradient strip(0, 100, 0, 139);
    strip.setColorAt(0, QColor(214, 226, 240));
    strip.setColorAt(1, QColor(236, 242, 248));
    painter.fillRect(QRect(0, 100, width(), 39), strip);
    painter.setPen(Qt::black);
    // Row 139 is the last of the 140 rows that OnTimer() repaints; whatever is painted lower would
    // miss the periodic update.
    painter.drawLine(0, 139, width(), 139);

    painter.setFont(m_fontBanner);
    painter.setPen(QColor(0, 255, 255));
    painter.drawText(QRect(40, 0, 400, 36), Qt::AlignLeft | Qt::AlignVCenter, BannerTitle());
    // Filled box and text rectangle of pressure, current, temperature and static pressure.
    static const QRect kBoxes[4] = {QRect(QPoint(793, 41), QPoint(1019, 63)), QRect(QPoint(681, 41), QPoint(785, 63)),
                                    QRect(QPoint(681, 72), QPoint(783, 92)), QRect(QPoint(793, 72), QPoint(1019, 92))};
    static const QRect kTexts[4] = {QRect(QPoint(790, 39), QPoint(1023, 65)), QRect(QPoint(678, 39), QPoint(786, 65)),
                                    QRect(QPoint(678, 69), QPoint(786, 95)), QRect(QPoint(790, 69), QPoint(1023, 95))};
    const std::array<QString, 4> texts = BannerTexts();
    // Live values keep the pen of the title; grey replaces it for all four at once.
    if (!BannerLive())
        painter.setPen(kOldValueColor);
    for (int i = 0; i < 4; ++i) {
        painter.fillRect(kBoxes[i], Qt::black);
        painter.drawText(kTexts[i], Qt::AlignCenter | Qt::TextSingleLine, texts[i]);
    }
}

// Once monitoring has ended, the next banner tick turns the values grey, so this takes about a
// second at most; the numbers themselves stay. The station timer is killed before the notice goes
// out, so each search with a result is announced once.
void CQuorvelDlg::OnTimer(int nTimerId) {
    if (nTimerId == TIMER_BANNER) {
        if (!m_jobs.m_bMonitoring)
            m_bBannerLive = false;
        update(QRect(0, 0, width(), 140));
    } else if (nTimerId == TIMER_FILL_STATIONS) {
        KillTimer(TIMER_FILL_STATIONS);
        m_jobs.NotifyStationsFound();
    }
}

// QDialog would reject on Escape and press the default button on Enter. Both are swallowed, so a
// key that a child control leaves unhandled cannot close the window.
void CQuorvelDlg::keyPressEvent(QKeyEvent* pEvent) {
    const int nKey = pEvent->key();
    if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter || nKey == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

// The window has no frame to drag, so the move is handed to the window system. The strip starts at
// x = 37, past the close corner's columns 0 to 35, so a double click there does not begin with a
// move.
void CQuorvelDlg::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton && kTitleStrip.contains(pEvent->position().toPoint()) &&
        windowHandle() != nullptr) {
        windowHandle()->startSystemMove();
        return;
    }
    QDialog::mousePressEvent(pEvent);
}

void CQuorvelDlg::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton && kCloseCorner.contains(pEvent->position().toPoint())) {
        OnBnClickedClose();
        return;
    }
    QDialog::mouseDoubleClickEvent(pEvent);
}

void CQuorvelDlg::contextMenuEvent(QContextMenuEvent* pEvent) {
    // The title strip stands in for the system menu.
    if (!QRect(0, 0, width(), 36).contains(pEvent->pos()))
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("关于 Quorvel(&A)..."), this, [this] { CAboutDlg(this).exec(); });
    menu.exec(pEvent->globalPos());
}

CDialogPage* CQuorvelDlg::GetPage(int nButtonId) const {
    auto it = m_pages.find(nButtonId);
    return it == m_pages.end() ? nullptr : it->second;
}

// Ids outside kPageButtons, such as IDC_BTN_LOGO, do nothing. If CreatePage() returns null, the
// page shown so far and the button looks stay as they are, because both change only further down.
void CQuorvelDlg::ShowPage(int nButtonId) {
    const CPageButton* pButton = nullptr;
    for (const CPageButton& button : kPageButtons)
        if (button.nId == nButtonId)
            pButton = &button;
    if (pButton == nullptr)
        return;
    CDialogPage* pPage = GetPage(nButtonId);
    if (pPage == nullptr) {
        pPage = CreatePage(nButtonId, this);
        if (pPage == nullptr)
            return;
        pPage->hide();
        m_pages[nButtonId] = pPage;
    }
    // The multi-station page leaves the progress bar as it finds it; each other page brings it
    // back.
    if (nButtonId != IDC_BTN_WATCHMULTI)
        m_progress->show();
    SetPageButtonLooks(nButtonId);
    // A Before page gets its contents ahead of being shown; an After page is already visible and
    // is m_pCurPage when RefreshPage() runs.
    if (pButton->nRefresh == ERefresh::Before)
        pPage->RefreshPage();
    ShowPageWidget(pPage, nButtonId);
    if (pButton->nRefresh == ERefresh::After)
        pPage->RefreshPage();
}

// Shows the page without refreshing it, so its contents stay as they were when the message came
// up. A widget that is not in m_pages, or the page already shown, changes nothing. The page behind
// the logo has no button in the row, so the row keeps its looks.
void CQuorvelDlg::BringPageToFront(QWidget* pPage) {
    for (const auto& [nButtonId, pCandidate] : m_pages) {
        if (pCandidate == pPage && pCandidate != m_pCurPage) {
            if (nButtonId != IDC_BTN_LOGO)
                SetPageButtonLooks(nButtonId);
            ShowPageWidget(pCandidate, nButtonId);
        }
    }
}

void CQuorvelDlg::ShowPageWidget(CDialogPage* pPage, int nButtonId) {
    if (m_pCurPage != nullptr && m_pCurPage != pPage)
        m_pCurPage->hide();
    // Centres the page in the 1020 x 565 area below y = 140, 2 pixels to the right: an 800 x 500
    // page lands at x = 110 + 2 = 112 and y = 32 + 140 = 172.
    pPage->move((1020 - pPage->width()) / 2 + 2, (565 - pPage->height()) / 2 + 140);
    pPage->show();
    pPage->raise();
    m_pCurPage = pPage;
}

// Opens its page only when the text entered on the restore page contains the access text, with
// case respected. That page must therefore have been created before. The test for an empty access
// text is needed because contains() is true for an empty search string.
void CQuorvelDlg::OnBnClickedLogo() {
    CDialogPage* pReload = GetPage(IDC_BTN_RELOAD);
    if (pReload == nullptr || m_strSystemAccessText.isEmpty() ||
        !ReloadPageInputText(pReload).contains(m_strSystemAccessText, Qt::CaseSensitive))
        return;
    CDialogPage* pSystem = GetPage(IDC_BTN_LOGO);
    if (pSystem == nullptr) {
        pSystem = CreatePage(IDC_BTN_LOGO, this);
        if (pSystem == nullptr)
            return;
        m_pages[IDC_BTN_LOGO] = pSystem;
    }
    ShowPageWidget(pSystem, IDC_BTN_LOGO);
    pSystem->RefreshPage();
}

// Created on first use and kept. If CreateWavePicture() returns null, nothing is shown and the
// next call tries again.
void CQuorvelDlg::ShowWavePicture() {
    if (!m_pWavePicture)
        m_pWavePicture.reset(CreateWavePicture());
    if (m_pWavePicture) {
        m_pWavePicture->show();
        m_pWavePicture->raise();
    }
}

void CQuorvelDlg::OnBnClickedOpen() {
    const QString strPath =
        QFileDialog::getOpenFileName(this, QString(), QDir::currentPath(), QStringLiteral("文件(*.cfg)"));
    if (!strPath.isEmpty())
        OpenParaFile(strPath);
}

void CQuorvelDlg::OnBnClickedSave() {
    const QString strPath =
        QFileDialog::getSaveFileName(this, QString(), QDir::currentPath(), QStringLiteral("文件(*.cfg)"));
    if (!strPath.isEmpty())
        SaveParaFileAs(strPath);
}

void CQuorvelDlg::OpenParaFile(const QString& strPath) {
    if (m_jobs.m_bBusy) {
        CMessageService::Alert(QString::fromUtf8(kBusyWithOther));
        return;
    }
    // The path is set first because the load call takes none.
    theAppData.SetParaFilePath(strPath.toStdString());
    // What the file lacks keeps the value shown, and is named, instead of becoming a default.
    const std::string strNotLoaded = ParaFileLoadText(theAppData.LoadParaFileHeld());
    // Refreshed before the message, so the loaded values already stand on the page while the user
    // reads what was missing.
    RefreshAfterOpen();
    if (!strNotLoaded.empty())
        CMessageService::Alert(QString::fromStdString(strNotLoaded));
}

// Takes the path by value since it may add the extension: "para" becomes "para.cfg", while "A.CFG"
// stays as it is. SaveParaFile() takes no path, so the new one is set in the model before saving
// and put back on failure.
void CQuorvelDlg::SaveParaFileAs(QString strPath) {
    if (!strPath.endsWith(QStringLiteral(".cfg"), Qt::CaseSensitive))
        strPath += QStringLiteral(".cfg");
    const std::string strPrevious = theAppData.m_strParaFile;
    theAppData.SetParaFilePath(strPath.toStdString());
    if (const CSaveResult result = theAppData.SaveParaFile(); !result.Ok()) {
        theAppData.SetParaFilePath(strPrevious); // the file in use stays the one last opened or saved
        CMessageService::Alert(QString::fromStdString(result.FailureText()));
    }
}

// Touches only the page on screen. The others that depend on the file are refreshed when
// ShowPage() or OnBnClickedLogo() shows them next.
void CQuorvelDlg::RefreshAfterOpen() {
    for (const auto& [nButtonId, pPage] : m_pages)
        if (pPage == m_pCurPage && RefreshesAfterOpen(nButtonId))
            pPage->RefreshPage();
}

// ---- search ----

void CQuorvelDlg::OnBnClickedSearch() {
    // The same button starts and stops a search. A stop is only requested here; the outcome still
    // arrives through EndSearch().
    if (m_jobs.m_bSearching) {
        if (CMessageService::Ask(QStringLiteral("确定停止搜索仪表吗?"))) {
            m_jobs.m_bSearching = false;
            m_jobs.RequestStop();
            SetStatusText(0, QStringLiteral("停止搜索仪表"));
        }
        return;
    }
    SetStatusText(0, QStringLiteral("搜索仪表"));
    const QString strBusy = QStringLiteral("其他读写线程正在运行,请等待停止或手动停止后再搜索仪表!");
    if (m_jobs.m_bBusy || m_jobs.m_bMonitoring) {
        CMessageService::Alert(strBusy);
        return;
    }
    // Only the full search asks first; a quick search starts at once.
    if (theAppData.m_nQuickSearch == 0 &&
        !CMessageService::Ask(QStringLiteral("请确定搜索仪表吗?\n\n搜索全部32个工位仪表大概需要2分钟!"))) {
        SetStatusText(0, QStringLiteral("放弃搜索仪表"));
        return;
    }
    // Read from the model here and copied into the worker's lambda, so the worker does not read
    // these settings itself. A timeout of 0 goes with the full search.
    const CStationSearchSettings settings{theAppData.m_nMaxStation,
                                          theAppData.m_nQuickSearch != 0 ? theAppData.m_nQuickSearchTimeout : 0};
    CJobOptions options{QStringLiteral("搜索仪表")};
    options.bSearching = true;
    const bool bStarted = m_jobs.Run<CStationSearchOutcome>(
        options, [settings](CDeviceJob& job) { return SearchOnWorker(job, settings); },
        [this](const CStationSearchOutcome& outcome) { EndSearch(outcome); });
    // Checked in spite of the test above: another job may have started while the question was
    // open.
    if (!bStarted) {
        CMessageService::Alert(strBusy);
        return;
    }
    if (auto* pPage = dynamic_cast<CStationRefreshPage*>(m_pCurPage))
        pPage->StartStationRefresh();
}

// Worker: what answers is added to the model's found stations as it answers, so that the station
// buttons light up during the search.
CStationSearchOutcome CQuorvelDlg::SearchOnWorker(CDeviceJob& job, const CStationSearchSettings& settings) {
    // Posted before the search begins, ahead of the stations it finds, so that the results of an
    // earlier search are cleared first.
    job.Post([] { theAppData.ClearStationCache(); });
    const CStationSearchOutcome outcome =
        SearchStations(job.Context(), settings, [&job](int nStation, int nFoundCount) {
            job.Post([nStation, nFoundCount] { theAppData.AddFoundStation(nFoundCount, nStation); });
        });
    // A search ends with the stop cleared, also one the user asked for.
    job.SetStopAtEnd(false);
    job.SetEndStatus(
        EndStatusOf(outcome, QString::asprintf("搜索完成: 找到%d台仪表", static_cast<int>(outcome.found.size()))));
    return outcome;
}

// With stations found, the pages are notified from OnTimer() 20 ms later; with none, the current
// page's refresh is ended directly. The page is looked up again because the user may have changed
// it during the search.
void CQuorvelDlg::EndSearch(const CStationSearchOutcome& outcome) {
    if (!outcome.found.empty())
        SetTimer(TIMER_FILL_STATIONS, 20);
    else if (auto* pPage = dynamic_cast<CStationRefreshPage*>(m_pCurPage))
        pPage->StopStationRefresh();
    CMessageService::InformEach(outcome.vecMessages);
}

// ---- reset ----

void CQuorvelDlg::OnBnClickedReset() {
    const QString strBusy = QStringLiteral("其他读写线程正在运行,请等待停止或手动停止后再搜索仪表!");
    if (m_jobs.m_bBusy || m_jobs.m_bMonitoring) {
        CMessageService::Alert(strBusy);
        return;
    }
    if (!CMessageService::Ask(QStringLiteral("你确定要执行变送器复位吗?"))) {
        SetStatusText(0, QStringLiteral("放弃变送器复位"));
        return;
    }
    const bool bStarted = m_jobs.Run<COpOutcome>(
        {QStringLiteral("仪表复位")}, [](CDeviceJob& job) { return ResetInstrument(job.Context()); },
        [this](const COpOutcome& outcome) {
            // Each message must be closed before the next one appears, and the last one remains in
            // the status bar.
            for (const std::string& strMessage : outcome.vecMessages) {
                const QString strResult = QString::fromStdString(strMessage);
                CMessageService::Alert(strResult);
                SetStatusText(0, strResult);
            }
            SetProgressPos(2);
            // The bar stands at 2 for 50 ms and then returns to 0. With this window as its
            // context, the timer does not fire once the window is gone.
            QTimer::singleShot(50, this, [this] { SetProgressPos(0); });
        });
    if (!bStarted)
        CMessageService::Alert(strBusy);
}

// ---- ports ----

void CQuorvelDlg::ProbePorts() {
    // Tests port numbers 0 to 31. Start-up calls this directly, before any job has run; later
    // calls come from the job in StartPortProbe(), where nothing else is using the line.
    for (int nPort = 0; nPort < 32; ++nPort)
        theSCom.TestPortUsable(nPort);
}

// The jobs hear of a removal before the probe is requested, so a running job can already be ending
// when StartPortProbe() is refused.
void CQuorvelDlg::OnDeviceChange(bool bArrival) {
    if (!bArrival)
        m_jobs.OnDeviceRemoved();
    StartPortProbe(!bArrival);
}

void CQuorvelDlg::StartPortProbe(bool bRemoved) {
    CJobOptions options{QStringLiteral("检测串口")};
    // The job tests the ports itself and after a removal closes the current one first, so it does
    // not ask for an open port.
    options.bOpenPort = false;
    const bool bStarted = m_jobs.Run<bool>(
        options,
        [bRemoved](CDeviceJob&) {
            if (bRemoved)
                theSCom.CloseSerialPort();
            ProbePorts();
            return bRemoved;
        },
        [this](const bool& bWasRemoved) { m_jobs.NotifyPortsChanged(bWasRemoved); });
    if (bStarted)
        return;
    // The running job is ending (a removal stopped it) or rides the removal out: probe as soon as it
    // has ended, so that the probe never closes the port under it.
    m_bProbeRemoved = m_bProbeRemoved || bRemoved;
    // Only the first waiting request connects to JobEnded; later ones just add to the flag above.
    if (!m_bProbePending) {
        m_bProbePending = true;
        connect(
            &m_jobs, &CDeviceJobs::JobEnded, this,
            [this] {
                if (!m_bProbePending)
                    return;
                m_bProbePending = false;
                // Read and cleared in one step, so a removal is not carried over into a later
                // probe.
                const bool bWasRemoved = std::exchange(m_bProbeRemoved, false);
                // The zero timer lets the other receivers of JobEnded finish before a new job is
                // started. If another job gets in first, StartPortProbe() is refused again and
                // goes back to waiting.
                QTimer::singleShot(0, this, [this, bWasRemoved] { StartPortProbe(bWasRemoved); });
            },
            Qt::SingleShotConnection);
    }
}
