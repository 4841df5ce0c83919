// The multi-line acquisition's configuration file: what a good file gives, and for each kind of
// mistake the one reason that names the file, the file line, the line entry and the key.

#include "tools/cli/cliconfig.h"
#include "tools/cli/clioptions.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>

namespace {

class AcquireConfig : public ::testing::Test {
protected:
    // The file holding strText, read.
    std::optional<CAcquireConfig> Read(const std::string& strText) {
        WriteBytes(m_strPath, strText);
        // An old reason is dropped first; otherwise it could pass for the reason of a later case
        // in a loop.
        m_strWhy.clear();
        return ReadAcquireConfig(m_strPath, m_strWhy);
    }

    CTempFolder m_folder;
    // Members are initialised in the order they are declared, so m_folder must stay above this
    // line: the path is built from it.
    const std::string m_strPath = m_folder.File("acquire.toml");
    std::string m_strWhy;
};

TEST_F(AcquireConfig, AGoodFileGivesEveryLineWithItsSettingsAndTheDefaults) {
    const std::optional<CAcquireConfig> config = Read(R"(folder = "data"
interval = 500
model = "transmitter"
[mqtt]
url = "mqtt://127.0.0.1:1883"
topic_base = "plant"
[sparkplug]
url = "mqtts://historian:8883"
group = "plant"
node = "hall"
[[line]]
name = "hall1"
port = "COM1"
baud = 9600
parity = "N"
stop = 2
host_wait = 20
net_allowance = 300
full_wait = true
stations = "7,1-3"
[[line]]
name = "pumps_2"
port = "rfc2217://10.0.0.5:2217"
stations = "1"
)");
    ASSERT_TRUE(config) << m_strWhy;
    EXPECT_EQ(config->strFolder, "data");
    EXPECT_EQ(config->nIntervalMs, 500);
    // The file's short word transmitter is turned into the full model name; a file without the key
    // gives an empty string, as the minimal case shows.
    EXPECT_EQ(config->strModel, "温度/液位/压力变送器");
    ASSERT_TRUE(config->mqtt);
    EXPECT_EQ(config->mqtt->strUrl, "mqtt://127.0.0.1:1883");
    EXPECT_EQ(config->mqtt->strTopicBase, "plant");
    ASSERT_TRUE(config->sparkplug);
    EXPECT_EQ(config->sparkplug->broker.strUrl, "mqtts://historian:8883");
    EXPECT_EQ(config->sparkplug->strGroup, "plant");
    EXPECT_EQ(config->sparkplug->strNode, "hall");
    ASSERT_EQ(config->lines.size(), 2u);
    const CAcquireLineConfig& hall = config->lines[0];
    EXPECT_EQ(hall.strName, "hall1");
    EXPECT_EQ(hall.strPort, "COM1");
    EXPECT_EQ(hall.line.nBaudRate, 9600);
    // Parity is held as a number: the letter N gives 0, while a line without the key gets 2.
    EXPECT_EQ(hall.line.nParity, 0);
    EXPECT_EQ(hall.line.nStopBits, 2);
    EXPECT_EQ(hall.nHostWait, 20);
    EXPECT_EQ(hall.nNetAllowance, 300);
    EXPECT_TRUE(hall.bFullWait);
    // The list "7,1-3" comes out in ascending order here, although ParseStationList by itself
    // keeps the order written, as in "30-32,1".
    EXPECT_EQ(hall.stations, (std::vector<int>{1, 2, 3, 7}));
    const CAcquireLineConfig& pumps = config->lines[1];
    EXPECT_EQ(pumps.line.nBaudRate, 19200);
    EXPECT_EQ(pumps.line.nParity, 2);
    EXPECT_EQ(pumps.line.nStopBits, 0);
    EXPECT_EQ(pumps.nNetAllowance, 100);
    EXPECT_FALSE(pumps.bFullWait);

    // Name, port and stations make the smallest entry accepted; without [mqtt] and [sparkplug]
    // both members stay empty, so a caller must test them before use.
    const std::optional<CAcquireConfig> minimal =
        Read("[[line]]\nname = \"a\"\nport = \"/dev/ttyUSB0\"\nstations = \"1\"\n");
    ASSERT_TRUE(minimal) << m_strWhy;
    EXPECT_EQ(minimal->strFolder, ".");
    EXPECT_EQ(minimal->nIntervalMs, 1000);
    EXPECT_EQ(minimal->strModel, "");
    EXPECT_FALSE(minimal->mqtt);
    EXPECT_FALSE(minimal->sparkplug);
}

TEST_F(AcquireConfig, AMistakeIsNamedByFileLineEntryAndKey) {
    const std::string kLine = "[[line]]\nname = \"a\"\nport = \"/dev/ttyUSB0\"\nstations = \"1\"\n";
    // The number in a reason is the file line of the faulty key: a bad baud in the fourth line
    // gives 4. A missing key has no line, so the header of its table is named instead, and a clash
    // with an earlier entry names the header of the later one, which is 5 when kLine comes first.
    // An entry without a name is called by its position, as "#1".
    const struct {
        std::string strText;
        // Only the start of the reason is compared, so a case may stop after the key and leave the
        // wording free, down to "1: " for a syntax error.
        std::string strReason; // after "FILE:"
    } cases[] = {
        {"interval = 1000\nspeed = 3\n" + kLine, "2: speed: unknown key"},
        {"interval = 50\n" + kLine, "1: interval: is not a whole number 100..30000"},
        {"interval = \"1000\"\n" + kLine, "1: interval: is not a whole number 100..30000"},
        {"model = \"pump\"\n" + kLine, "1: model: \"pump\" is not"},
        {"folder = 3\n" + kLine, "1: folder: is not a text in quotes"},
        {"[[line]]\nname = \"a\"\nport = \"COM1\"\nbaud = 12345\nstations = \"1\"\n",
         "4: line \"a\": baud: 12345 is not one of 4800, 9600, 19200, 38400, 57600, 115200"},
        {"[[line]]\nname = \"a\"\nport = \"COM1\"\nparity = \"X\"\nstations = \"1\"\n", "4: line \"a\": parity:"},
        {"[[line]]\nname = \"a\"\nport = \"COM1\"\nstop = 3\nstations = \"1\"\n", "4: line \"a\": stop:"},
        {"[[line]]\nname = \"a\"\nport = \"COM1\"\nstations = \"1-40\"\n", "4: line \"a\": stations:"},
        {"[[line]]\nname = \"a\"\nport = \"COM1\"\nstations = \"3,1-3\"\n", "4: line \"a\": stations:"},
        {"[[line]]\nname = \"a\"\nport = \"tcp://host\"\nstations = \"1\"\n", "3: line \"a\": port:"},
        {"[[line]]\nname = \"a\"\nport = \"COM1\"\nstations = \"1\"\nspeed = 1\n", "5: line \"a\": speed: unknown key"},
        {"[[line]]\nname = \"hall 1\"\nport = \"COM1\"\nstations = \"1\"\n", "2: line \"hall 1\": name:"},
        {"[[line]]\nname = \"a\"\nstations = \"1\"\n", "1: line \"a\": port: missing"},
        {"[[line]]\nport = \"COM1\"\nstations = \"1\"\n", "1: line \"#1\": name: missing"},
        {kLine + kLine, "5: line \"a\": name: another line has this name"},
        {kLine + "[[line]]\nname = \"b\"\nport = \"/dev/ttyUSB0\"\nstations = \"2-4,1\"\n",
         "5: line \"b\": stations: station 1 is also on line \"a\" of the same port /dev/ttyUSB0"},
        {"[[line]]\nname = \"a\"\nport = \"tcp://10.0.0.5:4001\"\nstations = \"1-3\"\n"
         "[[line]]\nname = \"b\"\nport = \"tcp://10.0.0.5:4001\"\nstations = \"3\"\n",
         "5: line \"b\": stations: station 3 is also on line \"a\""},
        {"folder = \"data\"\n", "1: line: no [[line]] given"},
        {"[line]\nname = \"a\"\n", "1: line: is not a list of [[line]] tables"},
        {"[mqtt]\nurl = \"http://x\"\n" + kLine, "2: mqtt.url:"},
        {"[mqtt]\nurl = \"mqtt://x\"\ntopic = \"a\"\n" + kLine, "3: mqtt.topic: unknown key"},
        {"[mqtt]\ntopic_base = \"a\"\n" + kLine, "1: mqtt.url: missing"},
        {"[mqtt]\nurl = \"mqtt://x\"\ntopic_base = \"a/#\"\n" + kLine, "3: mqtt.topic_base:"},
        {"[sparkplug]\nurl = \"mqtt://x\"\nnode = \"n\"\n" + kLine, "1: sparkplug.group: missing"},
        {"[sparkplug]\ngroup = \"g\"\nnode = \"n\"\n" + kLine, "1: sparkplug.url: missing"},
        {"[sparkplug]\nurl = \"mqtt://x\"\ngroup = \"g\"\nnode = \"a/b\"\n" + kLine, "4: sparkplug.node:"},
        {"[sparkplug]\nurl = \"mqtt://x\"\ngroup = \"g+\"\nnode = \"n\"\n" + kLine, "3: sparkplug.group:"},
        {"[sparkplug]\nurl = \"mqtt://x\"\ngroup = \"g\"\nnode = \"n\"\ntopic_base = \"b\"\n" + kLine,
         "5: sparkplug.topic_base: unknown key"},
        {"interval = \n", "1: "},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Read(c.strText)) << c.strText;
        EXPECT_TRUE(m_strWhy.starts_with(m_strPath + ":" + c.strReason)) << c.strText << "\n=> " << m_strWhy;
    }
}

// A folder or a named pipe where the file should be is refused at once: the run never waits for a
// writer that does not come.
TEST_F(AcquireConfig, OnlyARegularFileIsRead) {
    for (const char* pszName : {"folder", "pipe", "missing"}) {
        const std::string strPath = m_folder.File(pszName);
        if (std::string(pszName) == "folder")
            std::filesystem::create_directory(strPath);
        // Opening a pipe for reading normally blocks until some process opens it for writing, and
        // here none does.
        if (std::string(pszName) == "pipe") {
            ASSERT_EQ(mkfifo(strPath.c_str(), 0600), 0);
        }
        // Reading on another thread lets the test put a limit of 5 seconds on the wait for the
        // result.
        auto read = std::async(std::launch::async, [strPath] {
            std::string strWhy;
            return std::pair(ReadAcquireConfig(strPath, strWhy).has_value(), strWhy);
        });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << pszName;
        const auto [bRead, strWhy] = read.get();
        EXPECT_FALSE(bRead);
        // A file that cannot be read has no line to name: the path is followed by a colon and a
        // space, not by a number as in the cases above.
        EXPECT_TRUE(strWhy.starts_with(strPath + ": ")) << strWhy;
    }
}

TEST(StationList, RangesAndSingleStations) {
    // Stations run from 1 to 32, so "0-2" and "1-33" are refused, as are a falling range and a
    // station named twice: "1-3,2" expands to 1, 2, 3, 2. Equal ends are a range of one, and a
    // trailing comma spoils the whole list.
    const struct {
        const char* pszText;
        std::optional<std::vector<int>> expected;
    } cases[] = {
        {"1,3,5", std::vector<int>{1, 3, 5}},
        {"1-5,7", std::vector<int>{1, 2, 3, 4, 5, 7}},
        {"9-9", std::vector<int>{9}},
        {"30-32,1", std::vector<int>{30, 31, 32, 1}},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {"5-3", std::nullopt},
        {"1-3,2", std::nullopt},
        {"0-2", std::nullopt},
        {"1-33", std::nullopt},
        {"1--3", std::nullopt},
        {"-3", std::nullopt},
        {"1-", std::nullopt},
        {"a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStationList(c.pszText), c.expected) << c.pszText;
}

} // namespace
