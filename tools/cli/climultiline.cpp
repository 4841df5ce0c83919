#include "tools/cli/climultiline.h"

#include "platform/gbk.h"
#include "tools/cli/cliacquireline.h"
#include "tools/cli/cliconfig.h"
#include "tools/cli/climodel.h"
#include "tools/cli/clisignals.h"
#include "tools/cli/cliservice.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

// What the broker may still take of the lines' rows at the end, as for the JSON topics.
constexpr double kFlushAtEndMs = 3000;
constexpr double kFlushAfterStopMs = 300;

// The options a run of a configuration file takes besides --config: the file holds the rest.
const char* const kWithConfig[] = {"config", "minutes", "rounds", "verbose", "format", "help"};

std::optional<CAcquireConfig> ReadConfig(const std::string& strPath, std::string& strWhy) {
    std::optional<CAcquireConfig> config = ReadAcquireConfig(strPath, strWhy);
    if (config && !IsGbkText(config->strFolder)) {
        strWhy = strPath + ": folder: 保存路径含有无法保存的字符,请更换目录!";
        return std::nullopt;
    }
    return config;
}

class CLineSet {
public:
    CLineSet(const CCliOptions& opt, CCliSignals& signals) : m_opt(opt), m_signals(signals) {
        m_signals.Redirect([this](int nSignal) {
            std::lock_guard lock(m_mutex);
            (nSignal == SIGHUP ? m_bReload : m_bStop) = true;
            m_changed.notify_all();
        });
    }
    ~CLineSet() {
        m_lines.clear(); // each stops and joins
        m_node.reset();
        m_signals.Redirect(nullptr);
    }

    CExitCode Run(CAcquireConfig config) {
        m_config = std::move(config);
        SelectModel();
        StartNode();
        StartLines({});
        while (Step()) {
        }
        m_service.Stopping();
        bool bFailed = m_bFailed;
        for (const auto& pLine : m_lines)
            bFailed = bFailed || pLine->Failed();
        m_lines.clear();
        StopNode();
        return bFailed ? CExitCode::DeviceFailed : CExitCode::Success;
    }

private:
    // One turn of the supervision: false once every line has ended.
    bool Step() {
        bool bStop = false;
        bool bReload = false;
        {
            std::unique_lock lock(m_mutex);
            const Steady::time_point tWake = Steady::now() + std::chrono::milliseconds(200);
            m_changed.wait_until(lock, m_service.KeepAliveInterval() ? std::min(tWake, m_tNextKeepAlive) : tWake,
                                 [this] { return m_bStop || m_bReload || m_bLineChanged; });
            m_bLineChanged = false;
            bStop = std::exchange(m_bStop, false);
            bReload = std::exchange(m_bReload, false);
        }
        if (bStop) {
            m_bStopped = true;
            m_service.Stopping();
            m_pending.reset();
            for (const auto& pLine : m_lines)
                pLine->Stop();
        }
        if (bReload && !bStop)
            Reload();
        FinishReload();
        TellNode();
        TellService();
        return !std::all_of(m_lines.begin(), m_lines.end(), [](const auto& pLine) { return pLine->Ended(); });
    }

    void SelectModel() {
        CCliOptions opt;
        opt.strModel = m_config.strModel;
        m_strModel = SelectCliModel(opt).strName;
    }

    // The run as one Sparkplug edge node, when the configuration says so: every line's stations are its devices.
    void StartNode() {
        if (!m_config.sparkplug)
            return;
        std::string strWhy;
        const std::optional<CMqttSettings> broker = MakeMqttSettings(m_config.sparkplug->broker, strWhy);
        if (!broker) {
            CliSay(ECliLevel::Error, "Sparkplug: " + strWhy);
            return;
        }
        std::size_t nStations = 0;
        for (const CAcquireLineConfig& line : m_config.lines)
            nStations += line.stations.size();
        std::error_code ec;
        std::filesystem::create_directories(m_config.strFolder, ec);
        m_node = std::make_unique<CSparkplugNode>(
            CSparkplugSettings{*broker, m_config.sparkplug->strGroup, m_config.sparkplug->strNode}, m_config.strFolder,
            static_cast<int>(m_config.lines.size()), static_cast<int>(nStations));
    }
    // The node's connection, said when it comes or goes and when a replay begins or ends.
    void TellNode() {
        if (!m_node)
            return;
        const CPublishStatus status = m_node->Status();
        const auto key = [](const CPublishStatus& s) { return std::tuple(s.eState, s.strReason, s.nWaiting > 0); };
        if (m_nodeSaid && key(*m_nodeSaid) == key(status))
            return;
        m_nodeSaid = status;
        const bool bAway =
            status.eState == CPublishStatus::EState::Away || status.eState == CPublishStatus::EState::Refused;
        CliSay(bAway ? ECliLevel::Warning : ECliLevel::Info, "Sparkplug " + MqttStatusText(status));
    }
    // After the lines: what they wrote goes out while the broker takes it, then the node's death.
    void StopNode() {
        if (!m_node)
            return;
        m_node->Finish(m_bStopped ? kFlushAfterStopMs : kFlushAtEndMs);
        if (const long long nWaiting = m_node->Status().nWaiting; nWaiting > 0)
            CliSay(ECliLevel::Warning,
                   "Sparkplug: " + std::to_string(nWaiting) + " 行尚未发布, 下次采集时从 CSV 文件补发");
        m_node.reset();
        m_nodeSaid.reset();
    }

    CLineCommon Common() const {
        CLineCommon common;
        common.strFolder = m_config.strFolder;
        common.nIntervalMs = m_config.nIntervalMs;
        common.strModel = m_strModel;
        // Checked when the file was read; a password file gone since then is said.
        if (std::string strWhy; m_config.mqtt && !(common.mqtt = MakeMqttSettings(*m_config.mqtt, strWhy)))
            CliSay(ECliLevel::Error, "MQTT: " + strWhy);
        common.pNode = m_node.get();
        common.nRounds = m_opt.nRounds;
        common.dRunMs = m_opt.nMinutes * 60000.0;
        common.bVerbose = m_opt.bVerbose;
        common.eRowFormat = m_opt.bJson ? ERowFormat::Json : m_opt.bCsv ? ERowFormat::Csv : ERowFormat::Text;
        return common;
    }

    // Starts every line of the configuration that is not running already.
    void StartLines(const std::vector<std::string>& running) {
        const CLineCommon common = Common();
        for (const CAcquireLineConfig& line : m_config.lines) {
            if (std::find(running.begin(), running.end(), line.strName) != running.end())
                continue;
            m_lines.push_back(std::make_unique<CAcquireLine>(line, common, [this] { Changed(); }));
        }
        m_bReady = false;
    }

    void Changed() {
        std::lock_guard lock(m_mutex);
        m_bLineChanged = true;
        m_changed.notify_all();
    }

    // A running line may go on under next when it and everything the lines share are unchanged.
    bool Kept(const CAcquireLine& line, const CAcquireConfig& next) const {
        return next.SameCommon(m_config) && !line.Ending() && !line.Ended() &&
               std::any_of(next.lines.begin(), next.lines.end(),
                           [&](const CAcquireLineConfig& config) { return config.SameLine(line.Config()); });
    }

    // The file read again: the lines that cannot go on end after their round in progress.
    void Reload() {
        std::string strWhy;
        std::optional<CAcquireConfig> config = ReadConfig(m_opt.strConfig, strWhy);
        if (!config) {
            CliSay(ECliLevel::Error, "配置文件有误, 继续按原配置采集: " + strWhy);
            m_service.Status("配置文件有误, 继续按原配置采集");
            return;
        }
        CliSay(ECliLevel::Info, "重新读取配置: " + m_opt.strConfig);
        m_service.Reloading();
        for (const auto& pLine : m_lines)
            if (!Kept(*pLine, *config))
                pLine->EndAfterRound();
        m_pending = std::move(config);
    }

    // Once the lines that end for a new configuration have ended, the new ones start.
    void FinishReload() {
        if (!m_pending)
            return;
        std::vector<std::string> running;
        for (const auto& pLine : m_lines) {
            if (Kept(*pLine, *m_pending))
                running.push_back(pLine->Config().strName);
            else if (!pLine->Ended())
                return;
        }
        std::erase_if(m_lines, [&](const std::unique_ptr<CAcquireLine>& pLine) {
            if (std::find(running.begin(), running.end(), pLine->Config().strName) != running.end())
                return false;
            m_bFailed = m_bFailed || pLine->Failed();
            return true;
        });
        const bool bCommon = m_pending->SameCommon(m_config);
        m_config = std::move(*m_pending);
        m_pending.reset();
        if (!bCommon) {
            SelectModel();
            StopNode(); // every line has ended: the node goes with its settings
            StartNode();
        }
        StartLines(running);
    }

    // Ready once every line has opened or tried its port; the keep-alive while every running line
    // shows signs of life within the watchdog's time.
    void TellService() {
        if (!m_bReady &&
            std::all_of(m_lines.begin(), m_lines.end(), [](const auto& pLine) { return pLine->Tried(); })) {
            m_bReady = true;
            m_service.Ready();
        }
        const std::optional<std::chrono::microseconds> interval = m_service.KeepAliveInterval();
        const Steady::time_point tNow = Steady::now();
        if (!interval || tNow < m_tNextKeepAlive)
            return;
        const bool bAlive = std::all_of(m_lines.begin(), m_lines.end(), [&](const auto& pLine) {
            return pLine->Ended() || tNow - pLine->LastSign() < 2 * *interval;
        });
        if (bAlive)
            m_service.KeepAlive();
        m_tNextKeepAlive = tNow + *interval;
    }

    const CCliOptions& m_opt;
    CCliSignals& m_signals;
    CServiceNotifier m_service;
    CAcquireConfig m_config;
    std::optional<CAcquireConfig> m_pending; // read on SIGHUP, waiting for the lines it ends
    std::string m_strModel;
    std::unique_ptr<CSparkplugNode> m_node; // before the lines, which tell it their rows
    std::optional<CPublishStatus> m_nodeSaid;
    std::vector<std::unique_ptr<CAcquireLine>> m_lines;
    bool m_bStopped = false; // a signal asked the run to end
    bool m_bFailed = false;  // a line that ended for a reload had failed
    bool m_bReady = false;
    Steady::time_point m_tNextKeepAlive{};

    std::mutex m_mutex; // guards the flags below
    std::condition_variable m_changed;
    bool m_bStop = false;
    bool m_bReload = false;
    bool m_bLineChanged = false; // a line has tried its port or ended
};

} // namespace

CExitCode CheckAcquireConfig(const CCliOptions& opt) {
    for (const std::string& strOption : opt.given)
        if (std::find(std::begin(kWithConfig), std::end(kWithConfig), strOption) == std::end(kWithConfig))
            return RefuseArgument(opt, "--config 与 --" + strOption + " 不能同时给出 (由配置文件给出)");
    if (opt.nMinutes > 0 && opt.nRounds > 0)
        return RefuseArgument(opt, "--minutes 与 --rounds 只能给一个");
    return CheckNoArgs(opt);
}

CExitCode RunAcquireConfig(const CCliOptions& opt, CCliSignals& signals) {
    std::string strWhy;
    std::optional<CAcquireConfig> config = ReadConfig(opt.strConfig, strWhy);
    if (!config) {
        CliSay(ECliLevel::Error, "quorvel-cli: " + strWhy);
        return CExitCode::BadArguments;
    }
    return CLineSet(opt, signals).Run(std::move(*config));
}
