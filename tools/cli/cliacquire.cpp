#include "tools/cli/cliacquire.h"

#include "comm/myserialcommunication.h"
#include "model/acquirefile.h"
#include "ops/stationreading.h"
#include "platform/clock.h"
#include "platform/diskspace.h"
#include "platform/gbk.h"
#include "tools/cli/climodel.h"
#include "tools/cli/clireport.h"
#include "tools/cli/clisignals.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kMinIntervalMs = 100;
constexpr int kMaxIntervalMs = 30000;
constexpr double kMinFreeBytes = 10.0 * 1048576;
constexpr auto kReopenEvery = std::chrono::milliseconds(static_cast<int>(kPortReopenMs));
constexpr int kBarWidth = 20;

using CParaArray = std::array<CmyProductorPara, MAX_STATION + 1>;
using CReadingArray = std::array<SLiveReading, MAX_STATION + 1>;

struct CCounts {
    long long nRounds = 0;
    long long nRows = 0;
    std::array<long long, MAX_STATION + 1> failed{};
    int nPortLost = 0;
    int nReopened = 0;
};

// Waits until the deadline or a stop; false on a stop.
bool PauseUntil(Clock::time_point deadline) {
    return SteadyClock().SleepUntil(deadline, CliStopEvent());
}

std::string Failures(const std::vector<int>& stations, const CCounts& counts) {
    std::string strText;
    for (int n : stations)
        strText += " " + std::to_string(n) + "#:" + std::to_string(counts.failed[static_cast<std::size_t>(n)]);
    return strText;
}

// One line on standard error, rewritten each round while it is a terminal.
class CStatusLine {
public:
    explicit CStatusLine(long long nEndRounds, Clock::time_point endTime, bool bTimed)
        : m_bShow(isatty(STDERR_FILENO) != 0), m_nEndRounds(nEndRounds), m_start(Clock::now()), m_end(endTime),
          m_bTimed(bTimed) {}

    void Show(const std::vector<int>& stations, const CCounts& counts) {
        if (!m_bShow)
            return;
        std::string strLine = "\r轮 " + std::to_string(counts.nRounds) + "  行 " + std::to_string(counts.nRows) +
                              "  失败" + Failures(stations, counts);
        if (counts.nPortLost > 0)
            strLine += "  断线 " + std::to_string(counts.nPortLost);
        if (const double dDone = Done(counts); dDone >= 0) {
            const int nFilled = static_cast<int>(dDone * kBarWidth);
            strLine += "  [" + std::string(static_cast<std::size_t>(nFilled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - nFilled), ' ') + "] " +
                       std::to_string(static_cast<int>(dDone * 100)) + "%";
        }
        std::fprintf(stderr, "%s\033[K", strLine.c_str());
        std::fflush(stderr);
        m_bShown = true;
    }
    void End() {
        if (m_bShown)
            std::fputs("\n", stderr);
    }

private:
    // The part of the run done, 0..1; -1 when it has no end.
    double Done(const CCounts& counts) const {
        if (m_nEndRounds > 0)
            return std::min(1.0, static_cast<double>(counts.nRounds) / static_cast<double>(m_nEndRounds));
        if (!m_bTimed)
            return -1;
        const double dTotal = std::chrono::duration<double>(m_end - m_start).count();
        return std::clamp(std::chrono::duration<double>(Clock::now() - m_start).count() / dTotal, 0.0, 1.0);
    }

    bool m_bShow;
    bool m_bShown = false;
    long long m_nEndRounds;
    Clock::time_point m_start;
    Clock::time_point m_end;
    bool m_bTimed;
};

// The file headers: the identification and settings of each station whose file gets one (a new or
// empty file), as "读取在线从机参数" reads them.
CParaArray ReadHeaders(const std::vector<int>& stations, const std::string& strFolder, const std::string& strFileName,
                       CCliReport& report) {
    CParaArray para;
    for (int n : stations) {
        std::error_code ec;
        const std::string strPath = CAcquireFile::DataFileName(strFolder, strFileName, n);
        if (std::filesystem::file_size(strPath, ec) > 0 && !ec)
            continue;
        theSCom.SetStationAddress(static_cast<uint8_t>(n));
        CmyProductorPara& record = para[static_cast<std::size_t>(n)];
        const CHeaderReadHooks hooks{
            [&record](std::function<void(CmyProductorPara&)> fnChange) { fnChange(record); }, [] {},
            [&report, n](const std::string& strText) { report.Error(std::to_string(n) + "#: " + strText); },
            [] { return CliStopRequested(); }};
        ReadStationHeader(theSCom, hooks);
    }
    return para;
}

// The port lost (a pulled cable) is opened again at most every few seconds.
bool PortReady(Clock::time_point& nextReopen, CCounts& counts) {
    if (theSCom.IsPortOpen())
        return true;
    if (Clock::now() < nextReopen)
        return false;
    nextReopen = Clock::now() + kReopenEvery;
    if (!theSCom.OpenSerialPort())
        return false;
    ++counts.nReopened;
    return true;
}

// Reads every station once; false when a stop cut the round short.
bool ReadRound(const std::vector<int>& stations, CReadingArray& reading, Clock::time_point& nextReopen,
               CCounts& counts) {
    reading = {};
    for (int n : stations) {
        const bool bWasOpen = theSCom.IsPortOpen();
        if (!PortReady(nextReopen, counts)) {
            ++counts.failed[static_cast<std::size_t>(n)];
            continue;
        }
        theSCom.SetStationAddress(static_cast<uint8_t>(n));
        const CRowReadFailure failure =
            ReadStationRow(theSCom, reading[static_cast<std::size_t>(n)], [] { return !CliStopRequested(); });
        if (CliStopRequested())
            return false;
        if (failure.Failed())
            ++counts.failed[static_cast<std::size_t>(n)];
        if (bWasOpen && !theSCom.IsPortOpen())
            ++counts.nPortLost;
    }
    return true;
}

void PrintSummary(const std::vector<int>& stations, const CCounts& counts, CCliReport& report) {
    report.Error("采集 " + std::to_string(counts.nRounds) + " 轮, 写入 " + std::to_string(counts.nRows) +
                 " 行; 读取失败" + Failures(stations, counts) + "; 串口断开 " + std::to_string(counts.nPortLost) +
                 " 次, 重新打开 " + std::to_string(counts.nReopened) + " 次");
}
} // namespace

CExitCode CheckAcquire(const CCliOptions& opt) {
    const bool bStations = !opt.stations.empty() && std::all_of(opt.stations.begin(), opt.stations.end(),
                                                                [](int n) { return n >= 1 && n <= MAX_STATION; });
    const bool bInterval = opt.nIntervalMs >= kMinIntervalMs && opt.nIntervalMs <= kMaxIntervalMs;
    const bool bEnd = !(opt.nMinutes > 0 && opt.nRounds > 0) && opt.nMinutes >= 0 && opt.nRounds >= 0;
    if (!bStations)
        std::fputs("quorvel-cli: acquire 需要 --stations (1..32, 例如 1,3,5)\n", stderr);
    if (!bInterval)
        std::fputs("quorvel-cli: --interval 为 100..30000 毫秒\n", stderr);
    if (!bEnd)
        std::fputs("quorvel-cli: --minutes 与 --rounds 只能给一个\n", stderr);
    return opt.args.empty() && bStations && bInterval && bEnd && CheckCliModel(opt) ? CExitCode::Success
                                                                                    : CExitCode::BadArguments;
}

// Rounds of one reading per station and one data row per file, every --interval, until the end
// given, Ctrl+C or SIGTERM (the round in progress is given up, the files stay whole) or a refused
// row (a full disk: every row written before stays).
CExitCode RunAcquire(const CCliOptions& opt, CCliReport& report) {
    SelectCliModel(opt);
    std::vector<int> stations = opt.stations;
    std::sort(stations.begin(), stations.end());
    stations.erase(std::unique(stations.begin(), stations.end()), stations.end());
    const std::string strFolder = !opt.strFolder.empty() ? opt.strFolder : ".";
    const std::string strFileName = CAcquireFile::TodayFileName();
    if (!IsGbkText(strFolder)) {
        report.Error("保存路径含有无法保存的字符,请更换目录!");
        return CExitCode::BadArguments;
    }
    if (GetFreeDiskSpace(strFolder) < kMinFreeBytes) {
        report.Error("目标盘:" + GetMountPoint(strFolder) +
                     "存储空间不足 10兆 字节，请先清除一定空间或更换其他目录进行存储！");
        return CExitCode::DeviceFailed;
    }

    const CParaArray para = ReadHeaders(stations, strFolder, strFileName, report);
    CAcquireFile files;
    if (files.OpenDataFiles(strFolder, strFileName, false, stations, para, theAppData.m_nRecordNo) !=
        CAcquireFile::ACQ_OK) {
        report.Error("打开文件出现异常,\n请确认该文件没有被其他程序打开后再执行保存操作!\n错误内容: " +
                     files.ErrorFile() + ": " + files.ErrorText());
        return CExitCode::DeviceFailed;
    }
    // The record number is kept in the working folder's parameter file, as the page keeps it.
    auto keepRecordNo = [&files, &report] {
        theAppData.m_nRecordNo = files.RecordNo();
        if (const CSaveResult saved = theAppData.SaveFileInfo(); !saved.Ok())
            report.Error(saved.FailureText());
    };
    keepRecordNo();

    const auto start = Clock::now();
    const auto end = start + std::chrono::minutes(opt.nMinutes);
    CStatusLine status(opt.nRounds, end, opt.nMinutes > 0);
    CCounts counts;
    CExitCode eExit = CExitCode::Success;
    auto nextReopen = start;
    auto nextRound = start;
    CReadingArray reading;
    while (!CliStopRequested() && (opt.nRounds == 0 || counts.nRounds < opt.nRounds) &&
           (opt.nMinutes == 0 || Clock::now() < end)) {
        if (!PauseUntil(nextRound))
            break;
        nextRound += std::chrono::milliseconds(opt.nIntervalMs);
        if (!ReadRound(stations, reading, nextReopen, counts))
            break;
        ++counts.nRounds;
        const std::time_t now = std::time(nullptr);
        std::tm tmNow{};
        localtime_r(&now, &tmNow);
        if (files.WriteDataRows(reading, tmNow) != CAcquireFile::ACQ_OK) {
            status.End();
            report.Error("写入数据文件出现异常,数据保存已停止!\n错误内容: " + files.ErrorFile() + ": " +
                         files.ErrorText());
            eExit = CExitCode::DeviceFailed;
            break;
        }
        counts.nRows += static_cast<long long>(stations.size());
        status.Show(stations, counts);
    }
    files.CloseDataFiles();
    keepRecordNo();
    status.End();
    PrintSummary(stations, counts, report);
    const bool bAnyFailed = std::any_of(counts.failed.begin(), counts.failed.end(), [](long long n) { return n > 0; });
    if (eExit == CExitCode::Success && bAnyFailed)
        eExit = CExitCode::DeviceFailed;
    return eExit;
}
