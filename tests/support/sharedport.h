#pragma once
// Test support: theSCom owns the port its opener returns, while the test keeps the in-memory line
// behind it (to pull the cable, or to look at RTS) for as long as it likes.

#include "platform/memoryport.h"

#include <memory>

class CSharedMemoryPort : public CSerialStream {
public:
    explicit CSharedMemoryPort(std::shared_ptr<CMemoryPort> pPort) : m_pPort(std::move(pPort)) {}
    bool Purge() override { return m_pPort->Purge(); }
    bool SetRts(bool bOn) override { return m_pPort->SetRts(bOn); }
    int Write(const uint8_t* pData, int nLen) override { return m_pPort->Write(pData, nLen); }
    int BytesWaiting() override { return m_pPort->BytesWaiting(); }
    int Read(uint8_t* pData, int nMax) override { return m_pPort->Read(pData, nMax); }
    bool Drain() override { return m_pPort->Drain(); }
    int WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) override {
        return m_pPort->WaitReadable(timeout, wake);
    }
    void Close() override { m_pPort->Close(); }

private:
    std::shared_ptr<CMemoryPort> m_pPort;
};
