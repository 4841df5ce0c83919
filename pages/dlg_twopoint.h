#pragma once
// The two-point trim page: while acquisition runs, a worker reads the live pressure and the raw
// pressure ADC count every 500 ms; the ADC field turns green when the last four counts are steady.
// The three trim buttons ("PV清零", "零点微调", "满点微调") hand the instrument's zero-drift command to
// the running worker, which sends it between two readings, or start one. Hiding the page stops the
// acquisition. The worker is a device job; a click never withdraws a stop asked for. Its messages
// are shown once it has ended; after a trim that succeeded, acquisition then goes on in a new job.

#include "ops/trim.h"
#include "ui/dialogpage.h"

#include <array>
#include <atomic>

class CDeviceJob;
class CPageHost;
class CReadOnlyEdit;

class CDlg_TwoPoint : public CDialogPage {
    Q_OBJECT
public:
    enum : int {
        IDC_EDIT_PRESSURE = 1176,
        IDC_EDIT_ADC = 1177,
        IDC_BTN_START = 1224,
        IDC_BTN_STOP = 1225,
        IDC_BTN_PVCLEAR = 1226,
        IDC_BTN_ZEROTRIM = 1227,
        IDC_BTN_FULLTRIM = 1228,
        IDC_EDIT_HELP = 1232,
    };
    // Zero-drift modes of the instrument.
    enum : int { MODE_PV_CLEAR = TRIM_PV_CLEAR, MODE_ZERO_TRIM = TRIM_ZERO, MODE_FULL_TRIM = TRIM_FULL };
    // Largest spread of the last four ADC counts that counts as steady.
    static constexpr float kSteadySpread = 419.0f;

    explicit CDlg_TwoPoint(CPageHost* pHost);

    // Handlers.
    void OnBnClickedStart();
    void OnBnClickedStop();
    void OnBnClickedZeroDrift(int nMode);

    // The worker: polls until a stop is requested, a reading fails or a command has been sent. With
    // bShowRunning (started by "开始采集") it shows the page as acquiring once the port is open.
    CTrimPollerOutcome ThreadTwoPoint(CDeviceJob& job, bool bShowRunning);

    // One reading on the screen: the pressure by its magnitude, the ADC count, its steadiness colour.
    void ShowReading(float fPressure, int nAdc);
    // True when the last four ADC counts (all four stored) spread by at most kSteadySpread.
    bool IsAdcSteady() const;
    // "%0.5f" below 1, one decimal fewer per decade, "%f" from 10000 on (by magnitude).
    static QString FormatPressure(double dPressure);
    // The float as the instrument meant it (12345.6, not 12345.599609).
    static double FloatAsDecimal(float fValue);

    CReadOnlyEdit* AdcEdit() const { return m_editAdc; }
    // The page's worker holds the line (from its start until its job has ended).
    bool IsWorkerRunning() const { return m_bWorkerRunning; }

    // The one hand-over from the user-interface thread to the running worker: the command waiting
    // and its mode, taken by the worker at its next cycle.
    std::atomic<int> m_nCmdPending{0};
    std::atomic<int> m_nCmdMode{MODE_PV_CLEAR};

protected:
    void hideEvent(QHideEvent* pEvent) override;

private:
    void CreateControls();
    // Starts the worker as a device job; false when another job holds the line.
    bool StartWorker(bool bShowRunning);
    // Asks the page's own worker, if one runs, to end; "开始采集" becomes usable again.
    void StopWorker();
    void OnWorkerEnded();
    // The worker's messages, once the line is free; acquisition goes on after a trim unless stopped.
    void ApplyOutcome(const CTrimPollerOutcome& outcome);

    CPageHost* m_pHost;
    CReadOnlyEdit* m_editAdc = nullptr;
    std::array<float, 4> m_fAdcRing{};
    int m_nRingPos = 0;
    int m_nRingFilled = 0;
    bool m_bWorkerRunning = false;
    // "停止采集" or leaving the page asked the running worker to stop: no new one after its trim.
    bool m_bStopAsked = false;
    // "开始采集" as the page leaves it; the job service disables it while any job runs.
    bool m_bStartEnabled = true;
};
