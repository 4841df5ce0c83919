#pragma once
// A communication object on an in-memory line, with the trace lines it sends, for the engine and
// command tests. Engine and line run on a manual clock: no test sleeps through a reply wait, and the
// time an exchange took is read off the clock. Replies are built with a bitwise CRC of the tests' own, independent of
// CNewCrc.

#include "comm/mylogservice.h"
#include "comm/commengine.h"
#include "comm/myserialcommunication.h"
#include "platform/memoryport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// CRC-16/MODBUS, bit by bit: polynomial 0xA001 reflected, initial 0xFFFF; low byte is sent first.
inline uint16_t BitwiseModbusCrc(const Bytes& data) {
    uint16_t uCrc = 0xFFFF;
    for (uint8_t by : data) {
        uCrc ^= by;
        for (int i = 0; i < 8; ++i)
            uCrc = (uCrc & 1) ? static_cast<uint16_t>((uCrc >> 1) ^ 0xA001) : static_cast<uint16_t>(uCrc >> 1);
    }
    return uCrc;
}

inline Bytes WithCrc(Bytes frame) {
    const uint16_t uCrc = BitwiseModbusCrc(frame);
    frame.push_back(static_cast<uint8_t>(uCrc & 0xFF));
    frame.push_back(static_cast<uint8_t>(uCrc >> 8));
    return frame;
}

inline Bytes FloatBytes(float fValue) {
    uint8_t out[4];
    uint32_t uBits = 0;
    std::memcpy(&uBits, &fValue, 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(uBits >> (24 - 8 * i));
    return Bytes(out, out + 4);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A trace line as the viewer gets it: the kind's number on the channel, and the text.
struct CTraceLine {
    int nKind;
    std::string strText;
    bool operator==(const CTraceLine&) const = default;
};

inline void PrintTo(const CTraceLine& line, std::ostream* pOut) {
    *pOut << line.nKind << ":" << line.strText;
}

class CCommFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugInfoSink([this](ETraceKind eKind, std::string_view strText) {
            std::lock_guard lock(m_traceMutex);
            m_traces.push_back({TraceKindNumber(eKind), std::string(strText)});
        });
        m_com.SetPortOpener([this](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            if (pSettings)
                m_lastSettings = *pSettings;
            auto port = std::make_unique<CMemoryPort>(
                [this](const Bytes& request) {
                    m_requests.push_back(request);
                    return m_responder ? m_responder(request) : std::vector<CMemoryChunk>{};
                },
                m_clock);
            m_pPort = port.get();
            return port;
        });
        m_com.SetClock(m_clock);
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
        // Cancels the command addend of 100 ms, so that every pause is the 10 ms floor.
        m_com.SetDelayTime_ByProduc(-100);
        ClearTraces();
    }
    void TearDown() override { SetDebugInfoSink(nullptr); }

    // Every request is answered with these chunks.
    void ReplyAlways(std::vector<CMemoryChunk> chunks) {
        m_responder = [chunks](const Bytes&) { return chunks; };
    }
    void ReplyAlways(const Bytes& frame) { ReplyAlways({{0, frame}}); }

    std::vector<CTraceLine> Traces() {
        std::lock_guard lock(m_traceMutex);
        return m_traces;
    }
    void ClearTraces() {
        std::lock_guard lock(m_traceMutex);
        m_traces.clear();
    }
    int CountTraces(const std::string& strText) {
        const auto traces = Traces();
        return static_cast<int>(std::count_if(traces.begin(), traces.end(),
                                              [&](const CTraceLine& line) { return line.strText == strText; }));
    }
    bool HasTracePrefix(int nKind, const std::string& strPrefix) {
        const auto traces = Traces();
        return std::any_of(traces.begin(), traces.end(), [&](const CTraceLine& line) {
            return line.nKind == nKind && line.strText.starts_with(strPrefix);
        });
    }

    // Milliseconds the manual clock moved since tStart.
    double MsSince(CClock::TimePoint tStart) const {
        return std::chrono::duration<double, std::milli>(m_clock.Now() - tStart).count();
    }

    CManualClock m_clock;
    CmySerialCommunication m_com;
    CMemoryPort* m_pPort = nullptr;
    CMemoryPort::Responder m_responder;
    std::vector<Bytes> m_requests;
    CSerialLineSettings m_lastSettings;

private:
    std::mutex m_traceMutex;
    std::vector<CTraceLine> m_traces;
};
