#pragma once
// Faults a simulated station can be told to commit, so that a test names the misbehaviour it provokes.

#include <cstdint>
#include <vector>

enum class ESimFault {
    Silence,          // the request is lost: no processing, no reply
    WrongCrc,         // the reply's last CRC byte is flipped
    SplitReply,       // the reply arrives in two pieces with a pause between them
    TrailingBytes,    // extra bytes follow the reply
    StrayLeadingByte, // a stray byte arrives before the reply
    WrongEcho,        // the echoed ID, block or sub-code (reply byte 2) is off by one; CRC still right
    OtherStation,     // the reply carries another station's address; CRC still right
    CutReply,         // the reply's last three bytes never arrive
};

struct CSimFault {
    ESimFault eKind = ESimFault::Silence;
    int nTimes = -1;                  // requests it affects; -1 every one
    int nPauseMs = 20;                // SplitReply: pause between the pieces
    int nSplitAt = 0;                 // SplitReply: bytes in the first piece; 0 half the reply
    std::vector<uint8_t> extra{0x00}; // TrailingBytes, StrayLeadingByte: the bytes added
    int nOtherStation = 0;            // OtherStation: the address sent; 0 the own station + 1
};

// An exception reply in place of the normal one for one function code.
struct CSimExceptionRule {
    uint8_t byFc = 0;
    uint8_t byCode = 0;
    std::vector<int> tries; // which requests with this code, counted from 1 since the rule was set; empty always
    int nSeen = 0;          // requests with this code seen since the rule was set
};

// Faults drawn at random for every request an instrument hears, for long runs: at most one per
// request. Probabilities 0..1; all 0 (the default) is off. The same seed gives the same faults for
// the same requests.
struct CSimRandomFaults {
    double dSilence = 0;    // the request is lost
    double dException = 0;  // an exception reply (code 1..4) in place of the normal one
    double dSplit = 0;      // the reply arrives in two halves
    int nSplitPauseMs = 20; // pause between the halves
    uint32_t uSeed = 1;
    double dGarble = 0; // the reply is damaged: a wrong CRC, another station's address or cut short, alike often
};

// What the random faults did so far.
struct CSimRandomFaultCounts {
    long long nRequests = 0; // requests a fault was drawn for
    long long nSilence = 0;
    long long nException = 0;
    long long nSplit = 0; // replies that were split (a request without reply has nothing to split)
    long long nGarble = 0;
};
