#include "comm/busframer.h"

#include "comm/commandtable.h"
#include "comm/newcrc.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// What a command of our set looks like on the line: the request's length beside the table's reply.
struct CShape {
    uint8_t byFunc;
    uint8_t byRequestLen;
    const CCommandRow* pRow;
};

const CShape kShapes[] = {
    {0x41, 5, &kLivePressure}, {0x43, 5, &kLiveCurrent}, {0x45, 5, &kLiveAdc},   {0x46, 7, &kCalReadA},
    {0x47, 6, &kIdentRead},    {0x48, 6, &kParaRead},    {0x49, 7, &kCalReadB},  {0x64, 5, &kZeroDrift},
    {0x66, 5, &kReset},        {0x67, 91, &kCalWriteA},  {0x68, 5, &kRecover},   {0x69, 5, &kOutputSwitch},
    {0x6A, 10, &kFixedOutput}, {0x6B, 38, &kIdentWrite}, {0x6C, 5, &kCommand6C}, {0x6D, 6, &kRead6D},
    {0x6E, 10, &kParaWrite},   {0x6F, 91, &kCalWriteB},
};

const CShape* FindShape(uint8_t byFunc) {
    for (const CShape& shape : kShapes)
        if (shape.byFunc == byFunc)
            return &shape;
    return nullptr;
}

// The standard read and write codes that a PLC on the same pair may use.
constexpr uint8_t kReadHolding = 3, kReadInput = 4, kWriteSingle = 6, kWriteMultiple = 16;
bool IsStandard(uint8_t byFunc) {
    return byFunc == kReadHolding || byFunc == kReadInput || byFunc == kWriteSingle || byFunc == kWriteMultiple;
}
bool IsKnown(uint8_t byFunc) {
    return FindShape(byFunc) || IsStandard(byFunc);
}

constexpr auto kMinFrameGap = 1750us;  // the 3.5 characters above 19200 baud, as the serial-line guide fixes it
constexpr auto kIdleFlushMin = 50ms;   // beyond a USB adapter's 16 ms latency timer with room to spare
constexpr auto kSilencePolls = 1250ms; // the master's five silence polls after its reply wait
constexpr auto kStandardWait = 1000ms; // a standard master's usual reply time-out
constexpr size_t kMaxHeld = 1024;      // bytes held unframed before the oldest are given up as unknown

double Ms(CClock::Duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

CBusFramer::CBusFramer(const CBusLine& line) : m_line(line) {
    const int nBits = 1 + 8 + (line.nParity != 0 ? 1 : 0) + (line.nStopBits == 2 ? 2 : 1);
    m_charTime = std::chrono::duration_cast<CClock::Duration>(
        std::chrono::nanoseconds(1'000'000'000LL * nBits / std::max(line.nBaudRate, 1)));
    m_frameGap = std::max<CClock::Duration>(m_charTime * 7 / 2, kMinFrameGap);
    m_idleFlush = std::max<CClock::Duration>(m_frameGap * 2, kIdleFlushMin);
}

CClock::Duration CBusFramer::ReplyWindow(uint8_t byFunc) const {
    const CClock::Duration hostWait = std::chrono::milliseconds(m_line.nHostWaitMs);
    const CShape* pShape = FindShape(byFunc);
    if (!pShape)
        return hostWait + kStandardWait + m_idleFlush;
    // The longest the master waits: its reply wait (the pressure switch's calibration writes 500 ms
    // more), its silence polls, and the reply's own time on the line.
    const int nAddend = pShape->pRow->nAddend + (pShape->pRow->eDelay != CCommandRow::EDelay::HostPlusAddend ? 500 : 0);
    return hostWait + std::chrono::milliseconds(nAddend) + kSilencePolls + m_charTime * 91 + m_idleFlush;
}

void CBusFramer::Feed(const uint8_t* pData, size_t nLen, CClock::TimePoint t, std::vector<CBusEvent>& out) {
    if (nLen == 0)
        return;
    // What was held before a long silence belongs to nothing that follows it.
    if (m_nHead < m_buffer.size() && t - m_times.back() >= m_idleFlush)
        Process(t, true, out);
    m_buffer.insert(m_buffer.end(), pData, pData + nLen);
    m_times.insert(m_times.end(), nLen, t);
    Process(t, false, out);
}

void CBusFramer::Tick(CClock::TimePoint now, std::vector<CBusEvent>& out) {
    if (m_nHead < m_buffer.size())
        Process(now, now - m_times.back() >= m_idleFlush, out);
    // A reply may still be on its way while bytes are held.
    if (m_nHead == m_buffer.size())
        ExpirePending(now, out);
}

void CBusFramer::Finish(std::vector<CBusEvent>& out) {
    const CClock::TimePoint tLast = m_times.empty() ? CClock::TimePoint{} : m_times.back();
    Process(tLast, true, out);
}

bool CBusFramer::CrcOk(size_t nAt, size_t nLen) const {
    if (nLen < 4)
        return false;
    const uint8_t* p = m_buffer.data() + nAt;
    const uint16_t uCrc = CNewCrc().CalcCrc16(p, static_cast<uint16_t>(nLen - 2));
    return p[nLen - 2] == (uCrc >> 8) && p[nLen - 1] == (uCrc & 0xFF);
}

bool CBusFramer::FitsPending(const uint8_t* p) const {
    if (!m_pending)
        return false;
    const std::vector<uint8_t>& request = m_pending->request.bytes;
    const bool bStation = p[0] == request[0] || (m_pending->bOurs && request[0] == 0);
    return bStation && (p[1] & 0x7F) == request[1];
}

// The lengths a frame starting at nAt may have, the expected one first; -1 while its function code
// is not in yet.
int CBusFramer::Candidates(size_t nAt, CCandidate* pOut) const {
    const size_t nAvail = m_buffer.size() - nAt;
    if (nAvail < 2)
        return -1;
    const uint8_t* p = m_buffer.data() + nAt;
    const uint8_t byFunc = p[1];
    const bool bReplyFirst = FitsPending(p);
    int n = 0;
    auto add = [&](int nRequest, int nReply) {
        const CCandidate request{nRequest, EBusDir::Request}, reply{nReply, EBusDir::Reply};
        if (bReplyFirst) {
            pOut[n++] = reply;
            if (nRequest != nReply)
                pOut[n++] = request;
        } else {
            pOut[n++] = request;
            if (nRequest != nReply)
                pOut[n++] = reply;
        }
    };
    if ((byFunc & 0x80) && IsKnown(byFunc & 0x7F)) {
        pOut[n++] = {static_cast<int>(kExceptionLen), EBusDir::Reply};
    } else if (const CShape* pShape = FindShape(byFunc)) {
        if (pShape->pRow->byReplyLen == 0)
            pOut[n++] = {pShape->byRequestLen, EBusDir::Request};
        else
            add(pShape->byRequestLen, pShape->pRow->byReplyLen);
    } else if (byFunc == kReadHolding || byFunc == kReadInput) {
        add(8, nAvail >= 3 ? 5 + p[2] : 0);
    } else if (byFunc == kWriteSingle) {
        add(8, 8);
    } else if (byFunc == kWriteMultiple) {
        add(nAvail >= 7 ? 9 + p[6] : 0, 8);
    }
    return n;
}

// The first byte after a silence of 3.5 characters that follows nAt; with bGapAtEnd the end of what
// is held counts as one. 0 when there is none.
size_t CBusFramer::SilenceEnd(size_t nAt, bool bGapAtEnd) const {
    for (size_t i = nAt + 1; i < m_buffer.size(); ++i)
        if (m_times[i] - m_times[i - 1] >= m_frameGap)
            return i;
    return bGapAtEnd ? m_buffer.size() : 0;
}

int CBusFramer::ValidFrameAt(size_t nAt, bool bGapAtEnd, EBusDir* pDir, bool* pByLength) const {
    CCandidate candidates[3];
    const int n = Candidates(nAt, candidates);
    bool bIncomplete = n < 0;
    for (int i = 0; i < n; ++i) {
        const CCandidate& c = candidates[i];
        if (c.nLen == 0 || nAt + c.nLen > m_buffer.size())
            bIncomplete = true;
        else if (CrcOk(nAt, c.nLen)) {
            *pDir = c.eDir;
            *pByLength = true;
            return c.nLen;
        }
    }
    // A frame framed by silence starts after one.
    if (!bIncomplete && nAt > 0 && m_times[nAt] - m_times[nAt - 1] >= m_frameGap) {
        const size_t nEnd = SilenceEnd(nAt, bGapAtEnd);
        if (nEnd > nAt && CrcOk(nAt, nEnd - nAt)) {
            *pDir = EBusDir::Unknown;
            *pByLength = false;
            return static_cast<int>(nEnd - nAt);
        }
    }
    return 0;
}

void CBusFramer::Process(CClock::TimePoint now, bool bFlush, std::vector<CBusEvent>& out) {
    const bool bGapAtEnd = bFlush || (!m_times.empty() && now - m_times.back() >= m_frameGap);
    while (m_nHead < m_buffer.size()) {
        const size_t nAvail = m_buffer.size() - m_nHead;
        CCandidate candidates[3];
        const int n = Candidates(m_nHead, candidates);
        bool bWait = n < 0;
        bool bFramed = false;
        for (int i = 0; i < n && !bFramed; ++i) {
            const CCandidate& c = candidates[i];
            if (c.nLen == 0 || static_cast<size_t>(c.nLen) > nAvail)
                bWait = true;
            else if (CrcOk(m_nHead, c.nLen)) {
                Emit(c.nLen, c.eDir, true, true, out);
                bFramed = true;
            }
        }
        if (bFramed)
            continue;
        // A command we cannot measure (or of a length our table does not know): the silence ends it.
        // Never while a length of the table is still coming in: a chunk boundary looks like silence.
        const size_t nEnd = bWait ? 0 : SilenceEnd(m_nHead, bGapAtEnd);
        if (nEnd > 0 && CrcOk(m_nHead, nEnd - m_nHead)) {
            Emit(nEnd - m_nHead, EBusDir::Unknown, true, false, out);
            continue;
        }
        if (n == 0 && nEnd == 0)
            bWait = true;
        const bool bForce = bFlush || nAvail > kMaxHeld;
        if (bWait && !bForce)
            break;
        // Nothing valid starts here: the bytes up to the next valid frame are one bad piece.
        size_t nNext = m_nHead + 1;
        EBusDir eDir;
        bool bByLength;
        while (nNext < m_buffer.size() && ValidFrameAt(nNext, bGapAtEnd, &eDir, &bByLength) == 0)
            ++nNext;
        if (nNext == m_buffer.size() && !bForce)
            break; // the frame that ends this piece may still be coming
        Emit(nNext - m_nHead, EBusDir::Unknown, false, false, out);
    }
    Compact();
}

EBusDir CBusFramer::Classify(const uint8_t* p, size_t nLen, EBusDir eHint, bool bCrcOk) const {
    if (bCrcOk && eHint != EBusDir::Unknown)
        return eHint;
    if (nLen >= 2 && FitsPending(p))
        return EBusDir::Reply;
    if (bCrcOk)
        return EBusDir::Unknown;
    if (nLen >= 2)
        if (const CShape* pShape = FindShape(p[1]); pShape && pShape->byRequestLen == nLen)
            return EBusDir::Request;
    return EBusDir::Unknown;
}

void CBusFramer::Emit(size_t nLen, EBusDir eHint, bool bCrcOk, bool bByLength, std::vector<CBusEvent>& out) {
    CBusEvent event;
    CBusFrame& frame = event.frame;
    const uint8_t* p = m_buffer.data() + m_nHead;
    frame.bytes.assign(p, p + nLen);
    frame.tStart = m_times[m_nHead];
    frame.tEnd = m_times[m_nHead + nLen - 1];
    frame.bCrcOk = bCrcOk;
    frame.bByLength = bByLength;
    m_nHead += nLen;
    ExpirePending(frame.tStart, out);
    frame.eDir = Classify(frame.bytes.data(), nLen, eHint, bCrcOk);
    if (frame.eDir == EBusDir::Reply && nLen >= 2 && FitsPending(frame.bytes.data())) {
        frame.request = std::move(m_pending->request.bytes);
        frame.replyMs = Ms(frame.tEnd - m_pending->request.tEnd);
        m_pending.reset();
    } else if (frame.eDir == EBusDir::Request) {
        if (m_pending && m_pending->request.bExpectsReply)
            out.push_back({CBusEvent::EKind::Unanswered, std::move(m_pending->request)});
        m_pending.reset();
        const uint8_t byFunc = frame.bytes[1];
        const bool bOurs = FindShape(byFunc) != nullptr;
        const bool bBroadcast = !bOurs && frame.bytes[0] == 0;
        frame.bExpectsReply = bCrcOk && !bBroadcast && byFunc != kReset.byFunc;
        // The reset expects no reply but may draw an exception; a garbled request draws nothing.
        if (bCrcOk && !bBroadcast)
            m_pending = CPending{frame, bOurs};
    }
    out.push_back(std::move(event));
}

void CBusFramer::ExpirePending(CClock::TimePoint now, std::vector<CBusEvent>& out) {
    if (!m_pending || now - m_pending->request.tEnd <= ReplyWindow(m_pending->request.bytes[1]))
        return;
    if (m_pending->request.bExpectsReply)
        out.push_back({CBusEvent::EKind::Unanswered, std::move(m_pending->request)});
    m_pending.reset();
}

void CBusFramer::Compact() {
    if (m_nHead == 0 || (m_nHead < m_buffer.size() && m_nHead < 4096))
        return;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_nHead));
    m_times.erase(m_times.begin(), m_times.begin() + static_cast<std::ptrdiff_t>(m_nHead));
    m_nHead = 0;
}
