#pragma once
// Answers the requests arriving on one descriptor (a pseudo-terminal's master side or a TCP client)
// from the simulated bus, with the replies' timing.

#include "sim/simbus.h"
#include "sim/simframer.h"
#include "sim/simtap.h"

#include <atomic>
#include <chrono>

class CSimResponder {
public:
    enum class EEnd { kStopped, kVanish, kClosed, kFailed };

    CSimResponder(CSimBus& bus, bool bQuiet) : m_bus(bus), m_bQuiet(bQuiet) {}

    // Instruments answer only when the host side's speed equals their own (a terminal only).
    void CheckHostBaud(bool bCheck) { m_bCheckBaud = bCheck; }
    // Instruments answer only when the host side's stop bits equal their own (a terminal only).
    void CheckHostStopBits(bool bCheck) { m_bCheckStopBits = bCheck; }
    // Paces the line as a real one at the instruments' own baud rate and framing: a request counts as
    // received when its last character would be in, the reply starts nReactionMs later (plus the
    // response delay) and leaves one character time per byte.
    void SetLineTime(bool bOn, int nReactionMs) {
        m_bLineTime = bOn;
        m_nReactionMs = nReactionMs;
    }

    // Every byte read from the host and written back also goes to the tap (null: none).
    void SetTap(CSimTap* pTap) { m_pTap = pTap; }

    // Answers on nFd until bStop or bVanish is set (bVanish is left set for the caller), the other
    // side closes (a TCP client), or the descriptor fails.
    EEnd Serve(int nFd, const std::atomic<bool>& bStop, const std::atomic<bool>& bVanish);
    // Forgets a partial request (the line went away).
    void Reset() { m_framer.Flush(); }

private:
    void Dispatch(int nFd, const std::vector<uint8_t>& request);
    void Trace(const char* pszWhat, const std::vector<uint8_t>& bytes) const;
    // One character on the line of the station a request addresses (the lowest station for 0).
    std::chrono::nanoseconds CharTime(uint8_t byStation) const;

    CSimBus& m_bus;
    bool m_bQuiet;
    bool m_bCheckBaud = false;
    bool m_bCheckStopBits = false;
    bool m_bLineTime = false;
    int m_nReactionMs = 2;
    CSimFramer m_framer;
    CSimTap* m_pTap = nullptr;
};
