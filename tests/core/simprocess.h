#pragma once
// Runs the quorvel-sim program on a pseudo-terminal linked at a given path, or listening on a
// loopback TCP port, for as long as the object lives. Shared by the end-to-end tests and the exchange benchmark.

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class CSimProcess {
public:
    // Starts strProgram --link strLink --quiet plus extra arguments; waits until the link exists.
    // With strStdout its standard output goes to that file.
    CSimProcess(const std::string& strProgram, const std::string& strLink, const std::vector<std::string>& extra,
                const std::string& strStdout = "") {
        Spawn(strProgram, {"--link", strLink}, extra, strStdout);
        for (int i = 0; i < 500 && m_pid > 0 && !std::filesystem::is_symlink(strLink); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_bReady = std::filesystem::is_symlink(strLink);
    }
    // Starts strProgram --listen 127.0.0.1:nPort --quiet plus extra arguments: a serial device server
    // in raw mode, ready once it accepts a connection.
    CSimProcess(const std::string& strProgram, int nPort, const std::vector<std::string>& extra) {
        Spawn(strProgram, {"--listen", "127.0.0.1:" + std::to_string(nPort)}, extra);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        for (int i = 0; i < 500 && m_pid > 0 && !m_bReady; ++i) {
            const int nFd = socket(AF_INET, SOCK_STREAM, 0);
            m_bReady = connect(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(nFd);
            if (!m_bReady)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~CSimProcess() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int nStatus = 0;
        waitpid(m_pid, &nStatus, 0);
    }
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    bool IsReady() const { return m_bReady; }
    pid_t Pid() const { return m_pid; }

private:
    void Spawn(const std::string& strProgram, std::vector<std::string> args, const std::vector<std::string>& extra,
               const std::string& strStdout = "") {
        args.insert(args.begin(), strProgram);
        args.push_back("--quiet");
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& strArg : args)
            argv.push_back(strArg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!strStdout.empty())
            posix_spawn_file_actions_addopen(&actions, 1, strStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    pid_t m_pid = -1;
    bool m_bReady = false;
};
