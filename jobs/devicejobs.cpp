/*
 * Runs one piece of port work at a time on a worker thread and finishes it on the user-interface
 * thread. Start claims m_busy, saves pane 0 and disables the controls; RunJob then opens the port
 * if asked and calls the work. EndJob queues one call that undoes this and delivers the result.
 * m_busy stays set until that call has run, so a job ends only while the event loop is running.
 */
#include "jobs/devicejobs.h"

#include "comm/myserialcommunication.h"
#include "jobs/pagehost.h"
#include "jobs/portfailuremessage.h"
#include "ops/opoutcome.h"
#include "ui/messageservice.h"
#include "ui/uithread.h"

#include <QEventLoop>

namespace {
constexpr int kPauseAfterOpenMs = 100;
const QString kRunningMark = QStringLiteral("…");
} // namespace

// ---- the job's side ----

QString EndStatusOf(const COpOutcome& outcome, const QString& strDone) {
    // Stop is tested first: an outcome that was stopped and also carries messages shows the stop
    // text.
    if (outcome.Stopped())
        return QStringLiteral("已停止");
    if (!outcome.Ok() && !outcome.vecMessages.empty())
        return QString::fromStdString(outcome.vecMessages.front());
    return strDone;
}

void CHostProgress::SetRange(int nLow, int nHigh) {
    m_host.SetProgressRange(nLow, nHigh);
}

void CHostProgress::SetPos(int nPos) {
    m_host.SetProgressPos(nPos);
}

void CHostProgress::SetStatus(int nPane, std::string_view strText) {
    m_host.SetStatusText(nPane, QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size())));
}

void CHostProgress::ShowStation(int nStation) {
    m_host.ShowStationStatus(nStation);
}

CDeviceJob::CDeviceJob(CDeviceJobs& jobs, CmySerialCommunication& com, QWidget* pOwner)
    : m_jobs(jobs), m_com(com), m_stop(com.StopToken()), m_progress(jobs.m_host), m_pOwner(pOwner) {}

void CDeviceJob::Post(std::function<void()> fn) {
    // fn runs after the worker has moved on, so whatever it captures by reference must still exist
    // then.
    PostToUi(&m_jobs, [fn = std::move(fn)] {
        const CDataOnlyScope dataOnly;
        fn();
    });
}

CPageHost& CDeviceJob::Host() {
    return m_jobs.m_host;
}

// ---- the service ----

CDeviceJobs::CDeviceJobs(CPageHost& host, CmySerialCommunication& com, QObject* pParent)
    : QObject(pParent), m_host(host), m_com(com) {}

CDeviceJobs::~CDeviceJobs() {
    Shutdown();
}

bool CDeviceJobs::Start(const CJobOptions& options, std::function<void(CDeviceJob&)> fnWork) {
    bool bIdle = false;
    // m_bClosing is tested before the claim; the other way round, a refusal would leave m_busy set
    // with no job to clear it.
    if (m_bClosing || !m_busy.compare_exchange_strong(bIdle, true))
        return false;
    // Assigning to a std::thread that is still joinable terminates the program.
    JoinWorker(); // the previous job has ended; its thread is leaving
    // Both stop flags are cleared before the thread exists, so a stop meant for this job cannot be
    // wiped out.
    m_stop = false;
    m_bOutlivesRemoval = options.bOutlivesRemoval;
    m_com.SetStopRequested(false);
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
    // Declared outside the try block because end's destructor still reads both.
    CDeviceJob job(*this, m_com, options.pOwner);
    QString strPortFailure;
    // The end runs on every way out of this block, an exception included.
    struct CEnd {
        CDeviceJobs& jobs;
        const CJobOptions& options;
        CDeviceJob& job;
        const QString& strPortFailure;
        ~CEnd() { jobs.EndJob(options, job, strPortFailure); }
    };
    try {
        const CEnd end{*this, options, job, strPortFailure};
        if (!options.bOpenPort || OpenPortOnDemand(job))
            fnWork(job);
        else
            strPortFailure = PortFailureMessage(QStringLiteral("串口打开失败,请检查!"), m_com);
    } catch (...) {
        // Nothing may leave a worker thread; the end above has run.
    }
}

bool CDeviceJobs::OpenPortOnDemand(CDeviceJob& job) {
    if (m_com.IsPortOpen())
        return true;
    if (!m_com.OpenSerialPort())
        return false;
    job.Post([this] { emit PortOpened(); });
    // A stop during the pause still returns true: fnWork starts and has to check for the stop
    // itself.
    job.Pause(kPauseAfterOpenMs);
    return true;
}

// The queued call owns its values, since job may be destroyed before it runs.
void CDeviceJobs::EndJob(const CJobOptions& options, CDeviceJob& job, const QString& strPortFailure) {
    // Everything of the end happens in one step on the user-interface thread: the flags and the
    // controls are released together, and only then does the outcome reach the page, so a box it
    // shows never holds the line. The worker does not wait for it and leaves at once.
    PostToUi(this, [this, options, bStopAtEnd = job.m_bStopAtEnd, strEndStatus = job.m_strEndStatus,
                    fnAfterEnd = std::move(job.m_fnAfterEnd), strPortFailure] {
        if (options.bMonitoring)
            m_bMonitoring = false;
        if (options.bSearching)
            m_bSearching = false;
        m_stop = bStopAtEnd;
        m_busy = false;
        // With caption "复位", pane 0 reverts only if it still reads "复位…"; other text the job put
        // there stays.
        if (!strEndStatus.isEmpty())
            m_host.SetStatusText(0, strEndStatus);
        else if (m_host.GetStatusText(0) == m_strRunningStatus)
            m_host.SetStatusText(0, m_strStatusBefore);
        // Precedes fnEnded and JobEnded, so enabled states set there are not overwritten here.
        SetControlsEnabled(true);
        if (options.fnEnded)
            options.fnEnded();
        {
            const CMessageOwnerScope owner(options.pOwner);
            if (!strPortFailure.isEmpty())
                CMessageService::Alert(strPortFailure);
            if (fnAfterEnd)
                fnAfterEnd();
        }
        emit JobEnded();
    });
}

void CDeviceJobs::RequestStop() {
    m_stop = true;
    m_com.SetStopRequested(true);
}

void CDeviceJobs::OnDeviceRemoved() {
    // Busy and the job's options change together on this thread: the job seen here is the one running.
    if (!(m_busy && m_bOutlivesRemoval))
        RequestStop();
}

void CDeviceJobs::Shutdown() {
    // Set first, because the event loop below could otherwise let a new job start.
    m_bClosing = true;
    if (m_busy) {
        RequestStop();
        CMessageService::SetClosing(true);
        // Joining alone would not do: the job's end is a call queued to this thread.
        QEventLoop wait;
        connect(this, &CDeviceJobs::JobEnded, &wait, &QEventLoop::quit);
        // If the end has already run, no JobEnded would come to quit the loop.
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

// Only controls found enabled are remembered: of three with one already off, two are disabled and
// the same two come back.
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
