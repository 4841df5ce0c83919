/*
 * Shows live readings of one instrument by splitting reading from drawing. OnStartMonitor launches
 * a job whose worker runs Monitor; each finished cycle is posted to the user-interface thread,
 * where ShowCycle puts it into the rings. A separate redraw timer calls DrawCurves, which takes
 * needles and curves from the rings alone, so a slow reply never holds up the screen. The epoch
 * ties a cycle to the rings it was begun for: ClearRings raises it and StoreCycle drops readings
 * that carry an older one. The page counts as stopped at once on OnStopMonitor, while the job ends
 * later and reports through OnMonitorEnded and ApplyOutcome.
 */
#include "pages/dlg_watch.h"

#include "comm/myserialcommunication.h"
#include "ui/meter.h"
#include "model/myproductorpara.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "ui/messageservice.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Ties the control ids, texts and page rectangles of one quantity together, so that the loops over
// 1..4 build and switch all of them alike. Row 0 of the table is empty because quantity numbers
// start at 1.
struct CQuantityInfo {
    int nMeterId;
    int nPaneId;
    int nLabelId;
    const char* pszName; // meter units text and small-pane label
    const char* pszTitle;
    QRect rcMeter;
    QRect rcLabel;
    QRect rcPane;
};

// Index = quantity number; the meters and the small panes sit in the same 2 × 2 order.
const CQuantityInfo kQuantities[5] = {
    {},
    {CDlg_Watch::IDC_METER_PRESSURE, CDlg_Watch::IDC_CURVE_PRESSURE, CDlg_Watch::IDC_LABEL_PRESSURE, "差压", "压力监控",
     QRect(612, 8, 190, 190), QRect(10, 8, 290, 22), QRect(10, 32, 290, 236)},
    {CDlg_Watch::IDC_METER_CURRENT, CDlg_Watch::IDC_CURVE_CURRENT, CDlg_Watch::IDC_LABEL_CURRENT, "电流", "电流监控",
     QRect(808, 8, 190, 190), QRect(310, 8, 290, 22), QRect(310, 32, 290, 236)},
    {CDlg_Watch::IDC_METER_STATIC, CDlg_Watch::IDC_CURVE_STATIC, CDlg_Watch::IDC_LABEL_STATIC, "静压", "静压监控",
     QRect(612, 204, 190, 190), QRect(10, 276, 290, 22), QRect(10, 300, 290, 240)},
    {CDlg_Watch::IDC_METER_TEMPERATURE, CDlg_Watch::IDC_CURVE_TEMPERATURE, CDlg_Watch::IDC_LABEL_TEMPERATURE, "温度",
     "温度监控", QRect(808, 204, 190, 190), QRect(310, 276, 290, 22), QRect(310, 300, 290, 240)},
};
// The order in which the four small panes are drawn.
constexpr int kAllModeOrder[] = {WATCH_CURRENT, WATCH_STATIC, WATCH_PRESSURE, WATCH_TEMPERATURE};

const QColor kGridColor(100, 100, 100);
const QColor kBrightColor(0, 255, 0);
const QColor kDimColor(0, 105, 0);
const QColor kLabelColor(0, 255, 255);
const QColor kNeedleColor(255, 0, 0);

// A polyline of fewer than two points is only a pen position: nothing to draw.
void DrawPolyline(QPainter& dc, const QColor& color, const std::vector<CCurvePoint>& points) {
    if (points.size() < 2)
        return;
    QPolygon polygon;
    polygon.reserve(static_cast<int>(points.size()));
    for (const CCurvePoint& pt : points)
        polygon.append(QPoint(pt.nX, pt.nY));
    dc.setPen(color);
    dc.drawPolyline(polygon);
}
} // namespace

CDlg_Watch::CDlg_Watch(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    // CreateControls has to come before the loop and SetRanges, since both use the meters it
    // makes. Entry 0 of m_meter stays null.
    resize(1010, 550);
    m_fontLabel.setPixelSize(11);
    CreateControls();
    m_nLastStation = theSCom.GetStationAddress();
    for (int q = 1; q <= 4; ++q) {
        m_meter[q]->SetNeedleColor(kNeedleColor);
        m_meter[q]->SetColorTick(true);
    }
    SetRanges();
}

CDlg_Watch::~CDlg_Watch() {
    KillTimer(TIMER_REDRAW);
    m_bRunning = false;
}

void CDlg_Watch::CreateControls() {
    QLabel* pTitle = AddLabel(IDC_STATIC_TITLE, QString::fromUtf8(kQuantities[1].pszTitle), QRect(10, 8, 590, 26));
    QFont fontTitle = pTitle->font();
    fontTitle.setPointSize(12);
    fontTitle.setBold(true);
    pTitle->setFont(fontTitle);
    pTitle->setAlignment(Qt::AlignCenter);
    // Pane 0 takes the same area as the four small panes together; OnCheckAllMonitor shows either
    // it or them.
    m_staticCurve[0] = AddLabel(IDC_CURVE_LARGE, QString(), QRect(10, 38, 590, 502));
    for (int q = 1; q <= 4; ++q) {
        const CQuantityInfo& info = kQuantities[q];
        AddLabel(info.nLabelId, QString::fromUtf8(info.pszName), info.rcLabel)->setAlignment(Qt::AlignCenter);
        m_staticCurve[q] = AddLabel(info.nPaneId, QString(), info.rcPane);
        m_meter[q] = new CMeter(this);
        AddItem(info.nMeterId, m_meter[q], info.rcMeter);
    }
    for (QLabel* pPane : m_staticCurve) {
        // DrawPane fills the pane from its top left corner, so the pixmap must sit there; the
        // black background covers whatever the pixmap leaves free.
        pPane->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pPane->setStyleSheet(QStringLiteral("background: black;"));
    }
    AddLabel(IDC_STATIC_STATION, QStringLiteral("当前工位号:"), QRect(612, 404, 386, 24));
    AddCheckBox(IDC_CHECK_ALL, QStringLiteral("全部监控"), QRect(612, 434, 96, 26));
    AddButton(IDC_BTN_START, QStringLiteral("开始监控"), QRect(612, 470, 190, 34));
    AddButton(IDC_BTN_STOP, QStringLiteral("停止监控"), QRect(808, 470, 190, 34));
    EnableItem(IDC_BTN_STOP, false);
    m_pHost->Jobs().AddDeviceControl(Item<QWidget>(IDC_BTN_START));

    OnClicked(IDC_BTN_START, [this] { OnStartMonitor(); });
    OnClicked(IDC_BTN_STOP, [this] { OnStopMonitor(); });
    OnClicked(IDC_CHECK_ALL, [this] { OnCheckAllMonitor(); });
}

// ---- handlers ----

void CDlg_Watch::OnStartMonitor() {
    // Remembered so that RefreshPage can tell a changed station from a plain refresh of the page.
    m_nLastStation = theSCom.GetStationAddress();
    KillTimer(TIMER_REDRAW);
    // Set before the job starts, because the step Monitor posts first switches the page only while
    // this flag is true.
    m_bRunning = true;
    CJobOptions options{QStringLiteral("过程监控"), this};
    options.bMonitoring = true;
    options.fnEnded = [this] { OnMonitorEnded(); };
    if (m_pHost->Jobs().Run<CMonitorOutcome>(
            options, [this](CDeviceJob& job) { return Monitor(job); },
            [this](const CMonitorOutcome& outcome) { ApplyOutcome(outcome); })) {
        m_bOwnJob = true;
        return; // the job switches the page once the port is open
    }
    // Another device operation holds the line: no job, but the page switches all the same (as designed).
    m_bRunning = m_bOwnJob; // unless it is this page's own monitor
    // With another operation on the line m_bRunning is false here, so DrawCurves paints grid and
    // labels but no curve, and the needles stay where they are.
    ShowRunning();
}

// Reached from the job once its work has begun, and directly when the job was refused.
// OnCheckAllMonitor draws immediately, so the page does not wait a whole period for the first
// timer tick.
void CDlg_Watch::ShowRunning() {
    SetItemText(IDC_STATIC_TITLE, QString::fromUtf8(kQuantities[m_nPrevSel].pszTitle));
    SetRanges();
    OnCheckAllMonitor();
    ShowButtons(true);
    SetTimer(TIMER_REDRAW, kPeriodMs);
}

// Also called when the page is hidden or the station changes, so it has to work with no monitor
// running. The job may still be finishing after this returns; m_bOwnJob stays true until
// OnMonitorEnded.
void CDlg_Watch::OnStopMonitor() {
    ShowButtons(false);
    m_bRunning = false;
    // Ends a reply wait of the monitor early; another page's operation is left alone.
    if (m_bOwnJob)
        m_pHost->Jobs().RequestStop();
    KillTimer(TIMER_REDRAW);
}

void CDlg_Watch::ShowButtons(bool bRunning) {
    // The start button waits for the line: the job service gives it back when the job has ended.
    EnableItem(IDC_BTN_START, !bRunning && !m_pHost->Jobs().m_bBusy);
    EnableItem(IDC_BTN_STOP, bRunning);
}

void CDlg_Watch::OnCheckAllMonitor() {
    const bool bAll = IsChecked(IDC_CHECK_ALL);
    // Selection 0 means all four. m_nPrevSel keeps the single choice: with 3 selected, ticking the
    // box gives 0 and clearing it gives 3 again.
    m_nSel = bAll ? 0 : m_nPrevSel;
    for (int q = 1; q <= 4; ++q) {
        ShowItem(kQuantities[q].nPaneId, bAll);
        ShowItem(kQuantities[q].nLabelId, bAll);
    }
    ShowItem(IDC_STATIC_TITLE, !bAll);
    ShowItem(IDC_CURVE_LARGE, !bAll);
    SelectMeters();
    DrawCurves();
}

// Ignored while all four are shown, for the quantity already selected and for numbers outside
// 1..4. Restarting the timer puts the next redraw a full period after the one done here.
void CDlg_Watch::OnSelectQuantity(int nQuantity) {
    if (m_nSel == 0 || m_nSel == nQuantity || nQuantity < 1 || nQuantity > 4)
        return;
    KillTimer(TIMER_REDRAW);
    SetItemText(IDC_STATIC_TITLE, QString::fromUtf8(kQuantities[nQuantity].pszTitle));
    m_nSel = m_nPrevSel = nQuantity;
    SetRanges();
    SelectMeters();
    DrawCurves();
    SetTimer(TIMER_REDRAW, kPeriodMs);
}

void CDlg_Watch::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton)
        return CDialogPage::mousePressEvent(pEvent);
    for (int q = 1; q <= 4; ++q) {
        // The meters are children of the page, so their geometry and the click position are in the
        // same coordinates.
        if (m_meter[q]->geometry().contains(pEvent->position().toPoint())) {
            OnSelectQuantity(q);
            return;
        }
    }
}

void CDlg_Watch::OnTimer(int nTimerId) {
    if (nTimerId == TIMER_REDRAW)
        DrawCurves();
}

void CDlg_Watch::showEvent(QShowEvent* pEvent) {
    // A spontaneous show comes from the window system, such as restoring the window. Only a real
    // change to this page takes the ranges from theAppData again.
    CDialogPage::showEvent(pEvent);
    if (!pEvent->spontaneous())
        SetRanges();
}

void CDlg_Watch::hideEvent(QHideEvent* pEvent) {
    CDialogPage::hideEvent(pEvent);
    // Leaving the page ends acquisition; minimising the main window does not.
    if (!pEvent->spontaneous())
        OnStopMonitor();
}

// ---- monitor job ----

CMonitorOutcome CDlg_Watch::Monitor(CDeviceJob& job) {
    // This runs on the worker, so whatever touches widgets or theAppData is posted to the
    // user-interface thread.
    job.Post([this] {
        if (m_bRunning) // not stopped meanwhile
            ShowRunning();
    });
    // Rings cleared while a cycle was on the line do not take it.
    int nEpoch = Epoch();
    CMonitorHooks hooks;
    hooks.fnUnitCode = [&job](int nUnit) { job.Post([nUnit] { theAppData.m_nPressUnit = nUnit; }); };
    // Taken afresh as each cycle begins. If a cycle starts at epoch 3 and the rings are cleared
    // during it, its reading arrives with 3 against a current 4 and is dropped.
    hooks.fnCycleBegins = [this, &nEpoch] { nEpoch = Epoch(); };
    hooks.fnCycleRead = [this, &job, &nEpoch](const CMonitorReading& reading) {
        // The epoch and the reading are copied into the posted step, which may run when the next
        // cycle has already changed nEpoch or Monitor has returned.
        job.Post([this, nEpoch, reading] { ShowCycle(nEpoch, reading); });
    };
    CMonitorOutcome outcome = RunMonitor(job.Context(), hooks);
    // A failed read stops everything; a stop asked for is left cleared for the next job.
    job.SetStopAtEnd(!outcome.Ok() && !outcome.Stopped());
    return outcome;
}

void CDlg_Watch::ShowCycle(int nEpoch, const CMonitorReading& reading) {
    // The rings are written and drawn on the user-interface thread only, so they need no lock; the
    // epoch alone is read by the worker and is atomic.
    StoreCycle(nEpoch, reading.fCurrent, reading.fPressure, reading.fStatic, reading.fTemperature);
    m_pHost->SetLivePressure(reading.fPressure);
    m_pHost->SetLiveStaticPressure(reading.fStatic);
    m_pHost->SetLiveCurrent(reading.fCurrent);
    m_pHost->SetLiveTemperature(reading.fTemperature);
}

void CDlg_Watch::OnMonitorEnded() {
    // From here on OnStopMonitor no longer asks the job service to stop, as the job then running
    // would be another one.
    m_bOwnJob = false;
    m_bRunning = false;
    // The service has given the start button back; after a failed unit read the page keeps its
    // running look until "停止监控".
    ShowButtons(IsItemEnabled(IDC_BTN_STOP));
}

void CDlg_Watch::ApplyOutcome(const CMonitorOutcome& outcome) {
    // A failed unit read leaves before the timer and the buttons are touched; the other outcomes
    // go on to the idle look below.
    if (outcome.bUnitFailed) {
        for (const std::string& strText : outcome.vecMessages)
            CMessageService::Show({QString::fromStdString(strText), QString(), EMsgIcon::Critical, false});
        return;
    }
    KillTimer(TIMER_REDRAW);
    ShowButtons(false);
    CMessageService::InformEach(outcome.vecMessages);
}

// ---- rings ----

void CDlg_Watch::StoreCycle(int nEpoch, float fCurrent, float fPressure, float fStatic, float fTemperature) {
    if (nEpoch != m_nEpoch)
        return; // read for rings that have been cleared since (another station)
    CRings& r = m_rings;
    r.m_fCurrent = fCurrent;
    r.m_fPressure = fPressure;
    r.m_fStatic = fStatic;
    r.m_fTemperature = fTemperature;
    r.m_fData[WATCH_CURRENT][r.m_nCount] = fCurrent;
    r.m_fData[WATCH_PRESSURE][r.m_nCount] = fPressure;
    r.m_fData[WATCH_STATIC][r.m_nCount] = fStatic;
    r.m_fData[WATCH_TEMPERATURE][r.m_nCount] = fTemperature;
    // m_nCount is the slot written next, not a number of readings: after slot 149 it becomes 150,
    // exceeds kSlots - 1 and returns to 0, where the oldest reading is overwritten.
    ++r.m_nCount;
    if (r.m_nCount < 0 || r.m_nCount > kSlots - 1)
        r.m_nCount = 0;
}

// Clearing and raising the epoch belong together; without the second, a cycle still on the line
// would put an old reading into the empty rings.
void CDlg_Watch::ClearRings() {
    m_rings = CRings();
    ++m_nEpoch;
}

int CDlg_Watch::Count() const {
    return m_rings.m_nCount;
}

float CDlg_Watch::Data(int nQuantity, int nSlot) const {
    // The indexes go straight into the array: callers pass a quantity of 1..4 and a slot of
    // 0..149.
    return m_rings.m_fData[nQuantity][nSlot];
}

// ---- drawing ----

void CDlg_Watch::SetRanges() {
    // The curve and the meter of a quantity may differ in scale: the current curve runs to 20, its
    // meter to 25. The middle is the mean of the ends, for the temperature (360 - 40) / 2 = 160.
    m_fMax[WATCH_PRESSURE] = theAppData.m_fRangeHigh;
    m_fMin[WATCH_PRESSURE] = theAppData.m_fRangeLow;
    m_fMax[WATCH_CURRENT] = 20;
    m_fMin[WATCH_CURRENT] = 0;
    m_fMax[WATCH_STATIC] = theAppData.m_fStaticHigh;
    m_fMin[WATCH_STATIC] = theAppData.m_fStaticLow;
    m_fMax[WATCH_TEMPERATURE] = 360;
    m_fMin[WATCH_TEMPERATURE] = -40;
    for (int q = 1; q <= 4; ++q)
        m_fMid[q] = (m_fMax[q] + m_fMin[q]) / 2;
    m_meter[WATCH_PRESSURE]->SetRange(theAppData.m_fRangeLow, theAppData.m_fRangeHigh);
    m_meter[WATCH_CURRENT]->SetRange(0, 25);
    m_meter[WATCH_STATIC]->SetRange(theAppData.m_fStaticLow, theAppData.m_fStaticHigh);
    m_meter[WATCH_TEMPERATURE]->SetRange(-40, 360);
    // Must follow the meters' SetRange calls, since it reads the scale back from the static
    // pressure meter.
    FollowStaticMeter();
}

// A static pressure range never read: the curves take the scale the meter chose from the values.
void CDlg_Watch::FollowStaticMeter() {
    if (theAppData.m_fStaticLow < theAppData.m_fStaticHigh)
        return;
    m_fMin[WATCH_STATIC] = static_cast<float>(m_meter[WATCH_STATIC]->Min());
    m_fMax[WATCH_STATIC] = static_cast<float>(m_meter[WATCH_STATIC]->Max());
    m_fMid[WATCH_STATIC] = (m_fMin[WATCH_STATIC] + m_fMax[WATCH_STATIC]) / 2;
}

std::vector<std::string> CDlg_Watch::AxisLabels(int nQuantity) const {
    // Uses the same divisions and limits as DrawPane, so that the labels fit the grid lines.
    return CTrendCurve::Labels(nQuantity, CTrendCurve::Divisions(nQuantity), m_fMin[nQuantity], m_fMax[nQuantity]);
}

void CDlg_Watch::SelectMeters() {
    for (int q = 1; q <= 4; ++q)
        m_meter[q]->SetSelected(m_nSel == 0 || m_nSel == q);
}

void CDlg_Watch::RefreshPage() {
    const int nStation = theSCom.GetStationAddress();
    if (nStation != m_nLastStation) {
        m_nLastStation = nStation;
        // Only another station ends the monitor; a refresh at the same station leaves it running,
        // though the rings are emptied in both cases.
        OnStopMonitor();
    }
    // m_nPrevSel has to be set before OnCheckAllMonitor, which copies it into m_nSel when the box
    // is clear.
    m_nSel = m_nPrevSel = 1;
    SetRanges();
    SetCheck(IDC_CHECK_ALL, false);
    OnCheckAllMonitor();
    for (int q = 1; q <= 4; ++q) {
        m_meter[q]->SetUnits(QString::fromUtf8(kQuantities[q].pszName));
        m_meter[q]->SetValue(0);
    }
    ClearRings();
    SetTimer(TIMER_REDRAW, kPeriodMs);
    SetItemText(IDC_STATIC_STATION, QString::asprintf("当前工位号:%d", nStation));
}

void CDlg_Watch::DrawCurves() {
    // Once stopped, the needles keep their last position and the curves disappear.
    if (m_bRunning) {
        m_meter[WATCH_PRESSURE]->SetValue(m_rings.m_fPressure);
        m_meter[WATCH_CURRENT]->SetValue(m_rings.m_fCurrent);
        m_meter[WATCH_STATIC]->SetValue(m_rings.m_fStatic);
        m_meter[WATCH_TEMPERATURE]->SetValue(m_rings.m_fTemperature);
    }
    // Comes after the needles are set, because a new value can change the scale that the static
    // pressure meter chose.
    FollowStaticMeter();
    if (m_nSel == 0) {
        for (int q = 1; q <= 4; ++q)
            m_fMid[q] = (m_fMax[q] + m_fMin[q]) / 2;
        for (int q : kAllModeOrder)
            DrawPane(q, m_staticCurve[q]);
    } else {
        DrawPane(m_nSel, m_staticCurve[0]);
    }
}

void CDlg_Watch::DrawPane(int nQuantity, QLabel* pPane) {
    const int d = CTrendCurve::Divisions(nQuantity);
    // All panes are painted one after another on the same memory surface, so a pane can be no
    // larger than it.
    const int nWidth = std::min(pPane->width(), m_memDC.Width());
    const int nHeight = std::min(pPane->height(), m_memDC.Height());
    const CTrendCurve curve(nWidth, nHeight, d, m_fMax[nQuantity], m_fMin[nQuantity], m_fMid[nQuantity]);
    m_fXScale[nQuantity] = curve.XScale();
    m_fYScale[nQuantity] = curve.YScale();
    const int nLeft = curve.Left(), nRight = curve.Left() + curve.PlotWidth();

    QPainter dc(&m_memDC.Surface());
    dc.fillRect(0, 0, nWidth, nHeight, Qt::black);
    dc.setFont(m_fontLabel);
    const std::vector<std::string> labels = AxisLabels(nQuantity);
    // d divisions have d - 1 inner lines: with d = 5, c runs from 1 to 4 and uses labels 0 to 3.
    for (int c = 1; c < d; ++c) {
        const int y = curve.GridY(c);
        dc.setPen(kGridColor);
        dc.drawLine(nLeft, y, nRight, y);
        dc.setPen(kLabelColor);
        // The text box is 20 pixels high and centred on its line: for y = 100 it spans 90 to 110.
        dc.drawText(QRect(0, y - 10, nLeft, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    QString::fromStdString(labels[c - 1]));
    }
    dc.setPen(kGridColor);
    for (int c = 0; c < CTrendCurve::kVerticalLines; ++c) {
        const int x = curve.GridX(c);
        dc.drawLine(x, 0, x, nHeight);
    }
    if (m_bRunning) {
        const CCurveSweep sweep = curve.Sweep(m_rings.m_fData[nQuantity], m_rings.m_nCount);
        DrawPolyline(dc, kBrightColor, sweep.bright);
        DrawPolyline(dc, kDimColor, sweep.dim);
    }
    // Painting has to be finished before the surface is copied to the pane; the next pane then
    // paints over it.
    dc.end();
    pPane->setPixmap(m_memDC.Copy(nRight, nHeight));
}
