#pragma once
// A real ser2net (Debian's 4.x) exposing one serial device over raw TCP and over telnet with RFC 2217,
// each on a free loopback port, for as long as the object lives. Shared by the network-line tests
// and the network exchange benchmark.

#include "tests/core/loopbackport.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class CSer2NetProcess {
public:
    // The ser2net program, or empty when it is not installed.
    static std::string Program() {
        for (const char* pszPath : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
            if (access(pszPath, X_OK) == 0)
                return pszPath;
        return {};
    }

    // strDevice: the serial device (a link is followed); strFolder: where the configuration and log go.
    // Without bCharDelay ser2net passes each read of the device on at once instead of waiting about two
    // characters for more (its default, kind to bulk data, a millisecond on every Modbus reply).
    // With bUucpLocks ser2net marks the device with a UUCP lock file while a client holds it, and
    // stays away from a device another program marked, as it does by default in service.
    CSer2NetProcess(const std::string& strDevice, const std::string& strFolder, bool bCharDelay = true,
                    bool bUucpLocks = false)
        : m_strConfig(strFolder + "/ser2net.yaml"), m_strLog(strFolder + "/ser2net.log"),
          m_strPidFile(strFolder + "/ser2net.pid"), m_nRawPort(FreeLocalPort()), m_nRfc2217Port(FreeLocalPort()),
          m_bUucpLocks(bUucpLocks) {
        // ser2net takes no lock on a device it knows for a pseudo-terminal (a /dev/pts path, also
        // behind an absolute link): with locks the path is passed as given, so that a link with a
        // relative target stands for a real port.
        const std::string strNode = bUucpLocks ? strDevice : std::filesystem::canonical(strDevice).string();
        const std::string strOptions = bCharDelay ? "" : "  options:\n    chardelay: false\n";
        std::ofstream(m_strConfig) << "connection: &raw\n"
                                   << "  accepter: tcp,127.0.0.1," << m_nRawPort << "\n"
                                   << "  connector: serialdev," << strNode << ",19200e81,local\n"
                                   << strOptions << "connection: &rfc2217\n"
                                   << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << m_nRfc2217Port << "\n"
                                   << "  connector: serialdev," << strNode << ",19200e81,local\n"
                                   << strOptions;
        Start();
    }
    ~CSer2NetProcess() { Stop(); }
    CSer2NetProcess(const CSer2NetProcess&) = delete;
    CSer2NetProcess& operator=(const CSer2NetProcess&) = delete;

    // Starts ser2net (again) on the same ports; true once both listen.
    bool Start() {
        std::vector<std::string> args{Program(), "-n", "-P", m_strPidFile, "-c", m_strConfig};
        if (!m_bUucpLocks)
            args.insert(args.begin() + 2, "-u");
        std::vector<char*> argv;
        for (auto& strArg : args)
            argv.push_back(strArg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_strLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (argv[0][0] == 0 || posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 250 && m_pid > 0; ++i) {
            if (Listens(m_nRawPort) && Listens(m_nRfc2217Port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Ends ser2net, as a device server that is switched off.
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    std::string RawUrl() const { return "tcp://127.0.0.1:" + std::to_string(m_nRawPort); }
    std::string Rfc2217Url() const { return "rfc2217://127.0.0.1:" + std::to_string(m_nRfc2217Port); }

private:
    // Listening, as /proc/net/tcp shows it: connecting to find out would make ser2net open the device,
    // and a second connection right after finds it still busy.
    static bool Listens(int nPort) {
        std::ifstream table("/proc/net/tcp");
        char szPort[8];
        std::snprintf(szPort, sizeof szPort, ":%04X", nPort);
        for (std::string strLine; std::getline(table, strLine);) {
            std::istringstream fields(strLine);
            std::string strSlot, strLocal, strRemote, strState;
            fields >> strSlot >> strLocal >> strRemote >> strState;
            if (strLocal.ends_with(szPort) && strState == "0A")
                return true;
        }
        return false;
    }

    std::string m_strConfig;
    std::string m_strLog;
    std::string m_strPidFile;
    int m_nRawPort;
    int m_nRfc2217Port;
    bool m_bUucpLocks;
    pid_t m_pid = -1;
};
