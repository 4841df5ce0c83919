/*
 * Copies the properties of one tty device from libudev into a map and releases the library's
 * objects on every return path. An unsuitable name, a missing context and an unknown device all
 * give an empty map, so a caller cannot tell them apart.
 */
#include "platform/udevproperties.h"

#include <libudev.h>
#include <memory>

namespace {

struct CUdevUnref {
    void operator()(udev* p) const { udev_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
};

} // namespace

CUdevProperties ReadUdevProperties(const std::string& strName) {
    CUdevProperties properties;
    // Names with a folder part (pts/3) are no udev tty devices.
    if (strName.empty() || strName.find('/') != std::string::npos)
        return properties;
    std::unique_ptr<udev, CUdevUnref> context(udev_new());
    if (!context)
        return properties;
    std::unique_ptr<udev_device, CUdevUnref> device(
        udev_device_new_from_subsystem_sysname(context.get(), "tty", strName.c_str()));
    if (!device)
        return properties;
    // The entries belong to the device object, so names and values are copied before it is
    // released.
    for (udev_list_entry* pEntry = udev_device_get_properties_list_entry(device.get()); pEntry != nullptr;
         pEntry = udev_list_entry_get_next(pEntry)) {
        // A std::string must not be built from a null pointer, so a property without a value is
        // stored as empty text.
        const char* szValue = udev_list_entry_get_value(pEntry);
        properties[udev_list_entry_get_name(pEntry)] = szValue ? szValue : "";
    }
    return properties;
}
