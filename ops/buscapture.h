#pragma once
// The raw bytes the bus monitor heard, with their arrival times, in a text file the monitor reads back:
//
//   quorvel-bus-capture 1
//   line BAUD PARITY STOP HOSTWAIT   (parity 0 none, 1 odd, 2 even; stop 0 one, 2 two)
//   start UNIX_MICROSECONDS          (the wall-clock time of offset 0)
//   OFFSET_MICROSECONDS HEX HEX ...  (one line per read of the port)
//   end OFFSET_MICROSECONDS          (when listening ended; missing when it was cut short)

#include "comm/busframer.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct CBusCaptureChunk {
    long long llOffsetUs = 0;
    std::vector<uint8_t> bytes;
};

struct CBusCapture {
    CBusLine line;
    std::chrono::system_clock::time_point tStart;
    std::vector<CBusCaptureChunk> chunks;
    long long llEndUs = -1; // when listening ended; -1 not told (then the last chunk's time)
};

class CBusCaptureFile {
public:
    CBusCaptureFile() = default;
    ~CBusCaptureFile();
    CBusCaptureFile(const CBusCaptureFile&) = delete;
    CBusCaptureFile& operator=(const CBusCaptureFile&) = delete;

    // Creates the file and writes its head; false when it cannot be created.
    bool Create(const std::string& strPath, const CBusLine& line, std::chrono::system_clock::time_point tStart);
    // One read of the port, nOffsetUs after the start; false once a write failed (a full disk).
    bool Append(long long llOffsetUs, const uint8_t* pData, size_t nLen);
    // Notes when listening ended, then flushes and closes; false when the last writes failed.
    bool Close(long long llEndUs);

private:
    FILE* m_pFile = nullptr;
    bool m_bFailed = false;
};

// Reads a capture; nullopt with the reason when the file is missing or not a capture.
std::optional<CBusCapture> ReadBusCapture(const std::string& strPath, std::string& strError);
