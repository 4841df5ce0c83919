/*
 * Collects received bytes in m_buffer and cuts requests off its front; what Feed cannot settle
 * stays there until Flush is called on an idle line.
 */
#include "sim/simframer.h"

#include "sim/simframe.h"

std::vector<std::vector<uint8_t>> CSimFramer::Feed(const uint8_t* pData, size_t nLen) {
    m_buffer.insert(m_buffer.end(), pData, pData + nLen);
    std::vector<std::vector<uint8_t>> frames;
    while (m_buffer.size() >= 2) {
        const size_t nFrame = SimRequestLength(m_buffer[1]);
        // An unknown code has no length to cut by, so its bytes wait for Flush.
        if (nFrame == 0 || m_buffer.size() < nFrame)
            break;
        std::vector<uint8_t> frame(m_buffer.begin(), m_buffer.begin() + nFrame);
        if (!SimCrcOk(frame))
            break; // wait for the idle gap to decide
        frames.push_back(std::move(frame));
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + nFrame);
    }
    if (m_buffer.size() > kMaxBuffer)
        m_buffer.clear();
    return frames;
}

std::vector<uint8_t> CSimFramer::Flush() {
    std::vector<uint8_t> rest;
    // The swap empties the buffer whether or not the rest is returned.
    rest.swap(m_buffer);
    const bool bRightLength = rest.size() >= 2 && SimRequestLength(rest[1]) == static_cast<int>(rest.size());
    if (bRightLength || SimCrcOk(rest))
        return rest;
    return {};
}
