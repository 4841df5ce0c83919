#pragma once
// Puts a simulated bus on a pseudo-terminal: the slave side is reached through a symbolic link, the
// simulator reads requests from the master side and writes the replies back with their timing.

#include "sim/simptylink.h"
#include "sim/simresponder.h"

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
    // The checks and the line pacing of CSimResponder.
    CSimResponder& Responder() { return m_responder; }
    const std::string& SlaveName() const { return m_link.SlaveName(); }

    // Answers until bStop is set. When bVanish is set the line disappears for nVanishMs (as a pulled
    // cable: the far side sees errors) and comes back under the same link. Returns false if it could not.
    bool Serve(const std::atomic<bool>& bStop, std::atomic<bool>& bVanish, int nVanishMs);

private:
    bool Vanish(const std::atomic<bool>& bStop, int nVanishMs);

    CSimResponder m_responder;
    CSimPtyLink m_link;
    bool m_bQuiet;
    int m_fdSlave = -1; // held open so the master never sees a hang-up between clients
};
