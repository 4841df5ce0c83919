#pragma once
// Serves the simulated bus to TCP clients, one at a time, as a serial device server in raw mode does:
// RTU frames as they are, a new client taken after the last one left.

#include "sim/simresponder.h"

#include <atomic>
#include <string>

class CSimTcpServer {
public:
    CSimTcpServer(CSimBus& bus, bool bQuiet) : m_responder(bus, bQuiet), m_bQuiet(bQuiet) {}
    ~CSimTcpServer();
    CSimTcpServer(const CSimTcpServer&) = delete;
    CSimTcpServer& operator=(const CSimTcpServer&) = delete;

    // Listens on "HOST:PORT" (an IPv4 address; port 0 takes a free one). False with a reason on failure.
    bool Listen(const std::string& strAddress, std::string& strError);
    // The port listened on.
    int Port() const { return m_nPort; }
    CSimResponder& Responder() { return m_responder; }

    // Answers clients until bStop is set. When bDrop is set the current client's connection is closed
    // (the network going away under the master); the next client is served as usual.
    bool Serve(const std::atomic<bool>& bStop, std::atomic<bool>& bDrop);

private:
    // Waits for the next client; -1 when bStop was set or accepting failed.
    int Accept(const std::atomic<bool>& bStop);

    CSimResponder m_responder;
    bool m_bQuiet;
    int m_nListenFd = -1;
    int m_nPort = 0;
};
