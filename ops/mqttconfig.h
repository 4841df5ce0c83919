#pragma once
// Where the acquisition publishes its rows: the broker's address, the topic base, the account and
// the TLS trust. The password never comes from a command line or the parameter file: it is read from
// a file the user names, or from the environment.

#include <cstddef>
#include <optional>
#include <string>

// The environment variable that may hold the broker password when no password file is named.
inline constexpr const char* kMqttPasswordVariable = "QUORVEL_MQTT_PASSWORD";

struct CBrokerAddress {
    bool bTls = false; // mqtts://
    std::string strHost;
    int nPort = 1883;

    bool operator==(const CBrokerAddress&) const = default;
};

struct CMqttSettings {
    CBrokerAddress broker;
    std::string strTopicBase; // without a trailing '/'
    std::string strUser;      // empty: no account
    std::string strPassword;
    std::string strCaFile;      // mqtts:// only; empty: the system's trusted authorities
    double dReconnectMs = 2000; // first wait after a failed connection; doubles up to dReconnectMaxMs
    double dReconnectMaxMs = 10000;
};

// "mqtt://HOST[:PORT]" (port 1883) or "mqtts://HOST[:PORT]" (8883); HOST may be a bracketed IPv6
// address. None, with the reason (UTF-8), for anything else.
std::optional<CBrokerAddress> ParseBrokerUrl(const std::string& strUrl, std::string& strWhy);

// The longest topic base: MQTT topics hold at most 65535 bytes, and the longest leaf put under the
// base is "/<line name of 32>/32/reading".
inline constexpr std::size_t kMaxTopicBaseBytes = 65535 - 44;

// A topic base: one or more levels, no wildcards, no NUL, no empty level, at most
// kMaxTopicBaseBytes; a trailing '/' is dropped. None, with the reason, otherwise.
std::optional<std::string> ParseTopicBase(const std::string& strBase, std::string& strWhy);

// The password from strFile (its first line), or from the environment when strFile is empty (an
// unset variable: no password). None, with the reason, when the file cannot be read or is no
// regular file (a folder, or a named pipe that would hold the read up).
std::optional<std::string> ReadMqttPassword(const std::string& strFile, std::string& strWhy);

// What the user gave (the window's fields or the command line's options), checked and completed:
// the address, the topic base, the password from its file or the environment, a CA file that can be
// read and only for mqtts://. None, with the first reason, when something does not hold.
struct CMqttInput {
    std::string strUrl;
    std::string strTopicBase;
    std::string strUser;
    std::string strPasswordFile;
    std::string strCaFile;
};
std::optional<CMqttSettings> MakeMqttSettings(const CMqttInput& input, std::string& strWhy);
