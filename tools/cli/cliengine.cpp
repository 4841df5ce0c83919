#include "tools/cli/cliengine.h"

#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "platform/portopener.h"
#include "platform/termiosport.h"
#include "platform/tracekinds.h"
#include "tools/cli/clireport.h"

#include <cstdio>

namespace {

// The trace line as the viewer's text copy has it: time with milliseconds, kind, text.
void PrintTraceLine(ETraceKind eKind, std::string_view strText) {
    std::fprintf(stderr, "%s\t%s\t%.*s\n", CCliReport::TimeOfDay(std::chrono::system_clock::now()).c_str(),
                 TraceKindLabel(TraceKindNumber(eKind)).c_str(), static_cast<int>(strText.size()), strText.data());
}

// The line URL the port names, directly or through a ports/COMn entry.
std::optional<CLineUrl> NetLineOf(const std::string& strPort) {
    if (const auto nCom = ComNumber(strPort)) {
        const std::optional<CNetPortEntry> entry = ComPortNetEntry(*nCom);
        return entry ? entry->url : std::nullopt;
    }
    return ParseLineUrl(strPort);
}

// A raw device server sends the bytes on with the line settings set on the server itself: line
// options given for it change nothing, which the user should know before trusting them.
void WarnOfIgnoredLineOptions(const CCliOptions& opt) {
    const std::optional<CLineUrl> url = NetLineOf(opt.strPort);
    if (!url || url->eScheme != ELineScheme::kTcp)
        return;
    std::string strIgnored;
    for (const std::string& strOption : opt.given)
        if (strOption == "baud" || strOption == "parity" || strOption == "stop")
            strIgnored += (strIgnored.empty() ? "--" : ", --") + strOption;
    if (!strIgnored.empty())
        std::fprintf(stderr,
                     "quorvel-cli: 注意: %s 对 tcp:// 线路不起作用: raw 模式的设备服务器使用它自己设定的波特率、"
                     "校验和停止位。要由本程序设定, 请在设备服务器上打开 RFC 2217 并用 rfc2217://。\n",
                     strIgnored.c_str());
}

} // namespace

void PrepareEngine(CmySerialCommunication& com, const CCliOptions& opt) {
    WarnOfIgnoredLineOptions(opt);
    if (const auto nCom = ComNumber(opt.strPort)) {
        com.SetPortNumber(*nCom);
    } else if (const std::optional<CLineUrl> url = ParseLineUrl(opt.strPort)) {
        // The connect watches the engine's stop: a stop request never waits for an unreachable server.
        com.SetPortOpener([line = *url, &com](int, const CSerialLineSettings* pSettings) {
            return OpenNetLine(line, pSettings, &com.StopToken().Event());
        });
    } else {
        const std::string strPath = opt.strPort;
        com.SetPortOpener([strPath](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            return CTermiosPort::Open(strPath, pSettings);
        });
    }
    com.LoadPortSettings(opt.line);
    com.SetStationAddress(static_cast<uint8_t>(opt.nStation));
    com.SetHostDelay(opt.nHostWait);
    com.SetNetAllowance(opt.nNetAllowance);
    com.SetFullWait(opt.bFullWait);
    if (opt.bVerbose)
        SetDebugInfoSink(PrintTraceLine);
}

bool OpenPortOrReport(CCliReport& report) {
    if (theSCom.OpenSerialPort())
        return true;
    report.Failure("串口打开失败,请检查!\n" + theSCom.GetOpenFailureText());
    return false;
}
