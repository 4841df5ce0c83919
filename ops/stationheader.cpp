/*
 * Fills a station's record with its identification texts, limits and output channel settings, one
 * device read at a time. ReadStationHeader walks small tables that pair a read code with a record
 * field, and leaves the judging of each reply to CHeaderReader, which writes messages and a stop
 * into the shared outcome. An empty optional from the reader means the result is already set, so
 * the walk just returns. ReadOnlineHeaders repeats this for the listed stations on a copy of the
 * records and gathers their messages in one outcome.
 */
#include "ops/stationheader.h"

#include "comm/mylogservice.h"
#include "platform/gbk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace {
// An output mode read as a float: its integer part; a value no integer can hold counts as -1.
int TruncateMode(float fValue) {
    // NaN and infinity fail the first test; the 1e9 bound keeps the cast inside int, since
    // converting an out-of-range float is undefined. 2.9 gives 2, and the -1 of a failed read
    // stays -1.
    if (!std::isfinite(fValue) || std::fabs(fValue) > 1e9f)
        return -1;
    return static_cast<int>(fValue);
}

// No reply came at all: the station or the line is gone (a stop is told apart by the context).
bool Unheard(CCommResult result) {
    return result == COMM_TIMEOUT || result == COMM_PORT_CLOSED;
}

// Holds references to the context and the outcome, so both must outlive it. m_bFirst stays true
// only until the first read has been judged, which limits giving up to that read.
class CHeaderReader {
public:
    CHeaderReader(const COpContext& ctx, COpOutcome& outcome, EUnheardStation eUnheard)
        : m_ctx(ctx), m_outcome(outcome), m_eUnheard(eUnheard) {}

    // The text of an identification block, "ERROR" after saying so; none when a stop, or an unheard
    // first read given up, cut it short.
    std::optional<std::string> Text(uint8_t byBlock, const char* pszFailure) {
        uint8_t buf[32] = {};
        if (Stopped())
            return std::nullopt;
        if (const CCommResult result = m_ctx.com.Modbus_Read_ProductIdentifyCode_CS(byBlock, buf, m_ctx.station);
            result != COMM_OK) {
            // The stop is asked first: a read broken off by a stop then ends as COMM_STOPPED, not
            // as a silent station, and no message is said.
            if (Stopped() || GivenUp(result))
                return std::nullopt;
            m_outcome.Say(pszFailure);
            return "ERROR";
        }
        m_bFirst = false;
        // The block is GBK text padded with zero bytes.
        const auto* pEnd = static_cast<const uint8_t*>(std::memchr(buf, 0, sizeof buf));
        // Text that fills all 32 bytes has no terminator, so its length is the buffer size; bytes
        // A, B, 0 give 2.
        const std::size_t nLen = pEnd != nullptr ? static_cast<std::size_t>(pEnd - buf) : sizeof buf;
        return GbkToUtf8(std::string_view(reinterpret_cast<const char*>(buf), nLen));
    }

    // A parameter value, -1 after saying so; none when a stop cut it short.
    std::optional<float> Value(uint8_t byCode) {
        float fValue = 0;
        if (Stopped())
            return std::nullopt;
        const CCommResult result = m_ctx.com.Modbus_Read_Para_CS(byCode, &fValue, m_ctx.station);
        if (result == COMM_OK)
            return fValue;
        // Giving up is not considered here: ReadStationHeader reads two text blocks before any
        // value, so the first read is already past.
        if (Stopped())
            return std::nullopt;
        char szText[64];
        std::snprintf(szText, sizeof szText, "读取参数%d错误.\n ", byCode);
        m_outcome.Say(szText + CommResultText(result));
        return -1.0f;
    }

private:
    bool Stopped() {
        if (!m_ctx.Stopped())
            return false;
        m_outcome.result = COMM_STOPPED;
        return true;
    }
    bool GivenUp(CCommResult result) {
        const bool bGiveUp = m_bFirst && m_eUnheard == EUnheardStation::GiveUp && Unheard(result);
        m_bFirst = false;
        if (bGiveUp)
            m_outcome.result = result;
        return bGiveUp;
    }

    const COpContext& m_ctx;
    COpOutcome& m_outcome;
    EUnheardStation m_eUnheard;
    bool m_bFirst = true;
};
} // namespace

COpOutcome ReadStationHeader(const COpContext& ctx, CmyProductorPara& para, const std::function<void()>& fnStep,
                             EUnheardStation eUnheard) {
    COpOutcome outcome;
    CHeaderReader reader(ctx, outcome, eUnheard);
    using CTextField = std::tuple<uint8_t, std::string CmyProductorPara::*, const char*>;
    for (const auto& [byBlock, pField, pszFailure] :
         {CTextField{1, &CmyProductorPara::m_strTypeCode, "读出产品类型代码错误!"},
          CTextField{3, &CmyProductorPara::m_strProductNo, "读出产品编号错误!"}}) {
        const std::optional<std::string> text = reader.Text(byBlock, pszFailure);
        if (!text)
            return outcome;
        para.*pField = *text;
        fnStep();
    }
    using CFloatField = std::pair<uint8_t, float CmyProductorPara::*>;
    for (const auto& [byCode, pField] : {CFloatField{READ_SENH, &CmyProductorPara::m_fSensorHigh},
                                         CFloatField{READ_SENL, &CmyProductorPara::m_fSensorLow},
                                         CFloatField{READ_SLH, &CmyProductorPara::m_fRangeHigh},
                                         CFloatField{READ_SLL, &CmyProductorPara::m_fRangeLow}}) {
        const std::optional<float> value = reader.Value(byCode);
        if (!value)
            return outcome;
        para.*pField = *value;
        fnStep();
    }
    for (const COutputChannel& channel : g_outputChannels) {
        if (!CmyProductorPara::IsParaValid(channel.bySet))
            continue;
        // The set point and a progress step, then the rest of the channel and a step.
        for (const auto& [byCode, pField] :
             {CFloatField{channel.bySet, channel.pSet}, CFloatField{channel.byReset, channel.pReset},
              CFloatField{channel.byResetDelay, channel.pResetDelay},
              CFloatField{channel.bySetDelay, channel.pSetDelay}}) {
            const std::optional<float> value = reader.Value(byCode);
            if (!value)
                return outcome;
            para.*pField = *value;
            // A channel moves the progress twice, here after its set point and again after its
            // mode; the three reads in between leave it alone.
            if (byCode == channel.bySet)
                fnStep();
        }
        const std::optional<float> mode = reader.Value(channel.byMode);
        if (!mode)
            return outcome;
        para.*channel.pMode = TruncateMode(*mode);
        fnStep();
    }
    return outcome;
}

CHeadersOutcome ReadOnlineHeaders(const COpContext& ctx, const std::vector<int>& stations, int nMaxStation,
                                  const CStationRecords& para) {
    CHeadersOutcome outcome;
    outcome.para = para;
    // A station takes 2 text steps, 4 limit steps and 2 for each valid channel, so two channels
    // make 10.
    ctx.progress.SetRange(0, 10 * nMaxStation);
    int nPos = 1;
    const auto step = [&ctx, &nPos] { ctx.progress.SetPos(nPos++); };
    for (int n = 1; n <= MAX_STATION; ++n) {
        SendDebugInfo(std::to_string(n), ETraceKind::SentFrame);
        if (ctx.Stopped()) {
            outcome.result = COMM_STOPPED;
            break;
        }
        // The loop follows station numbers, not the list's order, so a duplicate entry is read
        // once and a number outside 1..MAX_STATION is ignored.
        if (std::find(stations.begin(), stations.end(), n) == stations.end())
            continue;
        char szStatus[64];
        std::snprintf(szStatus, sizeof szStatus, "读取工位号:%d仪表相关参数", n);
        ctx.progress.SetStatus(0, szStatus);
        COpOutcome station = ReadStationHeader(ctx.At(n), outcome.para[static_cast<std::size_t>(n)], step);
        for (std::string& strMessage : station.vecMessages)
            outcome.Say(std::move(strMessage));
        // The loop goes on to its own stop check, which ends it at the next pass. Setting the
        // result here also covers a stop during the last station, after which no pass follows.
        if (station.Stopped())
            outcome.result = COMM_STOPPED;
    }
    ctx.progress.SetPos(0);
    ctx.progress.SetStatus(0, "在线仪表相关参数读取完毕!");
    return outcome;
}
