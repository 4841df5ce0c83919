#pragma once
// A line reached over the network, named as a URL: "tcp://HOST:PORT" carries the RTU frames as they
// are (a serial device server in raw mode), "rfc2217://HOST:PORT" adds the telnet COM-PORT option so
// that the line settings are set on the server.

#include <optional>
#include <string>
#include <string_view>

enum class ELineScheme { kTcp, kRfc2217 };

struct CLineUrl {
    ELineScheme eScheme = ELineScheme::kTcp;
    std::string strHost; // a name, an IPv4 address, or an IPv6 address without its brackets
    int nPort = 0;       // 1..65535
};

// True when the text is meant as a URL ("scheme://..."), valid or not: it is then never a device path.
bool LooksLikeLineUrl(std::string_view strText);

// The URL, or nullopt when the scheme is not tcp or rfc2217, the host is empty or holds characters no
// host name has, or the port is not 1..65535. Nothing may follow the port.
std::optional<CLineUrl> ParseLineUrl(std::string_view strText);

// The URL as the user wrote it, normalised ("tcp://10.0.0.5:4001", "rfc2217://[::1]:2217").
std::string LineUrlText(const CLineUrl& url);
