/*
 * Carries request frames to simulated instruments and distorts their replies by faults that were
 * set by the caller or drawn at random. HandleRequest records a request, picks the instrument,
 * drops the request if it is lost or the line settings differ, then obtains an exception or a
 * normal reply and hands it to Shape, which damages, pads, delays or splits it. Stations, faults,
 * counters and the random generator share m_mutex: public calls take it, directly or through
 * another public call, and the private helpers expect it to be held already.
 */
#include "sim/simbus.h"

#include "sim/simframe.h"

#include <algorithm>

namespace {

// Damage a neighbour or a noisy line does to a reply; another station's reply keeps a right CRC.
void Damage(std::vector<uint8_t>& reply, ESimFault eKind, int nOtherStation) {
    switch (eKind) {
    case ESimFault::OtherStation:
        // With nOtherStation 0 the address becomes the instrument's own plus one, so station 5
        // answers as 6. The CRC is rewritten afterwards so that the address alone is wrong.
        reply[0] = static_cast<uint8_t>(nOtherStation ? nOtherStation : reply[0] + 1);
        SimRewriteCrc(reply);
        break;
    case ESimFault::WrongCrc:
        reply.back() ^= 0xFF;
        break;
    case ESimFault::CutReply:
        // A five-byte exception reply shrinks to two bytes; a reply of three bytes or fewer keeps
        // one.
        reply.resize(reply.size() > 3 ? reply.size() - 3 : 1);
        break;
    default:
        break;
    }
}

} // namespace

// Takes no lock itself, since AddInstrument does and the mutex is not recursive. A station listed
// twice gets one instrument.
CSimBus::CSimBus(const std::vector<int>& stations, ESimModel eModel) {
    for (int nStation : stations)
        AddInstrument(nStation, eModel);
}

void CSimBus::AddInstrument(int nStation, ESimModel eModel) {
    std::lock_guard lock(m_mutex);
    // A station already in use keeps its instrument, model and faults.
    if (Find(nStation))
        return;
    m_stations.push_back({std::make_unique<CSimInstrument>(nStation, eModel), {}, {}});
}

void CSimBus::RemoveInstrument(int nStation) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_stations, [&](const CStation& st) { return st.pInstrument->Station() == nStation; });
}

std::vector<int> CSimBus::Stations() const {
    std::lock_guard lock(m_mutex);
    std::vector<int> stations;
    for (const auto& st : m_stations)
        stations.push_back(st.pInstrument->Station());
    std::sort(stations.begin(), stations.end());
    return stations;
}

// The pointer leads into m_stations, so it holds only until an instrument is added or removed; use
// it under the same lock as the lookup.
CSimBus::CStation* CSimBus::Find(int nStation) {
    for (auto& st : m_stations)
        if (st.pInstrument->Station() == nStation)
            return &st;
    return nullptr;
}

const CSimBus::CStation* CSimBus::Find(int nStation) const {
    return const_cast<CSimBus*>(this)->Find(nStation);
}

CSimBus::CStation* CSimBus::Target(uint8_t byAddr) {
    if (byAddr != 0)
        return Find(byAddr);
    // With stations 7 and 3 on the bus, address 0 reaches 3. An empty bus gives end(), turned into
    // a null pointer below.
    auto it = std::min_element(m_stations.begin(), m_stations.end(), [](const CStation& a, const CStation& b) {
        return a.pInstrument->Station() < b.pInstrument->Station();
    });
    return it == m_stations.end() ? nullptr : &*it;
}

// fn must not call back into the bus: the lock is held while it runs, and taking it again on the
// same thread would hang or worse.
bool CSimBus::Modify(int nStation, const std::function<void(CSimInstrument&)>& fn) {
    std::lock_guard lock(m_mutex);
    CStation* pSt = Find(nStation);
    if (pSt)
        fn(*pSt->pInstrument);
    return pSt != nullptr;
}

std::optional<CSimLineSettings> CSimBus::ActiveLine(int nStation) const {
    std::lock_guard lock(m_mutex);
    const CStation* pSt = Find(nStation);
    return pSt ? std::optional(pSt->pInstrument->ActiveLine()) : std::nullopt;
}

float CSimBus::Param(int nStation, uint8_t byId) const {
    std::lock_guard lock(m_mutex);
    const CStation* pSt = Find(nStation);
    return pSt ? pSt->pInstrument->Param(byId) : 0.0f;
}

void CSimBus::SetParam(int nStation, uint8_t byId, float fValue) {
    Modify(nStation, [&](CSimInstrument& inst) { inst.SetParam(byId, fValue); });
}

void CSimBus::SetHostBaud(int nBaudRate) {
    std::lock_guard lock(m_mutex);
    m_nHostBaud = nBaudRate;
}

void CSimBus::SetHostStopBits(int nStopBits) {
    std::lock_guard lock(m_mutex);
    m_nHostStopBits = nStopBits;
}

void CSimBus::AddFault(int nStation, const CSimFault& fault) {
    std::lock_guard lock(m_mutex);
    if (CStation* pSt = Find(nStation))
        pSt->faults.push_back(fault);
}

void CSimBus::AddException(int nStation, uint8_t byFc, uint8_t byCode, std::vector<int> tries) {
    std::lock_guard lock(m_mutex);
    // nSeen starts at 0 here, so tries count from this call and not from the start of the bus.
    if (CStation* pSt = Find(nStation))
        pSt->exceptions.push_back({byFc, byCode, std::move(tries), 0});
}

void CSimBus::ClearFaults(int nStation) {
    std::lock_guard lock(m_mutex);
    if (CStation* pSt = Find(nStation)) {
        pSt->faults.clear();
        pSt->exceptions.clear();
    }
}

void CSimBus::SetRandomFaults(const CSimRandomFaults& faults) {
    std::lock_guard lock(m_mutex);
    m_random = faults;
    m_randomCounts = {};
    m_rng.seed(faults.uSeed);
}

CSimRandomFaultCounts CSimBus::RandomFaultCounts() const {
    std::lock_guard lock(m_mutex);
    return m_randomCounts;
}

std::vector<std::vector<uint8_t>> CSimBus::Requests() const {
    std::lock_guard lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

void CSimBus::ClearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Finds the first fault of this kind and uses up one of its times. With nTimes 2 the first call
// leaves 1 and the second erases the entry; -1 is not counted down and stays until cleared.
bool CSimBus::TakeFault(CStation& st, ESimFault eKind, CSimFault* pOut) {
    for (auto it = st.faults.begin(); it != st.faults.end(); ++it) {
        if (it->eKind != eKind)
            continue;
        // Copied before the erase below, which would leave the iterator invalid.
        if (pOut)
            *pOut = *it;
        if (it->nTimes > 0 && --it->nTimes == 0)
            st.faults.erase(it);
        return true;
    }
    return false;
}

// Walks on after a hit so that the other rules for this code still count the request. If two rules
// hit at once, the one added first gives the code.
std::optional<uint8_t> CSimBus::TakeException(CStation& st, uint8_t byFc) {
    std::optional<uint8_t> code;
    for (auto& rule : st.exceptions) {
        if (rule.byFc != byFc)
            continue;
        // Counted before the comparison, so tries {2} lets the first request pass and hits the
        // second.
        ++rule.nSeen;
        const bool bHit =
            rule.tries.empty() || std::find(rule.tries.begin(), rule.tries.end(), rule.nSeen) != rule.tries.end();
        if (bHit && !code)
            code = rule.byCode;
    }
    return code;
}

CSimBus::ERandomFault CSimBus::DrawRandomFault() {
    // While random faults are off, neither the request count nor the generator moves.
    if (m_random.dSilence <= 0 && m_random.dException <= 0 && m_random.dSplit <= 0 && m_random.dGarble <= 0)
        return ERandomFault::None;
    ++m_randomCounts.nRequests;
    // One draw decides, so that the faults exclude each other.
    const double dDraw = std::uniform_real_distribution<double>(0.0, 1.0)(m_rng);
    // The probabilities are stacked as adjoining bands. With dSilence 0.1 and dException 0.2, a
    // draw of 0.05 is silence, 0.25 an exception, and 0.3 falls into the bands after them.
    if (dDraw < m_random.dSilence)
        return ERandomFault::Silence;
    if (dDraw < m_random.dSilence + m_random.dException)
        return ERandomFault::Exception;
    if (dDraw < m_random.dSilence + m_random.dException + m_random.dSplit)
        return ERandomFault::Split;
    if (dDraw < m_random.dSilence + m_random.dException + m_random.dSplit + m_random.dGarble)
        return ERandomFault::Garble;
    return ERandomFault::None;
}

std::vector<CMemoryChunk> CSimBus::HandleRequest(const std::vector<uint8_t>& request) {
    std::lock_guard lock(m_mutex);
    // Recorded before any check, so requests that are too short, lost or addressed to nobody show
    // up in Requests() too.
    m_requests.push_back(request);
    if (m_requests.size() > kMaxRecorded)
        m_requests.pop_front();
    if (request.size() < 2)
        return {};
    CStation* pSt = Target(request[0]);
    // Silence is taken before the line checks, so a request at the wrong speed also uses up one of
    // its times.
    if (!pSt || TakeFault(*pSt, ESimFault::Silence, nullptr))
        return {};
    // At another speed the instrument hears only noise.
    if (m_nHostBaud != 0 && pSt->pInstrument->ActiveLine().BaudRate() != m_nHostBaud)
        return {};
    // With other stop bits every request character ends in a framing error (or runs into the next).
    if (m_nHostStopBits != 0 && pSt->pInstrument->ActiveLine().nStopBits != m_nHostStopBits)
        return {};
    // Drawn after the line checks, so nRequests leaves out what the instrument could not hear, but
    // before the CRC check, so a damaged request still costs a draw.
    const ERandomFault eRandom = DrawRandomFault();
    if (eRandom == ERandomFault::Silence) {
        ++m_randomCounts.nSilence;
        return {};
    }
    CSimInstrument& inst = *pSt->pInstrument;
    const uint8_t byFc = request[1];
    // The pause in force when the request arrived; a new READ_CDLY applies from the next request on.
    const int nDelayMs = inst.ResponseDelayMs();
    // A damaged request still names its station and command: the instrument reports the CRC error.
    if (!SimCrcOk(request))
        return Shape(*pSt, inst.ExceptionReply(byFc, 0), nDelayMs);
    // Answer is not called on this path, so a write refused here changes nothing in the
    // instrument. The rules from AddException do not count the request either.
    if (eRandom == ERandomFault::Exception) {
        ++m_randomCounts.nException;
        // Drawn as int because the standard distribution does not accept uint8_t as its type.
        const auto byCode = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 4)(m_rng));
        return Shape(*pSt, inst.ExceptionReply(byFc, byCode), nDelayMs);
    }
    // A split or garble drawn for this request lapses when a rule answers it.
    if (const auto code = TakeException(*pSt, byFc))
        return Shape(*pSt, inst.ExceptionReply(byFc, *code), nDelayMs);
    std::vector<uint8_t> reply = inst.Answer(request);
    if (eRandom == ERandomFault::Garble && !reply.empty()) {
        ++m_randomCounts.nGarble;
        static constexpr ESimFault kKinds[] = {ESimFault::WrongCrc, ESimFault::OtherStation, ESimFault::CutReply};
        Damage(reply, kKinds[std::uniform_int_distribution<int>(0, 2)(m_rng)], 0);
    }
    return Shape(*pSt, std::move(reply), nDelayMs, eRandom == ERandomFault::Split);
}

// Applies the faults set for the station to a finished reply. An empty reply returns first and so
// uses up no fault.
std::vector<CMemoryChunk> CSimBus::Shape(CStation& st, std::vector<uint8_t> reply, int nDelayMs, bool bRandomSplit) {
    if (reply.empty())
        return {};
    CSimFault fault;
    // Five-byte replies, such as exceptions, have no echo to spoil. The size is tested first so
    // that the fault waits for a longer reply.
    if (reply.size() > 5 && TakeFault(st, ESimFault::WrongEcho, nullptr)) {
        ++reply[2];
        SimRewriteCrc(reply);
    }
    // The order matters: OtherStation rewrites the CRC and would undo a WrongCrc applied before
    // it.
    for (ESimFault eKind : {ESimFault::OtherStation, ESimFault::WrongCrc, ESimFault::CutReply})
        if (TakeFault(st, eKind, &fault))
            Damage(reply, eKind, fault.nOtherStation);
    // Extra bytes go in after the CRC work, so the CRC does not cover them.
    if (TakeFault(st, ESimFault::StrayLeadingByte, &fault))
        reply.insert(reply.begin(), fault.extra.begin(), fault.extra.end());
    if (TakeFault(st, ESimFault::TrailingBytes, &fault))
        reply.insert(reply.end(), fault.extra.begin(), fault.extra.end());

    if (bRandomSplit) {
        ++m_randomCounts.nSplit;
        // nSplitAt keeps its default 0, which means halves. A SplitReply fault set for the station
        // is not used up by a random split.
        fault = {ESimFault::SplitReply, 1, m_random.nSplitPauseMs};
    } else if (!TakeFault(st, ESimFault::SplitReply, &fault)) {
        return {{nDelayMs, std::move(reply)}};
    }
    // For an 8-byte reply, nSplitAt 0 gives 4 bytes first, 3 gives 3, and 20 is held to 7 so that
    // one byte is left for the second piece.
    const size_t nFirst =
        std::clamp<size_t>(fault.nSplitAt > 0 ? fault.nSplitAt : reply.size() / 2, 1, reply.size() - 1);
    // Both delays count from the request: a delay of 10 ms and a pause of 20 ms send the pieces at
    // 10 and 30 ms.
    return {{nDelayMs, {reply.begin(), reply.begin() + nFirst}},
            {nDelayMs + fault.nPauseMs, {reply.begin() + nFirst, reply.end()}}};
}
