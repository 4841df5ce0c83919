#include "ops/acquisition.h"

#include "platform/diskspace.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <span>

namespace {
constexpr const char* kOpenFailure = "打开文件出现异常,\n请确认该文件没有被其他程序打开后再执行保存操作!";
constexpr double kPauseAfterOpenMs = 100;

// How one station's reads went.
struct SStationRow {
    std::string strFailure; // the first failure's text with its reason on a second line
    bool bHeard = false;    // some reply came
};

// A reply came, whatever it said.
bool Heard(CCommResult result) {
    return result != COMM_TIMEOUT && result != COMM_PORT_CLOSED && result != COMM_STOPPED;
}

// Reads the addressed station's live values into reading. An instrument that heard nothing of the
// first read is not asked the second: it would only cost its silence once more.
SStationRow ReadStationRow(const COpContext& ctx, EPatience ePatience, SLiveReading& reading, int& nShownStation) {
    SStationRow row;
    float fCurrent = 0;
    float fPercent = 0;
    const CCommResult current =
        ctx.com.Modbus_ReadNow_CurrentAndPercent_CS(&fCurrent, &fPercent, ctx.station, ePatience);
    row.bHeard = Heard(current);
    if (current == COMM_OK)
        reading.fCurrent = fCurrent;
    else
        row.strFailure = WithReason("读取电流和百分比参数错误!", current);
    if (const int nReplyStation = ctx.com.GetReplyAddress(); nReplyStation != nShownStation) {
        ctx.progress.ShowStation(nReplyStation);
        nShownStation = nReplyStation;
    }
    if (ctx.Stopped() || current == COMM_TIMEOUT)
        return row;
    float fPressure = 0;
    float fTemperature = 0;
    float fStatic = 0;
    float fFourth = 0;
    const CCommResult live = ctx.com.Modbus_ReadNow_PressureAndTemprature_CS(&fPressure, &fTemperature, &fStatic,
                                                                             &fFourth, ctx.station, ePatience);
    row.bHeard = row.bHeard || Heard(live);
    if (live == COMM_OK) {
        reading.fPressure = fPressure;
        reading.fTemperature = fTemperature;
        reading.fStaticPressure = fStatic;
    } else if (row.strFailure.empty()) {
        row.strFailure = WithReason("读取压力和温度参数错误!", live);
    }
    return row;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    return tmNow;
}

class CAcquisitionRun {
public:
    CAcquisitionRun(const COpContext& ctx, const CAcquireSettings& settings, CAcquireSink& sink)
        : m_ctx(ctx), m_settings(settings), m_sink(sink), m_presence(settings.dAbsentProbeMs) {
        if (settings.dSavePeriodMs > 0)
            m_rows.emplace(settings.dSavePeriodMs);
    }

    CAcquireOutcome Run() {
        if (!m_settings.bSaveData || OpenFiles()) {
            m_outcome.bStarted = true;
            RunRounds();
        }
        m_files.CloseDataFiles();
        m_outcome.nRecordNo = m_files.RecordNo();
        if (m_ctx.Stopped())
            m_outcome.result = COMM_STOPPED;
        return m_outcome;
    }

private:
    bool OpenFiles() {
        const std::span<const CmyProductorPara> para = m_settings.headers
                                                           ? std::span<const CmyProductorPara>(*m_settings.headers)
                                                           : std::span<const CmyProductorPara>();
        if (m_files.OpenDataFiles(m_settings.strFolder, m_settings.strFileName, m_settings.bNewFile,
                                  m_settings.stations, para) != CAcquireFile::ACQ_OK) {
            FileFailed();
            return false;
        }
        m_sink.FilesOpened(m_files.RecordNo());
        return true;
    }

    void RunRounds() {
        m_tStart = m_ctx.clock.Now();
        m_tNextReopen = m_tStart;
        CClock::TimePoint tNextRound = m_tStart;
        while (!Ended()) {
            // Start to start; a round that overran its time is followed at once, without catching up.
            if (!m_ctx.Pause(std::max(0.0, MsBetween(m_ctx.clock.Now(), tNextRound))))
                return;
            tNextRound = m_ctx.clock.Now() + MsDuration(m_settings.dRoundMs);
            const CAcquireRound round = ReadRound();
            Count(round);
            if (round.bCutShort)
                return;
            const bool bSaved = !m_settings.bSaveData || SaveIfDue(round);
            m_sink.RoundDone(round, m_outcome.counts);
            if (!bSaved || !ReadOneBlankHeader(round))
                return;
        }
    }

    bool Ended() const {
        const CAcquireCounts& counts = m_outcome.counts;
        return m_ctx.Stopped() || (m_settings.nRounds > 0 && counts.nRounds >= m_settings.nRounds) ||
               (m_settings.dRunMs > 0 && MsBetween(m_tStart, m_ctx.clock.Now()) >= m_settings.dRunMs);
    }

    // The round on the open port; while the port is lost, every station fails unless it could be
    // opened again.
    CAcquireRound ReadRound() {
        if (!m_settings.stations.empty() && !PortReady()) {
            CAcquireRound round;
            round.failed = m_settings.stations;
            round.strFailure = kAcquirePortLost;
            return round;
        }
        return ReadAcquireRound(m_ctx, m_settings.stations, m_presence, m_nShownStation);
    }

    // The lost port is opened again at most every kPortReopenMs, the first time at once.
    bool PortReady() {
        if (m_ctx.com.IsPortOpen())
            return true;
        const CClock::TimePoint tNow = m_ctx.clock.Now();
        if (tNow < m_tNextReopen)
            return false;
        m_tNextReopen = tNow + MsDuration(kPortReopenMs);
        if (!m_ctx.com.OpenSerialPort())
            return false;
        ++m_outcome.counts.nReopened;
        m_ctx.Pause(kPauseAfterOpenMs); // as after any open on demand
        return true;
    }

    void Count(const CAcquireRound& round) {
        CAcquireCounts& counts = m_outcome.counts;
        counts.bCutShort = round.bCutShort;
        if (!round.bCutShort)
            ++counts.nRounds;
        for (int n : round.failed)
            ++counts.failed[static_cast<std::size_t>(n)];
        const CClock::TimePoint tNow = m_ctx.clock.Now();
        for (int n : m_settings.stations) {
            counts.absent[static_cast<std::size_t>(n)] = m_presence.IsAbsent(n);
            counts.dAbsentMs[static_cast<std::size_t>(n)] = m_presence.AbsentMs(n, tNow);
        }
        if (round.bPortLost)
            ++counts.nPortLost;
    }

    // The rows of the round when a save event is due; false when a file refused its row (the rows
    // written before stay, the run ends).
    bool SaveIfDue(const CAcquireRound& round) {
        if (m_rows && !m_rows->IsDue(MsBetween(m_tStart, m_ctx.clock.Now())))
            return true;
        const int nRecordNo = m_files.RecordNo();
        const std::tm tmRow = LocalNow();
        const int nResult = m_files.WriteDataRows(round.reading, tmRow);
        if (m_files.RecordNo() != nRecordNo)
            m_sink.RowsSaved(nRecordNo, tmRow, round, m_outcome.counts);
        m_sink.RowsWritten(m_files.RecordNo());
        if (nResult != CAcquireFile::ACQ_OK) {
            FileFailed();
            return false;
        }
        m_outcome.counts.nRows += static_cast<long long>(m_settings.stations.size());
        return true;
    }

    // When the headers are the stations' own: after each round the header of one station that has
    // just answered and whose file has the blank header, so that no round waits for more than one.
    // False when its file refused the header.
    bool ReadOneBlankHeader(const CAcquireRound& round) {
        if (m_settings.headers || !m_settings.bSaveData)
            return true;
        const auto it = std::find_if(m_settings.stations.begin(), m_settings.stations.end(), [&](int n) {
            return m_files.HasBlankHeader(n) &&
                   std::find(round.failed.begin(), round.failed.end(), n) == round.failed.end();
        });
        if (it == m_settings.stations.end())
            return true;
        CmyProductorPara para;
        const bool bWasOpen = m_ctx.com.IsPortOpen();
        const COpOutcome header = ReadStationHeader(
            m_ctx.At(*it), para, [] {}, EUnheardStation::GiveUp);
        if (bWasOpen && !m_ctx.com.IsPortOpen())
            ++m_outcome.counts.nPortLost;
        // Gone again, or stopped: the blank header stays until the station answers another round.
        if (!header.Ok())
            return true;
        for (const std::string& strMessage : header.vecMessages)
            m_outcome.Say(std::to_string(*it) + "#: " + strMessage);
        if (m_files.ReplaceBlankHeader(*it, para) == CAcquireFile::ACQ_OK) {
            m_sink.HeaderWritten(*it);
            return true;
        }
        FileFailed();
        return false;
    }

    // The file failure that ends the run, said as the acquisition has always said it.
    void FileFailed() {
        m_outcome.eFileFailure = m_files.LastFailure();
        const std::string strError = "\n错误内容: " + m_files.ErrorFile() + ": " + m_files.ErrorText();
        switch (m_outcome.eFileFailure) {
        case CAcquireFile::EFailure::Header:
            m_outcome.Say(std::string(kOpenFailure) + "1");
            break;
        case CAcquireFile::EFailure::Write:
            m_outcome.Say("写入数据文件出现异常,数据保存已停止!" + strError);
            break;
        default:
            m_outcome.Say(kOpenFailure + strError);
        }
    }

    const COpContext& m_ctx;
    const CAcquireSettings& m_settings;
    CAcquireSink& m_sink;
    CAcquireOutcome m_outcome;
    CAcquireFile m_files;
    std::optional<CRowSchedule> m_rows; // none: a row every round
    CStationPresence m_presence;
    CClock::TimePoint m_tStart{};
    CClock::TimePoint m_tNextReopen{};
    int m_nShownStation = -1;
};
} // namespace

std::optional<std::string> LowDiskSpaceRefusal(const std::string& strFolder) {
    if (GetFreeDiskSpace(strFolder) >= kAcquireMinFreeBytes)
        return std::nullopt;
    return "目标盘:" + GetMountPoint(strFolder) + "存储空间不足 10兆 字节，请先清除一定空间或更换其他目录进行存储！";
}

CAcquireRound ReadAcquireRound(const COpContext& ctx, const std::vector<int>& stations, CStationPresence& presence,
                               int& nShownStation) {
    CAcquireRound round;
    presence.BeginRound(ctx.clock.Now());
    for (int n : stations) {
        const EStationRead eRead = presence.ReadOf(n);
        if (eRead == EStationRead::Skip) {
            round.failed.push_back(n);
            round.absent.push_back(n);
            continue;
        }
        const bool bWasOpen = ctx.com.IsPortOpen();
        // Each read names its station: the engine's target station (the window's current one) stays.
        const SStationRow row =
            ReadStationRow(ctx.At(n), eRead == EStationRead::Brief ? EPatience::Brief : EPatience::Full,
                           round.reading[static_cast<std::size_t>(n)], nShownStation);
        if (ctx.Stopped()) {
            round.bCutShort = true;
            return round;
        }
        // Only what the instrument did counts towards its presence, not a line that went away.
        if (ctx.com.IsPortOpen())
            presence.Record(n, row.bHeard);
        else
            round.bPortLost = round.bPortLost || bWasOpen;
        if (presence.IsAbsent(n))
            round.absent.push_back(n);
        if (row.strFailure.empty())
            continue;
        round.failed.push_back(n);
        if (round.strFailure.empty())
            round.strFailure = row.strFailure;
    }
    return round;
}

CAcquireOutcome RunAcquisition(const COpContext& ctx, const CAcquireSettings& settings, CAcquireSink& sink) {
    return CAcquisitionRun(ctx, settings, sink).Run();
}
