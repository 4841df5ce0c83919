#pragma once
// The UUCP lock file of a serial device ("/run/lock/LCK..ttyUSB0" holding the owner's process id as
// ten ASCII digits and a line end): the mark ser2net, minicom and other serial programs set on a
// port they use and look for before they open one. A file whose process has ended is stale and is
// removed; a port whose file names a live process is busy.

#include <string>
#include <vector>

class CUucpLock {
public:
    // Where lock files live: /run/lock (the /var/lock of older systems points there).
    static constexpr const char* kLockFolder = "/run/lock";

    // The lock file of one device path in strFolder: LCK.. and the path below /dev/ with each '/' as
    // '_' ("LCK..ttyUSB0", "LCK..pts_3", "LCK..serial_by-id_usb-FTDI_X"), as ser2net and lockdev name it.
    static std::string PathFor(const std::string& strDevice, const std::string& strFolder = kLockFolder);
    // The lock files of every name the device is reached by: strDevice, each link on the way and the
    // device node itself, since another program may have been given any of them.
    static std::vector<std::string> PathsFor(const std::string& strDevice, const std::string& strFolder = kLockFolder);
    // The live process the lock file names, or 0 when there is no file or it is stale (a stale file
    // is removed on the way).
    static int LiveOwner(const std::string& strLockPath);
    // The live process any of the device's lock files names, or 0.
    static int LiveOwnerOf(const std::string& strDevice, std::string& strLockPath,
                           const std::string& strFolder = kLockFolder);

    // Marks the device with this process's id under each of its names. False, with the holder and its
    // file, when a live process holds one of them; a file that cannot be made (no lock folder, no right
    // to write there) is left out and the port stays usable.
    bool Take(const std::string& strDevice, int& nOwner, std::string& strLockPath,
              const std::string& strFolder = kLockFolder);
    // Removes the files this object made that still name this process.
    void Release();

    CUucpLock() = default;
    ~CUucpLock() { Release(); }
    CUucpLock(const CUucpLock&) = delete;
    CUucpLock& operator=(const CUucpLock&) = delete;

private:
    std::vector<std::string> m_taken; // the files this object made
};
