/*
 * Turns station headers, data rows and node facts into payloads, and reads one kind of command
 * back. The births carry full names with aliases and the data rows only the aliases, so
 * DeviceBirth and DeviceData must number their metrics from the same base in the same order. No
 * state is kept here: the caller brings the birth/death number, the alias base and, except for
 * data rows, the time.
 */
#include "ops/sparkplugmetrics.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {
// The node gives devices alias bases of 16, 32 and so on, so these three never meet a device's
// alias.
constexpr std::uint64_t kRebirthAlias = 1;
constexpr std::uint64_t kLinesAlias = 2;
constexpr std::uint64_t kStationsAlias = 3;

// Cuts spaces only, not tabs. "  mA " has its first other character at 2 and its last at 3, so two
// characters are kept; a text of spaces alone gives an empty string.
std::string Trimmed(const std::string& str) {
    const std::size_t nBegin = str.find_first_not_of(' ');
    const std::size_t nEnd = str.find_last_not_of(' ');
    return nBegin == std::string::npos ? std::string() : str.substr(nBegin, nEnd - nBegin + 1);
}

// A header value as a number when it is one whole, else as text.
CSparkplugMetric HeaderMetric(const CHeaderValue& value, std::uint64_t nTime) {
    CSparkplugMetric metric;
    const std::string strSection = Trimmed(value.strSection);
    // Section "Cell" and label "Area" give "Properties/Cell/Area"; without a section the name is
    // "Properties/Area".
    metric.strName = "Properties/" + (strSection.empty() ? "" : strSection + "/") + Trimmed(value.strLabel);
    metric.timestamp = nTime;
    const std::string strValue = Trimmed(value.strValue);
    char* pEnd = nullptr;
    const double dValue = std::strtod(strValue.c_str(), &pEnd);
    // strtod must have used the whole text: "12.5" becomes a Double, "12.5 mA" stops at the space
    // and stays text. An empty text also ends at its NUL, so without the first test it would
    // become the number 0.
    if (!strValue.empty() && pEnd != nullptr && *pEnd == '\0') {
        metric.eType = ESparkplugType::Double;
        metric.value = dValue;
    } else {
        metric.eType = ESparkplugType::String;
        metric.value = strValue;
    }
    return metric;
}
} // namespace

std::uint64_t SparkplugTime(const std::tm& tmLocal) {
    std::tm tm = tmLocal;
    // A negative value lets mktime find out whether daylight saving time applied at that date.
    // mktime also rewrites its argument, hence the copy.
    tm.tm_isdst = -1;
    return static_cast<std::uint64_t>(std::mktime(&tm)) * 1000;
}

std::uint64_t SparkplugNow() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

CSparkplugPayload NodeBirth(std::uint64_t nBdSeq, int nLines, int nStations, std::uint64_t nTime) {
    CSparkplugPayload payload;
    payload.nTimestamp = nTime;
    payload.metrics.push_back({"bdSeq", std::nullopt, nTime, ESparkplugType::UInt64, false, nBdSeq, {}});
    payload.metrics.push_back({kRebirthMetric, kRebirthAlias, nTime, ESparkplugType::Boolean, false, false, {}});
    // The braces around the count pick the std::int64_t alternative of the value, the one the
    // encoder reads for Int32.
    payload.metrics.push_back(
        {"Node Info/Lines", kLinesAlias, nTime, ESparkplugType::Int32, false, std::int64_t{nLines}, {}});
    payload.metrics.push_back(
        {"Node Info/Stations", kStationsAlias, nTime, ESparkplugType::Int32, false, std::int64_t{nStations}, {}});
    return payload;
}

CSparkplugPayload NodeDeath(std::uint64_t nBdSeq, std::uint64_t nTime) {
    CSparkplugPayload payload;
    payload.nTimestamp = nTime;
    payload.metrics.push_back({"bdSeq", std::nullopt, nTime, ESparkplugType::UInt64, false, nBdSeq, {}});
    return payload;
}

// With base 16 the four quantities take aliases 16 to 19 and the record number 20. They are null
// here, since a birth comes before any row is sent; the header metrics have values but no alias,
// as no data row repeats them.
CSparkplugPayload DeviceBirth(const std::vector<CHeaderValue>& header, std::uint64_t nAliasBase, std::uint64_t nTime) {
    CSparkplugPayload payload;
    payload.nTimestamp = nTime;
    std::uint64_t nAlias = nAliasBase;
    for (const CSparkplugQuantity& quantity : kSparkplugQuantities) {
        CSparkplugMetric metric{quantity.pszName, nAlias++, nTime, ESparkplugType::Float, false, std::nullopt, {}};
        if (*quantity.pszUnit != '\0')
            metric.properties.push_back({"engUnit", ESparkplugType::String, std::string(quantity.pszUnit)});
        payload.metrics.push_back(std::move(metric));
    }
    payload.metrics.push_back({kRecordNoMetric, nAlias, nTime, ESparkplugType::Int32, false, std::nullopt, {}});
    for (const CHeaderValue& value : header)
        payload.metrics.push_back(HeaderMetric(value, nTime));
    return payload;
}

CSparkplugPayload DeviceData(const CPublishedRow& row, std::uint64_t nAliasBase, bool bHistorical) {
    CSparkplugPayload payload;
    const std::uint64_t nTime = SparkplugTime(row.tmLocal);
    // A late row's payload bears the time of sending, while its metrics below keep the time the
    // row was measured.
    payload.nTimestamp = bHistorical ? SparkplugNow() : nTime;
    payload.metrics.reserve(kDeviceAliases);
    std::uint64_t nAlias = nAliasBase;
    // A missing value is sent as null rather than left out: the alias must still advance, or the
    // later values would land on the wrong names.
    for (const std::optional<float>& value : row.values)
        payload.metrics.push_back({{},
                                   nAlias++,
                                   nTime,
                                   ESparkplugType::Float,
                                   bHistorical,
                                   value ? std::optional<CSparkplugValue>(*value) : std::nullopt,
                                   {}});
    payload.metrics.push_back({{}, nAlias, nTime, ESparkplugType::Int32, bHistorical, std::int64_t{row.nRecordNo}, {}});
    return payload;
}

CSparkplugPayload DeviceDeath(std::uint64_t nTime) {
    CSparkplugPayload payload;
    payload.nTimestamp = nTime;
    return payload;
}

// A named metric must match by name; the alias counts only when the name is empty. A null value or
// one of another type compares unequal to true, so neither asks for a rebirth.
bool AsksRebirth(const CSparkplugPayload& command) {
    for (const CSparkplugMetric& metric : command.metrics)
        if ((metric.strName == kRebirthMetric || (metric.strName.empty() && metric.alias == kRebirthAlias)) &&
            metric.eType == ESparkplugType::Boolean && metric.value == CSparkplugValue(true))
            return true;
    return false;
}
