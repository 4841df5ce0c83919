// Cable pulls while exchanges are running, as a read-all worker runs them: over a real pseudo-terminal
// with the quorvel-sim program (SIGUSR1 closes its pty and links a new one under the same path) and
// over the in-memory line. Whatever phase the exchange is in when the line goes, it ends with a
// failure result in bounded time, the port is dropped, and once the line is back the port reopens and
// the next exchange succeeds.

#include "comm/myserialcommunication.h"
#include "platform/termiosport.h"
#include "tests/core/simprocess.h"
#include "tests/core/tempfolder.h"
#include "tests/support/simline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";
// Far beyond the slowest failing exchange (three tries of 10 ms plus five 250 ms polls).
constexpr auto kNoHang = 15s;
// Each instrument answers after this pause, so most of an exchange is spent polling for the reply.
constexpr int kReplyDelayMs = 200;
// When the line goes, counted from the start of the run: during the first reply wait, between
// polls, about when the first reply arrives, and inside the second exchange.
constexpr int kPullAfterMs[] = {5, 120, 250, 400};

struct CRunOutcome {
    CCommResult failure = COMM_OK;
    int nReads = 0;
};

// Reads a parameter again and again until a read fails, as the read-all worker does.
CRunOutcome ReadUntilFailure(CmySerialCommunication& com) {
    CRunOutcome outcome;
    float fValue = 0.0f;
    while ((outcome.failure = com.Modbus_Read_Para_CS(READ_SLH, &fValue)) == COMM_OK)
        ++outcome.nReads;
    return outcome;
}

// Pulls the line after nPullAfterMs of a running read loop and returns how the loop ended.
template <typename Pull> CRunOutcome PullDuringReads(CmySerialCommunication& com, int nPullAfterMs, Pull fnPull) {
    auto worker = std::async(std::launch::async, [&com] { return ReadUntilFailure(com); });
    std::this_thread::sleep_for(std::chrono::milliseconds(nPullAfterMs));
    fnPull();
    if (worker.wait_for(kNoHang) != std::future_status::ready) {
        ADD_FAILURE() << "the exchange hangs after the cable pull";
        std::abort(); // the worker cannot be joined
    }
    return worker.get();
}

bool ReadsAgain(CmySerialCommunication& com) {
    float fValue = 0.0f;
    return com.Modbus_Read_Para_CS(READ_SLH, &fValue) == COMM_OK && fValue == 100.0f;
}

class CablePullPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_sim.IsReady()) << "quorvel-sim did not create " << m_strLink;
        const std::string strLink = m_strLink;
        m_com.SetPortOpener([strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            return CTermiosPort::Open(strLink, pSettings);
        });
        m_com.SetStationAddress(1);
        m_com.SetDelayTime_ByProduc(-100); // the 10 ms floor before the first poll
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
    }

    // The simulator links a new pty after --vanish-ms; the port opens as soon as it is there.
    bool ReopenWhenBack() {
        for (int i = 0; i < 150; ++i) {
            if (m_com.OpenSerialPort() == 1)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    CTempFolder m_folder;
    const std::string m_strLink = m_folder.File("COM1");
    CSimProcess m_sim{
        kSim, m_strLink, {"--stations", "1", "--delay", std::to_string(kReplyDelayMs), "--vanish-ms", "300"}};
    CmySerialCommunication m_com;
};

TEST_F(CablePullPty, ExchangeInProgressFailsAndThePortWorksAgainAfterReopen) {
    for (int nPullAfterMs : kPullAfterMs) {
        SCOPED_TRACE("pulled after " + std::to_string(nPullAfterMs) + " ms");
        const CRunOutcome outcome = PullDuringReads(m_com, nPullAfterMs, [this] { kill(m_sim.Pid(), SIGUSR1); });
        EXPECT_EQ(outcome.failure, COMM_PORT_CLOSED);
        EXPECT_FALSE(m_com.IsPortOpen()) << "a hung-up device must drop the port";
        // Commands on the dropped port fail at once instead of touching a dead descriptor.
        EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLH, nullptr), COMM_PORT_CLOSED);
        ASSERT_TRUE(ReopenWhenBack());
        EXPECT_TRUE(ReadsAgain(m_com));
    }
}

class CablePullMemory : public ::testing::Test {
protected:
    void SetUp() override {
        m_line.Bus().SetParam(3, READ_CDLY, kReplyDelayMs);
        theSCom.SetStationAddress(3);
        theSCom.SetDelayTime_ByProduc(-100);
        ASSERT_EQ(theSCom.OpenSerialPort(), 1);
    }
    void TearDown() override { theSCom.SetDelayTime_ByProduc(0); }

    CSimLine m_line{{3}};
};

// The device-removal handler closes the port from the UI thread while the worker is inside its
// exchange: the close waits for the exchange, which fails, and neither crashes nor hangs.
TEST_F(CablePullMemory, ExchangeInProgressFailsWithOrWithoutAConcurrentClose) {
    for (bool bCloseToo : {false, true}) {
        for (int nPullAfterMs : kPullAfterMs) {
            SCOPED_TRACE("pulled after " + std::to_string(nPullAfterMs) + " ms" + (bCloseToo ? ", port closed" : ""));
            const CRunOutcome outcome = PullDuringReads(theSCom, nPullAfterMs, [&] {
                m_line.Pull(true);
                if (bCloseToo)
                    theSCom.CloseSerialPort();
            });
            EXPECT_EQ(outcome.failure, COMM_PORT_CLOSED);
            EXPECT_FALSE(theSCom.IsPortOpen());
            EXPECT_EQ(theSCom.OpenSerialPort(), 0) << "the port opened while the cable is out";
            m_line.Pull(false);
            ASSERT_EQ(theSCom.OpenSerialPort(), 1);
            EXPECT_TRUE(ReadsAgain(theSCom));
        }
    }
}

} // namespace
