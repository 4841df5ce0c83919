#pragma once
// The command set: what each device command's request and reply look like, how a reply is judged
// and how long the command waits. Private to the communication engine, like comm/commengine.h.
#ifndef QUORVEL_COMM_INTERNALS
#error "comm/commandtable.h belongs to the communication engine; include comm/myserialcommunication.h"
#endif

#include "comm/commresult.h"

#include <cstdint>
#include <string_view>

// One device command: what its request and reply look like and how a reply is judged.
struct CCommandRow {
    enum class EDelay { HostPlusAddend, SwitchHostPlus500, SwitchFixed500 };

    uint8_t byFunc;
    uint8_t byReplyLen;            // normal reply length; 0 = no reply expected
    bool bRead = false;            // changes nothing in the instrument: a garbled reply is asked again
    uint8_t byEchoLen = 0;         // request bytes from index 2 that the reply repeats in place
    uint8_t byStatusPos = 0;       // reply byte that must be 00 (0 = no status byte)
    bool bStatusOneOk = false;     // status 01 is accepted too
    bool bAnyFrame = false;        // any non-exception frame of the right length is the reply
    bool bExcNeedsStation = false; // an exception reply counts only from the target station
    int8_t excRow[7] = {};         // result per exception code 0..6; 0 = unlisted (result 5)
    uint8_t byPassFrom = 0;        // exception codes from here up are the result themselves
    int nAddend = 100;             // added to the host wait delay
    EDelay eDelay = EDelay::HostPlusAddend;
};

// Rows differ where the same function code judges its reply differently.
extern const CCommandRow kLivePressure;
extern const CCommandRow kLiveCurrent;
extern const CCommandRow kLiveAdc;
extern const CCommandRow kCalReadA;
extern const CCommandRow kCalReadB;
extern const CCommandRow kIdentRead;
extern const CCommandRow kParaRead;
extern const CCommandRow kZeroDrift;
extern const CCommandRow kReset;
extern const CCommandRow kCalWriteA;
extern const CCommandRow kCalWriteB;
extern const CCommandRow kCalWriteA1;
extern const CCommandRow kCalWriteB1;
extern const CCommandRow kRecover;
extern const CCommandRow kCommand68;
extern const CCommandRow kCommand68A;
extern const CCommandRow kOutputSwitch;
extern const CCommandRow kOutputMask;
extern const CCommandRow kFixedOutput;
extern const CCommandRow kIdentWrite;
extern const CCommandRow kCommand6C;
extern const CCommandRow kRead6D;
extern const CCommandRow kRead6D2;
extern const CCommandRow kParaWrite;
extern const CCommandRow kParaWrite117;

constexpr uint8_t kExceptionLen = 5; // the length of every exception reply

// The delay a command's reply wait starts from: the host wait plus the row's addend; the pressure
// switch model waits longer for the rows that say so.
int CommandDelay(const CCommandRow& row, std::string_view strModel, int nHostDelay);
// The result of an exception reply with code byCode to the command of row.
CCommResult MapException(const CCommandRow& row, uint8_t byCode);
