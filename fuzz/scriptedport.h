#pragma once
// A serial line whose behaviour is read from a fuzz input: each poll for waiting bytes delivers the
// next scripted chunk (an empty chunk is a silent poll), and control bytes make the next write
// short or failing, the next read short, or the device vanish. When the script ends the line is
// silent. A wait for bytes that finds a silent poll lets the whole wait pass on the given clock. Purge discards what
// arrived and was not read, as a real driver does.
//
// Script: a sequence of records, each a header byte h followed by data.
//   h <= 0xFB   a chunk of h bytes (fewer when the input ends)
//   0xFC        the next write takes only half the request
//   0xFD        the next write fails (-1)
//   0xFE        the next read returns only half of what is waiting
//   0xFF        the device is gone: every later call fails

#include "platform/serialstream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

class CScriptedPort : public CSerialStream {
public:
    CScriptedPort(const uint8_t* pScript, size_t nLen, CClock& clock)
        : m_pScript(pScript), m_nLen(nLen), m_clock(clock) {}

    bool Purge() override {
        m_readable.clear();
        return !m_bGone;
    }
    bool SetRts(bool) override { return !m_bGone; }
    int Write(const uint8_t*, int nLen) override {
        NextControls();
        if (m_bGone || m_bFailWrite)
            return -1;
        const int nTaken = m_bShortWrite ? nLen / 2 : nLen;
        m_bShortWrite = false;
        return nTaken;
    }
    int BytesWaiting() override {
        if (m_readable.empty())
            NextChunk();
        return m_bGone ? -1 : static_cast<int>(m_readable.size());
    }
    int Read(uint8_t* pData, int nMax) override {
        if (m_bGone)
            return -1;
        size_t nTake = std::min(m_readable.size(), static_cast<size_t>(std::max(nMax, 0)));
        if (m_bShortRead)
            nTake /= 2;
        m_bShortRead = false;
        std::memcpy(pData, m_readable.data(), nTake);
        m_readable.erase(m_readable.begin(), m_readable.begin() + static_cast<std::ptrdiff_t>(nTake));
        return static_cast<int>(nTake);
    }
    bool Drain() override { return !m_bGone; }
    int WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) override {
        const int nWaiting = BytesWaiting();
        if (nWaiting == 0)
            m_clock.SleepUntil(m_clock.Now() + timeout, wake);
        return nWaiting;
    }
    void Close() override { m_readable.clear(); }

private:
    // Applies control records up to the next chunk.
    void NextControls() {
        while (m_nPos < m_nLen && m_pScript[m_nPos] >= 0xFC) {
            switch (m_pScript[m_nPos++]) {
            case 0xFC:
                m_bShortWrite = true;
                break;
            case 0xFD:
                m_bFailWrite = true;
                break;
            case 0xFE:
                m_bShortRead = true;
                break;
            default:
                m_bGone = true;
                break;
            }
        }
    }
    void NextChunk() {
        NextControls();
        if (m_nPos >= m_nLen)
            return;
        const size_t nHeader = m_pScript[m_nPos++];
        const size_t nChunk = std::min(nHeader, m_nLen - m_nPos);
        m_readable.insert(m_readable.end(), m_pScript + m_nPos, m_pScript + m_nPos + nChunk);
        m_nPos += nChunk;
    }

    const uint8_t* m_pScript;
    size_t m_nLen;
    CClock& m_clock;
    size_t m_nPos = 0;
    std::vector<uint8_t> m_readable;
    bool m_bShortWrite = false;
    bool m_bFailWrite = false;
    bool m_bShortRead = false;
    bool m_bGone = false;
};
