#pragma once
// Serial device arrivals and removals (the tty subsystem, through libudev), reported on the
// user-interface thread. Without udev (containers, no permission) it stays silent.

#include <QObject>

#include <functional>

struct udev;
struct udev_monitor;
class QSocketNotifier;

class CDeviceMonitor : public QObject {
    Q_OBJECT
public:
    // fnChange(true) on an arrival, fnChange(false) once a removal is complete.
    CDeviceMonitor(std::function<void(bool bArrival)> fnChange, QObject* pParent = nullptr);
    ~CDeviceMonitor() override;

    bool IsActive() const { return m_pMonitor != nullptr; }

private:
    void OnReadable();

    std::function<void(bool)> m_fnChange;
    udev* m_pUdev = nullptr;
    udev_monitor* m_pMonitor = nullptr;
    QSocketNotifier* m_pNotifier = nullptr;
};
