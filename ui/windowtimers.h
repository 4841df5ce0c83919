#pragma once
// Window timers addressed by the caller's own ids, as dialogs know them: SetTimer(id, ms) starts or
// restarts a periodic timer, KillTimer(id) stops it, and every tick calls OnTimer(id) on the
// user-interface thread. A timer that should fire once kills itself in OnTimer.

#include <map>

class QObject;
class QTimer;

class CWindowTimers {
public:
    explicit CWindowTimers(QObject* pOwner);
    virtual ~CWindowTimers() = default;
    CWindowTimers(const CWindowTimers&) = delete;
    CWindowTimers& operator=(const CWindowTimers&) = delete;

    void SetTimer(int nTimerId, int nIntervalMs);
    void KillTimer(int nTimerId);
    bool IsTimerRunning(int nTimerId) const;

protected:
    virtual void OnTimer(int nTimerId) {}

private:
    QObject* m_pOwner;
    std::map<int, QTimer*> m_timers; // owned by m_pOwner through Qt parenthood
};
