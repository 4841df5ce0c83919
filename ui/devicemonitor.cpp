/*
 * Listens to udev events through a socket notifier, so they arrive in the Qt event loop and need
 * no thread of their own. A failed setup step leaves m_pMonitor null and no notifier, which
 * IsActive reports.
 */
#include "ui/devicemonitor.h"

#include <QSocketNotifier>

#include <cstring>
#include <libudev.h>

CDeviceMonitor::CDeviceMonitor(std::function<void(bool)> fnChange, QObject* pParent)
    : QObject(pParent), m_fnChange(std::move(fnChange)) {
    m_pUdev = udev_new();
    if (m_pUdev == nullptr)
        return;
    m_pMonitor = udev_monitor_new_from_netlink(m_pUdev, "udev");
    if (m_pMonitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_pMonitor) < 0) {
        // The unref call returns null, which also keeps the destructor from releasing the monitor
        // twice.
        if (m_pMonitor != nullptr)
            m_pMonitor = udev_monitor_unref(m_pMonitor);
        return;
    }
    m_pNotifier = new QSocketNotifier(udev_monitor_get_fd(m_pMonitor), QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

CDeviceMonitor::~CDeviceMonitor() {
    // The notifier goes first, because releasing the monitor closes the descriptor it watches.
    delete m_pNotifier;
    if (m_pMonitor != nullptr)
        udev_monitor_unref(m_pMonitor);
    if (m_pUdev != nullptr)
        udev_unref(m_pUdev);
}

void CDeviceMonitor::OnReadable() {
    udev_device* pDevice = udev_monitor_receive_device(m_pMonitor);
    if (pDevice == nullptr)
        return;
    const char* pszAction = udev_device_get_action(pDevice);
    // The action string belongs to the device, so it is compared before the unref below.
    const bool bAdd = pszAction != nullptr && std::strcmp(pszAction, "add") == 0;
    const bool bRemove = pszAction != nullptr && std::strcmp(pszAction, "remove") == 0;
    udev_device_unref(pDevice);
    if (bAdd || bRemove)
        m_fnChange(bAdd);
}
