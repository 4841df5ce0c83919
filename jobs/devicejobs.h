#pragma once
// The one way the pages and the main window talk to the instrument or open and close the port.
//
// A job is a function run on a worker thread, one job at a time. Starting one either claims the
// line (one compare-and-swap of m_bBusy) or is refused and nothing runs. The end of a job always
// runs, whatever path the worker takes (a failure, a pulled cable, an exception): it clears busy,
// sets or clears stop and clears the monitoring or searching state the job had. A job never writes
// the model, a page member or a widget, and never shows a box: what it found reaches the
// user-interface thread as the outcome Run hands to its apply function once the line is released,
// or, while it runs, as data through CDeviceJob::Post (queued calls, run in order, no boxes).
//
//     Jobs().Run<CResetOutcome>({QStringLiteral("复位"), this},
//         [](CDeviceJob& job) { return ResetInstrument(job.Context()); },
//         [this](const CResetOutcome& outcome) { ShowOutcome(outcome); });
//
// While a job runs, status pane 0 shows its caption followed by "…" and every control registered
// with AddDeviceControl is disabled. Boxes shown by the apply function first bring the job's page
// back to the front.

#include "ops/opcontext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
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
struct COpOutcome;

// Status pane 0's word for how an operation ended: "已停止" after a stop, its first message after a
// failure, strDone otherwise.
QString EndStatusOf(const COpOutcome& outcome, const QString& strDone);

// The job's progress, passed on to the window's progress bar and status bar.
class CHostProgress : public COpProgress {
public:
    explicit CHostProgress(CPageHost& host) : m_host(host) {}
    void SetRange(int nLow, int nHigh) override;
    void SetPos(int nPos) override;
    void SetStatus(int nPane, std::string_view strText) override;
    void ShowStation(int nStation) override;

private:
    CPageHost& m_host;
};

// What a job's function is given on its worker.
class CDeviceJob {
public:
    bool StopRequested() const { return m_stop.StopRequested(); }
    // Sleeps nMs on the engine's clock, less when a stop is requested meanwhile; false when stopped.
    bool Pause(int nMs) { return m_stop.SleepMs(m_com.Clock(), nMs); }
    // The operations' context: the engine, the stop token, the clock and the window's progress.
    COpContext Context() { return {m_com, m_stop, m_com.Clock(), m_progress}; }
    // fn runs later on the user-interface thread, after everything the job posted before. Data only:
    // it may update the model and the widgets, never show a box.
    void Post(std::function<void()> fn);
    // How the job leaves m_bStop (set unless told otherwise).
    void SetStopAtEnd(bool bStop) { m_bStopAtEnd = bStop; }
    // What status pane 0 says once the job has ended: how it ended. Without one, the pane shows
    // again what it showed before the job.
    void SetEndStatus(QString strStatus) { m_strEndStatus = std::move(strStatus); }
    CPageHost& Host();

private:
    friend class CDeviceJobs;
    CDeviceJob(CDeviceJobs& jobs, CmySerialCommunication& com, QWidget* pOwner);
    CDeviceJobs& m_jobs;
    CmySerialCommunication& m_com;
    CStopToken m_stop;
    CHostProgress m_progress;
    QWidget* m_pOwner;
    bool m_bStopAtEnd = true;
    QString m_strEndStatus;
    // Runs on the user-interface thread after the line is released (Run's apply function).
    std::function<void()> m_fnAfterEnd;
};

class CDeviceJobs : public QObject {
    Q_OBJECT
public:
    CDeviceJobs(CPageHost& host, CmySerialCommunication& com, QObject* pParent = nullptr);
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
    // A job that returns an outcome; fnApply gets it on the user-interface thread once the job has
    // ended and the line is released (after options.fnEnded, before JobEnded), so that boxes it
    // shows never hold the line. A job ended before fnWork returned (the port did not open) applies
    // nothing.
    template <class TResult>
    bool Run(const CJobOptions& options, std::function<TResult(CDeviceJob&)> fnWork,
             std::function<void(const TResult&)> fnApply) {
        return Start(options, [fnWork = std::move(fnWork), fnApply = std::move(fnApply)](CDeviceJob& job) {
            auto pResult = std::make_shared<const TResult>(fnWork(job));
            job.m_fnAfterEnd = [fnApply, pResult] { fnApply(*pResult); };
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
    void EndJob(const CJobOptions& options, CDeviceJob& job, const QString& strPortFailure);
    void SetControlsEnabled(bool bEnabled);
    void JoinWorker();

    CPageHost& m_host;
    CmySerialCommunication& m_com;
    std::thread m_worker;
    bool m_bClosing = false;
    bool m_bOutlivesRemoval = false; // of the running job
    QString m_strStatusBefore;
    QString m_strRunningStatus;
    std::vector<QPointer<QWidget>> m_controls;
    std::vector<QPointer<QWidget>> m_disabled;
};
