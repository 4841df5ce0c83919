#pragma once
// The receiving end of the trace channel: what the viewer program (and the tests) read lines with.

#include <string>

#include <cstdint>
#include <map>

struct CTraceHeader;

struct CTraceLine {
    int nKind = 0;
    int nByteCount = 0;          // bytes of text sent, the terminating zero included
    std::string strGbk;          // the text up to its first zero byte
    uint32_t nSender = 0;        // process id of the sending program
    std::string strProgram;      // its name; empty from a sender that does not tell it
    uint32_t nDroppedBefore = 0; // lines of the same sender lost between its previous line and this one

    // "program[pid]", the way the viewers name a sender ("[pid]" when the name is not told).
    std::string SenderLabel() const { return strProgram + "[" + std::to_string(nSender) + "]"; }
};

class CTraceListener {
public:
    CTraceListener() = default;
    ~CTraceListener();
    CTraceListener(const CTraceListener&) = delete;
    CTraceListener& operator=(const CTraceListener&) = delete;

    // Binds the socket at strPath, replacing a socket left by a viewer that is gone. Fails when a
    // live viewer holds the path or something other than a socket is there.
    bool Open(const std::string& strPath);
    // Waits up to nTimeoutMs (-1: no limit) for one line: 1 a line, 0 none yet, -1 an error or a signal.
    int Receive(CTraceLine& line, int nTimeoutMs);
    // Stops listening and removes the socket.
    void Close();

    // The socket, for waiting on it in an event loop; -1 when closed.
    int Fd() const { return m_nFd; }

private:
    uint32_t CountDropped(const CTraceHeader& header);

    int m_nFd = -1;
    std::string m_strPath;
    std::map<uint32_t, uint32_t> m_nextSequence; // per sender, the number its next line should carry
};
