#include "platform/termiosport.h"

#include "platform/openfailure.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <termios.h>
#include <ctime>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int kWriteTimeoutMs = 1000; // a write gives up after this, like the port's write total constant

struct BaudSpeed {
    int nBaud;
    speed_t speed;
};

constexpr BaudSpeed kBaudSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// A built-in 8250 port: ttyS, major 4, minor 64 on.
bool IsBuiltinPort(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 4 && minor(st.st_rdev) >= 64;
}

// A built-in port whose driver found no UART reports type unknown. Other drivers (cdc-acm) leave the
// type unset, so only ttyS ports are judged by it.
bool IsAbsentUart(int nFd) {
    struct stat st {};
    serial_struct serial{};
    return fstat(nFd, &st) == 0 && IsBuiltinPort(st) && ioctl(nFd, TIOCGSERIAL, &serial) == 0 &&
           serial.type == PORT_UNKNOWN;
}

// Why open(2) failed; a built-in port without a UART may refuse the open itself with EIO.
EOpenFailure OpenErrnoFailure(const std::string& strPath, int nErrno) {
    struct stat st {};
    if (nErrno == EIO && stat(strPath.c_str(), &st) == 0 && IsBuiltinPort(st))
        return EOpenFailure::kNoUart;
    return OpenFailureOfErrno(nErrno);
}

// Modem-line ioctls a device does not support (a pty answers ENOTTY) are not failures.
bool IsRefusedIoctl(int nErr) {
    return nErr == ENOTTY || nErr == EINVAL || nErr == ENOTSUP;
}

bool SetModemLine(int nFd, int nLine, bool bOn) {
    if (ioctl(nFd, bOn ? TIOCMBIS : TIOCMBIC, &nLine) == 0)
        return true;
    return IsRefusedIoctl(errno);
}

// The line fields a driver must have taken for the open to count as configured.
bool SameLine(const termios& want, const termios& got) {
    constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    return (want.c_cflag & kLineBits) == (got.c_cflag & kLineBits) && cfgetispeed(&want) == cfgetispeed(&got) &&
           cfgetospeed(&want) == cfgetospeed(&got);
}

} // namespace

// Unix98 majors 136..143, legacy BSD major 3.
bool IsPseudoTerminal(int nFd) {
    struct stat st {};
    if (fstat(nFd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    unsigned nMajor = major(st.st_rdev);
    return (nMajor >= 136 && nMajor <= 143) || nMajor == 3;
}

speed_t BaudToSpeed(int nBaudRate) {
    for (const BaudSpeed& entry : kBaudSpeeds)
        if (entry.nBaud == nBaudRate)
            return entry.speed;
    return B0;
}

bool BuildTermios(const CSerialLineSettings& settings, termios& tio) {
    bool bOk = true;
    // Raw binary line: no input translation, no software flow control, no output processing, no echo.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // RTS is driven by the program, so hardware handshake must not take it over.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL;
    // Reads return at once with whatever is waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    switch (settings.nDataBits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    default:
        bOk = settings.nDataBits == 8;
        tio.c_cflag |= CS8;
        break;
    }
    switch (settings.nParity) {
    case 0:
        break;
    case 1:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        tio.c_cflag |= PARENB;
        break;
    default:
        bOk = false;
        break;
    }
    if (settings.nStopBits == 2)
        tio.c_cflag |= CSTOPB;
    else if (settings.nStopBits != 0)
        bOk = false; // one and a half stop bits do not exist here

    speed_t speed = BaudToSpeed(settings.nBaudRate);
    if (speed == B0)
        return false;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return bOk;
}

std::unique_ptr<CTermiosPort> CTermiosPort::Open(const std::string& strPath, const CSerialLineSettings* pSettings) {
    std::unique_ptr<CTermiosPort> port;
    // Closes our descriptor first, so that the search for the program holding the port skips us.
    auto fail = [&](EOpenFailure eKind, int nErrno) {
        port.reset();
        NoteOpenFailure(DescribeOpenFailure(strPath, eKind, nErrno));
        return nullptr;
    };
    if (strPath.empty())
        return fail(EOpenFailure::kMissing, ENOENT);
    int nFd = open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0) {
        const int nErrno = errno;
        return fail(OpenErrnoFailure(strPath, nErrno), nErrno);
    }
    port = std::make_unique<CTermiosPort>(nFd);
    if (!isatty(nFd))
        return fail(EOpenFailure::kNotSerial, ENOTTY);
    if (IsAbsentUart(nFd))
        return fail(EOpenFailure::kNoUart, ENODEV);
    // Another program's UUCP lock file says the port is in use (ser2net, minicom), even when that
    // program has no descriptor open yet. A real open marks the port the same way; the probe only
    // looks.
    std::string strLockPath;
    int nLockOwner = CUucpLock::LiveOwnerOf(strPath, strLockPath);
    if (nLockOwner == 0 && pSettings)
        port->m_lock.Take(strPath, nLockOwner, strLockPath);
    if (nLockOwner > 0) {
        port.reset();
        COpenFailure failure = DescribeOpenFailure(strPath, EOpenFailure::kBusy, EBUSY);
        AddLockHolder(failure, strLockPath, nLockOwner);
        NoteOpenFailure(std::move(failure));
        return nullptr;
    }
    // TIOCEXCL keeps other users out; flock, which picocom and others test, also keeps out root,
    // whom TIOCEXCL lets through.
    if (flock(nFd, LOCK_EX | LOCK_NB) != 0 || ioctl(nFd, TIOCEXCL) != 0)
        return fail(OpenFailureOfErrno(errno), errno);
    port->m_bExclusive = true;
    if (pSettings && !port->Configure(*pSettings))
        return fail(EOpenFailure::kSettings, EINVAL);
    return port;
}

bool CTermiosPort::Configure(const CSerialLineSettings& settings) {
    termios tio{};
    if (tcgetattr(m_nFd, &tio) != 0)
        return false;
    bool bBuilt = BuildTermios(settings, tio);
    bool bApplied = tcsetattr(m_nFd, TCSANOW, &tio) == 0;
    if (!IsPseudoTerminal(m_nFd)) {
        // tcsetattr succeeds when any part was taken, so read back what the driver really uses.
        termios got{};
        if (!bBuilt || !bApplied || tcgetattr(m_nFd, &got) != 0 || !SameLine(tio, got))
            return false;
    }
    if (!SetModemLine(m_nFd, TIOCM_DTR, true) || !SetRts(false))
        return false;
    tcflush(m_nFd, TCIOFLUSH);
    return true;
}

CTermiosPort::~CTermiosPort() {
    Close();
}

bool CTermiosPort::Purge() {
    return m_nFd >= 0 && tcflush(m_nFd, TCIOFLUSH) == 0;
}

bool CTermiosPort::SetRts(bool bOn) {
    return m_nFd >= 0 && SetModemLine(m_nFd, TIOCM_RTS, bOn);
}

int CTermiosPort::Write(const uint8_t* pData, int nLen) {
    if (m_nFd < 0)
        return -1;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    int nDone = 0;
    while (nDone < nLen) {
        ssize_t n = write(m_nFd, pData + nDone, static_cast<size_t>(nLen - nDone));
        if (n > 0) {
            nDone += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return -1;
        // The output queue is full: wait for room until the write time-out.
        auto nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (nLeftMs <= 0)
            break;
        pollfd pfd{m_nFd, POLLOUT, 0};
        if (poll(&pfd, 1, static_cast<int>(nLeftMs)) < 0 && errno != EINTR)
            return -1;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
            return -1;
    }
    return nDone;
}

bool CTermiosPort::IsHungUp() const {
    pollfd pfd{m_nFd, POLLIN, 0};
    return poll(&pfd, 1, 0) < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

int CTermiosPort::BytesWaiting() {
    // A pulled USB converter or a closed pty master shows as a hang-up before any read fails.
    if (m_nFd < 0 || IsHungUp())
        return -1;
    int nCount = 0;
    if (ioctl(m_nFd, FIONREAD, &nCount) != 0)
        return -1;
    return nCount;
}

int CTermiosPort::Read(uint8_t* pData, int nMax) {
    if (m_nFd < 0)
        return -1;
    if (nMax <= 0)
        return 0;
    ssize_t n;
    do {
        n = read(m_nFd, pData, static_cast<size_t>(nMax));
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && errno != EAGAIN)
        return -1;
    // Nothing read: a hung-up device also reads as empty, so tell the two apart.
    return IsHungUp() ? -1 : 0;
}

bool CTermiosPort::Drain() {
    int nResult;
    do {
        nResult = tcdrain(m_nFd);
    } while (nResult != 0 && errno == EINTR);
    return nResult == 0;
}

// Sleeps in the kernel until a byte arrives, the device hangs up, the time is up or wake is raised.
int CTermiosPort::WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) {
    if (m_nFd < 0)
        return -1;
    const auto llNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    if (llNanos > 0) {
        const timespec ts{static_cast<time_t>(llNanos / 1'000'000'000), static_cast<long>(llNanos % 1'000'000'000)};
        pollfd pfds[2] = {{m_nFd, POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
        if (ppoll(pfds, 2, &ts, nullptr) < 0 && errno != EINTR)
            return -1;
    }
    return BytesWaiting();
}

void CTermiosPort::Close() {
    if (m_nFd >= 0) {
        // A pty keeps its exclusive flag while the other side is open; clear it so the port can reopen.
        if (m_bExclusive)
            ioctl(m_nFd, TIOCNXCL);
        m_bExclusive = false;
        close(m_nFd);
        m_nFd = -1;
    }
    m_lock.Release();
}
