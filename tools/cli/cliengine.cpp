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

} // namespace

void PrepareEngine(const CCliOptions& opt) {
    CmySerialCommunication& com = theSCom;
    if (const auto nCom = ComNumber(opt.strPort)) {
        com.SetPortNumber(*nCom);
    } else if (const std::optional<CLineUrl> url = ParseLineUrl(opt.strPort)) {
        com.SetPortOpener(
            [line = *url](int, const CSerialLineSettings* pSettings) { return OpenNetLine(line, pSettings); });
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
