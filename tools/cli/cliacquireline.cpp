/*
 * Runs one acquisition line on its own thread: folder, port, rounds, then closing the port. The
 * constructor finishes setting up the engine before it starts that thread, and Run does the rest
 * there. The owner steers it through the engine's stop request and an atomic flag, and follows it
 * through atomic state and the change callback. During the rounds a sink prints the rows, renews
 * the sign of life and carries out a requested end.
 */
#include "tools/cli/cliacquireline.h"

#include "model/acquirefile.h"
#include "ops/acquisition.h"
#include "ops/publishedacquisition.h"
#include "ops/sparkplugsink.h"
#include "tools/cli/cliacquire.h"
#include "tools/cli/cliengine.h"
#include "tools/cli/clirowprinter.h"

#include <filesystem>
#include <system_error>

// What the line's run tells: each round is a sign of life and the moment a reload may end the run;
// the broker's state is said whenever it changes.
class CAcquireLine::CLineSink : public CAcquireSink {
public:
    explicit CLineSink(CAcquireLine& line) : m_line(line), m_rows(line.m_common.eRowFormat, line.m_config.strName) {}

    void RowsSaved(int nRecordNo, const std::tm& tmRow, const CAcquireRound& round,
                   const CAcquireCounts& counts) override {
        for (int n : m_line.m_config.stations) {
            // The round's arrays are indexed by the station number itself: with stations 3 and 5,
            // slots 3 and 5 are read, not 0 and 1.
            const auto nIndex = static_cast<std::size_t>(n);
            m_rows.Print(n, nRecordNo, tmRow, round.reading[nIndex], counts.failed[nIndex]);
        }
    }

    void RoundDone(const CAcquireRound&, const CAcquireCounts&) override {
        m_line.Sign();
        // A request made in mid-round waits for this call, so the round is not cut short as it is
        // by Stop.
        if (m_line.m_bEndAfterRound)
            m_line.m_com.SetStopRequested(true);
    }
    void TellMqtt(const CPublishStatus& status) {
        const bool bAway = status.eState == CPublishStatus::EState::Away;
        // Of the waiting count only zero or not matters: 5 to 6 says nothing, 6 to 0 is said.
        if (m_said && m_said->eState == status.eState && m_said->strReason == status.strReason &&
            (m_said->nWaiting > 0) == (status.nWaiting > 0))
            return;
        m_said = status;
        m_line.Say(bAway ? ECliLevel::Warning : ECliLevel::Info, MqttStatusText(status));
    }

private:
    CAcquireLine& m_line;
    const CCliRowPrinter m_rows;
    std::optional<CPublishStatus> m_said;
};

CAcquireLine::CAcquireLine(CAcquireLineConfig config, const CLineCommon& common, std::function<void()> fnChanged)
    : m_config(std::move(config)), m_common(common), m_fnChanged(std::move(fnChanged)),
      m_tLastSign(std::chrono::steady_clock::now()) {
    CCliOptions opt;
    opt.strPort = m_config.strPort;
    opt.line = m_config.line;
    opt.nHostWait = m_config.nHostWait;
    opt.nNetAllowance = m_config.nNetAllowance;
    opt.bFullWait = m_config.bFullWait;
    opt.bVerbose = m_common.bVerbose;
    PrepareEngine(m_com, opt);
    m_com.SetChanPinName(m_common.strModel);
    // Run uses the engine at once, so it must be fully set up by now.
    m_thread = std::thread([this] { Run(); });
}

CAcquireLine::~CAcquireLine() {
    // Without the stop, join could wait forever, as a run with neither round count nor duration
    // has no end of its own.
    Stop();
    m_thread.join();
}

void CAcquireLine::Stop() {
    m_com.SetStopRequested(true);
}

void CAcquireLine::EndAfterRound() {
    m_bEndAfterRound = true;
}

void CAcquireLine::Say(ECliLevel eLevel, const std::string& strText) const {
    CliSay(eLevel, m_config.strName + ": " + strText);
}

bool CAcquireLine::PrepareFolder(const std::string& strFolder) {
    std::error_code ec;
    // An existing folder is no error here, and the error code keeps a file system failure from
    // throwing out of the thread, which would end the program.
    std::filesystem::create_directories(strFolder, ec);
    if (ec) {
        Say(ECliLevel::Error, "无法创建目录 " + strFolder + ": " + ec.message());
        return false;
    }
    if (const auto strRefusal = LowDiskSpaceRefusal(strFolder)) {
        Say(ECliLevel::Error, *strRefusal);
        return false;
    }
    return true;
}

// A port that does not open now is opened again every few seconds by the run itself.
void CAcquireLine::OpenPort() {
    // A stop that interrupts the opening is not reported as a port failure.
    if (m_com.OpenSerialPort())
        Say(ECliLevel::Info, "已打开 " + m_config.strPort);
    else if (!m_com.IsStopRequested())
        Say(ECliLevel::Warning, "串口打开失败,请检查! " + m_com.GetOpenFailureText() + " (稍后重试)");
}

void CAcquireLine::Run() {
    CAcquireSettings settings;
    settings.stations = m_config.stations;
    settings.strFolder = (std::filesystem::path(m_common.strFolder) / m_config.strName).string();
    settings.strFileName = CAcquireFile::TodayFileName();
    settings.dRoundMs = m_common.nIntervalMs;
    settings.dSavePeriodMs = 0; // a row every round
    settings.nRounds = m_common.nRounds;
    settings.dRunMs = m_common.dRunMs;
    settings.bSaveData = true;

    const bool bFolder = PrepareFolder(settings.strFolder);
    if (bFolder)
        OpenPort();
    Sign();
    // Set before the callback, so that it sees the new state, and also when the folder failed, so
    // that nobody waits for a port attempt that never comes.
    m_bTried = true;
    m_fnChanged();

    if (bFolder) {
        const COpContext ctx = ContextOf(m_com);
        CLineSink sink(*this);
        std::optional<CMqttSettings> mqtt = m_common.mqtt;
        // Changes a local copy: base "plant" and line "A" give "plant/A".
        if (mqtt)
            mqtt->strTopicBase += "/" + m_config.strName;
        std::optional<CSparkplugSink> sparkplugSink;
        if (m_common.pNode)
            sparkplugSink.emplace(sink, *m_common.pNode, m_config.strName,
                                  CPublishPlan{settings.strFolder, settings.strFileName, settings.stations});
        CAcquireSink& lineSink = sparkplugSink ? static_cast<CAcquireSink&>(*sparkplugSink) : sink;
        const CAcquireOutcome outcome =
            mqtt ? RunPublishedAcquisition(ctx, settings, *mqtt, lineSink,
                                           [&sink](const CPublishStatus& status) { sink.TellMqtt(status); })
                 : RunAcquisition(ctx, settings, lineSink);
        const bool bFileFailed = outcome.eFileFailure != CAcquireFile::EFailure::None;
        for (const std::string& strMessage : outcome.vecMessages)
            Say(bFileFailed ? ECliLevel::Error : ECliLevel::Warning, strMessage);
        if (outcome.bStarted)
            Say(ECliLevel::Info, AcquireSummaryText(settings.stations, outcome.counts));
        // Failed station readings do not count here, unlike in RunAcquire's exit code.
        m_bFailed = bFileFailed || !outcome.bStarted;
    } else {
        m_bFailed = true;
    }
    m_com.CloseSerialPort();
    // Set after the result is stored and the port closed, so whoever sees Ended can rely on both.
    m_bEnded = true;
    m_fnChanged();
}
