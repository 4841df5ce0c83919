#include "platform/diskspace.h"

#include <filesystem>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace {
// The absolute form of strPath cut back to the deepest part that exists; empty when none does.
fs::path ExistingPart(const std::string& strPath) {
    std::error_code ec;
    fs::path path = fs::absolute(strPath.empty() ? "." : strPath, ec);
    if (ec)
        return {};
    path = path.lexically_normal();
    while (!fs::exists(path, ec)) {
        if (!path.has_relative_path())
            return {};
        path = path.parent_path();
    }
    return fs::canonical(path, ec);
}
} // namespace

double GetFreeDiskSpace(const std::string& strPath) {
    const fs::path path = ExistingPart(strPath);
    struct statvfs info {};
    if (path.empty() || ::statvfs(path.c_str(), &info) != 0)
        return 0.0;
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

std::string GetMountPoint(const std::string& strPath) {
    fs::path path = ExistingPart(strPath);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    // Climb while the parent lies on the same device: the last folder before the device changes is
    // where the file system is mounted.
    while (path.has_relative_path()) {
        struct stat parent {};
        if (::stat(path.parent_path().c_str(), &parent) != 0 || parent.st_dev != st.st_dev)
            break;
        path = path.parent_path();
    }
    return path.string();
}
