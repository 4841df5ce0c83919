// Why a port did not open: each reason provoked for real (a missing path, a plain file, a port held
// by another process, a device the user may not open) through the termios opener and the engine.

#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "platform/openfailure.h"
#include "platform/termiosport.h"
#include "platform/tracelistener.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A pseudo-terminal whose slave path stands in for a serial device.
class CPty {
public:
    // The slave can be opened only after grantpt and unlockpt. If a step fails the path stays
    // empty, which the tests check before using it. ptsname returns a shared buffer, so the name
    // is copied at once.
    CPty() {
        m_nMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_nMaster >= 0 && grantpt(m_nMaster) == 0 && unlockpt(m_nMaster) == 0)
            m_strSlave = ptsname(m_nMaster);
    }
    // The master stays open as long as the object lives, because closing it hangs up the slave.
    ~CPty() {
        if (m_nMaster >= 0)
            close(m_nMaster);
    }
    // A copy would close the same descriptor a second time.
    CPty(const CPty&) = delete;
    CPty& operator=(const CPty&) = delete;
    const std::string& Slave() const { return m_strSlave; }

private:
    int m_nMaster = -1;
    std::string m_strSlave;
};

// A child process that holds the port open (exclusive and locked) until it is killed.
class CPortHolderProcess {
public:
    // The child reports over the pipe whether its open succeeded, and the constructor waits for
    // that byte. The port is therefore already held, or known not to be, when the constructor
    // returns.
    explicit CPortHolderProcess(const std::string& strPath) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            auto port = CTermiosPort::Open(strPath, nullptr);
            const char cReady = port ? '1' : '0';
            (void)!write(fds[1], &cReady, 1);
            // Sleeps inside the scope of port, so the device stays open until the process is
            // killed.
            pause();
            _exit(0);
        }
        // With the parent's copy of the write end closed, a child that dies early ends the read
        // with 0 bytes instead of leaving it blocked.
        close(fds[1]);
        char cReady = 0;
        m_bHolding = read(fds[0], &cReady, 1) == 1 && cReady == '1';
        close(fds[0]);
    }
    ~CPortHolderProcess() {
        // The check matters: kill with a pid of -1 would signal every process the user may reach.
        // Waiting afterwards removes the dead child and ensures its descriptors are closed before
        // the test goes on.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CPortHolderProcess(const CPortHolderProcess&) = delete;
    CPortHolderProcess& operator=(const CPortHolderProcess&) = delete;
    bool IsHolding() const { return m_bHolding; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_bHolding = false;
};

// Runs fn in a child that has dropped to the unprivileged user nobody (root ignores file modes) and
// returns what it wrote.
std::string RunAsNobody(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The order is fixed: supplementary groups, then group, then user, since after setuid the
        // process may no longer change its groups. When the tests do not run as root the step is
        // skipped and fn runs as the current user.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        const std::string strResult = fn();
        (void)!write(fds[1], strResult.data(), strResult.size());
        // _exit leaves out the exit handlers and buffered output inherited from the test program,
        // which belong to the parent.
        _exit(0);
    }
    // Must come before the loop: while the parent itself holds a write end, read would never
    // report the end of the data.
    close(fds[1]);
    std::string strResult;
    char buffer[512];
    // The pipe is emptied before waitpid. The other way round, a result larger than the pipe's
    // buffer would leave both processes waiting for each other.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        strResult.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return strResult;
}

COpenFailure FailedOpen(const std::string& strPath) {
    // Cleared first, so the returned reason can only come from this attempt. It is returned as a
    // copy and outlives later opens.
    ClearOpenFailure();
    EXPECT_EQ(CTermiosPort::Open(strPath, nullptr), nullptr) << strPath;
    return LastOpenFailure();
}

} // namespace

TEST(OpenFailure, PathsThatReachNoSerialDeviceAreNamed) {
    CTempFolder folder;
    WriteBytes(folder.File("plain"), "not a port");
    // The link itself exists but its target does not. The message has to name both, as the link
    // alone would not tell which device is gone.
    std::filesystem::create_symlink("/dev/serial/by-id/usb-gone", folder.File("dangling"));
    const struct {
        std::string strPath;
        EOpenFailure eKind;
        std::string strText;
    } cases[] = {
        {folder.File("missing"), EOpenFailure::kMissing, folder.File("missing") + " 不存在：设备没有插上或已被拔出。"},
        {folder.File("dangling"), EOpenFailure::kMissing,
         folder.File("dangling") + "（指向 /dev/serial/by-id/usb-gone） 不存在：设备没有插上或已被拔出。"},
        {folder.File("plain"), EOpenFailure::kNotSerial, folder.File("plain") + " 不是串口设备。"},
    };
    for (const auto& c : cases) {
        const COpenFailure failure = FailedOpen(c.strPath);
        EXPECT_EQ(failure.eKind, c.eKind) << c.strPath;
        // Port number 0 leaves out the COM name, so the text begins with the path.
        EXPECT_EQ(OpenFailureText(failure, 0), c.strText);
    }
}

TEST(OpenFailure, BusyPortNamesTheProgramHoldingIt) {
    CPty pty;
    ASSERT_FALSE(pty.Slave().empty());
    CPortHolderProcess holder(pty.Slave());
    ASSERT_TRUE(holder.IsHolding());

    const COpenFailure failure = FailedOpen(pty.Slave());
    EXPECT_EQ(failure.eKind, EOpenFailure::kBusy);
    // A failed attempt that kept its descriptor open would make this test process a second holder.
    ASSERT_EQ(failure.holders.size(), 1u) << "only the child holds the port; our own attempt is closed";
    EXPECT_EQ(failure.holders[0].nPid, holder.Pid());
    const std::string strText = OpenFailureText(failure, 4);
    // The text is compared only up to the bracket and again from the process number, because the
    // program name between them is that of the test binary.
    EXPECT_NE(strText.find("COM4 对应的 " + pty.Slave() + " 正被其他程序占用（"), std::string::npos) << strText;
    EXPECT_NE(strText.find("，进程 " + std::to_string(holder.Pid()) + "）"), std::string::npos) << strText;
}

// The advice fits the device's owner and mode: a group to join only when its members may read and
// write the device, and never root's group; otherwise a udev rule that hands it to dialout.
TEST(OpenFailure, PermissionAdviceFitsTheDevicesGroupAndMode) {
    // The group's number differs between systems, so it is looked up. The test needs a machine
    // that has this group.
    const group* pDialout = getgrnam("dialout");
    ASSERT_NE(pDialout, nullptr);
    struct CCase {
        const char* pszName;
        gid_t gid;
        mode_t mode;
        bool bJoinDialout;
    };
    // In the last row the group is right but mode 0600 gives it no access, so joining dialout
    // would not help. In the third, joining root's group would help, but must not be advised.
    const CCase cases[] = {
        {"group dialout, 0660", pDialout->gr_gid, 0660, true},
        {"group root, 0600", 0, 0600, false},
        {"group root, 0660", 0, 0660, false},
        {"group dialout, 0600", pDialout->gr_gid, 0600, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPty pty;
        ASSERT_FALSE(pty.Slave().empty());
        // Giving the device to another owner and group takes root rights, so the test stops here
        // without them.
        ASSERT_EQ(chown(pty.Slave().c_str(), 0, c.gid), 0);
        ASSERT_EQ(chmod(pty.Slave().c_str(), c.mode), 0);
        // The failure is recorded in the child's memory and is lost to the parent after the fork,
        // so the child itself makes the text and sends it back. Its two marker words match none of
        // the expected advice and so fail the row.
        const std::string strText = RunAsNobody([&] {
            ClearOpenFailure();
            if (CTermiosPort::Open(pty.Slave(), nullptr) != nullptr)
                return std::string("opened");
            const COpenFailure& failure = LastOpenFailure();
            return failure.eKind == EOpenFailure::kPermission ? OpenFailureText(failure, 2) : std::string("other kind");
        });
        EXPECT_EQ(strText.find("usermod -aG root"), std::string::npos) << strText;
        if (c.bJoinDialout)
            EXPECT_EQ(strText, "没有权限打开 COM2 对应的 " + pty.Slave() +
                                   "：请把用户加入设备所属的用户组 dialout，例如 sudo usermod -aG dialout nobody，"
                                   "然后注销并重新登录。");
        else
            EXPECT_NE(strText.find("udev 规则"), std::string::npos) << strText;
    }
}

TEST(OpenFailure, EngineKeepsTheReasonOfItsLastOpenAndTracesIt) {
    CTempFolder folder;
    const std::string strSocket = folder.File("trace.sock");
    // Set before the engine is created, and the listener is opened before the first failure, so
    // that the error line has somewhere to go.
    setenv("QUORVEL_TRACE_SOCKET", strSocket.c_str(), 1);
    CTraceListener listener;
    ASSERT_TRUE(listener.Open(strSocket));
    CPty pty;
    std::string strPath = folder.File("missing");
    CmySerialCommunication com;
    com.SetPortNumber(3);
    // The path is captured by reference, so the test can switch the same engine from a missing
    // device to a working one between two opens.
    com.SetPortOpener([&strPath](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
        return CTermiosPort::Open(strPath, pSettings);
    });

    EXPECT_EQ(com.OpenSerialPort(), 0);
    const std::string strReason = "COM3 对应的 " + strPath + " 不存在：设备没有插上或已被拔出。";
    EXPECT_EQ(com.GetOpenFailureText(), strReason);
    CTraceLine line;
    bool bTraced = false;
    // Other kinds of trace line may come first and are passed over. The loop ends at the first
    // error line or after 500 ms without any line.
    while (!bTraced && listener.Receive(line, 500) > 0)
        bTraced = line.nKind == TraceKindNumber(ETraceKind::Error);
    EXPECT_TRUE(bTraced) << "no error line in the trace";

    // A probe of another port on another thread does not replace the reason; a good open clears it.
    std::thread([&com] { com.TestPortUsable(7); }).join();
    // The probe went through the same opener and met the same missing path, yet the text still
    // names COM3 and not COM7.
    EXPECT_EQ(com.GetOpenFailureText(), strReason);
    strPath = pty.Slave();
    EXPECT_EQ(com.OpenSerialPort(), 1);
    EXPECT_EQ(com.GetOpenFailureText(), "");
    // The variable belongs to the whole process and would otherwise reach the tests that run
    // later.
    unsetenv("QUORVEL_TRACE_SOCKET");
}

TEST(OpenFailure, BuiltInPortsOpenOnlyWithAUartBehindThem) {
    // The serial core's own verdict (sysfs type 0: no UART) against what the opener decides.
    int nChecked = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty")) {
        const std::string strName = entry.path().filename().string();
        std::ifstream typeFile(entry.path() / "type");
        std::string strType;
        // Takes only names that begin with ttyS, have a readable type and a device node. A
        // container may list ports in sysfs without having their nodes.
        if (strName.rfind("ttyS", 0) != 0 || !std::getline(typeFile, strType) ||
            !std::filesystem::exists("/dev/" + strName))
            continue;
        ClearOpenFailure();
        const bool bOpened = CTermiosPort::Open("/dev/" + strName, nullptr) != nullptr;
        // Failing for another reason, such as a busy port or missing rights, does not count as a
        // missing UART, so such a port still agrees with a type other than 0.
        const bool bNoUart = !bOpened && LastOpenFailure().eKind == EOpenFailure::kNoUart;
        EXPECT_EQ(bNoUart, strType == "0") << strName << " type " << strType;
        ++nChecked;
    }
    // Without this a machine with no such ports would report a pass although nothing was compared.
    if (nChecked == 0)
        GTEST_SKIP() << "no built-in serial ports on this machine";
}
