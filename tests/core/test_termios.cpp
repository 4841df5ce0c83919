// The termios serial port: flag building without a device, COM port naming and mapping, and the
// port end to end over a real pseudo-terminal.

#include "platform/openfailure.h"
#include "platform/portopener.h"
#include "platform/termiosport.h"
#include "platform/uucplock.h"

#include "tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct FlagCase {
    CSerialLineSettings settings;
    bool bRepresentable;
    speed_t speed;
    tcflag_t parityBits; // PARENB / PARODD
    bool bTwoStopBits;
};

TEST(TermiosFlags, BaudParityAndStopBits) {
    const FlagCase cases[] = {
        {{4800, 8, 0, 0}, true, B4800, 0, false},
        {{9600, 8, 1, 0}, true, B9600, PARENB | PARODD, false},
        {{19200, 8, 2, 0}, true, B19200, PARENB, false},
        {{38400, 8, 2, 2}, true, B38400, PARENB, true},
        {{57600, 8, 0, 2}, true, B57600, 0, true},
        {{115200, 8, 1, 2}, true, B115200, PARENB | PARODD, true},
        {{1200, 8, 2, 0}, true, B1200, PARENB, false},
        // Not representable: an unlisted rate, an unknown parity code, one and a half stop bits.
        {{14400, 8, 2, 0}, false, B0, PARENB, false},
        {{9600, 8, 3, 0}, false, B9600, 0, false},
        {{9600, 8, 0, 1}, false, B9600, 0, false},
        {{9600, 9, 0, 0}, false, B9600, 0, false},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "baud " << c.settings.nBaudRate << " parity " << c.settings.nParity
                                        << " stop " << c.settings.nStopBits << " data " << c.settings.nDataBits);
        termios tio{};
        // Start from a cooked line with handshake and two stop bits so that every field must change.
        tio.c_iflag = ICRNL | IUCLC | IXON | INPCK | ISTRIP;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_lflag = ICANON | ECHO | ISIG;
        tio.c_cflag = CS7 | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL;
        cfsetispeed(&tio, B0);
        cfsetospeed(&tio, B0);
        EXPECT_EQ(BuildTermios(c.settings, tio), c.bRepresentable);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.bTwoStopBits);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL | CRTSCTS | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
        EXPECT_EQ(tio.c_iflag & (ICRNL | IUCLC | IXON | INPCK | ISTRIP), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST(ComPortNames, WindowsNameSwitchesToDeviceNamespaceFromNine) {
    EXPECT_EQ(ComPortWindowsName(1), "COM1");
    EXPECT_EQ(ComPortWindowsName(8), "COM8");
    EXPECT_EQ(ComPortWindowsName(9), "\\\\.\\COM9");
    EXPECT_EQ(ComPortWindowsName(18), "\\\\.\\COM18");
}

// Runs each test in a fresh working folder, so ports/ entries are the test's own.
class PortFolderTest : public testing::Test {
protected:
    void SetUp() override {
        m_oldFolder = fs::current_path();
        m_folder = m_temp.Path();
        fs::create_directory(m_folder / "ports");
        fs::current_path(m_folder);
    }
    void TearDown() override { fs::current_path(m_oldFolder); }
    void LinkPort(int nPort, const fs::path& target) {
        fs::create_symlink(target, m_folder / "ports" / ("COM" + std::to_string(nPort)));
    }

    CTempFolder m_temp;
    fs::path m_oldFolder;
    fs::path m_folder;
};

TEST_F(PortFolderTest, DefaultMappingAndPortsEntry) {
    const std::pair<int, const char*> defaults[] = {
        {1, "/dev/ttyUSB0"},
        {16, "/dev/ttyUSB15"},
        {17, "/dev/ttyACM0"},
        {24, "/dev/ttyACM7"},
        {25, "/dev/ttyS0"},
        {31, "/dev/ttyS6"},
        {0, ""},
        {32, ""},
        {-1, ""},
    };
    for (const auto& [nPort, szPath] : defaults)
        EXPECT_EQ(ComPortDevicePath(nPort), szPath) << "COM" << nPort;

    // An entry wins over the default, even when its target is missing (an unplugged converter).
    LinkPort(1, "/dev/does-not-exist");
    LinkPort(40, "/dev/ttyS0");
    EXPECT_EQ(ComPortDevicePath(1), (m_folder / "ports" / "COM1").string());
    EXPECT_EQ(ComPortDevicePath(40), (m_folder / "ports" / "COM40").string());
    EXPECT_EQ(ComPortDevicePath(2), "/dev/ttyUSB1");
}

TEST_F(PortFolderTest, DevicesThatAreNotUsablePortsGiveNull) {
    WriteBytes(m_temp.File("plain.txt"), "not a terminal");
    LinkPort(4, "/dev/does-not-exist");
    LinkPort(5, m_folder / "plain.txt");
    LinkPort(6, "/dev/null"); // a character device, but not a terminal
    const CSerialLineSettings settings;
    for (int nPort : {0, 4, 5, 6}) {
        EXPECT_EQ(OpenComPort(nPort, nullptr), nullptr) << "COM" << nPort;
        EXPECT_EQ(OpenComPort(nPort, &settings), nullptr) << "COM" << nPort;
    }
}

// The master side of a pseudo-terminal, the instrument's end of the line.
class PtyMaster {
public:
    PtyMaster() {
        m_nFd = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_nFd >= 0 && (grantpt(m_nFd) != 0 || unlockpt(m_nFd) != 0))
            Close();
        if (m_nFd >= 0)
            fcntl(m_nFd, F_SETFL, fcntl(m_nFd, F_GETFL) | O_NONBLOCK);
    }
    ~PtyMaster() { Close(); }
    int Fd() const { return m_nFd; }
    std::string SlavePath() const { return ptsname(m_nFd); }
    void Close() {
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
    }
    // Reads until nCount bytes came or a second passed.
    std::string ReadBytes(size_t nCount) {
        std::string strData;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (strData.size() < nCount && std::chrono::steady_clock::now() < deadline) {
            char buffer[256];
            ssize_t n = read(m_nFd, buffer, sizeof buffer);
            if (n > 0)
                strData.append(buffer, static_cast<size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return strData;
    }

private:
    int m_nFd = -1;
};

// Polls the port until nCount bytes wait or a second passed; returns the last count.
int WaitForBytes(CSerialStream& port, int nCount) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int nWaiting = port.BytesWaiting();
    while (nWaiting >= 0 && nWaiting < nCount && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        nWaiting = port.BytesWaiting();
    }
    return nWaiting;
}

// Whether an ordinary user (TIOCEXCL does not stop root) could open the device now.
bool OtherUserCanOpen(const std::string& strPath) {
    pid_t pid = fork();
    if (pid == 0) {
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(2);
        _exit(open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : 1);
    }
    int nStatus = 0;
    return pid > 0 && waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

TEST_F(PortFolderTest, PseudoTerminalEndToEnd) {
    PtyMaster master;
    ASSERT_GE(master.Fd(), 0);
    LinkPort(3, master.SlavePath());

    // Even parity is dropped by a pty (tcsetattr reports it) but the port must still open.
    CSerialLineSettings settings;
    settings.nBaudRate = 19200;
    settings.nParity = 2;
    auto port = OpenComPort(3, &settings);
    ASSERT_NE(port, nullptr);

    // The rest of the settings did reach the line: raw mode at 19200.
    termios tio{};
    ASSERT_EQ(tcgetattr(master.Fd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);

    // The port is exclusive: neither the probe nor a second open gets it, nor another program.
    chmod(master.SlavePath().c_str(), 0666);
    EXPECT_EQ(OpenComPort(3, nullptr), nullptr);
    EXPECT_EQ(OpenComPort(3, &settings), nullptr);
    EXPECT_FALSE(OtherUserCanOpen(master.SlavePath()));

    // A pty refuses the RTS ioctl; that is not a failure.
    EXPECT_TRUE(port->SetRts(true));
    EXPECT_TRUE(port->SetRts(false));

    // Bytes that a cooked line would change (CR, LF, DEL, XON/XOFF, zero) pass unchanged both ways.
    const std::string strRequest("\x01\x48\x0d\x0a\x00\x11\x13\x7f\xff", 9);
    EXPECT_EQ(port->Write(reinterpret_cast<const uint8_t*>(strRequest.data()), static_cast<int>(strRequest.size())),
              static_cast<int>(strRequest.size()));
    EXPECT_EQ(master.ReadBytes(strRequest.size()), strRequest);

    EXPECT_EQ(port->BytesWaiting(), 0);
    uint8_t buffer[64];
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 0); // nothing waiting: returns at once
    const std::string strReply("\x01\x48\x0a\x0d\x03\x00\x11\x13", 8);
    ASSERT_EQ(write(master.Fd(), strReply.data(), strReply.size()), static_cast<ssize_t>(strReply.size()));
    ASSERT_EQ(WaitForBytes(*port, static_cast<int>(strReply.size())), static_cast<int>(strReply.size()));
    EXPECT_EQ(port->Read(buffer, 3), 3);
    EXPECT_EQ(port->BytesWaiting(), 5);
    EXPECT_EQ(port->Read(buffer + 3, sizeof buffer - 3), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), strReply);

    // Purge discards what is waiting.
    ASSERT_EQ(write(master.Fd(), "abc", 3), 3);
    ASSERT_EQ(WaitForBytes(*port, 3), 3);
    EXPECT_TRUE(port->Purge());
    EXPECT_EQ(port->BytesWaiting(), 0);

    // Once closed, the port is free again, for the probe and for other programs.
    port->Close();
    EXPECT_EQ(port->BytesWaiting(), -1);
    EXPECT_TRUE(OtherUserCanOpen(master.SlavePath()));
    EXPECT_NE(OpenComPort(3, nullptr), nullptr);
}

// The reply wait sleeps in the kernel on the line and on the stop event together: a byte ends it, a
// stop ends it, otherwise the time-out does. A pty's output has nothing to drain.
TEST_F(PortFolderTest, WaitForBytesEndsOnArrivalStopOrTimeOut) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    PtyMaster master;
    ASSERT_GE(master.Fd(), 0);
    LinkPort(3, master.SlavePath());
    const CSerialLineSettings settings;
    auto port = OpenComPort(3, &settings);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->Drain());
    CWakeEvent wake;

    auto tStart = Clock::now();
    EXPECT_EQ(port->WaitReadable(30ms, wake), 0);
    EXPECT_GE(Clock::now() - tStart, 30ms);

    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(write(master.Fd(), "z", 1), 1);
    });
    tStart = Clock::now();
    EXPECT_EQ(port->WaitReadable(5s, wake), 1);
    EXPECT_LT(Clock::now() - tStart, 1s);
    writer.join();
    EXPECT_TRUE(port->Purge());

    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        wake.Set();
    });
    tStart = Clock::now();
    EXPECT_EQ(port->WaitReadable(5s, wake), 0);
    EXPECT_LT(Clock::now() - tStart, 1s);
    stopper.join();
}

TEST_F(PortFolderTest, VanishedDeviceFailsInsteadOfHanging) {
    PtyMaster master;
    ASSERT_GE(master.Fd(), 0);
    LinkPort(3, master.SlavePath());
    const CSerialLineSettings settings;
    auto port = OpenComPort(3, &settings);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(write(master.Fd(), "xy", 2), 2);
    ASSERT_EQ(WaitForBytes(*port, 2), 2);

    master.Close(); // the cable is pulled
    auto start = std::chrono::steady_clock::now();
    uint8_t buffer[16];
    EXPECT_EQ(port->BytesWaiting(), -1);
    EXPECT_EQ(port->Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port->BytesWaiting(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// A process that lives until the object goes, to own a lock file the way another program would.
class LiveProcess {
public:
    LiveProcess() : m_pid(fork()) {
        if (m_pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~LiveProcess() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid;
};

// The id of a process that has ended.
pid_t EndedProcessId() {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

void WriteLockFile(const std::string& strPath, pid_t pid) {
    std::ofstream(strPath) << std::setw(10) << pid << "\n";
}

// The id a lock file names, 0 when there is none.
pid_t LockOwner(const std::string& strPath) {
    std::ifstream in(strPath);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Ports marked the Unix way: a UUCP lock file with a live owner or a flock on the device keeps the
// tool out; while the tool uses a port its own lock file and flock keep the others out.
class PortLockTest : public PortFolderTest {
protected:
    void SetUp() override {
        PortFolderTest::SetUp();
        if (access(CUucpLock::kLockFolder, W_OK) != 0)
            GTEST_SKIP() << CUucpLock::kLockFolder << " is not writable here";
        ASSERT_GE(m_master.Fd(), 0);
        LinkPort(3, m_master.SlavePath());
        m_strLock = CUucpLock::PathFor(m_master.SlavePath());
        m_strComLock = CUucpLock::PathFor((m_folder / "ports" / "COM3").string());
    }
    void TearDown() override {
        unlink(m_strLock.c_str());
        unlink(m_strComLock.c_str());
        PortFolderTest::TearDown();
    }

    PtyMaster m_master;
    std::string m_strLock;    // the device node's lock file
    std::string m_strComLock; // the one of its ports/COM3 name
    const CSerialLineSettings m_settings;
};

TEST_F(PortLockTest, LockFilesNameEveryPathToTheDevice) {
    EXPECT_EQ(CUucpLock::PathFor("/dev/ttyUSB0", "/locks"), "/locks/LCK..ttyUSB0");
    EXPECT_EQ(CUucpLock::PathFor("/dev/serial/by-id/usb-FTDI_X", "/locks"), "/locks/LCK..serial_by-id_usb-FTDI_X");
    EXPECT_EQ(CUucpLock::PathFor("/srv/line", "/locks"), "/locks/LCK.._srv_line");
    // ports/COM3 -> a relative link -> the pty: each name, the device node last.
    fs::create_symlink(fs::relative(m_master.SlavePath(), m_folder), m_folder / "hop");
    LinkPort(4, m_folder / "hop");
    const std::string strCom4 = (m_folder / "ports" / "COM4").string();
    const std::vector<std::string> expected{CUucpLock::PathFor(strCom4, "/locks"),
                                            CUucpLock::PathFor((m_folder / "hop").string(), "/locks"),
                                            CUucpLock::PathFor(m_master.SlavePath(), "/locks")};
    EXPECT_EQ(CUucpLock::PathsFor(strCom4, "/locks"), expected);
    EXPECT_EQ(expected.back(), "/locks/LCK..pts_" + m_master.SlavePath().substr(std::string("/dev/pts/").size()));
}

TEST_F(PortLockTest, AnotherProgramsLockFileKeepsThePortBusyUnlessItsOwnerEnded) {
    LiveProcess other;
    struct CCase {
        const char* pszName;
        std::string strLock;
        pid_t owner;
        bool bOpens;
    };
    const CCase cases[] = {
        {"a live owner", m_strLock, other.Pid(), false},
        {"a live owner that was given the link's name", m_strComLock, other.Pid(), false},
        {"an owner that ended (a stale file)", m_strLock, EndedProcessId(), true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (const bool bProbe : {true, false}) {
            WriteLockFile(c.strLock, c.owner);
            auto port = OpenComPort(3, bProbe ? nullptr : &m_settings);
            EXPECT_EQ(port != nullptr, c.bOpens) << (bProbe ? "probe" : "open");
            if (!c.bOpens) {
                const COpenFailure& failure = LastOpenFailure();
                EXPECT_EQ(failure.eKind, EOpenFailure::kBusy);
                ASSERT_EQ(failure.holders.size(), 1u);
                EXPECT_EQ(failure.holders[0].nPid, c.owner);
                EXPECT_NE(OpenFailureText(failure, 3).find(c.strLock), std::string::npos)
                    << OpenFailureText(failure, 3);
                EXPECT_EQ(LockOwner(c.strLock), c.owner) << "a live owner's file stays";
                unlink(c.strLock.c_str());
                continue;
            }
            // A stale file is gone; the open for use leaves this process's id instead, the probe nothing.
            EXPECT_EQ(LockOwner(m_strLock), bProbe ? 0 : getpid());
            port.reset();
            EXPECT_FALSE(fs::exists(m_strLock)) << "the tool's own file goes when the port closes";
        }
    }
}

TEST_F(PortLockTest, AnotherProgramsFlockKeepsThePortBusy) {
    const int nFd = open(m_master.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(flock(nFd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenComPort(3, &m_settings), nullptr);
    EXPECT_EQ(LastOpenFailure().eKind, EOpenFailure::kBusy);
    EXPECT_FALSE(fs::exists(m_strLock)) << "a refused open leaves no lock file";
    close(nFd);
    EXPECT_NE(OpenComPort(3, &m_settings), nullptr);
}

TEST_F(PortLockTest, OpenPortIsMarkedForOtherPrograms) {
    auto port = OpenComPort(3, &m_settings);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(LockOwner(m_strLock), getpid());
    EXPECT_EQ(LockOwner(m_strComLock), getpid()) << "a program given the link's name sees it busy too";
    EXPECT_EQ(CUucpLock::LiveOwner(m_strLock), getpid());
    // picocom's way: an exclusive flock on its own descriptor fails.
    const int nFd = open(m_master.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(nFd, 0);
    EXPECT_NE(flock(nFd, LOCK_EX | LOCK_NB), 0);
    close(nFd);
    // A lock file another program wrote meanwhile is not removed with the tool's port.
    LiveProcess other;
    WriteLockFile(m_strLock, other.Pid());
    port.reset();
    EXPECT_EQ(LockOwner(m_strLock), other.Pid());
}

} // namespace
