#include "tools/cli/cliacquire.h"

#include "comm/myserialcommunication.h"
#include "ops/acquisition.h"
#include "ops/publishedacquisition.h"
#include "ops/sparkplugmetrics.h"
#include "ops/sparkplugsink.h"
#include "platform/datafolder.h"
#include "platform/gbk.h"
#include "tools/cli/cliconfig.h"
#include "tools/cli/climodel.h"
#include "tools/cli/climultiline.h"
#include "tools/cli/clireport.h"
#include "tools/cli/clirowprinter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kBarWidth = 20;
// What the broker may still take at the end, as for the JSON topics.
constexpr double kSparkplugFlushAtEndMs = 3000;
constexpr double kSparkplugFlushAfterStopMs = 300;

std::string Failures(const std::vector<int>& stations, const CAcquireCounts& counts) {
    std::string strText;
    for (int n : stations)
        strText += " " + std::to_string(n) + "#:" + std::to_string(counts.failed[static_cast<std::size_t>(n)]);
    return strText;
}

// "hh:mm:ss" of a duration.
std::string Duration(double dMs) {
    const long long nSeconds = static_cast<long long>(dMs / 1000);
    char szText[48];
    std::snprintf(szText, sizeof szText, "%02lld:%02lld:%02lld", nSeconds / 3600, nSeconds / 60 % 60, nSeconds % 60);
    return szText;
}

// The stations that were absent at some time of the run, each with how long in all.
std::string Absences(const std::vector<int>& stations, const CAcquireCounts& counts) {
    std::string strText;
    for (int n : stations)
        if (const double dMs = counts.dAbsentMs[static_cast<std::size_t>(n)]; dMs > 0)
            strText += " " + std::to_string(n) + "#:" + Duration(dMs);
    return strText;
}

// The record number is kept in the working folder's parameter file, as the page keeps it.
void KeepRecordNo(int nRecordNo, CCliReport& report) {
    theAppData.m_nRecordNo = nRecordNo;
    if (const CSaveResult saved = theAppData.SaveFileInfo(); !saved.Ok())
        report.Error(saved.FailureText());
}

// What the run tells: the record number at the start, each row on standard output as it is written,
// and one line on standard error rewritten each round while it is a terminal.
class CStatusLine : public CAcquireSink {
public:
    CStatusLine(const CAcquireSettings& settings, CClock& clock, CCliReport& report, const CCliRowPrinter& rows)
        : m_bShow(isatty(STDERR_FILENO) != 0), m_settings(settings), m_clock(clock), m_tStart(clock.Now()),
          m_report(report), m_rows(rows) {}

    void FilesOpened(int nRecordNo) override { KeepRecordNo(nRecordNo, m_report); }
    void RowsSaved(int nRecordNo, const std::tm& tmRow, const CAcquireRound& round,
                   const CAcquireCounts& counts) override {
        // Off the status line, which is rewritten in place when both go to the terminal.
        if (m_bShown && isatty(STDOUT_FILENO))
            std::fputs("\r\033[K", stderr);
        for (int n : m_settings.stations) {
            const auto nIndex = static_cast<std::size_t>(n);
            m_rows.Print(n, nRecordNo, tmRow, round.reading[nIndex], counts.failed[nIndex]);
        }
    }
    void RoundDone(const CAcquireRound&, const CAcquireCounts& counts) override {
        if (!m_bShow)
            return;
        std::string strLine = "\r轮 " + std::to_string(counts.nRounds) + "  行 " + std::to_string(counts.nRows) +
                              "  失败" + Failures(m_settings.stations, counts);
        if (counts.nPortLost > 0)
            strLine += "  断线 " + std::to_string(counts.nPortLost);
        std::string strAbsent;
        for (int n : m_settings.stations)
            if (counts.absent[static_cast<std::size_t>(n)])
                strAbsent += " " + std::to_string(n) + "#";
        if (!strAbsent.empty())
            strLine += "  离线" + strAbsent;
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
    double Done(const CAcquireCounts& counts) const {
        if (m_settings.nRounds > 0)
            return std::min(1.0, static_cast<double>(counts.nRounds) / static_cast<double>(m_settings.nRounds));
        if (m_settings.dRunMs <= 0)
            return -1;
        const double dElapsedMs = MsBetween(m_tStart, m_clock.Now());
        return std::clamp(dElapsedMs / m_settings.dRunMs, 0.0, 1.0);
    }

    bool m_bShow;
    bool m_bShown = false;
    const CAcquireSettings& m_settings;
    CClock& m_clock;
    CClock::TimePoint m_tStart;
    CCliReport& m_report;
    const CCliRowPrinter& m_rows;
};

// The broker settings of --mqtt and its companions; none, with the reason, when they do not hold.
// A Sparkplug node needs no topic base of its own.
std::optional<CMqttSettings> MqttSettingsOf(const CCliOptions& opt, std::string& strWhy) {
    const std::string strBase =
        opt.strTopicBase.empty() && !opt.strSparkplug.empty() ? kSparkplugNamespace : opt.strTopicBase;
    return MakeMqttSettings({opt.strMqttUrl, strBase, opt.strMqttUser, opt.strMqttPasswordFile, opt.strMqttCaFile},
                            strWhy);
}

// The node of --sparkplug on the broker of --mqtt; none when not asked for.
std::optional<CSparkplugSettings> SparkplugSettingsOf(const CCliOptions& opt, std::string& strWhy) {
    if (opt.strSparkplug.empty())
        return std::nullopt;
    const std::optional<CMqttSettings> broker = MqttSettingsOf(opt, strWhy);
    const auto names = ParseSparkplugNode(opt.strSparkplug, strWhy);
    if (!broker || !names)
        return std::nullopt;
    return CSparkplugSettings{*broker, names->first, names->second};
}

// What the publishing says on standard error: a line whenever the connection comes or goes, and when
// a replay begins or ends. A refused login is an error to put right, not an outage to wait out: it
// is said as an error, and again at most once a minute while it lasts.
class CMqttLine {
public:
    // strPrefix goes before each status text ("Sparkplug " for the edge node's connection).
    explicit CMqttLine(CCliReport& report, std::string strPrefix = "")
        : m_report(report), m_strPrefix(std::move(strPrefix)) {}

    void Tell(const CPublishStatus& status) {
        m_status = status;
        if (status.eState == CPublishStatus::EState::Refused) {
            TellRefused(status);
            return;
        }
        const auto key = [](const CPublishStatus& s) { return std::tuple(s.eState, s.strReason, s.nWaiting > 0); };
        if (m_said && key(*m_said) == key(status))
            return;
        m_said = status;
        m_tRefusedSaid.reset();
        std::fprintf(stderr, "%s%s%s\n", isatty(STDERR_FILENO) ? "\r\033[K" : "", m_strPrefix.c_str(),
                     MqttStatusText(status).c_str());
    }
    const std::optional<CPublishStatus>& Last() const { return m_status; }

private:
    static constexpr auto kRefusedRepeat = std::chrono::minutes(1);

    void TellRefused(const CPublishStatus& status) {
        const auto tNow = std::chrono::steady_clock::now();
        if (m_tRefusedSaid && tNow - *m_tRefusedSaid < kRefusedRepeat)
            return;
        m_tRefusedSaid = tNow;
        m_said = status;
        if (isatty(STDERR_FILENO))
            std::fputs("\r\033[K", stderr);
        m_report.Error(m_strPrefix + MqttStatusText(status));
    }

    CCliReport& m_report;
    const std::string m_strPrefix;
    std::optional<CPublishStatus> m_said;
    std::optional<CPublishStatus> m_status;
    std::optional<std::chrono::steady_clock::time_point> m_tRefusedSaid;
};

} // namespace

std::string AcquireSummaryText(const std::vector<int>& stations, const CAcquireCounts& counts) {
    return "采集 " + std::to_string(counts.nRounds) + " 轮" + (counts.bCutShort ? " (另 1 轮被中断)" : "") + ", 写入 " +
           std::to_string(counts.nRows) + " 行; 读取失败" + Failures(stations, counts) + "; 串口断开 " +
           std::to_string(counts.nPortLost) + " 次, 重新打开 " + std::to_string(counts.nReopened) + " 次" +
           (Absences(stations, counts).empty() ? "" : "; 离线" + Absences(stations, counts));
}

CExitCode CheckAcquire(const CCliOptions& opt) {
    if (!opt.strConfig.empty())
        return CheckAcquireConfig(opt);
    const bool bStations = !opt.stations.empty() && std::all_of(opt.stations.begin(), opt.stations.end(),
                                                                [](int n) { return n >= 1 && n <= MAX_STATION; });
    const bool bInterval = opt.nIntervalMs >= kMinRoundMs && opt.nIntervalMs <= kMaxRoundMs;
    const bool bEnd = !(opt.nMinutes > 0 && opt.nRounds > 0) && opt.nMinutes >= 0 && opt.nRounds >= 0;
    if (!bStations)
        std::fputs("quorvel-cli: acquire 需要 --stations (1..32, 例如 1,3,5 或 1-5,7)\n", stderr);
    if (!bInterval)
        std::fputs("quorvel-cli: --interval 为 100..30000 毫秒\n", stderr);
    if (!bEnd)
        std::fputs("quorvel-cli: --minutes 与 --rounds 只能给一个\n", stderr);
    if (CheckNoArgs(opt) != CExitCode::Success)
        return CExitCode::BadArguments;
    const bool bMqttOptions = !opt.strTopicBase.empty() || !opt.strMqttUser.empty() ||
                              !opt.strMqttPasswordFile.empty() || !opt.strMqttCaFile.empty();
    if (opt.strMqttUrl.empty() && (bMqttOptions || !opt.strSparkplug.empty()))
        return RefuseArgument(
            opt, "--topic-base, --mqtt-user, --mqtt-password-file, --mqtt-cafile 与 --sparkplug 需要 --mqtt");
    if (std::string strWhy; !opt.strMqttUrl.empty() && !MqttSettingsOf(opt, strWhy))
        return RefuseArgument(opt, strWhy);
    if (std::string strWhy; !opt.strSparkplug.empty() && !ParseSparkplugNode(opt.strSparkplug, strWhy))
        return RefuseArgument(opt, strWhy);
    // Created here, so that a folder that cannot be is refused before the port is opened.
    if (const std::string strWhy = opt.strFolder.empty() ? "" : WhyNoWritableFolder(opt.strFolder); !strWhy.empty())
        return RefuseArgument(opt, "--folder " + opt.strFolder + ": " + strWhy);
    return opt.args.empty() && bStations && bInterval && bEnd && CheckCliModel(opt) ? CExitCode::Success
                                                                                    : CExitCode::BadArguments;
}

// Rounds of one reading per station and one data row per file, every --interval, until the end
// given, Ctrl+C or SIGTERM (the round in progress is given up, the files stay whole) or a refused
// row (a full disk: every row written before stays). A station's header is read once it has
// answered a round, so that an absent one holds up nobody.
CExitCode RunAcquire(const CCliOptions& opt, CCliReport& report) {
    SelectCliModel(opt);
    CAcquireSettings settings;
    settings.stations = opt.stations;
    std::sort(settings.stations.begin(), settings.stations.end());
    settings.stations.erase(std::unique(settings.stations.begin(), settings.stations.end()), settings.stations.end());
    settings.strFolder = !opt.strFolder.empty() ? opt.strFolder : ".";
    settings.strFileName = CAcquireFile::TodayFileName();
    if (!IsGbkText(settings.strFolder)) {
        report.Error("保存路径含有无法保存的字符,请更换目录!");
        return CExitCode::BadArguments;
    }
    if (const auto strRefusal = LowDiskSpaceRefusal(settings.strFolder)) {
        report.Error(*strRefusal);
        return CExitCode::DeviceFailed;
    }
    settings.dRoundMs = opt.nIntervalMs;
    settings.dSavePeriodMs = 0; // a row every round
    settings.nRounds = opt.nRounds;
    settings.dRunMs = opt.nMinutes * 60000.0;
    settings.bSaveData = true;

    const COpContext ctx = ContextOf(theSCom);
    const CCliRowPrinter rows(opt.bJson ? ERowFormat::Json : opt.bCsv ? ERowFormat::Csv : ERowFormat::Text);
    CStatusLine status(settings, ctx.clock, report, rows);
    std::string strWhy;
    // JSON topics with --topic-base, or without --sparkplug.
    const bool bJson = !opt.strMqttUrl.empty() && (opt.strSparkplug.empty() || !opt.strTopicBase.empty());
    const std::optional<CMqttSettings> mqtt = bJson ? MqttSettingsOf(opt, strWhy) : std::nullopt;
    const std::optional<CSparkplugSettings> sparkplug = SparkplugSettingsOf(opt, strWhy);
    std::optional<CSparkplugNode> node;
    std::optional<CSparkplugSink> sparkplugSink;
    CMqttLine sparkplugLine(report, "Sparkplug ");
    if (sparkplug) {
        node.emplace(*sparkplug, settings.strFolder, 1, static_cast<int>(settings.stations.size()));
        sparkplugSink.emplace(status, *node, "",
                              CPublishPlan{settings.strFolder, settings.strFileName, settings.stations},
                              [&sparkplugLine](const CPublishStatus& s) { sparkplugLine.Tell(s); });
    }
    CAcquireSink& sink = sparkplugSink ? static_cast<CAcquireSink&>(*sparkplugSink) : status;
    CMqttLine mqttLine(report);
    const CAcquireOutcome outcome =
        mqtt ? RunPublishedAcquisition(ctx, settings, *mqtt, sink,
                                       [&mqttLine](const CPublishStatus& s) { mqttLine.Tell(s); })
             : RunAcquisition(ctx, settings, sink);
    if (node) {
        node->Finish(ctx.Stopped() ? kSparkplugFlushAfterStopMs : kSparkplugFlushAtEndMs);
        if (const long long nWaiting = node->Status().nWaiting; nWaiting > 0)
            report.Error("Sparkplug: " + std::to_string(nWaiting) + " 行尚未发布, 下次采集时从 CSV 文件补发");
    }
    status.End();
    for (const std::string& strMessage : outcome.vecMessages)
        report.Error(strMessage);
    if (!outcome.bStarted)
        return CExitCode::DeviceFailed;
    KeepRecordNo(outcome.nRecordNo, report);
    report.Error(AcquireSummaryText(settings.stations, outcome.counts));
    if (const auto& last = mqttLine.Last(); last && last->nWaiting > 0)
        report.Error("MQTT: " + std::to_string(last->nWaiting) + " 行尚未发布, 下次采集时从 CSV 文件补发");
    const auto& failed = outcome.counts.failed;
    const bool bAnyFailed = std::any_of(failed.begin(), failed.end(), [](long long n) { return n > 0; });
    // A run that read no whole round took nothing, however it ended.
    const bool bOk = outcome.eFileFailure == CAcquireFile::EFailure::None && !bAnyFailed && outcome.counts.nRounds > 0;
    return bOk ? CExitCode::Success : CExitCode::DeviceFailed;
}
