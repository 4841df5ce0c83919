// quorvel-cli: one device command from the command line, for scripts and field checks.
//
// Exit codes: 0 success, the result code of a failed device command, 1 when the port cannot be
// opened, 64 for bad arguments.

#include "comm/myserialcommunication.h"
#include "platform/gbk.h"
#include "platform/termiosport.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitBadArguments = 64;
constexpr int kExitPortFailed = 1;

const char* const kUsage =
    "usage: quorvel-cli --port PATH|COMn [--baud B] [--parity N|O|E] [--stop 1|2] [--station N]\n"
    "                   [--host-wait MS] COMMAND [ARGS]\n"
    "commands: read ID | write ID VALUE | live | current | adc | ident BLOCK | zero MODE | reset |\n"
    "          recover | output-on N | output-off N | fixed VALUE | search [MAX]\n"
    "defaults: 19200 baud, even parity, one stop bit, station 0, host wait 0\n";

struct COptions {
    std::string strPort;
    CSerialLineSettings line; // 19200 baud, 8 data bits, even parity, one stop bit
    int nStation = 0;
    int nHostWait = 0;
    std::vector<std::string> command;
};

std::optional<long> ParseInt(const std::string& str, long nMin, long nMax) {
    if (str.empty())
        return std::nullopt;
    char* pEnd = nullptr;
    errno = 0;
    const long nValue = std::strtol(str.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || nValue < nMin || nValue > nMax)
        return std::nullopt;
    return nValue;
}

std::optional<float> ParseFloat(const std::string& str) {
    if (str.empty())
        return std::nullopt;
    char* pEnd = nullptr;
    errno = 0;
    const float fValue = std::strtof(str.c_str(), &pEnd);
    if (errno != 0 || *pEnd != '\0' || !std::isfinite(fValue))
        return std::nullopt;
    return fValue;
}

// "COMn" names a COM number; anything else is a device path.
std::optional<int> ComNumber(const std::string& strPort) {
    if (strPort.size() < 4 || strPort.compare(0, 3, "COM") != 0)
        return std::nullopt;
    const auto nPort = ParseInt(strPort.substr(3), 0, 255);
    return nPort ? std::optional<int>(static_cast<int>(*nPort)) : std::nullopt;
}

bool ParseOptions(int argc, char** argv, COptions& opt) {
    int i = 1;
    for (; i < argc && std::string(argv[i]).starts_with("--"); i += 2) {
        const std::string strName = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string strValue = argv[i + 1];
        if (strName == "--port") {
            opt.strPort = strValue;
        } else if (strName == "--baud") {
            const auto nBaud = ParseInt(strValue, 1, 4000000);
            if (!nBaud)
                return false;
            opt.line.nBaudRate = static_cast<int>(*nBaud);
        } else if (strName == "--parity") {
            const std::string kCodes = "NOE";
            if (strValue.size() != 1 || kCodes.find(strValue[0]) == std::string::npos)
                return false;
            opt.line.nParity = static_cast<int>(kCodes.find(strValue[0]));
        } else if (strName == "--stop") {
            if (strValue != "1" && strValue != "2")
                return false;
            opt.line.nStopBits = strValue == "1" ? 0 : 2;
        } else if (strName == "--station") {
            const auto nStation = ParseInt(strValue, 0, 255);
            if (!nStation)
                return false;
            opt.nStation = static_cast<int>(*nStation);
        } else if (strName == "--host-wait") {
            const auto nWait = ParseInt(strValue, 0, 100000);
            if (!nWait)
                return false;
            opt.nHostWait = static_cast<int>(*nWait);
        } else {
            return false;
        }
    }
    opt.command.assign(argv + i, argv + argc);
    return !opt.strPort.empty() && !opt.command.empty();
}

// A command with its checked arguments.
struct CRequest {
    std::string strName;
    long nArg = 0;    // ID, block, mode, output number or search maximum
    float fValue = 0; // value of write and fixed
};

// The range of the integer argument of each command that takes one.
struct CIntArg {
    const char* pszCommand;
    long nMin;
    long nMax;
};

constexpr CIntArg kIntArgs[] = {
    {"read", 0, 255},    {"write", 0, 255},    {"ident", 0, 3},   {"zero", 0, 2},
    {"output-on", 0, 5}, {"output-off", 0, 5}, {"search", 1, 32},
};

std::optional<CRequest> ParseCommand(const std::vector<std::string>& cmd) {
    CRequest request{cmd[0]};
    std::vector<std::string> args(cmd.begin() + 1, cmd.end());
    const bool bNoArgs = request.strName == "live" || request.strName == "current" || request.strName == "adc" ||
                         request.strName == "reset" || request.strName == "recover";
    if (bNoArgs)
        return args.empty() ? std::optional<CRequest>(request) : std::nullopt;
    if (request.strName == "fixed") {
        const auto fValue = args.size() == 1 ? ParseFloat(args[0]) : std::nullopt;
        if (!fValue)
            return std::nullopt;
        request.fValue = *fValue;
        return request;
    }
    if (request.strName == "search" && args.empty()) {
        request.nArg = 32;
        return request;
    }
    for (const auto& intArg : kIntArgs) {
        if (request.strName != intArg.pszCommand)
            continue;
        const size_t nExpected = request.strName == "write" ? 2 : 1;
        if (args.size() != nExpected)
            return std::nullopt;
        const auto nArg = ParseInt(args[0], intArg.nMin, intArg.nMax);
        if (!nArg)
            return std::nullopt;
        request.nArg = *nArg;
        if (nExpected == 2) {
            const auto fValue = ParseFloat(args[1]);
            if (!fValue)
                return std::nullopt;
            request.fValue = *fValue;
        }
        return request;
    }
    return std::nullopt;
}

void PrintFloats(std::initializer_list<float> values) {
    for (float fValue : values)
        std::printf("%g\n", fValue);
}

// The instrument search: stations 1..nMax, two attempts each; prints the stations that answered.
int Search(CmySerialCommunication& com, int nMax) {
    const uint8_t bySaved = com.GetStationAddress();
    int nFound = 0;
    int nResult = COMM_OK;
    for (int nStation = 1; nStation <= nMax && nResult != COMM_SEND_FAILED; ++nStation) {
        com.SetStationAddress(static_cast<uint8_t>(nStation));
        for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
            nResult = com.Modbus_Read_Para_CS(READ_DE, nullptr);
            if (nResult == COMM_OK || nResult == COMM_SEND_FAILED)
                break;
        }
        if (nResult == COMM_OK) {
            std::printf("%d\n", nStation);
            ++nFound;
        }
    }
    com.SetStationAddress(bySaved);
    if (nResult == COMM_SEND_FAILED)
        return nResult;
    if (nFound == 0)
        std::fputs("没有检测到仪表!\n", stderr);
    return COMM_OK;
}

int Execute(CmySerialCommunication& com, const CRequest& request) {
    const std::string& strName = request.strName;
    const auto byArg = static_cast<uint8_t>(request.nArg);
    if (strName == "read") {
        float fValue = 0.0f;
        const int nResult = com.Modbus_Read_Para_CS(byArg, &fValue);
        if (nResult == COMM_OK)
            PrintFloats({fValue});
        return nResult;
    }
    if (strName == "write")
        return com.Modbus_Write_Para_CS(byArg, request.fValue);
    if (strName == "live") {
        float fPressure = 0, fTemperature = 0, fStatic = 0, fFourth = 0;
        const int nResult = com.Modbus_ReadNow_PressureAndTemprature_CS(&fPressure, &fTemperature, &fStatic, &fFourth);
        if (nResult == COMM_OK)
            PrintFloats({fPressure, fTemperature, fStatic, fFourth});
        return nResult;
    }
    if (strName == "current") {
        float fCurrent = 0, fPercent = 0;
        const int nResult = com.Modbus_ReadNow_CurrentAndPercent_CS(&fCurrent, &fPercent);
        if (nResult == COMM_OK)
            PrintFloats({fCurrent, fPercent});
        return nResult;
    }
    if (strName == "adc") {
        int32_t counts[4] = {};
        const int nResult = com.Modbus_ReadNow_ADC_CS(counts);
        if (nResult == COMM_OK)
            for (int32_t nCount : counts) // raw counts are integers: printed whole, not rounded by %g
                std::printf("%d\n", nCount);
        return nResult;
    }
    if (strName == "ident") {
        uint8_t block[32] = {};
        const int nResult = com.Modbus_Read_ProductIdentifyCode_CS(byArg, block);
        if (nResult == COMM_OK) {
            size_t nLen = 0;
            while (nLen < sizeof block && block[nLen] != 0)
                ++nLen;
            std::printf("%s\n", GbkToUtf8(std::string_view(reinterpret_cast<const char*>(block), nLen)).c_str());
        }
        return nResult;
    }
    if (strName == "zero")
        return com.Modbus_Set_ZeroDriftState_CS(byArg);
    if (strName == "reset")
        return com.Modbus_ResetProduct_CS();
    if (strName == "recover")
        return com.Modbus_RecoverFactoryData_CS();
    if (strName == "output-on")
        return com.Modbus_SetOutputOn_CS(byArg);
    if (strName == "output-off")
        return com.Modbus_SetOutputOff_CS(byArg);
    if (strName == "fixed")
        return com.Modbus_SetFixedOutput_CS(request.fValue);
    return Search(com, byArg);
}

int Usage() {
    std::fputs(kUsage, stderr);
    return kExitBadArguments;
}

} // namespace

int main(int argc, char** argv) {
    COptions opt;
    if (!ParseOptions(argc, argv, opt))
        return Usage();
    // Arguments are checked before the port is touched, so a typo never reaches the line.
    const auto request = ParseCommand(opt.command);
    if (!request)
        return Usage();

    CmySerialCommunication& com = theSCom;
    if (const auto nCom = ComNumber(opt.strPort)) {
        com.SetPortNumber(*nCom);
    } else {
        const std::string strPath = opt.strPort;
        com.SetPortOpener([strPath](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            return CTermiosPort::Open(strPath, pSettings);
        });
    }
    com.LoadPortSettings(opt.line);
    com.SetStationAddress(static_cast<uint8_t>(opt.nStation));
    com.SetHostDelay(opt.nHostWait);

    if (!com.OpenSerialPort()) {
        std::fprintf(stderr, "串口打开失败,请检查!\n%s\n", com.GetOpenFailureText().c_str());
        return kExitPortFailed;
    }
    const int nResult = Execute(com, *request);
    com.CloseSerialPort();
    if (nResult != COMM_OK) {
        std::fprintf(stderr, "result %d: %s\n", nResult, CommResultText(nResult).c_str());
        return nResult;
    }
    return 0;
}
