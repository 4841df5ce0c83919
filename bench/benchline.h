#pragma once
// Shared by the line benchmarks: a scratch folder, a simulator process at a link in it, a
// communication object on that link, the machine's time and the process's CPU time.

#include "comm/myserialcommunication.h"
#include "platform/termiosport.h"
#include "tests/core/simprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

inline double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A folder of its own under the temporary folder, removed with the object.
class CBenchFolder {
public:
    CBenchFolder() {
        m_strPath = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        if (!mkdtemp(m_strPath.data()))
            m_strPath.clear();
    }
    ~CBenchFolder() {
        if (!m_strPath.empty())
            std::filesystem::remove_all(m_strPath);
    }
    std::string File(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
};

// quorvel-sim on a link with the given arguments, and a communication object opened on it.
class CSimBench {
public:
    CSimBench(const CBenchFolder& folder, const std::string& strName, const std::vector<std::string>& simArgs,
              int nBaud = 19200)
        : m_strLink(folder.File(strName)), m_sim(QUORVEL_BIN_DIR "/quorvel-sim", m_strLink, simArgs) {
        const std::string strLink = m_strLink;
        m_com.SetPortOpener([strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            return CTermiosPort::Open(strLink, pSettings);
        });
        m_com.SetBaudRate(nBaud);
        m_com.SetHostDelay(0);
        m_bReady = m_sim.IsReady() && m_com.OpenSerialPort() == 1;
        if (!m_bReady)
            std::fprintf(stderr, "cannot reach quorvel-sim at %s\n", m_strLink.c_str());
    }
    bool IsReady() const { return m_bReady; }
    CmySerialCommunication& Com() { return m_com; }
    const std::string& Link() const { return m_strLink; }

private:
    std::string m_strLink;
    CSimProcess m_sim;
    CmySerialCommunication m_com;
    bool m_bReady = false;
};
