#pragma once
// The receiving end of the trace channel: what the viewer program (and the tests) read lines with.

#include <string>

struct CTraceLine {
    int nKind = 0;
    int nByteCount = 0; // bytes of text sent, the terminating zero included
    std::string strGbk; // the text up to its first zero byte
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

private:
    int m_nFd = -1;
    std::string m_strPath;
};
