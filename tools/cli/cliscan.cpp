/*
 * Searches the serial line settings for those at which an instrument answers and prints each find
 * as the scan reports it. In text mode a closing hint gives the options to use, built by the same
 * helper as the finds; under JSON the finds themselves are the whole output. A stopped scan and
 * one without finds both end as a device failure, but only the stopped one tells how far it got.
 */
#include "tools/cli/cliscan.h"

#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "ops/linescan.h"
#include "tools/cli/clireport.h"

#include <string>

namespace {
// Indexed directly by the parity setting, so that must stay within 0 to 2.
constexpr char kParityLetters[] = {'N', 'O', 'E'};

// Writes the settings as command-line options that can be typed back: 19200 baud, parity 2 and one
// stop bit give "--baud 19200 --parity E --stop 1". Any stop-bit setting other than 2 shows as 1.
std::string Options(const CSerialLineSettings& line) {
    return "--baud " + std::to_string(line.nBaudRate) + " --parity " + kParityLetters[line.nParity] + " --stop " +
           std::to_string(line.nStopBits == 2 ? 2 : 1);
}

CCliValue Field(const char* pszName, const std::string& strText, bool bNumber = true) {
    return {pszName, strText, bNumber, {}};
}

// A text line of the result on standard output.
void Say(CCliReport& report, const std::string& strLine) {
    // Goes out as a successful result with one unnamed value, which in plain text prints just the
    // line. Under JSON it would become an object of its own, so the callers use it in text mode
    // only.
    report.Result(COMM_OK, {Field("", strLine, false)});
}

void PrintFound(const CCliOptions& opt, CCliReport& report, const CLineFound& found) {
    const CSerialLineSettings& line = found.line;
    if (opt.bJson)
        report.Result(COMM_OK,
                      {Field("baud", std::to_string(line.nBaudRate)),
                       Field("parity", std::string(1, kParityLetters[line.nParity]), false),
                       Field("stop", std::to_string(line.nStopBits == 2 ? 2 : 1)),
                       Field("station", std::to_string(found.nStation)), Field("type_code", found.strTypeCode, false)});
    else
        Say(report,
            Options(line) + "  工位号 " + std::to_string(found.nStation) + "  产品类型代码 " + found.strTypeCode);
}
} // namespace

CExitCode CheckScan(const CCliOptions& opt) {
    return CheckNoArgs(opt);
}

// One short try per setting (the quick search's time-out): station --station, else whichever
// instrument answers (station 0).
CExitCode RunScan(const CCliOptions& opt, CCliReport& report) {
    // Must come before the settings are built, as they may take their time-out from theAppData.
    theAppData.LoadParaFile();
    const CLineScanSettings settings{opt.nQuickTimeout > 0 ? opt.nQuickTimeout : theAppData.m_nQuickSearchTimeout,
                                     opt.bStationGiven ? opt.nStation : 0};
    const CLineScanOutcome outcome =
        ScanLines(ContextOf(theSCom), settings, [&](const CLineFound& found) { PrintFound(opt, report, found); });
    // Tested before the empty case, because a stopped scan may have found nothing yet without that
    // meaning anything. Finds made before the stop are already printed.
    if (outcome.Stopped()) { // what it covered; no advice from a part of the settings
        report.Result(COMM_STOPPED, {}, false,
                      "已中断: 试过 " + std::to_string(outcome.nTried) + " / " + std::to_string(outcome.nSettings) +
                          " 种设置, 最后 " + Options(outcome.lastLine));
        return CExitCode::DeviceFailed;
    }
    if (outcome.found.empty()) {
        for (const std::string& strMessage : outcome.vecMessages)
            report.Error(strMessage);
        return CExitCode::DeviceFailed;
    }
    if (opt.bJson)
        return CExitCode::Success;
    // A line that does not carry parity (a pseudo-terminal, some converters) answers at every parity.
    const std::string strFirst = Options(outcome.found.front().line);
    // One find gives a definite recommendation; with several, all are listed again as options and
    // the choice is left to the instrument's own settings.
    Say(report, outcome.found.size() == 1 ? "使用: " + strFirst : "使用其中之一 (线路不区分的设置以仪表为准):");
    if (outcome.found.size() > 1)
        for (const CLineFound& found : outcome.found)
            Say(report, "  " + Options(found.line));
    return CExitCode::Success;
}
