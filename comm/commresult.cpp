/*
 * Turns a result into the words a user reads. The cause is looked at before the code, because the
 * refusals share their codes with other results.
 */
#include "comm/commresult.h"

#include <ostream>

// The position is the code, so inserting or removing an entry would shift every text after it.
const char* const g_szCommResult[kCommResultCount] = {
    "",
    "成功",
    "发送失败",
    "超时没有收到响应",
    "校验码错误",
    "未知错误",
    "主机接收底层CRC错误",
    "产品端 校验码错误",
    "产品端 功能码错误",
    "产品端 数据长度错误",
    "产品端 子功能码错误",
    "产品端 补偿数据错误不能启动温补",
    "主机端 校验码错误",
    "主机端 功能码错误",
    "主机端 数据长度错误",
    "产品端 参数ID错误",
    "产品端 数据超出范围",
    "产品端 产品未校准",
    "产品端 产品微调范围错误",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "其他错误",
    "",
};

std::string CommResultText(CCommResult result) {
    if (result.Cause() == CCommResult::ECause::BadDataCode)
        return "数据代码为0或1或2!";
    if (result.Cause() == CCommResult::ECause::Withdrawn)
        return "此命令已经作废!";
    if (result.Cause() == CCommResult::ECause::WrongStation)
        return "站号不符";
    const int nCode = result.Code();
    // Codes 0 to 29 index the table. 35 is past it and gives 产品端 异常码35; a negative code or 256
    // falls through to the text of code 5.
    if (nCode >= 0 && nCode < kCommResultCount)
        return g_szCommResult[nCode];
    // Exception codes of a live-value read pass through unmapped; name the code the instrument sent.
    if (nCode >= kCommResultCount && nCode <= 255)
        return "产品端 异常码" + std::to_string(nCode);
    return g_szCommResult[COMM_UNKNOWN.Code()];
}

std::ostream& operator<<(std::ostream& out, CCommResult result) {
    return out << result.Code() << " (" << CommResultText(result) << ")";
}
