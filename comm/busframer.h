#pragma once
// Splits the bytes heard on a bus that another master drives into frames, tells requests from
// replies and pairs each reply with its request. Listens only: it is fed what arrived and when.
//
// A frame ends where our command table says its request or reply ends and the CRC agrees, so frames
// merged by an adapter's latency timer (no silence between them) or split across its chunks still come
// out right. Commands outside our set and the standard codes 3, 4, 6 and 16 are framed by the
// 3.5-character silence and the CRC. Bytes that fit no frame are never dropped: they come out as a
// piece with a bad CRC, marked as a reply when its station and function code fit the request waiting
// for one, as a request when its length is a request's, else as unknown bytes.

#include "platform/clock.h"

#include <cstdint>
#include <optional>
#include <vector>

enum class EBusDir { Request, Reply, Unknown };

struct CBusFrame {
    CClock::TimePoint tStart; // arrival of its first byte
    CClock::TimePoint tEnd;   // arrival of its last byte
    std::vector<uint8_t> bytes;
    EBusDir eDir = EBusDir::Unknown;
    bool bCrcOk = false;
    bool bByLength = false;        // framed by the command table (else by silence, or a piece that fits nothing)
    bool bExpectsReply = false;    // a request: a reply is to come (not a broadcast, not the reset)
    std::vector<uint8_t> request;  // a paired reply: the request it answers
    std::optional<double> replyMs; // a paired reply: from the request's last byte to the reply's last byte
};

struct CBusEvent {
    enum class EKind {
        Frame,      // a frame (or a piece of bytes) as heard
        Unanswered, // frame: a request whose reply wait ran out, or that the next request followed
    };
    EKind eKind = EKind::Frame;
    CBusFrame frame;
};

struct CBusLine {
    int nBaudRate = 19200;
    int nParity = 2;     // 0 none, else a parity bit
    int nStopBits = 0;   // 0 one, 2 two
    int nHostWaitMs = 0; // the master's host wait, part of every reply wait
};

class CBusFramer {
public:
    explicit CBusFramer(const CBusLine& line);

    // Bytes that arrived at t (one read of the port). Complete frames are appended to out.
    void Feed(const uint8_t* pData, size_t nLen, CClock::TimePoint t, std::vector<CBusEvent>& out);
    // Time passed without bytes: a piece that the silence ends comes out, and requests whose reply
    // wait ran out are named.
    void Tick(CClock::TimePoint now, std::vector<CBusEvent>& out);
    // The end of listening: everything still held comes out.
    void Finish(std::vector<CBusEvent>& out);

    // One character on the line, and the silence that ends a frame (3.5 characters, at least 1.75 ms).
    CClock::Duration CharTime() const { return m_charTime; }
    CClock::Duration FrameGap() const { return m_frameGap; }
    // Silence after which a piece that cannot complete is given up: longer than any USB latency
    // timer's chunking, so a frame split across chunks is waited for.
    CClock::Duration IdleFlush() const { return m_idleFlush; }
    // The longest a request waits for its reply before it is named unanswered.
    CClock::Duration ReplyWindow(uint8_t byFunc) const;

private:
    struct CPending {
        CBusFrame request;
        bool bOurs = false; // our command set: station 0 takes a reply from any station
    };
    struct CCandidate {
        int nLen = 0; // 0: not known until more bytes are in
        EBusDir eDir = EBusDir::Unknown;
    };

    void Process(CClock::TimePoint now, bool bFlush, std::vector<CBusEvent>& out);
    int Candidates(size_t nAt, CCandidate* pOut) const;
    // The length of a valid frame starting at nAt, with its direction; 0 when none is complete there.
    int ValidFrameAt(size_t nAt, bool bGapAtEnd, EBusDir* pDir, bool* pByLength) const;
    size_t SilenceEnd(size_t nAt, bool bGapAtEnd) const;
    bool CrcOk(size_t nAt, size_t nLen) const;
    void Emit(size_t nLen, EBusDir eHint, bool bCrcOk, bool bByLength, std::vector<CBusEvent>& out);
    EBusDir Classify(const uint8_t* p, size_t nLen, EBusDir eHint, bool bCrcOk) const;
    bool FitsPending(const uint8_t* p) const;
    void ExpirePending(CClock::TimePoint now, std::vector<CBusEvent>& out);
    void Compact();

    CBusLine m_line;
    CClock::Duration m_charTime;
    CClock::Duration m_frameGap;
    CClock::Duration m_idleFlush;
    std::vector<uint8_t> m_buffer;
    std::vector<CClock::TimePoint> m_times; // arrival of each buffered byte
    size_t m_nHead = 0;                     // first byte not yet framed
    std::optional<CPending> m_pending;
};
