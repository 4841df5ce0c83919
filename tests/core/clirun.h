#pragma once
// Runs the quorvel-cli program in a folder and collects its exit code and outputs; a started run
// can be signalled while it works.

#include "tests/core/tempfolder.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

struct CCliRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

class CCliProcess {
public:
    // Starts quorvel-cli with args in strFolder; standard output and error go to files there.
    CCliProcess(const std::string& strFolder, std::vector<std::string> args)
        : m_strOut(strFolder + "/cli-out.txt"), m_strErr(strFolder + "/cli-err.txt") {
        args.insert(args.begin(), QUORVEL_BIN_DIR "/quorvel-cli");
        std::vector<char*> argv;
        for (auto& strArg : args)
            argv.push_back(strArg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, strFolder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, m_strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CCliProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CCliProcess(const CCliProcess&) = delete;
    CCliProcess& operator=(const CCliProcess&) = delete;

    void Signal(int nSignal) const { kill(m_pid, nSignal); }
    pid_t Pid() const { return m_pid; }
    // Waits for the end; a run killed by a signal has exit -1.
    CCliRun Wait() {
        int nStatus = 0;
        CCliRun run;
        if (m_pid > 0 && waitpid(m_pid, &nStatus, 0) == m_pid && WIFEXITED(nStatus))
            run.nExit = WEXITSTATUS(nStatus);
        m_pid = -1;
        run.strOut = ReadBytes(m_strOut);
        run.strErr = ReadBytes(m_strErr);
        return run;
    }

private:
    pid_t m_pid = -1;
    std::string m_strOut;
    std::string m_strErr;
};

inline CCliRun RunCli(const std::string& strFolder, const std::vector<std::string>& args) {
    return CCliProcess(strFolder, args).Wait();
}
