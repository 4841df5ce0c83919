/*
 * Hands each trace line first to the sink, if one is set, and then to the viewer's channel.
 */
#include "comm/mylogservice.h"

#include "platform/gbk.h"
#include "platform/tracechannel.h"

#include <mutex>

CmyLogService theLogService;

namespace {

std::mutex g_sinkMutex;
DebugInfoSink g_fnSink;

} // namespace

void SetDebugInfoSink(DebugInfoSink fnSink) {
    std::lock_guard lock(g_sinkMutex);
    g_fnSink = std::move(fnSink);
}

int SendDebugInfo(std::string_view strText, ETraceKind eKind) {
    {
        std::lock_guard lock(g_sinkMutex);
        // The sink runs under the lock, which is not recursive, so it must not send a trace line
        // or replace the sink.
        if (g_fnSink)
            g_fnSink(eKind, strText);
    }
    if (TraceChannelListening()) // skip the GBK conversion when nobody reads the line
        TraceChannelSend(TraceKindNumber(eKind), Utf8ToGbk(strText));
    return 0;
}
