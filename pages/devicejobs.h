#pragma once
// The one way the pages and the main window talk to the instrument or open and close the port.
//
// A job is a function run on a worker thread, one job at a time. Starting one either claims the
// line (one compare-and-swap of m_bBusy) or is refused and nothing runs. The end of a job always
// runs, whatever path the worker takes (a failure, a pulled cable, an exception): it clears busy,
// sets or clears stop and clears the monitoring or searching state the job had. A job never writes
// the model, a page member or a widget: what it found reaches the user-interface thread through
// CDeviceJob::Post / Apply (queued calls, run in order) or as the result Run hands to its apply
// function there.
//
//     Jobs().Run<CCommResult>({QStringLiteral("复位"), this},
//         [](CDeviceJob&) { return theSCom.Modbus_ResetProduct_CS(); },
//         [this](const CCommResult& result) { ShowResult(result); });
//
// While a job runs, status pane 0 shows its caption followed by "…" and every control registered
// with AddDeviceControl is disabled. Message boxes shown by a job (from its worker or its apply
// function) first bring the job's page back to the front.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CPageHost;

struct CJobOptions {
    CJobOptions(QString strCaptionIn, QWidget* pOwnerIn = nullptr, bool bOpenPortIn = true)
        : strCaption(std::move(strCaptionIn)), pOwner(pOwnerIn), bOpenPort(bOpenPortIn) {}

    QString strCaption;        // what runs, for status pane 0
    QWidget* pOwner = nullptr; // the page the job belongs to
    bool bOpenPort = true;     // open the port on demand first (a 100 ms pause after opening)
    bool bMonitoring = false;  // m_bMonitoring is set while the job runs
    bool bSearching = false;   // m_bSearching is set while the job runs
    // A device removal leaves the job running: it rides out a lost port itself (reopening it).
    bool bOutlivesRemoval = false;
    // Runs on the user-interface thread once the job has ended, however it ended.
    std::function<void()> fnEnded;
};

class CDeviceJobs;

// What a job's function is given on its worker.
class CDeviceJob {
public:
    bool StopRequested() const;
    // Sleeps nMs, less when a stop is requested meanwhile; false when stopped.
    bool Pause(int nMs);
    // fn runs later on the user-interface thread, after everything the job posted before. Boxes
    // it shows belong to the job's page, as with Apply.
    void Post(std::function<void()> fn);
    // fn runs on the user-interface thread; the worker waits until it has run.
    void Apply(std::function<void()> fn);
    // How the job leaves m_bStop (set unless told otherwise).
    void SetStopAtEnd(bool bStop) { m_bStopAtEnd = bStop; }
    CPageHost& Host();

private:
    friend class CDeviceJobs;
    CDeviceJob(CDeviceJobs& jobs, QWidget* pOwner) : m_jobs(jobs), m_pOwner(pOwner) {}
    CDeviceJobs& m_jobs;
    QWidget* m_pOwner;
    bool m_bStopAtEnd = true;
};

class CDeviceJobs : public QObject {
    Q_OBJECT
public:
    explicit CDeviceJobs(CPageHost& host, QObject* pParent = nullptr);
    ~CDeviceJobs() override;
    CDeviceJobs(const CDeviceJobs&) = delete;
    CDeviceJobs& operator=(const CDeviceJobs&) = delete;

private:
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stop{true};

public:
    // A job holds the line. Written only here.
    const std::atomic<bool>& m_bBusy = m_busy;
    // Jobs end early when it is set; set by RequestStop and, as the job says, at its end.
    const std::atomic<bool>& m_bStop = m_stop;
    std::atomic<bool> m_bMonitoring{false};
    std::atomic<bool> m_bSearching{false};

    // Claims the line and runs fnWork on a worker; false, and nothing runs, when a job holds the
    // line or the window is closing. User-interface thread.
    bool Start(const CJobOptions& options, std::function<void(CDeviceJob&)> fnWork);
    // A job that returns a result; fnApply gets it on the user-interface thread before the job ends.
    template <class TResult>
    bool Run(const CJobOptions& options, std::function<TResult(CDeviceJob&)> fnWork,
             std::function<void(const TResult&)> fnApply) {
        return Start(options, [fnWork = std::move(fnWork), fnApply = std::move(fnApply)](CDeviceJob& job) {
            const TResult result = fnWork(job);
            job.Apply([&] { fnApply(result); });
        });
    }

    // Asks the running job to stop: m_bStop is set and a pause or reply wait in progress ends early.
    void RequestStop();
    // A serial device went away: a stop request, unless the running job outlives removals.
    void OnDeviceRemoved();
    // Closing: stops the running job and waits for its end with the event loop running; afterwards
    // no job starts.
    void Shutdown();

    // A control that starts a device operation: disabled while any job runs.
    void AddDeviceControl(QWidget* pControl);

    // Device events the window learns of, passed on to the pages that show them.
    void NotifyPortsChanged(bool bRemoved) { emit PortsChanged(bRemoved); }
    void NotifyStationsFound() { emit StationsFound(); }

signals:
    void JobStarted(const QString& strCaption);
    void JobEnded();
    // The usable ports were probed again (g_bPortUsable); bRemoved: a device went away, the
    // port was closed.
    void PortsChanged(bool bRemoved);
    // A search has filled theAppData's found stations.
    void StationsFound();
    // A job opened the closed port before its work (the port state shown changes while it runs).
    void PortOpened();

private:
    friend class CDeviceJob;
    void RunJob(const CJobOptions& options, const std::function<void(CDeviceJob&)>& fnWork);
    bool OpenPortOnDemand(CDeviceJob& job);
    void EndJob(const CJobOptions& options, bool bStopAtEnd);
    void SetControlsEnabled(bool bEnabled);
    void JoinWorker();

    CPageHost& m_host;
    std::thread m_worker;
    bool m_bClosing = false;
    bool m_bOutlivesRemoval = false; // of the running job
    QString m_strStatusBefore;
    QString m_strRunningStatus;
    std::vector<QPointer<QWidget>> m_controls;
    std::vector<QPointer<QWidget>> m_disabled;
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCond;
};
