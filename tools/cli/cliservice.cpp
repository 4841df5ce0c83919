/*
 * Passes the state of a service to systemd as sd_notify strings; the constructor only works out
 * the keep-alive interval, and the caller has to send on time.
 */
#include "tools/cli/cliservice.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

CServiceNotifier::CServiceNotifier() {
    uint64_t llUsec = 0;
    // WatchdogSec=30 arrives as 30000000 microseconds, giving a keep-alive every 15 seconds.
    if (sd_watchdog_enabled(0, &llUsec) > 0 && llUsec > 0)
        m_keepAlive = std::chrono::microseconds(llUsec / 2);
}

void CServiceNotifier::Ready() {
    sd_notify(0, "READY=1\nSTATUS=采集中");
}

void CServiceNotifier::Reloading() {
    sd_notify(0, "RELOADING=1\nSTATUS=重新读取配置");
}

void CServiceNotifier::Stopping() {
    sd_notify(0, "STOPPING=1\nSTATUS=停止中");
}

void CServiceNotifier::Status(const std::string& strText) {
    sd_notify(0, ("STATUS=" + strText).c_str());
}

void CServiceNotifier::KeepAlive() {
    sd_notify(0, "WATCHDOG=1");
}
