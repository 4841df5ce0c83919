#pragma once
// A serial line on a Linux terminal device (a real port or a pseudo-terminal), driven through termios.

#include "platform/serialstream.h"
#include "platform/uucplock.h"

#include <memory>
#include <string>
#include <termios.h>

// Pseudo-terminal slaves ignore parity and modem lines: a setting they drop is no failure.
bool IsPseudoTerminal(int nFd);

// The termios constant for a bit rate; B0 when the rate has none.
speed_t BaudToSpeed(int nBaudRate);

// Puts raw mode, bit rate, data bits, parity and stop bits into tio, leaving hardware options it
// does not name as they are. Returns false when a setting cannot be represented (an unlisted bit
// rate, a parity or stop-bits code out of range); the fields that can be set are set anyway.
bool BuildTermios(const CSerialLineSettings& settings, termios& tio);

class CTermiosPort : public CSerialStream {
public:
    // Opens the device exclusively: refused while another program holds it (its descriptor locked
    // with flock, or a UUCP lock file naming a live process). Opened for use (with pSettings) it is
    // marked both ways and with TIOCEXCL, and the line is configured (DTR on, RTS off); the probe
    // (without) leaves no lock file. A real serial device that refuses a setting fails the open,
    // while a pseudo-terminal, which silently ignores parity and modem lines, opens with any
    // settings. nullptr on failure.
    static std::unique_ptr<CTermiosPort> Open(const std::string& strPath, const CSerialLineSettings* pSettings);

    // Takes over an open terminal descriptor.
    explicit CTermiosPort(int nFd) : m_nFd(nFd) {}
    ~CTermiosPort() override;
    CTermiosPort(const CTermiosPort&) = delete;
    CTermiosPort& operator=(const CTermiosPort&) = delete;

    bool Purge() override;
    bool SetRts(bool bOn) override;
    int Write(const uint8_t* pData, int nLen) override;
    int BytesWaiting() override;
    int Read(uint8_t* pData, int nMax) override;
    bool Drain() override;
    int WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) override;
    void Close() override;

private:
    bool Configure(const CSerialLineSettings& settings);
    bool IsHungUp() const;

    int m_nFd = -1;
    bool m_bExclusive = false; // this descriptor set the terminal's exclusive flag
    CUucpLock m_lock;          // the lock file while the port is open for use (not for the probe)
};
