#pragma once
// A bus of simulated instruments (stations 1..32) behind one line. Thread-safe: tests and the
// user interface inspect and change instruments while requests arrive on another thread.
//
// Station 0 in a request is answered by the instrument with the lowest station, with its own address.

#include "platform/memoryport.h"
#include "sim/simfault.h"
#include "sim/siminstrument.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

class CSimBus {
public:
    static constexpr size_t kMaxRecorded = 10000;

    // Instruments at the given stations, all of one product model.
    explicit CSimBus(const std::vector<int>& stations = {1}, ESimModel eModel = ESimModel::Transmitter);

    // One request frame in, the timed reply pieces out (empty: no reply). Delays count from the request.
    std::vector<CMemoryChunk> HandleRequest(const std::vector<uint8_t>& request);

    void AddInstrument(int nStation, ESimModel eModel);
    void RemoveInstrument(int nStation);
    // Stations answering now, ascending.
    std::vector<int> Stations() const;

    // Runs fn on the instrument answering as nStation under the bus lock; false when there is none.
    bool Modify(int nStation, const std::function<void(CSimInstrument&)>& fn);
    std::optional<CSimLineSettings> ActiveLine(int nStation) const;
    float Param(int nStation, uint8_t byId) const;
    void SetParam(int nStation, uint8_t byId, float fValue);

    // The speed the host sends at: an instrument set to another speed does not answer. 0 (the default): not checked.
    void SetHostBaud(int nBaudRate);
    // The stop bits (1 or 2) the host sends with: an instrument framed otherwise does not answer. 0: not checked.
    void SetHostStopBits(int nStopBits);

    // Fault injection, per station (the station the instrument answers as when the fault is set).
    void AddFault(int nStation, const CSimFault& fault);
    // Exception byCode to requests with byFc: on the given tries (1 = the next such request), or always if empty.
    void AddException(int nStation, uint8_t byFc, uint8_t byCode, std::vector<int> tries = {});
    void ClearFaults(int nStation);
    // Random faults on every station from now on; restarts the counts and the random sequence.
    void SetRandomFaults(const CSimRandomFaults& faults);
    CSimRandomFaultCounts RandomFaultCounts() const;

    // The request frames the bus received, oldest first (the latest kMaxRecorded).
    std::vector<std::vector<uint8_t>> Requests() const;
    void ClearRequests();

private:
    struct CStation {
        std::unique_ptr<CSimInstrument> pInstrument;
        std::vector<CSimFault> faults;
        std::vector<CSimExceptionRule> exceptions;
    };
    CStation* Find(int nStation);
    const CStation* Find(int nStation) const;
    CStation* Target(uint8_t byAddr);
    bool TakeFault(CStation& st, ESimFault eKind, CSimFault* pOut);
    std::optional<uint8_t> TakeException(CStation& st, uint8_t byFc);
    enum class ERandomFault { None, Silence, Exception, Split, Garble };
    ERandomFault DrawRandomFault();
    std::vector<CMemoryChunk> Shape(CStation& st, std::vector<uint8_t> reply, int nDelayMs, bool bRandomSplit = false);

    mutable std::mutex m_mutex;
    std::vector<CStation> m_stations;
    std::deque<std::vector<uint8_t>> m_requests;
    int m_nHostBaud = 0;
    int m_nHostStopBits = 0;
    CSimRandomFaults m_random;
    CSimRandomFaultCounts m_randomCounts;
    std::mt19937 m_rng;
};
