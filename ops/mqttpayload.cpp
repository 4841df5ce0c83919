#include "ops/mqttpayload.h"

#include "platform/jsontext.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>

namespace {
constexpr std::array<const char*, 4> kValueKeys = {"pressure", "current", "static_pressure", "temperature"};

// A value as the data files write it (three decimals, whatever the process locale); null for none.
std::string Number(const std::optional<float>& value) {
    if (!value || !std::isfinite(*value))
        return "null";
    std::array<char, 400> buf{};
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<double>(*value), std::chars_format::fixed, 3);
    return std::string(buf.data(), result.ptr);
}

// Whether strText is a number as JSON writes them (no sign but '-', no leading zeros), so that a
// product number like "0012" stays a text.
bool IsJsonNumber(const std::string& strText) {
    static const std::regex kNumber(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
    return std::regex_match(strText, kNumber);
}

// A header value: a number stays a number (as written), an empty one is null, anything else a text.
std::string HeaderJson(const std::string& strValue) {
    if (strValue.empty())
        return "null";
    return IsJsonNumber(strValue) ? strValue : JsonString(strValue);
}

std::string Members(const std::vector<const CHeaderValue*>& values) {
    std::string strOut;
    for (const CHeaderValue* pValue : values)
        strOut += "," + JsonString(pValue->strLabel) + ":" + HeaderJson(pValue->strValue);
    return strOut;
}
} // namespace

std::string IsoLocalTime(const std::tm& tmLocal) {
    std::tm tm = tmLocal;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm); // fills tm_gmtoff for that moment
    long nOffset = 0;
    if (t != static_cast<std::time_t>(-1)) {
        std::tm tmBack{};
        localtime_r(&t, &tmBack);
        nOffset = tmBack.tm_gmtoff;
    }
    const long nMinutes = std::labs(nOffset) / 60;
    char szText[64];
    std::snprintf(szText, sizeof szText, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tmLocal.tm_year + 1900,
                  tmLocal.tm_mon + 1, tmLocal.tm_mday, tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec,
                  nOffset < 0 ? '-' : '+', nMinutes / 60, nMinutes % 60);
    return szText;
}

std::string ReadingPayload(const CPublishedRow& row) {
    return "{" + ReadingMembers(row) + ",\"replay\":" + (row.bReplay ? "true" : "false") + "}";
}

std::string ReadingMembers(const CPublishedRow& row) {
    std::string strOut = "\"station\":" + std::to_string(row.nStation) +
                         ",\"record\":" + std::to_string(row.nRecordNo) + ",\"time\":\"" + IsoLocalTime(row.tmLocal) +
                         "\"";
    for (std::size_t i = 0; i < kValueKeys.size(); ++i)
        strOut += ",\"" + std::string(kValueKeys[i]) + "\":" + Number(row.values[i]);
    return strOut + ",\"failures\":" + (row.nFailures ? std::to_string(*row.nFailures) : std::string("null"));
}

std::string InfoPayload(int nStation, const std::vector<CHeaderValue>& header) {
    // Sections in the order they first appear; the instrument's own lines at the top level.
    std::vector<std::string> sections;
    std::map<std::string, std::vector<const CHeaderValue*>> bySection;
    for (const CHeaderValue& value : header) {
        auto& members = bySection[value.strSection];
        if (members.empty() && !value.strSection.empty())
            sections.push_back(value.strSection);
        members.push_back(&value);
    }
    std::string strOut = "{\"station\":" + std::to_string(nStation) + Members(bySection[""]);
    for (const std::string& strSection : sections) {
        const std::string strMembers = Members(bySection[strSection]);
        strOut += "," + JsonString(strSection) + ":{" + strMembers.substr(1) + "}";
    }
    return strOut + "}";
}
