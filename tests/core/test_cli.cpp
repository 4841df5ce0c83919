// End to end over a real pseudo-terminal: the termios port against the quorvel-sim program, and the
// quorvel-cli front end with its outputs and exit codes.

#include "comm/myserialcommunication.h"
#include "platform/jsontext.h"
#include "platform/memoryport.h"
#include "platform/termiosport.h"
#include "sim/simbus.h"
#include "tools/cli/clidevice.h"
#include "tools/cli/clireport.h"
#include "tools/cli/clirowprinter.h"
#include "ops/mqttpayload.h"
#include "tools/cli/clisignals.h"
#include "ops/stationsearch.h"
#include "tests/core/clirun.h"
#include "tests/core/simprocess.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace {

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";
const std::string kCli = QUORVEL_BIN_DIR "/quorvel-cli";

struct CRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// A small JSON reader to check the front end's lines: objects, arrays, strings (with the escapes
// the front end writes), numbers and the three words. Anything else, or text after the value, fails.
struct CJson {
    enum class EType { Null, Word, Number, String, Array, Object } eType = EType::Null;
    double dNumber = 0;
    std::string str; // a string's text, or the word
    std::vector<CJson> items;
    std::map<std::string, CJson> fields;
    const CJson& operator[](const std::string& strKey) const { return fields.at(strKey); }
};

class CJsonReader {
public:
    static std::optional<CJson> Parse(const std::string& strText) {
        CJsonReader reader(strText);
        auto value = reader.Value();
        reader.Skip();
        return value && reader.m_i == strText.size() ? value : std::nullopt;
    }

private:
    explicit CJsonReader(const std::string& strText) : m_s(strText) {}
    void Skip() {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i])))
            ++m_i;
    }
    bool Eat(char c) {
        Skip();
        return m_i < m_s.size() && m_s[m_i] == c ? (++m_i, true) : false;
    }
    std::optional<std::string> String() {
        if (!Eat('"'))
            return std::nullopt;
        std::string str;
        while (m_i < m_s.size() && m_s[m_i] != '"') {
            char c = m_s[m_i++];
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c == '\\') {
                if (m_i >= m_s.size())
                    return std::nullopt;
                const char cEscape = m_s[m_i++];
                const std::string kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
                if (cEscape == 'u') {
                    c = static_cast<char>(
                        std::stoi(m_s.substr(m_i, 4), nullptr, 16)); // the front end escapes < 0x20 only
                    m_i += 4;
                } else if (kFrom.find(cEscape) != std::string::npos) {
                    c = kTo[kFrom.find(cEscape)];
                } else {
                    return std::nullopt;
                }
            }
            str += c;
        }
        return Eat('"') ? std::optional(str) : std::nullopt;
    }
    std::optional<CJson> Value() {
        Skip();
        CJson json;
        if (m_i >= m_s.size())
            return std::nullopt;
        if (m_s[m_i] == '"') {
            auto str = String();
            json.eType = CJson::EType::String;
            json.str = str.value_or("");
            return str ? std::optional(json) : std::nullopt;
        }
        if (Eat('[')) {
            json.eType = CJson::EType::Array;
            for (bool bFirst = true; !Eat(']'); bFirst = false) {
                auto item = (bFirst || Eat(',')) ? Value() : std::nullopt;
                if (!item)
                    return std::nullopt;
                json.items.push_back(*item);
            }
            return json;
        }
        if (Eat('{')) {
            json.eType = CJson::EType::Object;
            for (bool bFirst = true; !Eat('}'); bFirst = false) {
                auto key = (bFirst || Eat(',')) ? String() : std::nullopt;
                auto value = key && Eat(':') ? Value() : std::nullopt;
                if (!value)
                    return std::nullopt;
                json.fields[*key] = *value;
            }
            return json;
        }
        for (const char* pszWord : {"null", "true", "false"})
            if (m_s.compare(m_i, std::strlen(pszWord), pszWord) == 0) {
                m_i += std::strlen(pszWord);
                json.eType = CJson::EType::Word;
                json.str = pszWord;
                return json;
            }
        const char* pStart = m_s.c_str() + m_i;
        char* pEnd = nullptr;
        json.dNumber = std::strtod(pStart, &pEnd);
        json.eType = CJson::EType::Number;
        m_i += pEnd - pStart;
        return pEnd > pStart && (std::isdigit(static_cast<unsigned char>(*pStart)) || *pStart == '-')
                   ? std::optional(json)
                   : std::nullopt;
    }

    const std::string& m_s;
    size_t m_i = 0;
};

std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> lines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);)
        lines.push_back(strLine);
    return lines;
}

std::string ReadAll(const std::string& strPath) {
    std::ifstream in(strPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliOverPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.IsReady()) << "quorvel-sim did not create " << m_strLink; }

    // Runs quorvel-cli with the arguments (already shell-safe) in the given folder; strLauncher is a
    // command that runs it (a time limit, say).
    CRun Cli(const std::string& strArgs, const std::string& strFolder = ".", const std::string& strLauncher = "") {
        const std::string strOut = m_folder.File("out.txt");
        const std::string strErr = m_folder.File("err.txt");
        const std::string strCommand = "cd '" + strFolder + "' && " + strLauncher + " '" + kCli + "' " + strArgs +
                                       " >'" + strOut + "' 2>'" + strErr + "'";
        const int nStatus = std::system(strCommand.c_str());
        return {WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1, ReadAll(strOut), ReadAll(strErr)};
    }

    CTempFolder m_folder;
    const std::string m_strLink = m_folder.File("COM1");
    // Identification reads are refused with exception 2, to provoke a device failure; the raw frames
    // meet exceptions to a device command (0x45) and to a standard Modbus function (0x03).
    CSimProcess m_sim{kSim,
                      m_strLink,
                      {"--stations", "1", "--exception", "1:0x47:2", "--exception", "1:0x45:1", "--exception",
                       "1:0x03:2", "--vanish-ms", "300"}};
};

TEST_F(CliOverPty, TermiosPortReadsAndWritesAParameter) {
    CmySerialCommunication com;
    const std::string strLink = m_strLink;
    com.SetPortOpener([strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
        return CTermiosPort::Open(strLink, pSettings);
    });
    com.SetStationAddress(1);
    ASSERT_EQ(com.OpenSerialPort(), 1);
    com.SetDelayTime_ByProduc(-100); // the 10 ms floor: the simulator answers at once
    float fValue = 0.0f;
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_DE, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 1.0f);
    EXPECT_EQ(com.Modbus_Write_Para_CS(READ_SLH, 42.5f), COMM_OK);
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLH, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 42.5f);
    EXPECT_EQ(com.GetReplyAddress(), 1);
}

TEST_F(CliOverPty, VanishingLineFailsTheExchangeAndThePortReopens) {
    CmySerialCommunication com;
    const std::string strLink = m_strLink;
    com.SetPortOpener([strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
        return CTermiosPort::Open(strLink, pSettings);
    });
    ASSERT_EQ(com.OpenSerialPort(), 1);
    com.SetDelayTime_ByProduc(-100);
    kill(m_sim.Pid(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_PORT_CLOSED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(com.IsPortOpen());
    // The line is back after 300 ms under the same link.
    bool bReopened = false;
    for (int i = 0; i < 100 && !bReopened; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bReopened = com.OpenSerialPort() == 1;
    }
    ASSERT_TRUE(bReopened);
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_OK);
}

TEST_F(CliOverPty, SuccessPrintsTheValues) {
    const std::string strPort = "--port '" + m_strLink + "' ";
    CRun run = Cli(strPort + "read 62");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");

    run = Cli(strPort + "--station 1 --baud 19200 --parity E --stop 1 --host-wait 0 write 85 12.5");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "");
    run = Cli(strPort + "read 85");
    EXPECT_EQ(run.strOut, "12.5\n");

    // live, current and adc name each value, with its unit where it is known.
    run = Cli(strPort + "live");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(std::count(run.strOut.begin(), run.strOut.end(), '\n'), 4);
    EXPECT_TRUE(run.strOut.starts_with("压力 ")) << run.strOut;
    EXPECT_NE(run.strOut.find("\n第四值 "), std::string::npos) << run.strOut;
    run = Cli(strPort + "current");
    EXPECT_TRUE(run.strOut.starts_with("电流 ")) << run.strOut;
    EXPECT_NE(run.strOut.find(" mA\n百分比 "), std::string::npos) << run.strOut;
    EXPECT_TRUE(run.strOut.ends_with(" %\n")) << run.strOut;
    run = Cli(strPort + "adc --repeat 1");
    EXPECT_TRUE(run.strOut.starts_with("时间\tADC1\tADC2\tADC3\tADC4\n")) << run.strOut;

    run = Cli(strPort + "search 1");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");
}

// Options may follow the command (GNU ordering), a negative number stays a value, and the quick
// search and full wait reach the engine.
TEST_F(CliOverPty, OptionsInAnyOrderQuickSearchAndFullWait) {
    const std::string strPort = "'" + m_strLink + "'";
    CRun run = Cli("write 84 -12.5 --station 1 --port " + strPort);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    run = Cli("read 84 --port " + strPort + " --full-wait");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "-12.5\n");
    run = Cli("--port " + strPort + " search 3 --timeout 100");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");
}

TEST_F(CliOverPty, ComNumberReachesTheDeviceThroughThePortsFolder) {
    std::filesystem::create_directory(m_folder.File("ports"));
    std::filesystem::create_symlink(m_strLink, m_folder.File("ports/COM7"));
    const CRun run = Cli("--port COM7 read 62", m_folder.Path());
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");
}

TEST_F(CliOverPty, DeviceFailureExitsOneWithTheResultCodeOnStandardError) {
    const CRun run = Cli("--port '" + m_strLink + "' ident 0");
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr, "result 5: 未知错误\n");
}

TEST_F(CliOverPty, PortThatCannotOpenExitsThreeAndSaysWhy) {
    const struct {
        std::string strPort;
        std::string strReason;
    } cases[] = {
        {"'" + m_folder.File("missing") + "'", m_folder.File("missing") + " 不存在：设备没有插上或已被拔出。\n"},
        {"COM0", "COM0 没有对应的设备：可在工作文件夹的 ports/COM0 放一个指向设备的链接。\n"},
    };
    for (const auto& c : cases) {
        const CRun run = Cli("--port " + c.strPort + " read 1", m_folder.Path());
        EXPECT_EQ(run.nExit, 3) << c.strPort;
        EXPECT_EQ(run.strErr, "串口打开失败,请检查!\n" + c.strReason);
    }
    // Under JSON a script reads the failure from standard output too.
    const CRun run = Cli("--port COM0 read 1 --format json", m_folder.Path());
    EXPECT_EQ(run.nExit, 3);
    const auto json = CJsonReader::Parse(Lines(run.strOut).at(0));
    ASSERT_TRUE(json) << run.strOut;
    EXPECT_EQ((*json)["ok"].str, "false");
    EXPECT_EQ((*json)["result"].str, "null");
    EXPECT_EQ((*json)["command"].str, "read");
    EXPECT_TRUE((*json)["message"].str.starts_with("串口打开失败,请检查!\nCOM0 没有对应的设备")) << run.strOut;
}

TEST_F(CliOverPty, BadArgumentsExitTwoBeforeTouchingThePort) {
    const std::string strPort = "--port '" + m_strLink + "' ";
    const std::string cases[] = {
        "",
        strPort,
        "read 1",
        strPort + "read",
        strPort + "read 256",
        strPort + "read -1",
        strPort + "read abc",
        strPort + "read 1 2",
        strPort + "write 84",
        strPort + "write 84 x",
        strPort + "--station 256 read 1",
        strPort + "--station 2x read 1",
        strPort + "--parity X read 1",
        strPort + "--stop 3 read 1",
        strPort + "--baud fast read 1",
        strPort + "ident 4",
        strPort + "zero 3",
        strPort + "output-on 6",
        strPort + "fixed nan",
        strPort + "search 33",
        strPort + "search 3 --timeout 19",
        strPort + "search --timeout 2001",
        strPort + "read 84 --timeout 100",
        strPort + "frobnicate",
        strPort + "--bogus 1 read 1",
        strPort + "write 84 1 --repeat 3",
        strPort + "read 84 --crc",
        strPort + "live --tries 2",
        strPort + "read 84 --repeat -1",
        strPort + "read 84 --interval x --repeat 2",
        strPort + "read 84 --format xml",
        strPort + "read 84 --format csv",
        strPort + "raw",
        strPort + "raw 0G",
        strPort + "raw 123",
        strPort + "raw 01 --expect 0",
        strPort + "raw 01 --tries 4",
        strPort + "read 84 --expect 10",
        strPort + "live --interval 100",
        strPort + "--baud 12345 read 1",
        strPort + "fixed 25",
        strPort + "fixed -1",
    };
    for (const auto& strArgs : cases) {
        const CRun run = Cli(strArgs);
        EXPECT_EQ(run.nExit, 2) << strArgs;
        EXPECT_TRUE(run.strErr.starts_with("quorvel-cli: ")) << strArgs << "\n" << run.strErr;
    }
}

// A refused value is named with the reason, and the help is pointed to, not printed.
TEST_F(CliOverPty, BadArgumentSaysTheValueAndWhy) {
    const std::string strPort = "--port '" + m_strLink + "' ";
    const std::pair<std::string, std::string> cases[] = {
        {"ident 4", "quorvel-cli: ident: block 4 is not 0..3\n"},
        {"fixed 25", "quorvel-cli: fixed: 25 is not 0 (end), 3.5..23 mA nor 0..5 V\n"},
        {"--baud 12345 read 1", "quorvel-cli: --baud: '12345' is not one of 4800, 9600, 19200, 38400, 57600, 115200\n"},
        {"--parity X read 1", "quorvel-cli: --parity: 'X' is not N, O or E\n"},
        {"write 300 1", "quorvel-cli: write: ID 300 is not 0..255 nor a parameter's name (quorvel-cli params)\n"},
        {"read 变送器", "quorvel-cli: read: ID 变送器 is not 0..255 nor a parameter's name"},
        {"acquire --stations 33", "quorvel-cli: --stations: '33' is not a list of stations 1..32, each once"},
        {"write 84 abc", "quorvel-cli: write: VALUE abc is not a number\n"},
        {"reset now", "quorvel-cli: reset: takes no arguments ('now' given)\n"},
        {"raw 01 4G", "quorvel-cli: raw: '4G' is not hex bytes (pairs of 0-9, A-F)\n"},
        {"raw", "quorvel-cli: raw: takes the frame's bytes in hex\n"},
        {"backup", "quorvel-cli: backup: takes one FILE\n"},
        {"scan 3", "quorvel-cli: scan: takes no arguments ('3' given)\n"},
        {"--net-allowance 20000 read 1", "quorvel-cli: --net-allowance: '20000' is not 0..10000\n"},
    };
    for (const auto& [strArgs, strReason] : cases) {
        const CRun run = Cli(strPort + strArgs);
        EXPECT_EQ(run.nExit, 2) << strArgs;
        EXPECT_TRUE(run.strErr.starts_with(strReason)) << strArgs << "\n" << run.strErr;
        EXPECT_EQ(run.strErr.find("commands:"), std::string::npos) << strArgs << "\n" << run.strErr;
    }
    for (const char* pszValue : {"0", "3.5", "23", "2.5"})
        EXPECT_NE(Cli(strPort + "-n 1 fixed " + pszValue).nExit, 2) << pszValue;
}

// Every command that changes an instrument names its station: without -n it is refused before the
// port opens; -n 0 is the broadcast, said on purpose.
TEST_F(CliOverPty, CommandsThatChangeAnInstrumentNeedTheStation) {
    const std::string strPort = "--port '" + m_strLink + "' ";
    const std::string kNeeded = "quorvel-cli: 请用 -n 指定工位号; -n 0 为广播, 总线上所有仪表都将被修改\n";
    WriteBytes(m_folder.File("x.cfg"), "");
    const std::string strBefore = Cli(strPort + "read 85").strOut;
    for (const char* pszArgs :
         {"write 85 3", "zero 1", "reset", "recover", "output-on 1", "output-off 1", "fixed 12", "restore x.cfg"}) {
        const CRun run = Cli(strPort + pszArgs, m_folder.Path());
        EXPECT_EQ(run.nExit, 2) << pszArgs;
        EXPECT_TRUE(run.strErr.starts_with(kNeeded)) << pszArgs << "\n" << run.strErr;
        const CRun help = Cli(std::string(pszArgs) + " --help");
        EXPECT_NE(help.strOut.find(kNeeded.substr(13)), std::string::npos) << pszArgs;
    }
    EXPECT_EQ(Cli(strPort + "read 85").strOut, strBefore) << "nothing was written";
    const CRun broadcast = Cli(strPort + "-n 0 write 85 3.25");
    EXPECT_EQ(broadcast.nExit, 0) << broadcast.strErr;
    EXPECT_EQ(Cli(strPort + "read 85").strOut, "3.25\n");
    for (const char* pszArgs : {"read 85", "live", "search 1"})
        EXPECT_EQ(Cli(strPort + pszArgs).nExit, 0) << pszArgs << " reads only";
}

// A parameter is also read and written by its name, and params lists a model's parameters without
// a port.
TEST_F(CliOverPty, ParametersByNameAndTheirList) {
    const std::string strPort = "--port '" + m_strLink + "' ";
    CRun run = Cli(strPort + "-n 1 write 变送器上限 42.5");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(Cli(strPort + "read 85").strOut, "42.5\n");
    run = Cli(strPort + "read 变送器上限 --format json");
    const auto json = CJsonReader::Parse(Lines(run.strOut).at(0));
    ASSERT_TRUE(json) << run.strOut;
    EXPECT_EQ((*json)["values"].items.at(0)["name"].str, "变送器上限");
    EXPECT_EQ((*json)["values"].items.at(0)["value"].dNumber, 42.5);

    run = Cli("params --model switch", m_folder.Path());
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(run.strOut.starts_with("型号 压力开关 (--model)\nID\t名称\t单位\t范围\t读写\n")) << run.strOut;
    for (const char* pszLine : {"\n84\t变送器下限\t量程单位\t-19999..99999\t只读\n",
                                "\n15\t第一路输出有效设定值\t量程单位\t变送器下限..变送器上限\t读写\n",
                                "\n17\t第一路输出有效前延时\ts\t0..60, 0.1 s\t读写\n"})
        EXPECT_NE(run.strOut.find(pszLine), std::string::npos) << pszLine << "\n" << run.strOut;

    run = Cli("params --model transmitter --format json", m_folder.Path());
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    const auto lines = Lines(run.strOut);
    ASSERT_FALSE(lines.empty());
    for (const std::string& strLine : lines) {
        const auto param = CJsonReader::Parse(strLine);
        ASSERT_TRUE(param) << strLine;
        EXPECT_EQ((*param)["model"].str, "温度/液位/压力变送器");
        EXPECT_EQ((*param)["writable"].eType, CJson::EType::Word);
        EXPECT_FALSE((*param)["name"].str.starts_with("第一路")) << "a transmitter has no switch outputs";
    }
}

// The quick search asks each station once: a garbled reply hides an instrument, and it says so.
TEST_F(CliOverPty, QuickSearchSaysGarbledRepliesAndSuggestsTheNormalSearch) {
    CTempFolder folder;
    const std::string strLink = folder.File("COM2");
    CSimProcess sim{kSim, strLink, {"--stations", "1", "--fault", "1:wrong-crc:1"}};
    ASSERT_TRUE(sim.IsReady());
    const CRun run = Cli("--port '" + strLink + "' search 2 --timeout 200");
    EXPECT_EQ(run.nExit, 1) << "a search that finds nothing failed\n" << run.strErr;
    EXPECT_EQ(run.strOut, "");
    EXPECT_NE(run.strErr.find(QuickSearchGarbledText(1)), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("快速搜索没有检测到仪表!"), std::string::npos) << run.strErr;
}

// A read whose first request is lost: every trace line on standard error with a millisecond time
// stamp and the viewer's kind label, in the order of the exchange; standard output only the value.
TEST_F(CliOverPty, VerboseTracesAReadWithOneResendInOrder) {
    CTempFolder folder;
    const std::string strLink = folder.File("COM2");
    CSimProcess sim{kSim, strLink, {"--stations", "1", "--fault", "1:silence:1"}};
    ASSERT_TRUE(sim.IsReady());
    const CRun run = Cli("--port '" + strLink + "' --station 1 -v read 84");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "0\n");

    const std::regex kLine(R"(\d\d:\d\d:\d\d\.\d\d\d\t(\d+(?: \S+)?)\t(.*))");
    std::vector<std::string> lines;
    std::istringstream err(run.strErr);
    for (std::string strLine; std::getline(err, strLine);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(strLine, match, kLine)) << strLine;
        lines.push_back(match[1].str() + "|" + match[2].str());
    }
    const std::string expected[] = {
        "0 发送|波特率:19200,数据位:8,校验(无=0,奇=1,偶=2):2,停止位(无=2,奇偶=1):0",
        "0 发送|通讯延时=100,倍增后延时=100",
        "0 发送|●发:01 48 54 04",
        "4 等待|Continue5",
        "4 等待|超时,重试",
        "0 发送|●重发1:01 48 54 04",
        "3 接收快照|RE3:01 48 54 04",
        "2 长度|发:6,理收:10,实收:10",
        "1 接收|收:01 48 54 04",
    };
    // Each expected line starts a later line than the one before.
    size_t nAt = 0;
    for (const std::string& strExpected : expected) {
        while (nAt < lines.size() && !lines[nAt].starts_with(strExpected))
            ++nAt;
        ASSERT_LT(nAt, lines.size()) << "missing or out of order: " << strExpected << "\n" << run.strErr;
        ++nAt;
    }
}

// Endless rounds end on Ctrl+C with the statistics; every counted round answered, so the exit is 0.
TEST_F(CliOverPty, CtrlCEndsEndlessRoundsWithTheStatistics) {
    CCliProcess cli(m_folder.Path(),
                    {"--port", m_strLink, "--station", "1", "read", "84", "--repeat", "0", "--interval", "50"});
    // Signalled once rounds are running, however slowly the program starts on a loaded machine.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Lines(ReadAll(m_folder.File("cli-out.txt"))).size() < 3 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cli.Signal(SIGINT);
    const CCliRun run = cli.Wait();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    const auto lines = Lines(run.strOut);
    ASSERT_GE(lines.size(), 3u) << run.strOut;
    for (const std::string& strLine : lines)
        EXPECT_TRUE(std::regex_match(strLine, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d\t0)"))) << strLine;
    // The stop may cut a round short: said, not counted.
    const std::string strCounts =
        std::to_string(lines.size()) + " rounds, " + std::to_string(lines.size()) + " answered, 0 failed";
    EXPECT_TRUE(run.strErr.find(strCounts + "\n") != std::string::npos ||
                run.strErr.find(strCounts + ", 1 cut short\n") != std::string::npos)
        << run.strErr;
}

// Every JSON line parses and carries the command, station, values with names (and units where
// known), result code and message and a time stamp; a failure carries its result in the JSON too.
TEST_F(CliOverPty, JsonLinesParseAndCarryTheValues) {
    const std::string strPort = "--port '" + m_strLink + "' --station 1 --format json ";
    ASSERT_EQ(Cli(strPort + "write 85 12.5").nExit, 0);
    const struct {
        std::string strArgs;
        int nExit;
        int nLines;
        int nResult;
        std::string strMessage;
        std::vector<std::array<std::string, 3>> values; // name, value (empty: any number), unit
    } cases[] = {
        {"read 85", 0, 1, 1, "成功", {{"参数85", "12.5", ""}}},
        {"read 85 --repeat 2 --interval 0", 0, 2, 1, "成功", {{"参数85", "12.5", ""}}},
        {"current", 0, 1, 1, "成功", {{"电流", "", "mA"}, {"百分比", "", "%"}}},
        {"write 85 7", 0, 1, 1, "成功", {}},
        {"ident 0", 1, 1, 5, "未知错误", {}},
    };
    for (const auto& c : cases) {
        const CRun run = Cli(strPort + c.strArgs);
        EXPECT_EQ(run.nExit, c.nExit) << c.strArgs << run.strErr;
        const auto lines = Lines(run.strOut);
        ASSERT_EQ(static_cast<int>(lines.size()), c.nLines) << c.strArgs << run.strOut;
        for (const std::string& strLine : lines) {
            const auto json = CJsonReader::Parse(strLine);
            ASSERT_TRUE(json) << strLine;
            EXPECT_EQ((*json)["command"].str, c.strArgs.substr(0, c.strArgs.find(' '))) << strLine;
            EXPECT_EQ((*json)["station"].dNumber, 1) << strLine;
            EXPECT_EQ((*json)["result"].dNumber, c.nResult) << strLine;
            EXPECT_EQ((*json)["ok"].str, c.nResult == 1 ? "true" : "false") << strLine;
            EXPECT_EQ((*json)["message"].str, c.strMessage) << strLine;
            EXPECT_TRUE(std::regex_match((*json)["time"].str, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\d)")))
                << strLine;
            const auto& values = (*json)["values"].items;
            ASSERT_EQ(values.size(), c.values.size()) << strLine;
            for (size_t i = 0; i < values.size(); ++i) {
                EXPECT_EQ(values[i]["name"].str, c.values[i][0]) << strLine;
                EXPECT_EQ(values[i]["value"].eType, CJson::EType::Number) << strLine;
                if (!c.values[i][1].empty()) {
                    EXPECT_EQ(values[i]["value"].dNumber, std::stod(c.values[i][1])) << strLine;
                }
                EXPECT_EQ(values[i].fields.count("unit") ? values[i]["unit"].str : "", c.values[i][2]) << strLine;
            }
        }
    }
}

TEST(JsonText, EscapesQuotesBackslashesAndControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"压力", "\"压力\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"x\ny\tz\r", R"("x\ny\tz\r")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
    };
    for (const auto& [strIn, strOut] : cases) {
        EXPECT_EQ(JsonString(strIn), strOut);
        EXPECT_EQ(CJsonReader::Parse(strOut).value_or(CJson{}).str, strIn);
    }
}

// An instrument's NaN or infinity has no JSON number: the value is null and the line still parses.
TEST(CliReport, NonFiniteValueIsNullInJson) {
    CCliOptions opt;
    opt.strCommand = "live";
    opt.bJson = true;
    CCliReport report(opt);
    testing::internal::CaptureStdout();
    report.Result(COMM_OK, {{"压力", "nan", true, ""}, {"温度", "-inf", true, ""}, {"静压", "-1.5", true, ""}});
    const auto json = CJsonReader::Parse(Lines(testing::internal::GetCapturedStdout()).at(0));
    ASSERT_TRUE(json);
    const auto& values = (*json)["values"].items;
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0]["value"].str, "null");
    EXPECT_EQ(values[1]["value"].str, "null");
    EXPECT_EQ(values[2]["value"].dNumber, -1.5);
}

// An acquisition row in each output format, with and without the name of its line; a value that was
// not read is null, "-" or an empty field.
TEST(CliRowPrinter, EachFormatWithAndWithoutTheLine) {
    const std::tm tmRow = [] {
        std::tm tm{};
        tm.tm_year = 120;
        tm.tm_mon = 2;
        tm.tm_mday = 22;
        tm.tm_hour = 8;
        tm.tm_min = 5;
        tm.tm_sec = 9;
        tm.tm_isdst = -1;
        return tm;
    }();
    const SLiveReading reading{12.5f, 25.0f, std::nullopt, 4.0f};
    const std::string strTime = IsoLocalTime(tmRow);
    struct SCase {
        ERowFormat eFormat;
        std::optional<std::string> line;
        std::string strRow;
    };
    const SCase cases[] = {
        {ERowFormat::Json, std::nullopt,
         R"({"station":3,"record":12,"time":")" + strTime +
             R"(","pressure":12.500,"current":4.000,"static_pressure":null,"temperature":25.000,"failures":2})"
             "\n"},
        {ERowFormat::Json, "hall1",
         R"({"line":"hall1","station":3,"record":12,"time":")" + strTime +
             R"(","pressure":12.500,"current":4.000,"static_pressure":null,"temperature":25.000,"failures":2})"
             "\n"},
        {ERowFormat::Csv, std::nullopt, "3,00000012 ,2020年03月22日, 08:05:09,    12.500,     4.000,,    25.000\n"},
        {ERowFormat::Csv, "hall1", "hall1,3,00000012 ,2020年03月22日, 08:05:09,    12.500,     4.000,,    25.000\n"},
        {ERowFormat::Text, std::nullopt,
         "03# 00000012 2020-03-22 08:05:09 差压 12.500 电流 4.000 静压 - 温度 25.000 失败 2\n"},
        {ERowFormat::Text, "hall1",
         "hall1 03# 00000012 2020-03-22 08:05:09 差压 12.500 电流 4.000 静压 - 温度 25.000 失败 2\n"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(CCliRowPrinter(c.eFormat, c.line).Format(3, 12, tmRow, reading, 2), c.strRow);
        if (c.eFormat == ERowFormat::Json) {
            EXPECT_TRUE(CJsonReader::Parse(c.strRow.substr(0, c.strRow.size() - 1))) << c.strRow;
        }
    }
}

// A raw frame with the CRC appended or typed by hand, in one argument or several: the reply in hex
// and the CRC verdict; a reply whose CRC is wrong is shown, flagged, and fails the command, and so
// does an exception reply, told by its code and meaning.
TEST_F(CliOverPty, RawFrameWithAndWithoutCrcAndAWrongCrcFlagged) {
    CTempFolder folder;
    const std::string strDamagedLink = folder.File("COM3");
    CSimProcess damaged{kSim, strDamagedLink, {"--stations", "1", "--fault", "1:wrong-crc"}};
    ASSERT_TRUE(damaged.IsReady());
    const std::string strReply = "01 48 54 04 00 00 00 00 B5 D7\n";
    const struct {
        std::string strLink;
        std::string strArgs;
        int nExit;
        std::string strOut;
        std::string strErr;
    } cases[] = {
        {m_strLink, "raw --crc 01 48 54 04", 0, strReply + "CRC ok\n", ""},
        {m_strLink, "raw '01 48 54 04 BE CD'", 0, strReply + "CRC ok\n", ""},
        {m_strLink, "raw 0x01 0x48 5404becd --expect 10", 0, strReply + "CRC ok\n", ""},
        {m_strLink, "raw --crc 01 48 54 04 --expect 4", 1, "01 48 54 04\nCRC wrong, expected 00 16\n",
         "result 6: 主机接收底层CRC错误\n"},
        {strDamagedLink, "raw --crc 01485404", 1, "01 48 54 04 00 00 00 00 B5 28\nCRC wrong, expected B5 D7\n",
         "result 6: 主机接收底层CRC错误\n"},
        {m_strLink, "raw --crc 01 03 00 63 00 01", 1, "01 83 02 C0 F1\nCRC ok\nexception 2: Illegal Data Address\n",
         "result 5: 未知错误\n"},
        {m_strLink, "raw --crc 01 45 00", 1, "01 C5 01 B2 90\nCRC ok\nexception 1: 产品端 功能码错误\n",
         "result 8: 产品端 功能码错误\n"},
    };
    for (const auto& c : cases) {
        const CRun run = Cli("--port '" + c.strLink + "' " + c.strArgs);
        EXPECT_EQ(run.nExit, c.nExit) << c.strArgs;
        EXPECT_EQ(run.strOut, c.strOut) << c.strArgs;
        EXPECT_EQ(run.strErr, c.strErr) << c.strArgs;
    }
}

// One table over every exit code: success, a failed device command (also in rounds), bad arguments,
// a port that cannot be opened.
TEST_F(CliOverPty, ExitCodesFollowTheTable) {
    const std::string strPort = "--port '" + m_strLink + "' --station 1 ";
    const std::string strMissing = "--port '" + m_folder.File("missing") + "' --station 1 ";
    const std::pair<std::string, int> cases[] = {
        {strPort + "read 84", 0},
        {strPort + "read 84 --repeat 2 --interval 0", 0},
        {"--help", 0},
        {strPort + "ident 0", 1},
        {strPort + "ident 0 --format json", 1},
        {strPort + "read 84 --bogus", 2},
        {strPort + "read 84 --repeat x", 2},
        {strMissing + "read 84", 3},
        {strMissing + "read 84 --repeat 3", 3},
    };
    for (const auto& [strArgs, nExit] : cases)
        EXPECT_EQ(Cli(strArgs).nExit, nExit) << strArgs;
}

// Ctrl+C while the first round waits on a silent station: nothing was read, so the run failed; the
// summary says what the stop cut short and ends its line.
TEST_F(CliOverPty, CtrlCOnASilentStationExitsOne) {
    const std::string strPort = "--port '" + m_strLink + "' ";
    const std::string strCtrlCAfterOneSecond = "timeout --preserve-status -s INT 1";
    const struct {
        std::string strArgs;
        std::string strSummary;
    } cases[] = {
        {"--station 2 current --repeat 0 --interval 100", "0 rounds, 0 answered, 0 failed, 1 cut short\n"},
        {"acquire --stations 2 --interval 100 --folder '" + m_folder.Path() + "'",
         "采集 0 轮 (另 1 轮被中断), 写入 0 行"},
        // A stop is told as a stop, never as the time-out it shares a result code with.
        {"--station 2 read 84", "已停止\n"},
        // An interrupted search or scan says how far it came and gives no advice from a part.
        {"search", "已中断: 搜索到工位号 "},
        {"scan --station 2", "已中断: 试过 "},
    };
    for (const auto& c : cases) {
        const CRun run = Cli(strPort + c.strArgs, m_folder.Path(), strCtrlCAfterOneSecond);
        EXPECT_EQ(run.strErr.find("超时没有收到响应"), std::string::npos) << c.strArgs << "\n" << run.strErr;
        EXPECT_EQ(run.strOut.find("使用"), std::string::npos) << c.strArgs << "\n" << run.strOut;
        if (c.strArgs == "search") {
            EXPECT_EQ(run.strOut, "1\n") << "what was found before the stop";
        }
        EXPECT_EQ(run.nExit, 1) << c.strArgs << "\n" << run.strErr;
        EXPECT_NE(run.strErr.find(c.strSummary), std::string::npos) << c.strArgs << "\n" << run.strErr;
        EXPECT_TRUE(run.strErr.ends_with("\n")) << c.strArgs;
    }
}

// Whatever holds the program after a stop signal (here a sleep standing for a blocked call) is not
// waited for beyond the backstop: the program says it stopped and exits.
TEST(CliSignalsDeathTest, StopSignalEndsAProgramThatDoesNotEndByItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts afresh: no threads forked along
    for (const int nSignal : {SIGINT, SIGTERM}) {
        EXPECT_EXIT(
            {
                const CCliSignals signals(theSCom);
                kill(getpid(), nSignal);
                std::this_thread::sleep_for(std::chrono::seconds(30));
            },
            testing::ExitedWithCode(1), "已停止");
    }
}

// The bash completion offers the commands, each command's own options and the values of the
// options that have a fixed set, all from the program's help.
TEST(CliCompletion, OffersCommandsOptionsAndValues) {
    const std::string strScript = QUORVEL_FIXTURES "/../../share/bash-completion/quorvel-cli";
    const std::pair<std::string, std::string> cases[] = {
        {"re", "read reset recover restore"},
        {"acquire --mi", "--minutes"},
        {"--port /dev/x ra", "raw"},
        {"--port rf", "rfc2217://"},
        {"--net-allowance 50 ra", "raw"},
        {"read --re", "--repeat"},
        {"raw 01 --", "--baud --crc --expect --format --full-wait --help --host-wait --net-allowance --parity --port "
                      "--station --stop "
                      "--tries --verbose"},
        {"--parity \"\"", "N O E"},
        {"live --format \"\"", "text json"},
        {"acquire --format \"\"", "text json csv"},
        {"-n 3 search --t", "--timeout"},
    };
    for (const auto& [strWords, strExpected] : cases) {
        const std::string strCommand = "bash -c 'source \"" + strScript + "\"; COMP_WORDS=(\"" + kCli + "\" " +
                                       strWords + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quorvel_cli; " +
                                       "echo \"${COMPREPLY[*]}\"'";
        FILE* pPipe = popen(strCommand.c_str(), "r");
        ASSERT_NE(pPipe, nullptr);
        char szLine[1024] = {};
        const bool bRead = std::fgets(szLine, sizeof szLine, pPipe) != nullptr;
        pclose(pPipe);
        ASSERT_TRUE(bRead) << strWords;
        EXPECT_EQ(std::string(szLine), strExpected + "\n") << strWords;
    }
}

// The general help and each command's help go to standard output and exit 0 without a port; a
// command's help names the options it takes beyond the line options.
TEST_F(CliOverPty, HelpPerCommandExitsZero) {
    const struct {
        std::string strArgs;
        std::string strExpected;
    } cases[] = {
        {"--help", "search [MAX] [--timeout MS]"},
        {"read --help", "read ID|NAME [--repeat N] [--interval MS]"},
        {"-h live", "--interval MS"},
        {"search --help", "--timeout MS"},
        {"fixed --help", "0 结束固定输出"},
    };
    for (const auto& c : cases) {
        const CRun run = Cli(c.strArgs);
        EXPECT_EQ(run.nExit, 0) << c.strArgs;
        EXPECT_NE(run.strOut.find(c.strExpected), std::string::npos) << c.strArgs << "\n" << run.strOut;
        EXPECT_NE(run.strOut.find("3  the port could not be opened"), std::string::npos) << c.strArgs;
    }
}

// The round runner in-process: the simulator's instruments on an in-memory line and the engine on a
// manual clock, so that silent rounds cost no time and the exchange times are exact.
class CliRounds : public ::testing::Test {
protected:
    void SetUp() override {
        theSCom.SetPortOpener([this](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
            return std::make_unique<CMemoryPort>(
                [this](const std::vector<uint8_t>& request) { return m_bus.HandleRequest(request); }, m_clock);
        });
        theSCom.SetClock(m_clock);
        ASSERT_EQ(theSCom.OpenSerialPort(), 1);
    }
    void TearDown() override {
        theSCom.CloseSerialPort();
        theSCom.SetClock(SteadyClock());
    }

    static CCliOptions Options(std::vector<std::string> args) {
        args.insert(args.begin(), {"quorvel-cli", "--port", "COM1", "--station", "1"});
        std::vector<char*> argv;
        for (auto& strArg : args)
            argv.push_back(strArg.data());
        CCliOptions opt;
        std::string strError;
        EXPECT_TRUE(ParseCliOptions(static_cast<int>(argv.size()), argv.data(), opt, strError)) << strError;
        theSCom.SetStationAddress(static_cast<uint8_t>(opt.nStation));
        return opt;
    }

    // Runs read with the options; standard output and error as written.
    CExitCode Read(const CCliOptions& opt, std::string& strOut, std::string& strErr) {
        CCliReport report(opt);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const CExitCode eExit = RunRead(opt, report);
        strOut = testing::internal::GetCapturedStdout();
        strErr = testing::internal::GetCapturedStderr();
        return eExit;
    }

    CSimBus m_bus{{1}};
    CManualClock m_clock;
};

// A lost request is hidden by the resend; only a round whose three tries all go unheard fails.
TEST_F(CliRounds, RepeatCountsWhollySilentRoundsAndTimesTheExchanges) {
    const struct {
        int nLost;
        std::vector<std::string> rounds; // value field of each round's line
        std::string strCounts;
        const char* pszFailures;
        CExitCode eExit;
    } cases[] = {
        {2, {"0", "0", "0"}, "3 rounds, 3 answered, 0 failed\n", "", CExitCode::Success},
        {4,
         {"", "0", "0"},
         "3 rounds, 2 answered, 1 failed\n",
         "result 3 (超时没有收到响应): 1\n",
         CExitCode::DeviceFailed},
        {6,
         {"", "", "0"},
         "3 rounds, 1 answered, 2 failed\n",
         "result 3 (超时没有收到响应): 2\n",
         CExitCode::DeviceFailed},
    };
    for (const auto& c : cases) {
        m_bus.ClearFaults(1);
        m_bus.AddFault(1, {.eKind = ESimFault::Silence, .nTimes = c.nLost});
        std::string strOut, strErr;
        EXPECT_EQ(Read(Options({"read", "84", "--repeat", "3", "--interval", "1000"}), strOut, strErr), c.eExit);
        const auto lines = Lines(strOut);
        ASSERT_EQ(lines.size(), c.rounds.size()) << strOut;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d\t)" + c.rounds[i])))
                << c.nLost << ": " << lines[i];
        EXPECT_NE(strErr.find(c.strCounts + c.pszFailures + "exchange min/avg/max = "), std::string::npos)
            << c.nLost << ":\n"
            << strErr;
        // A round with a lost request waits out one try: its exchange is the longest.
        std::smatch times;
        ASSERT_TRUE(std::regex_search(strErr, times, std::regex(R"(= ([\d.]+)/([\d.]+)/([\d.]+) ms)"))) << strErr;
        EXPECT_LT(std::stod(times[1]), 100.0) << strErr;
        EXPECT_GT(std::stod(times[3]), c.nLost % 3 == 0 ? 0.0 : 1000.0) << strErr;
    }
}

// ident shows a block as the product information page does: up to the first zero byte, without a
// two-byte character the block's end cuts off, and the versions block as its two versions.
class CliIdent : public CliRounds {
protected:
    std::string Ident(const std::string& strBlock) {
        const CCliOptions opt = Options({"ident", strBlock});
        CCliReport report(opt);
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunIdent(opt, report), CExitCode::Success);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(CliIdent, ShowsTheTextsOfTheProductInformationPage) {
    std::string strVendor = "A";
    for (int i = 0; i < 16; ++i)
        strVendor += "测"; // 33 GBK bytes: the last character does not fit
    m_bus.Modify(1, [&](CSimInstrument& instrument) { instrument.SetIdentText(0, strVendor); });
    std::string strShown = "A";
    for (int i = 0; i < 15; ++i)
        strShown += "测";
    EXPECT_EQ(Ident("0"), strShown + "\n");
    EXPECT_EQ(Ident("2"), "HW V2.10\nSW V5.03\n");
    EXPECT_EQ(Ident("3"), "QV202612151\n");
}

} // namespace
