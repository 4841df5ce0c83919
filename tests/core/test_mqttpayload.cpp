// What the acquisition publishes, without a broker: the JSON of a reading and of a file header, the
// time stamp with the zone's offset of that moment, the broker addresses and topic bases taken or
// refused, where the password comes from, and the state file read back as written.

#include "model/logtime.h"
#include "ops/mqttconfig.h"
#include "ops/mqttpayload.h"
#include "ops/mqttstate.h"
#include "tests/core/tempfolder.h"
#include "tests/core/tmat.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// The process runs in zone strTz while the object lives.
class CZone {
public:
    // The old value is copied into a string before setenv, because the pointer getenv returned may
    // no longer be valid once the variable changes. tzset then makes the C library take up the new
    // zone.
    explicit CZone(const char* pszTz) {
        if (const char* pszOld = std::getenv("TZ"))
            m_old = pszOld;
        ::setenv("TZ", pszTz, 1);
        ::tzset();
    }
    // A variable that was not set before is removed again rather than set to empty, and tzset runs
    // last so that later tests convert times in the restored zone.
    ~CZone() {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is kept apart from TZ set to an empty string.
    std::optional<std::string> m_old;
};

} // namespace

TEST(MqttPayload, TimeStampCarriesTheOffsetOfItsMoment) {
    struct SCase {
        const char* pszTz;
        std::tm tm;
        const char* pszIso;
    };
    // POSIX zone strings count hours west of Greenwich as positive, so CST-8 is +08:00 and
    // IST-5:30 is +05:30. The EST5EDT rule runs summer time from the second Sunday in March to the
    // first in November: one zone gives -04:00 in July and -05:00 in January.
    const SCase cases[] = {
        {"CST-8", At(2020, 3, 22, 8, 5, 9), "2020-03-22T08:05:09+08:00"},
        {"UTC0", At(2020, 12, 31, 23, 59, 59), "2020-12-31T23:59:59+00:00"},
        {"EST5EDT,M3.2.0,M11.1.0", At(2020, 7, 1, 12, 0, 0), "2020-07-01T12:00:00-04:00"},
        {"EST5EDT,M3.2.0,M11.1.0", At(2020, 1, 1, 12, 0, 0), "2020-01-01T12:00:00-05:00"},
        {"IST-5:30", At(2021, 6, 1, 0, 0, 0), "2021-06-01T00:00:00+05:30"},
    };
    for (const SCase& c : cases) {
        // Made anew on each pass, so the earlier zone is back before the next case sets its own.
        CZone zone(c.pszTz);
        EXPECT_EQ(IsoLocalTime(c.tm), c.pszIso) << c.pszTz;
    }
}

TEST(MqttPayload, ReadingHasTheFileDecimalsAndNullForAFailedValue) {
    // Pins the zone, as the expected +08:00 would otherwise depend on the machine running the
    // test.
    CZone zone("CST-8");
    struct SCase {
        CPublishedRow row;
        const char* pszJson;
    };
    // A missing value and a NaN both become null, since JSON has no NaN. Measured values get three
    // decimals, so 12.3456 is written as 12.346. An unknown failure count is null, distinct from a
    // count of 0.
    const SCase cases[] = {
        {{1, 12, At(2020, 3, 22, 8, 5, 9), {1.5f, 4.0f, -0.25f, 25.0f}, 0, false},
         R"({"station":1,"record":12,"time":"2020-03-22T08:05:09+08:00","pressure":1.500,"current":4.000,)"
         R"("static_pressure":-0.250,"temperature":25.000,"failures":0,"replay":false})"},
        {{32, 99999999, At(2020, 3, 22, 8, 5, 9), {std::nullopt, 12.3456f, std::nullopt, NAN}, 7, true},
         R"({"station":32,"record":99999999,"time":"2020-03-22T08:05:09+08:00","pressure":null,"current":12.346,)"
         R"("static_pressure":null,"temperature":null,"failures":7,"replay":true})"},
        {{3, 0, At(2020, 3, 22, 8, 5, 9), {}, std::nullopt, true},
         R"({"station":3,"record":0,"time":"2020-03-22T08:05:09+08:00","pressure":null,"current":null,)"
         R"("static_pressure":null,"temperature":null,"failures":null,"replay":true})"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ReadingPayload(c.row), c.pszJson);
}

TEST(MqttPayload, InfoKeepsTheHeaderTitlesAndSections) {
    const std::vector<CHeaderValue> header = {
        {"", "产品型号", "0003-PT"},
        {"", "产品编号", "0012"},
        {"", "传感器上限", "200.000"},
        {"", "传感器下限", ""},
        {"第一路", "输出有效设定值", "-1.500"},
        {"第一路", "输出方式", "始终保持复位"},
        {"第二路", "输出有效设定值", "2.000"},
        {"", "备注", "a\"b\\c"},
    };
    // Titles without a section come first at the top level, even 备注, which follows both sections
    // in the input. The limits and set values are bare numbers, an empty limit is null, and 0012
    // stays a string and so keeps its leading zeros.
    EXPECT_EQ(InfoPayload(5, header),
              R"({"station":5,"产品型号":"0003-PT","产品编号":"0012","传感器上限":200.000,"传感器下限":null,)"
              R"("备注":"a\"b\\c","第一路":{"输出有效设定值":-1.500,"输出方式":"始终保持复位"},)"
              R"("第二路":{"输出有效设定值":2.000}})");
}

TEST(MqttConfig, BrokerAddressesTakenAndRefused) {
    struct SCase {
        const char* pszUrl;
        std::optional<CBrokerAddress> address;
    };
    // Without a port, mqtt takes 1883 and mqtts 8883. The brackets around an IPv6 address are not
    // part of the host, 65536 is one above the highest port, and the scheme must be in lower case.
    const SCase cases[] = {
        {"mqtt://broker", CBrokerAddress{false, "broker", 1883}},
        {"mqtt://10.0.0.5:1884/", CBrokerAddress{false, "10.0.0.5", 1884}},
        {"mqtts://historian.plant.local", CBrokerAddress{true, "historian.plant.local", 8883}},
        {"mqtts://[fe80::1]:8884", CBrokerAddress{true, "fe80::1", 8884}},
        {"tcp://broker:1883", std::nullopt},
        {"mqtt://", std::nullopt},
        {"mqtt://:1883", std::nullopt},
        {"mqtt://broker:", std::nullopt},
        {"mqtt://broker:65536", std::nullopt},
        {"mqtt://broker:1x", std::nullopt},
        {"mqtt://user@broker", std::nullopt},
        {"mqtt://[fe80::1", std::nullopt},
        {"MQTT://broker", std::nullopt},
    };
    for (const SCase& c : cases) {
        std::string strWhy;
        EXPECT_EQ(ParseBrokerUrl(c.pszUrl, strWhy), c.address) << c.pszUrl;
        // A reason is given exactly when the address is refused, so strWhy starts empty for each
        // case.
        EXPECT_EQ(strWhy.empty(), c.address.has_value()) << c.pszUrl;
    }
    // The length 6 is passed because a plain literal would end at its NUL and test only "pl".
    for (const std::string& strBase : {std::string(""), std::string("/plant"), std::string("plant//a"),
                                       std::string("plant/+"), std::string("plant/#"), std::string("pl\0ant", 6),
                                       std::string(kMaxTopicBaseBytes + 1, 'a')}) {
        std::string strWhy;
        EXPECT_FALSE(ParseTopicBase(strBase, strWhy)) << strBase.size();
        EXPECT_FALSE(strWhy.empty());
    }
    std::string strWhy;
    // One trailing slash is dropped, whereas a leading or doubled one is refused above.
    EXPECT_EQ(ParseTopicBase("plant/line1/", strWhy), "plant/line1");
    // The longest allowed base passes whole; one byte more was refused above.
    EXPECT_EQ(ParseTopicBase(std::string(kMaxTopicBaseBytes, 'a'), strWhy)->size(), kMaxTopicBaseBytes);
}

TEST(MqttConfig, PasswordFromAFileOrTheEnvironment) {
    CTempFolder folder;
    WriteBytes(folder.File("pw"), "s3cret\r\nsecond line\n");
    ::setenv(kMqttPasswordVariable, "from-env", 1);
    std::string strWhy;
    // The variable is set too, so this also shows that a named file wins over it. Only the first
    // line counts, without its CR LF.
    EXPECT_EQ(ReadMqttPassword(folder.File("pw"), strWhy), "s3cret");
    EXPECT_EQ(ReadMqttPassword("", strWhy), "from-env");
    ::unsetenv(kMqttPasswordVariable);
    // With neither file nor variable the result is an empty password, not a failure; a file that
    // can't be read gives no value.
    EXPECT_EQ(ReadMqttPassword("", strWhy), "");
    EXPECT_FALSE(ReadMqttPassword(folder.File("missing"), strWhy));
    EXPECT_NE(strWhy.find(folder.File("missing")), std::string::npos);
    // Only a regular file: a folder, and a named pipe nobody writes to, are refused without a read.
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
    // The "." entry is the temporary folder itself. Opening a pipe for reading normally blocks
    // until a writer comes, so a plain open would hang the test here.
    for (const char* pszName : {".", "pipe"}) {
        strWhy.clear();
        EXPECT_FALSE(ReadMqttPassword(folder.File(pszName), strWhy)) << pszName;
        EXPECT_NE(strWhy.find("不是普通文件"), std::string::npos) << strWhy;
    }
}

// Written whole and read back; the temporary file does not stay.
TEST(MqttState, ReadsBackWhatItWrote) {
    CTempFolder folder;
    CPublishState state(folder.Path());
    // The two entries differ in every field: the last record number before the wrap and 0, a file
    // name with a space, and both values of the flag.
    state.SetAcked(1, {"20200322_01#.CSV", 99999999, LogTime(2020, 3, 22, 23, 59, 59), false});
    state.SetAcked(32, {"my data_32#.CSV", 0, LogTime(2020, 3, 23, 0, 0, 0), true});
    ASSERT_TRUE(state.Save());
    EXPECT_EQ(folder.Names(), std::set<std::string>{CPublishState::kFileName});

    // A second object on the same folder, so what it returns can only come from the file.
    CPublishState read(folder.Path());
    read.Load();
    for (int nStation : {1, 32})
        EXPECT_EQ(read.Acked(nStation), state.Acked(nStation)) << nStation;
    // A station that was never set has no row after loading, rather than a row of zeros.
    EXPECT_FALSE(read.Acked(2));
}
