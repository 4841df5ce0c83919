#pragma once
// What an operation hands back besides its data: the result of the step that decided it and the
// messages the front end is to show (UTF-8, in order), once the operation has ended and the line is
// free again. The window shows each as a box, the command line prints them.

#include "comm/commresult.h"

#include <string>
#include <vector>

// A failure message: its own first line, then the result's text on the second, as every page's
// device failure says it ("变送器下限参数读取失败！\n 错误原因:超时没有收到响应").
inline std::string WithReason(const std::string& strFirstLine, CCommResult result) {
    return strFirstLine + "\n 错误原因:" + CommResultText(result);
}

struct COpOutcome {
    CCommResult result = COMM_OK;
    std::vector<std::string> vecMessages;

    bool Ok() const { return result == COMM_OK; }
    bool Stopped() const { return result == COMM_STOPPED; }
    void Say(std::string strText) { vecMessages.push_back(std::move(strText)); }
    // Records a failed step: its result, and unless it was a stop, strPrefix followed by the result's
    // text (the pages' "...错误.\n 错误原因:" style).
    void Fail(CCommResult failed, const std::string& strPrefix);
};
