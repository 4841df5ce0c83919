// The instrument reset on the simulated bus: one reset command to the addressed station, and the
// message that tells whether it was taken.

#include "ops/instrumentreset.h"
#include "tests/core/opstestbench.h"

#include <functional>

namespace {

// One row of the table. Success has no field of its own: it is read from nResets, so a row that
// expects a restart also expects an Ok outcome.
struct CResetCase {
    const char* pszName{};
    std::function<void(CSimBus&, CmySerialCommunication&)> fnArrange{}; // may be empty
    int nRequests{};
    int nResets{}; // the instrument restarted
    std::string strMessage{};
    bool bStopped = false;
};

void PrintTo(const CResetCase& row, std::ostream* pOut) {
    *pOut << row.pszName;
}

class OpsReset : public COpsTest, public ::testing::WithParamInterface<CResetCase> {};

TEST_P(OpsReset, SaysWhetherTheInstrumentTookIt) {
    const CResetCase& row = GetParam();
    m_bus.AddInstrument(4, ESimModel::Transmitter);
    m_com.SetStationAddress(4);
    // Runs last, with the station on the bus and addressed, so a row can spoil a working setup.
    // Calling an empty std::function would throw, hence the check.
    if (row.fnArrange)
        row.fnArrange(m_bus, m_com);
    const COpOutcome outcome = ResetInstrument(Context());
    const std::vector<CHeard> heard = Heard();
    EXPECT_EQ(static_cast<int>(heard.size()), row.nRequests);
    // A repeat must be the same command to the same station. With nothing heard this loop checks
    // nothing, so the count above has to catch that.
    for (const CHeard& request : heard)
        EXPECT_EQ(request, (CHeard{4, 0x66, 0}));
    int nResets = 0;
    m_bus.Modify(4, [&nResets](CSimInstrument& inst) { nResets = inst.ResetCount(); });
    EXPECT_EQ(nResets, row.nResets);
    EXPECT_EQ(outcome.vecMessages, std::vector<std::string>{row.strMessage});
    EXPECT_EQ(outcome.Ok(), row.nResets == 1) << outcome.result;
    EXPECT_EQ(outcome.Stopped(), row.bStopped) << outcome.result;
}

// A refusal is heard three times, the first request and two repeats. A closed port and a stop both
// send nothing and give the same message; only bStopped tells them apart.
const CResetCase kResetCases[] = {
    {"taken", {}, 1, 1, "变送器复位成功!"},
    {"refused", [](CSimBus& bus, CmySerialCommunication&) { bus.AddException(4, 0x66, 1); }, 3, 0, "变送器复位失败!"},
    {"port closed", [](CSimBus&, CmySerialCommunication& com) { com.CloseSerialPort(); }, 0, 0, "变送器复位失败!"},
    {"stopped", [](CSimBus&, CmySerialCommunication& com) { com.SetStopRequested(true); }, 0, 0, "变送器复位失败!",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpsReset, ::testing::ValuesIn(kResetCases));

} // namespace
