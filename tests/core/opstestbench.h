#pragma once
// The device operations' test bench: an engine of its own on the in-memory line to a simulated bus,
// both on a manual clock, so that an operation's reply waits take no real time. The bus hears only
// what is sent at an instrument's own baud rate, parity and stop bits, as a real line would; the
// cable can be pulled at a given request, and what each step reported is recorded.

#include "comm/myserialcommunication.h"
#include "ops/opcontext.h"
#include "platform/memoryport.h"
#include "sim/simbus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What an operation reported as progress: the status texts, by pane, in order.
class CProgressRecord : public COpProgress {
public:
    void SetStatus(int nPane, std::string_view strText) override { statuses.emplace_back(nPane, strText); }
    std::vector<std::pair<int, std::string>> statuses;
};

// One request as the instrument heard it: the station it was addressed to, its function code and
// its first data byte (the parameter ID of a parameter read or write).
struct CHeard {
    int nStation;
    int nFunction;
    int nFirstByte;
    bool operator==(const CHeard&) const = default;
};

inline void PrintTo(const CHeard& heard, std::ostream* pOut) {
    *pOut << "{" << heard.nStation << ", 0x" << std::hex << heard.nFunction << std::dec << ", " << heard.nFirstByte
          << "}";
}

class COpsTest : public ::testing::Test {
protected:
    static constexpr uint8_t kFcReadPara = 0x48;
    static constexpr uint8_t kFcWritePara = 0x6E;
    static constexpr uint8_t kFcReset = 0x66;

    void SetUp() override {
        m_com.SetClock(m_clock);
        m_com.SetPortNumber(3);
        m_com.SetPortOpener([this](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            if (pSettings == nullptr || !m_fnPortTakes(*pSettings))
                return nullptr;
            m_opened.push_back(*pSettings);
            m_line = *pSettings;
            m_bus.SetHostBaud(pSettings->nBaudRate);
            m_bus.SetHostStopBits(pSettings->nStopBits == 2 ? 2 : 1);
            auto pPort =
                std::make_unique<CMemoryPort>([this](const std::vector<uint8_t>& r) { return Respond(r); }, m_clock);
            m_pPort = pPort.get();
            return pPort;
        });
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
        m_opened.clear();
    }

    COpContext Context() { return ContextOf(m_com, m_progress); }

    // Every request the bus heard, oldest first.
    std::vector<CHeard> Heard() const {
        std::vector<CHeard> heard;
        for (const std::vector<uint8_t>& request : m_bus.Requests())
            heard.push_back({request.at(0), request.at(1), request.size() > 4 ? request.at(2) : -1});
        return heard;
    }
    // The stations the requests went to, in order.
    std::vector<int> Addressed() const {
        std::vector<int> stations;
        for (const CHeard& heard : Heard())
            stations.push_back(heard.nStation);
        return stations;
    }

    // The cable is pulled as the nCount-th request from now arrives: it is lost, and the port fails.
    void PullAtRequest(int nCount) { m_nPullCountdown = nCount; }

    CManualClock m_clock;
    CSimBus m_bus{{}};
    CmySerialCommunication m_com;
    CProgressRecord m_progress;
    // The line settings of every open since the set-up, in order.
    std::vector<CSerialLineSettings> m_opened;
    // Whether the port can be opened with the given settings.
    std::function<bool(const CSerialLineSettings&)> m_fnPortTakes = [](const CSerialLineSettings&) { return true; };

private:
    std::vector<CMemoryChunk> Respond(const std::vector<uint8_t>& request) {
        if (m_nPullCountdown > 0 && --m_nPullCountdown == 0) {
            m_pPort->SetGone(true);
            return {};
        }
        // The parity the host sends with garbles every character for an instrument set to another.
        const std::vector<int> stations = m_bus.Stations();
        const int nStation = request.at(0) != 0 || stations.empty() ? request.at(0) : stations.front();
        const auto line = m_bus.ActiveLine(nStation);
        if (line && line->nParityCode != m_line.nParity)
            return {};
        return m_bus.HandleRequest(request);
    }

    CSerialLineSettings m_line; // of the open port
    CMemoryPort* m_pPort = nullptr;
    int m_nPullCountdown = 0;
};
