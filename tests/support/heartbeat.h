#pragma once
// Test support: a 10 ms timer on the user-interface thread that records the longest gap between two
// of its ticks, so a test can show that the window kept running while a device operation waited.
//
//     CHeartbeat beat;
//     QTest::mouseClick(fx.Button(1194), Qt::LeftButton);
//     QTRY_VERIFY(!fx.dlg.Jobs().m_bBusy);
//     QVERIFY2(beat.LongestGapMs() < 500, ...);

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class CHeartbeat {
public:
    CHeartbeat() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 nNow = m_clock.elapsed();
            m_nLongestGapMs = std::max(m_nLongestGapMs, nNow - m_nLastTickMs);
            m_nLastTickMs = nNow;
        });
        m_timer.start(10);
    }

    // Including the time since the last tick, so a stall still in progress counts.
    qint64 LongestGapMs() const { return std::max(m_nLongestGapMs, m_clock.elapsed() - m_nLastTickMs); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nLastTickMs = 0;
    qint64 m_nLongestGapMs = 0;
};
