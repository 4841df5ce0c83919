// The default communication settings: set on the engine, the port opened again with them, and each
// step named in the status bar for a moment.

#include "ops/defaultline.h"
#include "tests/core/opstestbench.h"

namespace {

using Statuses = std::vector<std::pair<int, std::string>>;

class OpsDefaultLine : public COpsTest {
protected:
    void SetUp() override {
        COpsTest::SetUp();
        m_com.SetStationAddress(9);
        m_com.SetBaudRate(4800);
        m_com.SetParity(1);
        m_com.SetStopBits(2);
    }
    // The status texts up to the port's reopen, which every run shows.
    static Statuses StepsBeforeTheOpen() {
        return {{0, "修改界面显示"}, {0, "修改通讯参数"}, {0, "修改缓存参数"}, {0, "刷新界面"}, {3, ""},
                {0, "关闭串口"},     {0, "打开串口"}};
    }
};

TEST_F(OpsDefaultLine, ReopensThePortWithTheDefaultSettings) {
    const auto tStart = m_clock.Now();
    EXPECT_TRUE(UseDefaultLine(Context()));

    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].nBaudRate, 19200);
    EXPECT_EQ(m_opened[0].nParity, 2);
    EXPECT_EQ(m_opened[0].nStopBits, 0);
    EXPECT_EQ(m_com.GetStationAddress(), 2);
    Statuses expected = StepsBeforeTheOpen();
    expected.insert(expected.end(), {{0, "成功打开串口"}, {3, "COM3:19200,偶,8,1"}});
    EXPECT_EQ(m_progress.statuses, expected);
    // Each of the seven named steps stays 50 ms, on the engine's clock.
    EXPECT_GE(m_clock.Now() - tStart, std::chrono::milliseconds(350));
    EXPECT_TRUE(m_bus.Requests().empty()) << "nothing is sent";
}

TEST_F(OpsDefaultLine, SaysWhenThePortDoesNotOpenAgain) {
    m_fnPortTakes = [](const CSerialLineSettings&) { return false; };
    EXPECT_FALSE(UseDefaultLine(Context()));
    Statuses expected = StepsBeforeTheOpen();
    expected.insert(expected.end(), {{0, "打开串口失败!请手动打开!"}, {2, ""}});
    EXPECT_EQ(m_progress.statuses, expected);
    EXPECT_FALSE(m_com.IsPortOpen());
}

} // namespace
