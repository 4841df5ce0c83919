#include "platform/uucplock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {

constexpr size_t kMaxLockBytes = 64;
constexpr const char* kDevFolder = "/dev/";
constexpr int kMaxLinks = 16;

// The process id a lock file holds: ten ASCII digits and a line end (HDB style), or, from old
// programs, the id as a 4-byte binary number. 0 when the text names none.
int OwnerOfText(const char* pText, size_t nLen) {
    size_t i = 0;
    while (i < nLen && (pText[i] == ' ' || pText[i] == '\t'))
        ++i;
    long nPid = 0;
    size_t nDigits = 0;
    for (; i < nLen && pText[i] >= '0' && pText[i] <= '9' && nDigits < 10; ++i, ++nDigits)
        nPid = nPid * 10 + (pText[i] - '0');
    if (nDigits > 0)
        return static_cast<int>(nPid);
    if (nLen == sizeof(int)) {
        int nBinary = 0;
        std::memcpy(&nBinary, pText, sizeof nBinary);
        return nBinary > 0 ? nBinary : 0;
    }
    return 0;
}

// -1 when the file cannot be read (missing), else the id it names (0: none).
int ReadOwner(const std::string& strPath) {
    const int nFd = open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return -1;
    char text[kMaxLockBytes];
    const ssize_t n = read(nFd, text, sizeof text);
    close(nFd);
    return n > 0 ? OwnerOfText(text, static_cast<size_t>(n)) : 0;
}

// kill(pid, 0) finds the process without signalling it; EPERM: it runs under another user.
bool ProcessLives(int nPid) {
    return nPid > 0 && (kill(nPid, 0) == 0 || errno == EPERM);
}

// Writes this process's id into a fresh file next to the lock file; its path, or empty.
std::string WriteOwnFile(const std::string& strLockPath) {
    const std::string strTemp = std::filesystem::path(strLockPath).parent_path() / ("LTMP." + std::to_string(getpid()));
    const int nFd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (nFd < 0)
        return {};
    char szText[16];
    const int nLen = std::snprintf(szText, sizeof szText, "%10d\n", static_cast<int>(getpid()));
    const bool bWritten = write(nFd, szText, static_cast<size_t>(nLen)) == nLen;
    close(nFd);
    if (!bWritten) {
        unlink(strTemp.c_str());
        return {};
    }
    return strTemp;
}

// Makes the lock file name this process: 0 when it does, the holder when a live one holds it, -1
// when no file can be made there. The file appears whole or not at all (a link to a finished file), so
// a reader never takes a half-written one for stale; a second round covers a stale file removed
// between the two steps.
int TakeOne(const std::string& strPath) {
    for (int nRound = 0; nRound < 2; ++nRound) {
        if (const int nOwner = CUucpLock::LiveOwner(strPath); nOwner > 0)
            return nOwner;
        const std::string strTemp = WriteOwnFile(strPath);
        if (strTemp.empty())
            return -1;
        const bool bLinked = link(strTemp.c_str(), strPath.c_str()) == 0;
        const int nErrno = errno;
        unlink(strTemp.c_str());
        if (bLinked)
            return 0;
        if (nErrno != EEXIST)
            return -1;
    }
    const int nOwner = CUucpLock::LiveOwner(strPath);
    return nOwner > 0 ? nOwner : -1;
}

} // namespace

std::string CUucpLock::PathFor(const std::string& strDevice, const std::string& strFolder) {
    std::string strName = strDevice;
    if (strName.starts_with(kDevFolder))
        strName.erase(0, std::string_view(kDevFolder).size());
    std::replace(strName.begin(), strName.end(), '/', '_');
    return strFolder + "/LCK.." + strName;
}

std::vector<std::string> CUucpLock::PathsFor(const std::string& strDevice, const std::string& strFolder) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    auto add = [&](const fs::path& name) {
        const std::string strPath = PathFor(name.lexically_normal().string(), strFolder);
        if (std::find(paths.begin(), paths.end(), strPath) == paths.end())
            paths.push_back(strPath);
    };
    std::error_code ec;
    fs::path name = fs::absolute(strDevice, ec);
    for (int nLinks = 0; nLinks < kMaxLinks && !ec; ++nLinks) {
        add(name);
        if (!fs::is_symlink(name, ec))
            break;
        const fs::path target = fs::read_symlink(name, ec);
        name = target.is_absolute() ? target : name.parent_path() / target;
    }
    if (const fs::path node = fs::canonical(strDevice, ec); !ec)
        add(node);
    return paths;
}

int CUucpLock::LiveOwner(const std::string& strLockPath) {
    const int nOwner = ReadOwner(strLockPath);
    if (nOwner < 0)
        return 0;
    if (ProcessLives(nOwner))
        return nOwner;
    unlink(strLockPath.c_str()); // stale: its program ended without removing it
    return 0;
}

int CUucpLock::LiveOwnerOf(const std::string& strDevice, std::string& strLockPath, const std::string& strFolder) {
    for (const std::string& strPath : PathsFor(strDevice, strFolder))
        if (const int nOwner = LiveOwner(strPath); nOwner > 0) {
            strLockPath = strPath;
            return nOwner;
        }
    return 0;
}

bool CUucpLock::Take(const std::string& strDevice, int& nOwner, std::string& strLockPath,
                     const std::string& strFolder) {
    Release();
    for (const std::string& strPath : PathsFor(strDevice, strFolder)) {
        nOwner = TakeOne(strPath);
        if (nOwner == 0)
            m_taken.push_back(strPath);
        if (nOwner > 0) {
            strLockPath = strPath;
            Release();
            return false;
        }
    }
    nOwner = 0;
    return true;
}

void CUucpLock::Release() {
    for (const std::string& strPath : m_taken)
        if (ReadOwner(strPath) == getpid())
            unlink(strPath.c_str());
    m_taken.clear();
}
