#pragma once
// Start-up markers and the debug trace sender.

#include "platform/tracekinds.h"

#include <functional>
#include <string>
#include <string_view>

// Sends one trace line (UTF-8 here, GBK on the channel) with its kind to the debug viewer, if one
// is running; costs nothing otherwise. Always returns 0.
int SendDebugInfo(std::string_view strText, ETraceKind eKind);

// Also hands every trace line (UTF-8) to fnSink while one is set; an empty function removes it.
// Lets tests watch the exchange the way a technician watches the viewer.
using DebugInfoSink = std::function<void(ETraceKind eKind, std::string_view strText)>;
void SetDebugInfoSink(DebugInfoSink fnSink);

// Receives start-up step markers ("InitialDraw", "dlg.DoModal", ...) and discards them: the markers
// document the start-up sequence in the code without writing a log file.
class CmyLogService {
public:
    virtual ~CmyLogService() = default;
    void WriteLog(std::string_view strText) {}

private:
    std::string m_strFileName;
    std::string m_strLastLine;
};

extern CmyLogService theLogService;
