#pragma once
// What the multi-instrument acquisition reads from one station, shared by its page and the command
// line: the live values of a data row, and the identification and settings of a file header.

#include "comm/myserialcommunication.h"
#include "model/acquirefile.h"
#include "model/myproductorpara.h"

#include <functional>
#include <string>

// While the port is lost (a pulled cable), the acquisition opens it again this often.
inline constexpr double kPortReopenMs = 3000;

// The first failed read of a row: its message and result code (COMM_OK and no message: none failed).
struct CRowReadFailure {
    CCommResult result = COMM_OK;
    const char* pszMessage = nullptr;
    bool Failed() const { return pszMessage != nullptr; }
};

// Reads the loop current, then pressure, temperature and static pressure of the addressed station
// into reading; a value whose read failed stays empty. fnBetween runs after the first exchange;
// when it returns false the second is not made.
CRowReadFailure ReadStationRow(CmySerialCommunication& com, SLiveReading& reading,
                               const std::function<bool()>& fnBetween);

// How a header read reports: each value read is handed over as a change of the station's record
// (fnKeep); fnStep marks a step of progress; fnFailure tells a failed read (UTF-8), after which the
// value "ERROR" or -1 is kept and the read goes on; fnStopped ends it early, keeping nothing more.
struct CHeaderReadHooks {
    std::function<void(std::function<void(CmyProductorPara&)>)> fnKeep;
    std::function<void()> fnStep;
    std::function<void(const std::string&)> fnFailure;
    std::function<bool()> fnStopped;
};

// Reads the addressed station's identification blocks 1 and 3, its sensor and range limits and, as
// the selected product model has them, its output channels.
void ReadStationHeader(CmySerialCommunication& com, const CHeaderReadHooks& hooks);
