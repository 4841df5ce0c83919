/*
 * Turns a line address into scheme, host and port, and back into text. ParseLineUrl cuts at the
 * first separator, SplitHostPort divides the rest, then ValidHost and ParsePort judge the two
 * halves; a failure at any step gives nullopt. The cutting works on views into the caller's text,
 * and only an accepted host is copied. LineUrlText puts back the brackets that parsing took off.
 */
#include "platform/lineurl.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kSeparator = "://";
constexpr size_t kMaxHostLength = 253; // the longest DNS name

bool IsHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

std::optional<int> ParsePort(std::string_view strPort) {
    // Five digits at most keep the sum below under 100000, so it cannot overflow; a sign or a
    // space is refused too.
    if (strPort.empty() || strPort.size() > 5 ||
        !std::all_of(strPort.begin(), strPort.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int nPort = 0;
    for (char c : strPort)
        nPort = nPort * 10 + (c - '0');
    if (nPort < 1 || nPort > 65535)
        return std::nullopt;
    return nPort;
}

// "host:port" or "[v6]:port" into host and port text; false when the form is neither.
bool SplitHostPort(std::string_view strRest, std::string_view& strHost, std::string_view& strPort, bool& bBracketed) {
    bBracketed = !strRest.empty() && strRest.front() == '[';
    if (bBracketed) {
        const size_t nClose = strRest.find(']');
        // The port's colon must follow the bracket directly. In "[::1]:2217" nClose is 4, which
        // leaves "::1" as host and "2217" as port.
        if (nClose == std::string_view::npos || nClose + 1 >= strRest.size() || strRest[nClose + 1] != ':')
            return false;
        strHost = strRest.substr(1, nClose - 1);
        strPort = strRest.substr(nClose + 2);
        return true;
    }
    // The last colon splits, so an unbracketed "::1:80" yields the host "::1", which ValidHost
    // then refuses because IsHostChar takes no colon.
    const size_t nColon = strRest.rfind(':');
    if (nColon == std::string_view::npos)
        return false;
    strHost = strRest.substr(0, nColon);
    strPort = strRest.substr(nColon + 1);
    return true;
}

bool ValidHost(std::string_view strHost, bool bBracketed) {
    if (strHost.empty() || strHost.size() > kMaxHostLength)
        return false;
    if (bBracketed) // an IPv6 address: hex digits, colons, dots
        return std::all_of(strHost.begin(), strHost.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
        });
    return std::all_of(strHost.begin(), strHost.end(), IsHostChar);
}

} // namespace

bool LooksLikeLineUrl(std::string_view strText) {
    return strText.find(kSeparator) != std::string_view::npos;
}

std::optional<CLineUrl> ParseLineUrl(std::string_view strText) {
    const size_t nSeparator = strText.find(kSeparator);
    if (nSeparator == std::string_view::npos)
        return std::nullopt;
    CLineUrl url;
    const std::string_view strScheme = strText.substr(0, nSeparator);
    // The match is exact: "TCP" in capitals is refused.
    if (strScheme == "tcp")
        url.eScheme = ELineScheme::kTcp;
    else if (strScheme == "rfc2217")
        url.eScheme = ELineScheme::kRfc2217;
    else
        return std::nullopt;
    std::string_view strHost, strPort;
    bool bBracketed = false;
    if (!SplitHostPort(strText.substr(nSeparator + kSeparator.size()), strHost, strPort, bBracketed) ||
        !ValidHost(strHost, bBracketed))
        return std::nullopt;
    const std::optional<int> nPort = ParsePort(strPort);
    if (!nPort)
        return std::nullopt;
    url.strHost = std::string(strHost);
    url.nPort = *nPort;
    return url;
}

std::string LineUrlText(const CLineUrl& url) {
    // Parsing lets a colon through only in a bracketed host, so a colon here means the brackets
    // must return.
    const bool bV6 = url.strHost.find(':') != std::string::npos;
    return std::string(url.eScheme == ELineScheme::kTcp ? "tcp" : "rfc2217") + "://" + (bV6 ? "[" : "") + url.strHost +
           (bV6 ? "]" : "") + ":" + std::to_string(url.nPort);
}
