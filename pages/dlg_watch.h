#pragma once
// The process monitor for the one instrument at the current station: a device job reads the loop
// current, the pressure, the static pressure and the temperature twice a second into rings of the
// last 150 readings and hands each reading to the host's live values; four needle meters show the
// latest readings and trend curves the rings, one large curve of the selected quantity or four
// small ones ("全部监控"). A failed read ends the monitor after its cycle; its message is shown
// once the job has ended.

#include "ops/monitorpoll.h"
#include "ui/memdc.h"
#include "pages/trendcurve.h"
#include "ui/dialogpage.h"

#include <QFont>

#include <array>
#include <string>
#include <vector>
#include <atomic>

class CDeviceJob;
class CMeter;
class CPageHost;
class QLabel;

class CDlg_Watch : public CDialogPage {
    Q_OBJECT
public:
    enum : int {
        IDC_METER_PRESSURE = 1030,
        IDC_METER_CURRENT = 1032,
        IDC_METER_STATIC = 1034,
        IDC_METER_TEMPERATURE = 1041,
        IDC_CURVE_LARGE = 1036,
        IDC_CURVE_PRESSURE = 1091,
        IDC_CURVE_CURRENT = 1060,
        IDC_CURVE_STATIC = 1098,
        IDC_CURVE_TEMPERATURE = 1063,
        IDC_LABEL_PRESSURE = 1094,
        IDC_LABEL_CURRENT = 1229,
        IDC_LABEL_STATIC = 1101,
        IDC_LABEL_TEMPERATURE = 1231,
        IDC_STATIC_TITLE = 1038,
        IDC_STATIC_STATION = 1302,
        IDC_BTN_START = 1104,
        IDC_BTN_STOP = 1106,
        IDC_CHECK_ALL = 1018,
        TIMER_REDRAW = 3,
    };
    static constexpr int kSlots = CTrendCurve::kSlots;
    // The redraw follows the monitor's period.
    static constexpr int kPeriodMs = kMonitorPeriodMs;

    explicit CDlg_Watch(CPageHost* pHost);
    ~CDlg_Watch() override;

    void RefreshPage() override;

    // Handlers.
    void OnStartMonitor();
    void OnStopMonitor();
    void OnCheckAllMonitor();
    void OnSelectQuantity(int nQuantity);

    // Draws the panes of the current mode and, while running, moves the needles.
    void DrawCurves();

    // One cycle's readings into the rings at slot m_nCount, which then advances (0..149, wrapping).
    // A cycle begun before the rings were last cleared (nEpoch older than Epoch()) is dropped.
    void StoreCycle(int nEpoch, float fCurrent, float fPressure, float fStatic, float fTemperature);
    // Counts the clearings of the rings; the monitor job reads it as a cycle begins.
    int Epoch() const { return m_nEpoch; }

    int Count() const;
    float Data(int nQuantity, int nSlot) const;
    CMeter* Meter(int nQuantity) const { return m_meter[nQuantity]; }
    // The labels of a pane's axis, top to bottom: the pressures on the scale their curves use.
    std::vector<std::string> AxisLabels(int nQuantity) const;
    QLabel* CurvePane(int nPane) const { return m_staticCurve[nPane]; }

    // Acquisition shown as running: the curves and the needles follow the rings.
    bool m_bRunning = false;
    int m_nLastStation = 0;
    int m_nSel = 1;
    int m_nPrevSel = 1;
    std::array<float, 5> m_fMax{}, m_fMin{}, m_fMid{};
    std::array<float, 5> m_fXScale{}, m_fYScale{};

protected:
    void OnTimer(int nTimerId) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    // The monitor job: unit read, then one paced cycle per period until it is stopped or a read fails.
    CMonitorOutcome Monitor(CDeviceJob& job);
    // A cycle the job read, on the user-interface thread: the rings and the host's live values.
    void ShowCycle(int nEpoch, const CMonitorReading& reading);
    void OnMonitorEnded();
    // The job's outcome once the line is free: the page's idle look and the messages.
    void ApplyOutcome(const CMonitorOutcome& outcome);

    // The rings (row = quantity number, slots 0..149) and the latest readings.
    struct CRings {
        float m_fData[5][155] = {};
        int m_nCount = 0;
        float m_fCurrent = 0, m_fPressure = 0, m_fStatic = 0, m_fTemperature = 0;
    };

    void CreateControls();
    void SetRanges();
    void ClearRings();
    void SelectMeters();
    void DrawPane(int nQuantity, QLabel* pPane);
    void FollowStaticMeter();
    void ShowRunning();
    void ShowButtons(bool bRunning);

    CPageHost* m_pHost;
    bool m_bOwnJob = false; // the monitor job of this page holds the line
    std::array<CMeter*, 5> m_meter{};
    // 0 the large pane, then the small panes of quantities 1..4.
    std::array<QLabel*, 5> m_staticCurve{};
    CmyMemDC m_memDC{1000, 1000};
    QFont m_fontLabel;
    CRings m_rings;
    std::atomic<int> m_nEpoch{0};
};
