#pragma once
// What the bus monitor counted: frames, exchanges, CRC errors, unanswered requests and reply times,
// for the whole bus and per station.

#include "comm/busframer.h"

#include <map>
#include <string>
#include <vector>

class CBusStats {
public:
    struct CStation {
        long long nRequests = 0;
        long long nExchanges = 0; // requests with their reply
        long long nCrcErrors = 0;
        long long nUnanswered = 0;
        long long nExceptions = 0;
        double dReplyMsSum = 0;
        double dReplyMsMax = 0;
        double MeanReplyMs() const { return nExchanges ? dReplyMsSum / static_cast<double>(nExchanges) : 0; }
    };

    void Add(const CBusEvent& event);

    long long Frames() const { return m_nFrames; }
    long long Exchanges() const { return m_nExchanges; }
    long long CrcErrors() const { return m_nCrcErrors; }
    long long Unanswered() const { return m_nUnanswered; }
    long long UnpairedReplies() const { return m_nUnpaired; }
    long long UnknownBytes() const { return m_nUnknownBytes; }
    const std::map<int, CStation>& Stations() const { return m_stations; }

    // "帧 N, 交换 N, CRC错误 N, 无应答 N, 未配对应答 N, 未识别字节 N", then a line per station.
    std::vector<std::string> Lines() const;

private:
    long long m_nFrames = 0;
    long long m_nExchanges = 0;
    long long m_nCrcErrors = 0;
    long long m_nUnanswered = 0;
    long long m_nUnpaired = 0;
    long long m_nUnknownBytes = 0;
    std::map<int, CStation> m_stations;
};
