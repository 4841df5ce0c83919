#pragma once
// What a run under systemd (Type=notify) tells the service manager through sd_notify: ready once
// every line has been opened or tried, reloading and stopping, and the watchdog's keep-alive when
// the unit sets WatchdogSec. Outside systemd (no NOTIFY_SOCKET) every call does nothing.

#include <chrono>
#include <optional>
#include <string>

class CServiceNotifier {
public:
    CServiceNotifier();

    void Ready();
    void Reloading();
    void Stopping();
    // A line for "systemctl status".
    void Status(const std::string& strText);
    // How often the keep-alive is due (half the unit's WatchdogSec); none without a watchdog.
    std::optional<std::chrono::microseconds> KeepAliveInterval() const { return m_keepAlive; }
    void KeepAlive();

private:
    std::optional<std::chrono::microseconds> m_keepAlive;
};
