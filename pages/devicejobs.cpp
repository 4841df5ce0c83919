#include "pages/devicejobs.h"

#include "comm/myserialcommunication.h"
#include "pages/pagehost.h"
#include "pages/portfailuremessage.h"
#include "platform/ui/messageservice.h"
#include "platform/ui/uithread.h"

#include <QEventLoop>

#include <chrono>

namespace {
constexpr int kPauseAfterOpenMs = 100;
const QString kRunningMark = QStringLiteral("…");
} // namespace

// ---- the job's side ----

bool CDeviceJob::StopRequested() const {
    return m_jobs.m_stop;
}

bool CDeviceJob::Pause(int nMs) {
    std::unique_lock lock(m_jobs.m_pauseMutex);
    return !m_jobs.m_pauseCond.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return StopRequested(); });
}

void CDeviceJob::Post(std::function<void()> fn) {
    PostToUi(&m_jobs, [pOwner = m_pOwner, fn = std::move(fn)] {
        const CMessageOwnerScope owner(pOwner);
        fn();
    });
}

void CDeviceJob::Apply(std::function<void()> fn) {
    RunOnUiAndWait([this, &fn] {
        const CMessageOwnerScope owner(m_pOwner);
        fn();
    });
}

CPageHost& CDeviceJob::Host() {
    return m_jobs.m_host;
}

// ---- the service ----

CDeviceJobs::CDeviceJobs(CPageHost& host, QObject* pParent) : QObject(pParent), m_host(host) {}

CDeviceJobs::~CDeviceJobs() {
    Shutdown();
}

bool CDeviceJobs::Start(const CJobOptions& options, std::function<void(CDeviceJob&)> fnWork) {
    bool bIdle = false;
    if (m_bClosing || !m_busy.compare_exchange_strong(bIdle, true))
        return false;
    JoinWorker(); // the previous job has ended; its thread is leaving
    m_stop = false;
    m_bOutlivesRemoval = options.bOutlivesRemoval;
    theSCom.SetStopRequested(false);
    if (options.bMonitoring)
        m_bMonitoring = true;
    if (options.bSearching)
        m_bSearching = true;
    m_strStatusBefore = m_host.GetStatusText(0);
    m_strRunningStatus = options.strCaption + kRunningMark;
    m_host.SetStatusText(0, m_strRunningStatus);
    SetControlsEnabled(false);
    emit JobStarted(options.strCaption);
    m_worker = std::thread([this, options, fnWork = std::move(fnWork)] { RunJob(options, fnWork); });
    return true;
}

void CDeviceJobs::RunJob(const CJobOptions& options, const std::function<void(CDeviceJob&)>& fnWork) {
    CDeviceJob job(*this, options.pOwner);
    // The end runs on every way out of this block, an exception included.
    struct CEnd {
        CDeviceJobs& jobs;
        const CJobOptions& options;
        const CDeviceJob& job;
        ~CEnd() { jobs.EndJob(options, job.m_bStopAtEnd); }
    };
    try {
        const CMessageOwnerScope owner(options.pOwner);
        const CEnd end{*this, options, job};
        if (!options.bOpenPort || OpenPortOnDemand(job))
            fnWork(job);
    } catch (...) {
        // Nothing may leave a worker thread; the end above has run.
    }
}

bool CDeviceJobs::OpenPortOnDemand(CDeviceJob& job) {
    if (theSCom.IsPortOpen())
        return true;
    if (!theSCom.OpenSerialPort()) {
        CMessageService::Alert(PortFailureMessage(QStringLiteral("串口打开失败,请检查!")));
        return false;
    }
    job.Post([this] { emit PortOpened(); });
    job.Pause(kPauseAfterOpenMs);
    return true;
}

void CDeviceJobs::EndJob(const CJobOptions& options, bool bStopAtEnd) {
    const auto release = [this, &options, bStopAtEnd] {
        if (options.bMonitoring)
            m_bMonitoring = false;
        if (options.bSearching)
            m_bSearching = false;
        m_stop = bStopAtEnd;
        m_busy = false;
    };
    // The flags are released on the user-interface thread together with the controls, so that the
    // screen and the flags change in one step; here only should the event loop be gone (once
    // handed back, the line may already belong to the next job).
    bool bHandedBack = false;
    RunOnUiAndWait([this, &options, &release, &bHandedBack] {
        release();
        bHandedBack = true;
        if (m_host.GetStatusText(0) == m_strRunningStatus)
            m_host.SetStatusText(0, m_strStatusBefore);
        SetControlsEnabled(true);
        if (options.fnEnded)
            options.fnEnded();
        emit JobEnded();
    });
    if (!bHandedBack)
        release();
}

void CDeviceJobs::RequestStop() {
    {
        std::lock_guard lock(m_pauseMutex);
        m_stop = true;
    }
    m_pauseCond.notify_all();
    theSCom.SetStopRequested(true);
}

void CDeviceJobs::OnDeviceRemoved() {
    // Busy and the job's options change together on this thread: the job seen here is the one running.
    if (!(m_busy && m_bOutlivesRemoval))
        RequestStop();
}

void CDeviceJobs::Shutdown() {
    m_bClosing = true;
    if (m_busy) {
        RequestStop();
        CMessageService::SetClosing(true);
        QEventLoop wait;
        connect(this, &CDeviceJobs::JobEnded, &wait, &QEventLoop::quit);
        if (m_busy)
            wait.exec();
        CMessageService::SetClosing(false);
    }
    JoinWorker();
}

void CDeviceJobs::JoinWorker() {
    if (m_worker.joinable())
        m_worker.join();
}

void CDeviceJobs::AddDeviceControl(QWidget* pControl) {
    m_controls.emplace_back(pControl);
    if (m_busy && pControl->isEnabled()) {
        pControl->setEnabled(false);
        m_disabled.emplace_back(pControl);
    }
}

void CDeviceJobs::SetControlsEnabled(bool bEnabled) {
    if (bEnabled) {
        for (const QPointer<QWidget>& pControl : m_disabled)
            if (pControl)
                pControl->setEnabled(true);
        m_disabled.clear();
        return;
    }
    for (const QPointer<QWidget>& pControl : m_controls) {
        if (pControl && pControl->isEnabled()) {
            pControl->setEnabled(false);
            m_disabled.push_back(pControl);
        }
    }
}
