/*
 * Creates a raw pseudo-terminal and publishes its slave under a fixed path. Open clears the path,
 * sets up the master and makes the link last, so whoever follows the new link finds the line
 * already configured. A failure after the path check goes through Close, which releases the
 * descriptor.
 */
#include "sim/simptylink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

bool CSimPtyLink::Open(int nFlags, const char* pszWhat, std::string& strError) {
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone is still found.
    if (lstat(m_strLink.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            strError = m_strLink + " exists and is not a symbolic link";
            return false;
        }
        unlink(m_strLink.c_str());
    }
    m_fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | nFlags);
    if (m_fdMaster < 0 || grantpt(m_fdMaster) != 0 || unlockpt(m_fdMaster) != 0) {
        strError = std::string(pszWhat) + ": " + std::strerror(errno);
        Close();
        return false;
    }
    m_strSlave = ptsname(m_fdMaster);
    termios tio{};
    if (tcgetattr(m_fdMaster, &tio) != 0) {
        strError = m_strSlave + ": " + std::strerror(errno);
        Close();
        return false;
    }
    cfmakeraw(&tio);
    tcsetattr(m_fdMaster, TCSANOW, &tio);
    if (symlink(m_strSlave.c_str(), m_strLink.c_str()) != 0) {
        strError = m_strLink + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

void CSimPtyLink::Close() {
    if (!m_strSlave.empty()) {
        char szTarget[256] = {};
        const ssize_t n = readlink(m_strLink.c_str(), szTarget, sizeof(szTarget) - 1);
        // readlink adds no terminator, so n gives the length. If our slave is /dev/pts/4 and the
        // link now names /dev/pts/7, it stays.
        if (n > 0 && m_strSlave == std::string(szTarget, static_cast<size_t>(n)))
            unlink(m_strLink.c_str());
    }
    if (m_fdMaster >= 0)
        close(m_fdMaster);
    m_fdMaster = -1;
    m_strSlave.clear();
}
