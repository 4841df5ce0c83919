/*
 * Turns the result of a command into output: values go to standard output, failures to standard
 * error, and under JSON each result also becomes one self-contained line. The mode is fixed partly
 * at construction (JSON, command, station) and partly by the setters for rounds and names, which
 * have to be called before the first result they should affect. Failures that come before any
 * exchange take a separate path, because they have no result code to show.
 */
#include "tools/cli/clireport.h"

#include "platform/jsontext.h"
#include "tools/cli/clilog.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <utility>

CCliReport::CCliReport(const CCliOptions& opt)
    : m_strCommand(opt.strCommand), m_nStation(opt.nStation), m_bJson(opt.bJson) {}

namespace {

// Local time with milliseconds: "hh:mm:ss.zzz", with bDate "YYYY-MM-DDThh:mm:ss.zzz".
std::string LocalTime(std::chrono::system_clock::time_point t, bool bDate) {
    using namespace std::chrono;
    const std::time_t tt = system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    // The calendar fields carry no fraction, so the milliseconds come from the time since the
    // epoch: a count of 5123 ms leaves 123, printed as ".123".
    const auto nMs = static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
    char szText[48];
    if (bDate)
        std::snprintf(szText, sizeof szText, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nMs);
    else
        std::snprintf(szText, sizeof szText, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, nMs);
    return szText;
}

// A number as JSON has it; "nan" and "inf" from an instrument have no JSON form and become null.
std::string JsonNumber(const std::string& strText) {
    // Looks only at the first character after an optional minus: "-5.2" passes, while "-inf",
    // "nan", "-" and an empty text become null. The rest of the text is passed on unquoted, so it
    // must already be a valid number.
    const size_t nDigit = strText.starts_with('-') ? 1 : 0;
    return nDigit < strText.size() && std::isdigit(static_cast<unsigned char>(strText[nDigit])) ? strText : "null";
}

} // namespace

std::string CCliReport::TimeOfDay(std::chrono::system_clock::time_point t) {
    return LocalTime(t, false);
}

std::string CCliReport::DateTime(std::chrono::system_clock::time_point t) {
    return LocalTime(t, true);
}

// Six significant digits at most, without trailing zeros: 0.50 gives "0.5" and 1234567 gives
// "1.23457e+06".
std::string CCliReport::Number(double dValue) {
    char szText[32];
    std::snprintf(szText, sizeof szText, "%g", dValue);
    return szText;
}

void CCliReport::Result(CCommResult result, const std::vector<CCliValue>& values, bool bValuesOfFailure,
                        std::string_view strMessage) {
    const auto tNow = std::chrono::system_clock::now();
    // Decides for all output forms whether the values are shown; a failure hides them unless the
    // caller asks otherwise.
    const bool bValues = result.IsOk() || bValuesOfFailure;
    const std::string strText = strMessage.empty() ? CliResultText(result) : std::string(strMessage);
    const std::string strStamp = m_bRounds ? TimeOfDay(tNow) + " " : "";
    // A stop is printed without "result CODE", since its code is shared with the time-out and
    // would mislead.
    if (result == COMM_STOPPED) // no result of the instrument: what the stop ended
        std::fprintf(stderr, "%s%s\n", strStamp.c_str(), strText.c_str());
    else if (!result.IsOk())
        std::fprintf(stderr, "%sresult %d: %s\n", strStamp.c_str(), result.Code(), strText.c_str());
    if (m_bJson) {
        std::string strLine = "{\"time\":" + JsonString(LocalTime(tNow, true)) +
                              ",\"command\":" + JsonString(m_strCommand) +
                              ",\"station\":" + std::to_string(m_nStation) + ",\"values\":[";
        // With the values hidden the loop does not run, and the object keeps an empty "values"
        // array, so its members stay the same for success and failure.
        for (size_t i = 0; bValues && i < values.size(); ++i) {
            const CCliValue& value = values[i];
            strLine += (i > 0 ? ",{" : "{");
            strLine += "\"name\":" + JsonString(value.strName) +
                       ",\"value\":" + (value.bNumber ? JsonNumber(value.strText) : JsonString(value.strText));
            if (!value.strUnit.empty())
                strLine += ",\"unit\":" + JsonString(value.strUnit);
            strLine += "}";
        }
        strLine += "],\"result\":" + std::to_string(result.Code()) + ",\"ok\":" + (result.IsOk() ? "true" : "false") +
                   ",\"message\":" + JsonString(strText) + "}";
        std::printf("%s\n", strLine.c_str());
    } else if (m_bRounds) {
        // The exchange sets the flag and returns its old value, so the heading appears once,
        // before the first round's row. It takes its names from that round's values even if the
        // round failed.
        if (m_bNamed && !std::exchange(m_bHeadingDone, true)) {
            std::string strHeading = "时间";
            for (const CCliValue& value : values)
                strHeading += "\t" + value.strName + (value.strUnit.empty() ? "" : "(" + value.strUnit + ")");
            std::printf("%s\n", strHeading.c_str());
        }
        std::string strLine = TimeOfDay(tNow);
        // A failed round still writes one tab per value it was given: three values leave three
        // empty fields, which keeps the columns aligned with the heading.
        for (const CCliValue& value : values)
            strLine += "\t" + (bValues ? value.strText : std::string());
        std::printf("%s\n", strLine.c_str());
    } else if (bValues) {
        for (const CCliValue& value : values) {
            if (m_bNamed)
                std::printf("%s %s%s\n", value.strName.c_str(), value.strText.c_str(),
                            value.strUnit.empty() ? "" : (" " + value.strUnit).c_str());
            else
                std::printf("%s\n", value.strText.c_str());
        }
    }
    // Standard output into a pipe is normally buffered in blocks; flushing here lets the reader
    // see each result as it happens.
    std::fflush(stdout);
}

void CCliReport::Failure(std::string_view strText) {
    Error(strText);
    if (!m_bJson)
        return;
    std::printf(
        "{\"time\":%s,\"command\":%s,\"station\":%d,\"values\":[],\"result\":null,\"ok\":false,\"message\":%s}\n",
        JsonString(LocalTime(std::chrono::system_clock::now(), true)).c_str(), JsonString(m_strCommand).c_str(),
        m_nStation, JsonString(std::string(strText)).c_str());
    std::fflush(stdout);
}

void CCliReport::Error(std::string_view strText) {
    CliSay(ECliLevel::Error, strText);
}

std::string CliResultText(CCommResult result) {
    // The stop has to be compared as a result, not by its code, which would also match a time-out.
    return result == COMM_STOPPED ? "已停止" : CommResultText(result);
}

CExitCode ExitCodeOf(CCommResult result) {
    return result.IsOk() ? CExitCode::Success : CExitCode::DeviceFailed;
}
