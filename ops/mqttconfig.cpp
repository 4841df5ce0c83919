/*
 * Turns the user's text input into checked MQTT settings. MakeMqttSettings leads the address, the
 * topic base and the password through their own parsers, then checks the CA file. Each parser
 * returns an empty optional and fills strWhy on failure, and the first failure ends the work.
 */
#include "ops/mqttconfig.h"

#include "platform/regularfile.h"
#include "platform/systemerror.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct SScheme {
    const char* pszPrefix;
    bool bTls;
    int nDefaultPort;
};
constexpr SScheme kSchemes[] = {{"mqtt://", false, 1883}, {"mqtts://", true, 8883}};

std::optional<int> ParsePort(std::string_view strPort) {
    int nPort = 0;
    const char* pEnd = strPort.data() + strPort.size();
    const auto result = std::from_chars(strPort.data(), pEnd, nPort);
    // The whole text must be the number: "1883x" stops before pEnd, "70000" fails the range and a
    // number too large for int sets ec. An empty text, as left by "host:", is refused too.
    if (strPort.empty() || result.ec != std::errc() || result.ptr != pEnd || nPort < 1 || nPort > 65535)
        return std::nullopt;
    return nPort;
}

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}
// "host", "host:port" or "[v6 address]:port": the host, and the port text when one is given; none when
// the host is empty or holds what no host name holds.
std::optional<std::string> SplitHostPort(std::string_view rest, std::optional<std::string_view>& port) {
    std::string_view host = rest;
    std::size_t nAfterHost = rest.size();
    // For "[::1]:8884" the bracket closes at index 4, the host is the three characters "::1", and
    // nAfterHost moves to 5, where the colon before the port must stand.
    if (rest.starts_with('[')) {
        nAfterHost = rest.find(']');
        if (nAfterHost == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(1, nAfterHost - 1);
        ++nAfterHost;
    } else {
        // Without a colon, find gives npos and min turns it into the full length. An address such
        // as "fe80::1" without brackets is split at its first colon, and the rest, ":1", later
        // fails as a port.
        nAfterHost = std::min(rest.find(':'), rest.size());
        host = rest.substr(0, nAfterHost);
        if (!std::all_of(host.begin(), host.end(), IsHostChar))
            return std::nullopt;
    }
    if (nAfterHost < rest.size()) {
        if (rest[nAfterHost] != ':')
            return std::nullopt;
        port = rest.substr(nAfterHost + 1);
    }
    if (host.empty())
        return std::nullopt;
    return std::string(host);
}
} // namespace

std::optional<CBrokerAddress> ParseBrokerUrl(const std::string& strUrl, std::string& strWhy) {
    const SScheme* pScheme = nullptr;
    for (const SScheme& scheme : kSchemes)
        if (strUrl.starts_with(scheme.pszPrefix))
            pScheme = &scheme;
    if (pScheme == nullptr) {
        strWhy = "MQTT 服务器地址须为 mqtt://主机[:端口] 或 mqtts://主机[:端口]: " + strUrl;
        return std::nullopt;
    }
    // Starts with the scheme's port, which stays unless the address names one.
    CBrokerAddress address{pScheme->bTls, {}, pScheme->nDefaultPort};
    std::string_view rest(strUrl);
    rest.remove_prefix(std::char_traits<char>::length(pScheme->pszPrefix));
    if (rest.ends_with('/'))
        rest.remove_suffix(1);
    // What a web address may hold and a broker's may not: an account before the host, a path after it.
    if (rest.find('@') != std::string_view::npos) {
        strWhy = "MQTT 服务器地址不能含用户名和密码 (用户名:密码@), 用户名与密码文件另外给出: " + strUrl;
        return std::nullopt;
    }
    if (const std::size_t nSlash = rest.find('/'); nSlash != std::string_view::npos) {
        strWhy = "MQTT 服务器地址不能含路径 (" + std::string(rest.substr(nSlash)) + "), 主题由主题前缀给出: " + strUrl;
        return std::nullopt;
    }
    // Stays empty when there is no colon, which keeps "host" (default port) apart from "host:" (an
    // empty port, refused). The view points into strUrl.
    std::optional<std::string_view> port;
    if (const std::optional<std::string> host = SplitHostPort(rest, port)) {
        address.strHost = *host;
    } else {
        strWhy = "MQTT 服务器地址中的主机名无效: " + strUrl;
        return std::nullopt;
    }
    if (port) {
        const std::optional<int> nPort = ParsePort(*port);
        if (!nPort) {
            strWhy = "MQTT 服务器端口 '" + std::string(*port) + "' 不是 1..65535 的数: " + strUrl;
            return std::nullopt;
        }
        address.nPort = *nPort;
    }
    return address;
}

std::optional<std::string> ParseTopicBase(const std::string& strBase, std::string& strWhy) {
    std::string strTopic = strBase;
    if (!strTopic.empty() && strTopic.back() == '/')
        strTopic.pop_back();
    const bool bWildcard = strTopic.find_first_of("+#") != std::string::npos;
    // A leading slash would make an empty first level. A lone "/" has become empty by now and is
    // refused as well.
    const bool bEmptyLevel = strTopic.empty() || strTopic.front() == '/' || strTopic.find("//") != std::string::npos;
    if (bWildcard || bEmptyLevel || strTopic.find('\0') != std::string::npos) {
        strWhy = "MQTT 主题前缀无效 (不能为空, 不能含 + 、# 或 NUL, 不能有空的层级): " + strBase;
        return std::nullopt;
    }
    // Counted in bytes after the slash is dropped, so a Chinese character in UTF-8 usually takes
    // three. The limit is 65535 - 44 = 65491, the 44 being 1 + 32 for the line name and 11 for
    // "/32/reading".
    if (strTopic.size() > kMaxTopicBaseBytes) {
        strWhy = "MQTT 主题前缀无效: 长 " + std::to_string(strTopic.size()) + " 字节, 最多 " +
                 std::to_string(kMaxTopicBaseBytes) + " 字节";
        return std::nullopt;
    }
    return strTopic;
}

std::optional<std::string> ReadMqttPassword(const std::string& strFile, std::string& strWhy) {
    if (strFile.empty()) {
        // The variable's value is taken whole; only the file's text is cut at its line end.
        const char* pszValue = std::getenv(kMqttPasswordVariable);
        return std::string(pszValue ? pszValue : "");
    }
    const std::optional<std::string> text = ReadRegularFile(strFile, strWhy);
    if (!text) {
        strWhy = "无法读取 MQTT 密码文件 " + strFile + ": " + strWhy;
        return std::nullopt;
    }
    // Without a line break, find gives npos and the whole text is kept. A CRLF file leaves a '\r',
    // removed below; spaces stay part of the password.
    std::string strPassword = text->substr(0, text->find('\n'));
    if (!strPassword.empty() && strPassword.back() == '\r')
        strPassword.pop_back();
    return strPassword;
}

std::optional<CMqttSettings> MakeMqttSettings(const CMqttInput& input, std::string& strWhy) {
    const std::optional<CBrokerAddress> broker = ParseBrokerUrl(input.strUrl, strWhy);
    // Each step runs only if the one before succeeded, so strWhy keeps the first reason and no
    // password file is opened for a bad address. A password therefore implies that broker and base
    // hold values, even when it is an empty string.
    const std::optional<std::string> base = broker ? ParseTopicBase(input.strTopicBase, strWhy) : std::nullopt;
    const std::optional<std::string> password = base ? ReadMqttPassword(input.strPasswordFile, strWhy) : std::nullopt;
    if (!password)
        return std::nullopt;
    if (!input.strCaFile.empty() && !broker->bTls) {
        strWhy = "CA 文件只用于 mqtts:// 服务器";
        return std::nullopt;
    }
    // The text is read only to prove that the file can be read; the settings carry its name, which
    // Connect gives to the library.
    if (!input.strCaFile.empty() && !ReadRegularFile(input.strCaFile, strWhy)) {
        strWhy = "无法读取 CA 文件 " + input.strCaFile + ": " + strWhy;
        return std::nullopt;
    }
    // The reconnect waits keep their defaults. A password without a user name is kept here, but
    // CMqttClient passes it on only together with a user.
    CMqttSettings settings;
    settings.broker = *broker;
    settings.strTopicBase = *base;
    settings.strUser = input.strUser;
    settings.strPassword = *password;
    settings.strCaFile = input.strCaFile;
    return settings;
}
