/*
 * Listens to a bus, or reads a kept capture, and prints each frame as JSON or each exchange as a
 * line of text. RunMonitor picks the source and hands a CMonitorPrinter to ReplayBus or ListenBus,
 * which report through Event and Statistics. Event filters by station, decodes the frame, makes a
 * note about it and prints. In text mode a request is kept in m_strHeld until its reply or a
 * missing answer completes the line. Frames go to standard output, statistics and hints to
 * standard error.
 */
#include "tools/cli/climonitor.h"

#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "ops/buscapture.h"
#include "ops/busdecoder.h"
#include "ops/busmonitor.h"
#include "platform/hextext.h"
#include "platform/jsontext.h"
#include "platform/listenline.h"
#include "platform/openfailure.h"
#include "tools/cli/clireport.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// The values as text; bEchoes false leaves out what a reply only repeats from its request.
std::string ValuesText(const CBusDecoded& decoded, bool bEchoes = true) {
    // A reply's line already has these on the request's side of the arrow, so ReplyText leaves
    // them out.
    static const std::string kEchoes[] = {"id", "name", "label", "block", "sub"};
    std::string strText;
    for (const CBusValue& value : decoded.values) {
        if (value.strKey == "unit") // the value's text carries its unit
            continue;
        if (!bEchoes && std::find(std::begin(kEchoes), std::end(kEchoes), value.strKey) != std::end(kEchoes))
            continue;
        strText += (strText.empty() ? "" : " ") + value.strText;
    }
    return strText;
}

std::string Ms(double dMs) {
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.1f ms", dMs);
    return sz;
}

// Prints what the monitor hears: one JSON object per frame, or one line per exchange.
class CMonitorPrinter : public CBusMonitorSink {
public:
    // -1 stands for no filter, because 0 is a station that --station can name.
    explicit CMonitorPrinter(const CCliOptions& opt)
        : m_bJson(opt.bJson), m_bTrace(opt.bTrace), m_nStation(opt.bStationGiven ? opt.nStation : -1) {}

    void Event(const CBusEvent& event, std::chrono::system_clock::time_point tWall) override {
        const CBusFrame& frame = event.frame;
        const bool bUnanswered = event.eKind == CBusEvent::EKind::Unanswered;
        // Runs before the station filter, so that frames of other stations also count as proof
        // that the line settings fit.
        HintAtLineSettings(frame);
        if (!Shown(frame))
            return;
        const CBusDecoded decoded = m_decoder.Decode(frame);
        const std::string strNote = Note(frame, bUnanswered);
        if (m_bJson)
            PrintJson(frame, decoded, strNote, bUnanswered, tWall);
        else
            PrintText(frame, decoded, strNote, bUnanswered, tWall);
        // The trace gets a line for each shown frame at once, even for a request that text mode is
        // still holding back.
        if (m_bTrace)
            SendDebugInfo(FrameLine(frame, decoded, strNote), ETraceKind::Listened);
    }

    void Statistics(const CBusStats& stats, bool bFinal) override {
        // A request still waiting when listening ends is said too.
        if (bFinal && !m_strHeld.empty()) {
            // Only PrintText fills m_strHeld, so this line never appears in JSON output.
            std::printf("%s → (监听结束, 未见应答)\n", m_strHeld.c_str());
            m_strHeld.clear();
        }
        std::fprintf(stderr, "%s\n",
                     bFinal ? "统计:"
                            : ("统计 " + CCliReport::TimeOfDay(std::chrono::system_clock::now()) + ":").c_str());
        for (const std::string& strLine : stats.Lines())
            std::fprintf(stderr, "  %s\n", strLine.c_str());
        std::fflush(stderr);
    }

private:
    // Nothing but bytes that fit no frame: most likely the line settings differ from the bus's.
    void HintAtLineSettings(const CBusFrame& frame) {
        // One good CRC settles the matter for the whole run: m_bFramed is never cleared, so the
        // hint cannot come after it. A frame with a known direction but a bad CRC counts for
        // neither side.
        if (frame.bCrcOk)
            m_bFramed = true;
        else if (frame.eDir == EBusDir::Unknown)
            m_nUnframed += static_cast<long long>(frame.bytes.size());
        // Unframed runs of 40 and 24 bytes add up to 64, which is no longer below the limit, so
        // the second one brings the hint; m_bHinted keeps it to once.
        if (m_bFramed || m_bHinted || m_nUnframed < kHintAfterBytes)
            return;
        m_bHinted = true;
        std::fputs("只收到无法分帧的字节: 请检查波特率、校验位和停止位是否与总线一致\n", stderr);
    }

    // With --station only that station's frames (the one asked, for a reply to station 0); bytes that
    // fit no frame always.
    bool Shown(const CBusFrame& frame) const {
        if (m_nStation < 0 || (frame.eDir == EBusDir::Unknown && !frame.bCrcOk))
            return true;
        // With --station 0 the reply of station 5 to a request sent to 0 is shown through
        // request[0]; with --station 5 that reply is shown through bytes[0], but the request is
        // not.
        return frame.bytes[0] == m_nStation || (!frame.request.empty() && frame.request[0] == m_nStation);
    }

    // The first matching case wins: an unanswered request is named so before its direction or CRC
    // is looked at. An empty note means an ordinary frame.
    static std::string Note(const CBusFrame& frame, bool bUnanswered) {
        if (bUnanswered)
            return "无应答";
        if (frame.eDir == EBusDir::Unknown)
            return frame.bCrcOk ? "按静默分帧" : "未识别";
        if (!frame.bCrcOk)
            return "CRC错误";
        if (frame.eDir == EBusDir::Reply && !frame.replyMs)
            return "无对应请求";
        // A request that expects no reply counts as a broadcast only for station 0 with a function
        // code below 0x41: 0x06 gives 广播, 0x41 gives 不需应答.
        if (frame.eDir == EBusDir::Request && !frame.bExpectsReply)
            return frame.bytes[0] == 0 && frame.bytes[1] < 0x41 ? "广播" : "不需应答";
        return "";
    }

    // The frame as a trace line: direction, station, command, values, note, bytes.
    static std::string FrameLine(const CBusFrame& frame, const CBusDecoded& decoded, const std::string& strNote) {
        // Indexed by the number of the EBusDir value, so the order here has to follow the enum;
        // the same holds for the table in PrintJson.
        static const char* const kDirs[] = {"请求", "应答", "未识别"};
        std::string strLine = kDirs[static_cast<int>(frame.eDir)];
        if (frame.eDir != EBusDir::Unknown || frame.bCrcOk)
            strLine += " 站" + std::to_string(frame.bytes[0]) + " " + decoded.strCommand;
        if (const std::string strValues = ValuesText(decoded); !strValues.empty())
            strLine += " " + strValues;
        if (frame.replyMs)
            strLine += " (" + Ms(*frame.replyMs) + ")";
        if (!strNote.empty() && strNote != "未识别")
            strLine += " [" + strNote + "]";
        return strLine + ": " + HexText(frame.bytes);
    }

    void PrintJson(const CBusFrame& frame, const CBusDecoded& decoded, const std::string& strNote, bool bUnanswered,
                   std::chrono::system_clock::time_point tWall) const {
        static const char* const kDirs[] = {"request", "reply", "unknown"};
        // Bytes that fit no frame have no station or function code, so both become null instead of
        // whatever byte happens to stand there.
        const bool bFramed = frame.eDir != EBusDir::Unknown || frame.bCrcOk;
        std::string strLine = "{\"time\":" + JsonString(CCliReport::DateTime(tWall)) + ",\"dir\":\"" +
                              kDirs[static_cast<int>(frame.eDir)] + "\"";
        strLine += ",\"station\":" + (bFramed ? std::to_string(frame.bytes[0]) : std::string("null"));
        strLine += ",\"fc\":" + (bFramed && frame.bytes.size() >= 2 ? std::to_string(frame.bytes[1]) : "null");
        strLine += ",\"command\":" + JsonString(decoded.strCommand);
        strLine += std::string(",\"crc\":") + (frame.bCrcOk ? "true" : "false");
        strLine += ",\"hex\":" + JsonString(HexText(frame.bytes)) + ",\"values\":{";
        // strJson goes in as it is, so it has to be valid JSON already, quotes included for a
        // text; only the key is quoted here.
        for (size_t i = 0; i < decoded.values.size(); ++i)
            strLine += (i ? "," : "") + JsonString(decoded.values[i].strKey) + ":" + decoded.values[i].strJson;
        strLine += "}";
        if (frame.replyMs) {
            char sz[32];
            std::snprintf(sz, sizeof sz, "%.3f", *frame.replyMs);
            strLine += ",\"reply_ms\":" + std::string(sz);
        }
        if (bUnanswered)
            strLine += ",\"unanswered\":true";
        if (decoded.bCommChange)
            strLine += ",\"comm_change\":true";
        if (!strNote.empty())
            strLine += ",\"note\":" + JsonString(strNote);
        std::printf("%s}\n", strLine.c_str());
        std::fflush(stdout);
    }

    // One line per exchange: a request that waits for its reply is held until the reply comes or its
    // wait runs out.
    void PrintText(const CBusFrame& frame, const CBusDecoded& decoded, const std::string& strNote, bool bUnanswered,
                   std::chrono::system_clock::time_point tWall) {
        const std::string strTime = CCliReport::TimeOfDay(tWall);
        if (frame.eDir == EBusDir::Request && frame.bExpectsReply && !bUnanswered) {
            // A later request overwrites the held one, so at most one waits at a time.
            m_strHeld = strTime + " " + Head(frame, decoded);
            return;
        }
        std::string strLine;
        // A reply completes the held line only if it has a reply time and a request is held;
        // otherwise, for instance when the filter hid the request, it gets a line of its own
        // below.
        if (frame.eDir == EBusDir::Reply && frame.replyMs && !m_strHeld.empty()) {
            strLine = m_strHeld + " → " + ReplyText(frame, decoded) + " (" + Ms(*frame.replyMs) + ")";
            m_strHeld.clear();
        } else if (bUnanswered) {
            strLine = strTime + " " + Head(frame, decoded) + " → 无应答";
            m_strHeld.clear();
        } else if (frame.eDir == EBusDir::Unknown && !frame.bCrcOk) {
            strLine = strTime + " 未识别 [" + HexText(frame.bytes) + "]";
        } else {
            strLine = strTime + " " + (frame.eDir == EBusDir::Reply ? "应答 " : "") + Head(frame, decoded);
            if (!frame.bCrcOk || frame.eDir == EBusDir::Unknown)
                strLine += " [" + HexText(frame.bytes) + "]";
            if (!strNote.empty())
                strLine += " (" + strNote + ")";
        }
        std::printf("%s\n", strLine.c_str());
        std::fflush(stdout);
    }

    static std::string Head(const CBusFrame& frame, const CBusDecoded& decoded) {
        std::string strHead = "站" + std::to_string(frame.bytes[0]) + " " + decoded.strCommand;
        if (const std::string strValues = ValuesText(decoded); !strValues.empty())
            strHead += " " + strValues;
        if (decoded.bCommChange)
            strHead += " [通讯参数修改]";
        return strHead;
    }

    static std::string ReplyText(const CBusFrame& frame, const CBusDecoded& decoded) {
        if (!frame.bCrcOk)
            return "CRC错误 [" + HexText(frame.bytes) + "]";
        // Modbus marks an exception reply by the top bit of the function code: a refused 0x03
        // comes back as 0x83, and 0x83 & 0x80 is not zero.
        std::string strText = frame.bytes[1] & 0x80 ? "异常 " : "";
        const std::string strValues = ValuesText(decoded, false);
        // The held request names station 0 in this case, so the station that really answered is
        // added on the reply's side.
        if (frame.request.size() >= 1 && frame.request[0] == 0)
            strText += "站" + std::to_string(frame.bytes[0]) + " ";
        return strText + (strValues.empty() ? "应答" : strValues);
    }

    CBusDecoder m_decoder;
    bool m_bJson;
    bool m_bTrace;
    int m_nStation; // -1: every station
    static constexpr long long kHintAfterBytes = 64;
    long long m_nUnframed = 0;
    bool m_bFramed = false;
    bool m_bHinted = false;
    std::string m_strHeld; // the request line waiting for its reply
};

// COMn is tried first, then a URL; anything else is taken as a device path. RunMonitor treats a
// null result as a port that could not be opened.
std::unique_ptr<CListenLine> OpenListenLine(const CCliOptions& opt) {
    if (const auto nCom = ComNumber(opt.strPort))
        return CListenLine::OpenCom(*nCom, opt.line);
    if (const std::optional<CLineUrl> url = ParseLineUrl(opt.strPort))
        return CListenLine::OpenNet(*url, opt.line);
    return CListenLine::OpenDevice(opt.strPort, opt.line);
}

CExitCode ExitOf(const CBusMonitorOutcome& outcome, CCliReport& report) {
    // Only a failed line or a failed save is an error; other ends, such as a stop by Ctrl+C, count
    // as success.
    if (outcome.eEnd == EBusMonitorEnd::LineFailed || outcome.eEnd == EBusMonitorEnd::SaveFailed) {
        report.Error(outcome.strError);
        return CExitCode::DeviceFailed;
    }
    return CExitCode::Success;
}

} // namespace

CExitCode CheckMonitor(const CCliOptions& opt) {
    if (CheckNoArgs(opt) != CExitCode::Success)
        return CExitCode::BadArguments;
    // Equal means both missing or both given, and either is refused.
    if (opt.strPort.empty() == opt.strReplay.empty())
        return RefuseArgument(opt, "listens on --port PORT or reads --replay FILE, one of the two");
    if (!opt.strReplay.empty() && (!opt.strSave.empty() || opt.nMinutes > 0))
        return RefuseArgument(opt, "--replay takes neither --save nor --minutes");
    return CExitCode::Success;
}

CExitCode RunMonitor(const CCliOptions& opt, CCliReport& report) {
    CMonitorPrinter printer(opt);
    const CClock::Duration statsEvery = opt.bVerbose ? CClock::Duration(1min) : CClock::Duration::zero();
    if (!opt.strReplay.empty()) {
        std::string strError;
        const std::optional<CBusCapture> capture = ReadBusCapture(opt.strReplay, strError);
        if (!capture) {
            report.Error(strError);
            // A capture that cannot be read counts as a bad argument, not as a device failure.
            return CExitCode::BadArguments;
        }
        return ExitOf(ReplayBus(*capture, statsEvery, printer), report);
    }
    const std::unique_ptr<CListenLine> pLine = OpenListenLine(opt);
    if (!pLine) {
        report.Error("串口打开失败,请检查!\n" + OpenFailureText(LastOpenFailure(), ComNumber(opt.strPort).value_or(0)));
        return CExitCode::PortFailed;
    }
    // nParity picks the letter (0 N, 1 O, 2 E), so 19200 baud with nParity 2 and one stop bit
    // reads "19200 8E1".
    static const char kParities[] = "NOE";
    std::fprintf(stderr, "监听 %s (%d 8%c%d), 只听不发; Ctrl+C 结束\n", opt.strPort.c_str(), opt.line.nBaudRate,
                 kParities[opt.line.nParity % 3], opt.line.nStopBits == 2 ? 2 : 1);
    std::fflush(stderr);
    CBusMonitorSettings settings;
    settings.line = {opt.line.nBaudRate, opt.line.nParity, opt.line.nStopBits, opt.nHostWait};
    settings.strSavePath = opt.strSave;
    settings.duration = std::chrono::minutes(opt.nMinutes);
    settings.statsEvery = statsEvery;
    // Ctrl+C raises the engine's stop (the engine itself never opens its port here).
    return ExitOf(ListenBus(*pLine, settings, theSCom.StopToken(), SteadyClock(), printer), report);
}
