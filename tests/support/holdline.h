#pragma once
// Test support: a device job that holds the line until released, so a test can try another
// operation "while a job runs". Released (and waited for) at the latest when it goes.
//
//     CHoldLine hold(fx.dlg.Jobs());
//     QTest::mouseClick(fx.Button(1192), Qt::LeftButton);   // refused: the line is held
//     hold.Release();

#include "jobs/devicejobs.h"

#include <QTest>

#include <atomic>

class CHoldLine {
public:
    explicit CHoldLine(CDeviceJobs& jobs) : m_jobs(jobs) {
        m_bHeld = jobs.Start({QStringLiteral("测试"), nullptr, false}, [this](CDeviceJob& job) {
            while (!m_bRelease && !job.StopRequested())
                job.Pause(5);
        });
    }
    ~CHoldLine() { Release(); }
    CHoldLine(const CHoldLine&) = delete;
    CHoldLine& operator=(const CHoldLine&) = delete;

    bool Held() const { return m_bHeld; }
    void Release() {
        m_bRelease = true;
        if (m_bHeld)
            QTRY_VERIFY_WITH_TIMEOUT(!m_jobs.m_bBusy, 5000);
        m_bHeld = false;
    }

private:
    CDeviceJobs& m_jobs;
    std::atomic<bool> m_bRelease{false};
    bool m_bHeld = false;
};
