#pragma once
// Puts a simulated bus on a pseudo-terminal: the slave side is reached through a symbolic link, the
// simulator reads requests from the master side and writes the replies back with their timing.

#include "sim/simbus.h"
#include "sim/simframer.h"

#include <atomic>
#include <chrono>
#include <string>

class CSimPtyServer {
public:
    CSimPtyServer(CSimBus& bus, std::string strLink, bool bQuiet);
    ~CSimPtyServer();
    CSimPtyServer(const CSimPtyServer&) = delete;
    CSimPtyServer& operator=(const CSimPtyServer&) = delete;

    // Creates the pseudo-terminal and links it (a stale link is replaced); false with a reason on failure.
    bool Open(std::string& strError);
    // Closes the line and removes the link if it is still ours.
    void Close();
    // Instruments answer only when the host side's speed equals their own (parity a pty cannot carry).
    void CheckHostBaud(bool bCheck) { m_bCheckBaud = bCheck; }
    // Instruments answer only when the host side's stop bits equal their own.
    void CheckHostStopBits(bool bCheck) { m_bCheckStopBits = bCheck; }
    // Paces the line as a real one at the instruments' own baud rate and framing: a request counts as
    // received when its last character would be in, the reply starts nReactionMs later (plus the
    // response delay) and leaves one character time per byte.
    void SetLineTime(bool bOn, int nReactionMs) {
        m_bLineTime = bOn;
        m_nReactionMs = nReactionMs;
    }
    const std::string& SlaveName() const { return m_strSlave; }

    // Answers until bStop is set. When bVanish is set the line disappears for nVanishMs (as a pulled
    // cable: the far side sees errors) and comes back under the same link. Returns false if it could not.
    bool Serve(const std::atomic<bool>& bStop, std::atomic<bool>& bVanish, int nVanishMs);

private:
    void Dispatch(const std::vector<uint8_t>& request);
    bool Vanish(const std::atomic<bool>& bStop, int nVanishMs);
    void Trace(const char* pszWhat, const std::vector<uint8_t>& bytes) const;
    // One character on the line of the station a request addresses (the lowest station for 0).
    std::chrono::nanoseconds CharTime(uint8_t byStation) const;

    CSimBus& m_bus;
    std::string m_strLink;
    std::string m_strSlave;
    bool m_bQuiet;
    bool m_bCheckBaud = false;
    bool m_bCheckStopBits = false;
    bool m_bLineTime = false;
    int m_nReactionMs = 2;
    int m_fdMaster = -1;
    int m_fdSlave = -1; // held open so the master never sees a hang-up between clients
    CSimFramer m_framer;
};
