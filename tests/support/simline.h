#pragma once
// Test support: a simulated instrument bus plugged into theSCom through the in-memory line, so that
// pages and workers talk to the simulator exactly as they would to a real port. While a CSimLine
// lives, every COM port opens onto its bus; the destructor closes the port and restores the real
// port opener.
//
//     CSimLine line({3, 5});                     // instruments at stations 3 and 5
//     line.Bus().AddException(3, 0x48, 2);       // provoke a fault
//     line.Pull(true);                           // the cable is pulled: every port operation fails
//     line.PullAtRequest(3);                     // ... as the third request from now arrives

#include "comm/myserialcommunication.h"
#include "platform/memoryport.h"
#include "platform/portopener.h"
#include "sim/simbus.h"
#include "tests/support/sharedport.h"

#include <atomic>
#include <memory>
#include <vector>

class CSimLine {
public:
    explicit CSimLine(const std::vector<int>& stations = {1}, ESimModel eModel = ESimModel::Transmitter)
        : m_bus(stations, eModel),
          m_pPort(std::make_shared<CMemoryPort>([this](const std::vector<uint8_t>& r) { return Respond(r); })) {
        theSCom.CloseSerialPort();
        theSCom.SetHostDelay(0);
        theSCom.SetPortOpener([this](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
            if (m_bPulled)
                return nullptr;
            return std::make_unique<CSharedMemoryPort>(m_pPort);
        });
    }
    ~CSimLine() {
        theSCom.CloseSerialPort();
        theSCom.SetPortOpener(OpenComPort);
    }
    CSimLine(const CSimLine&) = delete;
    CSimLine& operator=(const CSimLine&) = delete;

    CSimBus& Bus() { return m_bus; }
    CMemoryPort& Port() { return *m_pPort; }
    // Pulls (or puts back) the cable: the open port fails and no port can be opened meanwhile.
    void Pull(bool bPulled) {
        m_bPulled = bPulled;
        m_pPort->SetGone(bPulled);
    }
    // Pulls the cable as the nCount-th request from now arrives: the request is taken, its reply
    // never comes. Armed before the operation starts, so that the pull lands at the same step
    // however slowly the test runs.
    void PullAtRequest(int nCount) { m_nPullCountdown = nCount; }
    bool IsPulled() const { return m_bPulled; }

private:
    std::vector<CMemoryChunk> Respond(const std::vector<uint8_t>& request) {
        std::vector<CMemoryChunk> reply = m_bus.HandleRequest(request);
        if (m_nPullCountdown > 0 && --m_nPullCountdown == 0)
            Pull(true);
        return reply;
    }

    CSimBus m_bus;
    std::shared_ptr<CMemoryPort> m_pPort;
    std::atomic<bool> m_bPulled{false};
    std::atomic<int> m_nPullCountdown{0};
};
