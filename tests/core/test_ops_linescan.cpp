// The line scan on the simulated bus: every baud rate, parity and stop bits in turn, one probe each;
// an instrument is found at its own settings only, with the station it answered as and its product
// type code.

#include "ops/linescan.h"
#include "tests/core/opstestbench.h"

#include <optional>
#include <tuple>

namespace {

using CLineTuple = std::tuple<int, int, int, int>; // baud, data bits, parity, stop bits

CLineTuple Tuple(const CSerialLineSettings& line) {
    return {line.nBaudRate, line.nDataBits, line.nParity, line.nStopBits};
}

// The settings the scan tries, in order, less those the port refuses.
std::vector<CLineTuple> Tried(int nRefusedBaud = 0) {
    std::vector<CLineTuple> lines;
    for (int nBaud : {4800, 9600, 19200, 38400, 57600, 115200})
        for (int nParity : {0, 1, 2})
            for (int nStopBits : {0, 2})
                if (nBaud != nRefusedBaud)
                    lines.emplace_back(nBaud, 8, nParity, nStopBits);
    return lines;
}

struct CScanCase {
    const char* pszName{};
    std::optional<CSimLineSettings> instrument{}; // none: nobody on the line
    int nStationAsked = 0;
    int nRefusedBaud = 0; // a rate the port cannot take
    std::vector<CLineTuple> found{};
    std::vector<std::string> messages{};
};

void PrintTo(const CScanCase& row, std::ostream* pOut) {
    *pOut << row.pszName;
}

class OpsLineScan : public COpsTest, public ::testing::WithParamInterface<CScanCase> {};

TEST_P(OpsLineScan, ProbesEverySettingAndTellsWhereAnInstrumentAnswered) {
    const CScanCase& row = GetParam();
    if (row.instrument) {
        m_bus.AddInstrument(row.instrument->nStation, ESimModel::Transmitter);
        m_bus.Modify(row.instrument->nStation, [&row](CSimInstrument& inst) { inst.SetActiveLine(*row.instrument); });
    }
    m_fnPortTakes = [&row](const CSerialLineSettings& line) { return line.nBaudRate != row.nRefusedBaud; };

    std::vector<CLineFound> told;
    const CLineScanOutcome outcome =
        ScanLines(Context(), {50, row.nStationAsked}, [&told](const CLineFound& found) { told.push_back(found); });

    std::vector<CLineTuple> opened;
    for (const CSerialLineSettings& line : m_opened)
        opened.push_back(Tuple(line));
    EXPECT_EQ(opened, Tried(row.nRefusedBaud));
    EXPECT_TRUE(m_com.IsPortOpen()) << "left open at the last setting";
    for (const CHeard& heard : Heard())
        EXPECT_EQ(heard.nStation, row.nStationAsked);
    ASSERT_EQ(outcome.found.size(), row.found.size());
    ASSERT_EQ(told.size(), row.found.size());
    for (std::size_t i = 0; i < row.found.size(); ++i) {
        EXPECT_EQ(Tuple(outcome.found[i].line), row.found[i]);
        EXPECT_EQ(outcome.found[i].nStation, row.instrument->nStation);
        EXPECT_EQ(outcome.found[i].strTypeCode, "0003-PT");
        EXPECT_EQ(Tuple(told[i].line), row.found[i]);
    }
    EXPECT_EQ(outcome.vecMessages, row.messages);
    EXPECT_EQ(outcome.result, COMM_OK);
}

const CScanCase kScanCases[] = {
    {.pszName = "whoever answers, at 9600 odd two stop bits only",
     .instrument = CSimLineSettings{7, 1, 1, 2},
     .found = {{9600, 8, 1, 2}}},
    {.pszName = "the station asked, past a rate the port refuses",
     .instrument = CSimLineSettings{7, 2, 2, 1},
     .nStationAsked = 7,
     .nRefusedBaud = 4800,
     .found = {{19200, 8, 2, 0}}},
    {.pszName = "another station than the one asked",
     .instrument = CSimLineSettings{7, 2, 2, 1},
     .nStationAsked = 3,
     .messages = {"没有检测到仪表!"}},
    {.pszName = "nobody on the line", .messages = {"没有检测到仪表!"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpsLineScan, ::testing::ValuesIn(kScanCases));

using OpsLineScanStop = COpsTest;

// The stop comes as the instrument answers: no further setting is tried, and a stop says nothing.
TEST_F(OpsLineScanStop, TriesNoFurtherSetting) {
    m_bus.AddInstrument(1, ESimModel::Transmitter); // 19200, even parity, one stop bit
    const CLineScanOutcome outcome =
        ScanLines(Context(), {50, 0}, [this](const CLineFound&) { m_com.SetStopRequested(true); });
    ASSERT_FALSE(m_opened.empty());
    EXPECT_EQ(Tuple(m_opened.back()), CLineTuple(19200, 8, 2, 0));
    EXPECT_EQ(outcome.found.size(), 1u);
    EXPECT_TRUE(outcome.Stopped()) << outcome.result;
    EXPECT_TRUE(outcome.vecMessages.empty());
}

} // namespace
