/*
 * Each id gets one QTimer, created by its first SetTimer. KillTimer only stops it, so a later
 * SetTimer finds it in the map and starts it again.
 */
#include "ui/windowtimers.h"

#include <QTimer>

CWindowTimers::CWindowTimers(QObject* pOwner) : m_pOwner(pOwner) {}

void CWindowTimers::SetTimer(int nTimerId, int nIntervalMs) {
    QTimer*& pTimer = m_timers[nTimerId];
    if (pTimer == nullptr) {
        pTimer = new QTimer(m_pOwner);
        // Connected only on creation; connecting at every restart would call OnTimer several times
        // per tick.
        QObject::connect(pTimer, &QTimer::timeout, m_pOwner, [this, nTimerId] { OnTimer(nTimerId); });
    }
    pTimer->start(nIntervalMs);
}

void CWindowTimers::KillTimer(int nTimerId) {
    auto it = m_timers.find(nTimerId);
    if (it != m_timers.end())
        it->second->stop();
}

bool CWindowTimers::IsTimerRunning(int nTimerId) const {
    auto it = m_timers.find(nTimerId);
    return it != m_timers.end() && it->second->isActive();
}
