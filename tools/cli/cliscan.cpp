#include "tools/cli/cliscan.h"

#include "comm/baudtable.h"
#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "platform/gbk.h"
#include "tools/cli/clireport.h"
#include "tools/cli/clisignals.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
// The parities and stop bits of a line.
constexpr char kParities[] = {'N', 'O', 'E'};
constexpr int kStopBits[] = {1, 2};

std::string Options(int nBaud, int nParity, int nStopBits) {
    return "--baud " + std::to_string(nBaud) + " --parity " + kParities[nParity] + " --stop " +
           std::to_string(nStopBits);
}

// The product type code (identification block 1) of the station that answered; "?" when it says none.
std::string TypeCode() {
    uint8_t buf[32] = {};
    if (theSCom.Modbus_Read_ProductIdentifyCode_CS(1, buf) != COMM_OK)
        return "?";
    const auto* pEnd = static_cast<const uint8_t*>(std::memchr(buf, 0, sizeof buf));
    const std::size_t nLen = pEnd != nullptr ? static_cast<std::size_t>(pEnd - buf) : sizeof buf;
    return GbkToUtf8(std::string_view(reinterpret_cast<const char*>(buf), nLen));
}
CCliValue Field(const char* pszName, const std::string& strText, bool bNumber = true) {
    return {pszName, strText, bNumber, {}};
}

// A text line of the result on standard output.
void Say(CCliReport& report, const std::string& strLine) {
    report.Result(COMM_OK, {Field("", strLine, false)});
}
} // namespace

CExitCode CheckScan(const CCliOptions& opt) {
    return opt.args.empty() ? CExitCode::Success : CExitCode::BadArguments;
}

// One short try per setting (the quick search's time-out): station --station, else whichever
// instrument answers (station 0).
CExitCode RunScan(const CCliOptions& opt, CCliReport& report) {
    theAppData.LoadParaFile();
    const int nTimeoutMs = opt.nQuickTimeout > 0 ? opt.nQuickTimeout : theAppData.m_nQuickSearchTimeout;
    theSCom.SetStationAddress(static_cast<uint8_t>(opt.bStationGiven ? opt.nStation : 0));
    std::vector<std::string> found;
    for (const CBaudCode& baud : kBaudCodes) {
        const int nBaud = baud.nBaudRate;
        for (int nParity = 0; nParity < 3; ++nParity) {
            for (int nStopBits : kStopBits) {
                if (CliStopRequested())
                    break;
                theSCom.CloseSerialPort();
                theSCom.LoadPortSettings({nBaud, 8, nParity, nStopBits == 2 ? 2 : 0});
                if (!theSCom.OpenSerialPort())
                    continue; // the port cannot take this setting
                if (theSCom.Modbus_Probe_Station_CS(nTimeoutMs) != COMM_OK)
                    continue;
                const std::string strOptions = Options(nBaud, nParity, nStopBits);
                const int nStation = theSCom.GetReplyAddress();
                const std::string strTypeCode = TypeCode();
                if (opt.bJson)
                    report.Result(COMM_OK,
                                  {Field("baud", std::to_string(nBaud)),
                                   Field("parity", std::string(1, kParities[nParity]), false),
                                   Field("stop", std::to_string(nStopBits)), Field("station", std::to_string(nStation)),
                                   Field("type_code", strTypeCode, false)});
                else
                    Say(report, strOptions + "  工位号 " + std::to_string(nStation) + "  产品类型代码 " + strTypeCode);
                found.push_back(strOptions);
            }
        }
    }
    if (found.empty()) {
        report.Error("没有检测到仪表!");
        return CExitCode::DeviceFailed;
    }
    if (opt.bJson)
        return CExitCode::Success;
    // A line that does not carry parity (a pseudo-terminal, some converters) answers at every parity.
    Say(report, found.size() == 1 ? "使用: " + found.front() : "使用其中之一 (线路不区分的设置以仪表为准):");
    if (found.size() > 1)
        for (const std::string& strOptions : found)
            Say(report, "  " + strOptions);
    return CExitCode::Success;
}
