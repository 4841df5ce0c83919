#pragma once
// Enabled states a page derives from its own state (the port open, a check box, the model's
// outputs) must not be set while a job runs: the job service gives its device controls back when
// the job ends and would undo them. WhenJobsIdle sets them now, or right after that hand-back.

#include "jobs/devicejobs.h"

#include <functional>

// User-interface thread. fn runs at once when no job holds the line, else once the running job has
// ended (dropped with pContext).
inline void WhenJobsIdle(CDeviceJobs& jobs, QObject* pContext, std::function<void()> fn) {
    if (!jobs.m_bBusy) {
        fn();
        return;
    }
    QObject::connect(&jobs, &CDeviceJobs::JobEnded, pContext, std::move(fn), Qt::SingleShotConnection);
}
