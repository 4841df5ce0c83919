#pragma once
// The one place quorvel-cli writes results: values on standard output (plain text or one JSON object
// per line), errors and failed results on standard error.

#include "comm/commresult.h"
#include "tools/cli/clicommand.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

struct CCliValue {
    std::string strName; // what the value is; empty when it has no name of its own
    std::string strText; // as printed
    bool bNumber = true; // JSON: a number, else a string
    std::string strUnit; // empty when the unit is not known
};

class CCliReport {
public:
    explicit CCliReport(const CCliOptions& opt);

    // One command's result. Text: the values one per line, or in rounds one line with the time
    // stamp (a failed round leaves its fields empty); a failure also goes to standard error as
    // "result CODE: message". JSON: one object per result with the result code and message.
    // bValuesOfFailure shows the values of a failed result too (a raw reply that failed its check, a
    // search a stop cut short). strMessage, when given, says more than the result's own text.
    void Result(CCommResult result, const std::vector<CCliValue>& values, bool bValuesOfFailure = false,
                std::string_view strMessage = {});
    // A line on standard error (UTF-8).
    void Error(std::string_view strText);
    // A failure before any exchange (the port did not open): on standard error, and under JSON also
    // a line with no result code ("result": null) and the text as its message.
    void Failure(std::string_view strText);
    // One line per round from now on, each with its time stamp.
    void SetRounds(bool bRounds) { m_bRounds = bRounds; }
    // Text output names the values: "名称 值 单位" per line, or in rounds a heading line first
    // ("时间", then "名称(单位)" per field).
    void SetNamed(bool bNamed) { m_bNamed = bNamed; }

    static std::string TimeOfDay(std::chrono::system_clock::time_point t); // "hh:mm:ss.zzz"
    static std::string DateTime(std::chrono::system_clock::time_point t);  // "YYYY-MM-DDThh:mm:ss.zzz"
    static std::string Number(double dValue);                              // "%g"

private:
    std::string m_strCommand;
    int m_nStation;
    bool m_bJson;
    bool m_bRounds = false;
    bool m_bNamed = false;
    bool m_bHeadingDone = false;
};

// A result as the command line tells it: a stop is "已停止", not the time-out it shares a code with.
std::string CliResultText(CCommResult result);

// The exit code a command's result gives.
CExitCode ExitCodeOf(CCommResult result);
