#pragma once
// Runs the quorvel-sim program on a pseudo-terminal linked at a given path, for as long as the
// object lives. Shared by the end-to-end tests and the exchange benchmark.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class CSimProcess {
public:
    // Starts strProgram --link strLink --quiet plus extra arguments; waits until the link exists.
    CSimProcess(const std::string& strProgram, const std::string& strLink, const std::vector<std::string>& extra) {
        std::vector<std::string> args{strProgram, "--link", strLink, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& strArg : args)
            argv.push_back(strArg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, strProgram.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
            return;
        }
        for (int i = 0; i < 500 && !std::filesystem::is_symlink(strLink); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_bReady = std::filesystem::is_symlink(strLink);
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
    pid_t m_pid = -1;
    bool m_bReady = false;
};
