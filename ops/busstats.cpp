/*
 * Sorts each bus event into totals for the whole bus and for one station, and prints both as text.
 * An event leaves the sorting as soon as its kind is settled, so the order of the tests decides
 * which counters it reaches.
 */
#include "ops/busstats.h"

#include <algorithm>
#include <cstdio>

void CBusStats::Add(const CBusEvent& event) {
    const CBusFrame& frame = event.frame;
    if (event.eKind == CBusEvent::EKind::Unanswered) {
        ++m_nUnanswered;
        ++m_stations[frame.bytes[0]].nUnanswered;
        return;
    }
    ++m_nFrames;
    if (!frame.bCrcOk)
        ++m_nCrcErrors;
    // Such a frame reaches no station, since its first byte need not be an address.
    if (frame.eDir == EBusDir::Unknown) {
        if (!frame.bCrcOk)
            m_nUnknownBytes += static_cast<long long>(frame.bytes.size());
        return;
    }
    // A paired reply counts for the station asked (station 0: whichever answered).
    const int nStation = frame.request.empty() || frame.request[0] == 0 ? frame.bytes[0] : frame.request[0];
    CStation& station = m_stations[nStation];
    if (!frame.bCrcOk)
        ++station.nCrcErrors;
    if (frame.eDir == EBusDir::Request) {
        ++station.nRequests;
        return;
    }
    // Bit 7 of the function code marks an exception: 0x83 counts, 0x03 does not. This comes before
    // the pairing test, so unpaired exceptions count too.
    if (frame.bCrcOk && frame.bytes.size() >= 2 && (frame.bytes[1] & 0x80))
        ++station.nExceptions;
    if (!frame.replyMs) {
        ++m_nUnpaired;
        return;
    }
    ++m_nExchanges;
    ++station.nExchanges;
    // Sum and exchange count grow together, which the mean relies on: replies after 10 and 30 ms
    // give 40 / 2 = 20 ms.
    station.dReplyMsSum += *frame.replyMs;
    station.dReplyMsMax = std::max(station.dReplyMsMax, *frame.replyMs);
}

std::vector<std::string> CBusStats::Lines() const {
    std::vector<std::string> lines;
    char sz[256];
    std::snprintf(sz, sizeof sz, "帧 %lld, 交换 %lld, CRC错误 %lld, 无应答 %lld, 未配对应答 %lld, 未识别字节 %lld",
                  m_nFrames, m_nExchanges, m_nCrcErrors, m_nUnanswered, m_nUnpaired, m_nUnknownBytes);
    lines.emplace_back(sz);
    for (const auto& [nStation, st] : m_stations) {
        std::snprintf(sz, sizeof sz,
                      "站 %d: 请求 %lld, 交换 %lld, CRC错误 %lld, 无应答 %lld, 异常应答 %lld, 应答时间 平均 %.1f ms, "
                      "最大 %.1f ms",
                      nStation, st.nRequests, st.nExchanges, st.nCrcErrors, st.nUnanswered, st.nExceptions,
                      st.MeanReplyMs(), st.dReplyMsMax);
        lines.emplace_back(sz);
    }
    return lines;
}
