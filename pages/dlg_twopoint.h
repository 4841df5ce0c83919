#pragma once
// The two-point trim page: while acquisition runs, a worker reads the live pressure and the raw
// pressure ADC count every 500 ms; the ADC field turns green when the last four counts are steady.
// The three trim buttons ("PV清零", "零点微调", "满点微调") hand the instrument's zero-drift command to
// the worker, which sends it between two readings. Hiding the page stops the acquisition.

#include "platform/ui/dialogpage.h"

#include <array>
#include <atomic>
#include <mutex>

class CQuorvelDlg;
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
    enum : int { MODE_PV_CLEAR = 0, MODE_ZERO_TRIM = 1, MODE_FULL_TRIM = 2 };
    // Largest spread of the last four ADC counts that counts as steady.
    static constexpr float kSteadySpread = 419.0f;
    static constexpr int kPollMs = 500;

    explicit CDlg_TwoPoint(CQuorvelDlg* pMainDlg);

    // Handlers.
    void OnBnClickedStart();
    void OnBnClickedStop();
    void OnBnClickedZeroDrift(int nMode);

    // The worker: polls until the stop flag is set, a reading fails or a command fails.
    int ThreadTwoPoint(CQuorvelDlg* pDlg);

    // One reading on the screen: the pressure by its magnitude, the ADC count, its steadiness colour.
    void ShowReading(float fPressure, int nAdc);
    // True when the last four ADC counts (all four stored) spread by at most kSteadySpread.
    bool IsAdcSteady() const;
    // "%0.5f" below 1, one decimal fewer per decade, "%f" from 10000 on (by magnitude).
    static QString FormatPressure(double dPressure);
    // The float as the instrument meant it (12345.6, not 12345.599609).
    static double FloatAsDecimal(float fValue);

    CReadOnlyEdit* AdcEdit() const { return m_editAdc; }
    bool IsWorkerRunning() const;

    std::atomic<int> m_nCmdPending{0};
    std::atomic<int> m_nCmdMode{MODE_PV_CLEAR};

protected:
    void hideEvent(QHideEvent* pEvent) override;

private:
    void CreateControls();
    // Keeps the page's own worker running (cancelling a stop it has not acted on yet) or starts one.
    // Returns false when another page's worker holds the busy flag.
    bool KeepOrStartWorker();
    // Asks the page's own worker, if one runs, to end after its cycle.
    void StopOwnWorker();
    // The worker's end of a cycle: true when it must end (the stop flag decides, under the lock).
    bool WorkerShouldEnd();
    void EndWorker(CQuorvelDlg* pDlg, const QString& strMessage);
    // One cycle: a reading, or the waiting command. False when the worker must end.
    bool RunCycle(CQuorvelDlg* pDlg);

    CQuorvelDlg* m_pMainDlg;
    CReadOnlyEdit* m_editAdc = nullptr;
    std::array<float, 4> m_fAdcRing{};
    int m_nRingPos = 0;
    int m_nRingFilled = 0;

    mutable std::mutex m_workerMutex;
    bool m_bWorkerRunning = false; // guarded by m_workerMutex
};
