#include "comm/mylogservice.h"

#include "platform/gbk.h"
#include "platform/tracechannel.h"

CmyLogService theLogService;

int SendDebugInfo(std::string_view strText, int nKind) {
    TraceChannelSend(nKind, Utf8ToGbk(strText));
    return 0;
}
