#pragma once
// A Sparkplug B payload as plain values, and its protobuf encoding (protobuf-c, from the schema in
// ops/sparkplug_b.proto). Only what the edge node sends and reads: scalar metrics with their
// properties; no data sets or templates.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The payload's data type numbers of the scalar types the node uses.
enum class ESparkplugType : std::uint32_t {
    Int32 = 3,
    Int64 = 4,
    UInt64 = 8,
    Float = 9,
    Double = 10,
    Boolean = 11,
    String = 12,
};

// A value of the metric's type: Int32 and Int64 as std::int64_t, UInt64 as std::uint64_t.
using CSparkplugValue = std::variant<std::int64_t, std::uint64_t, float, double, bool, std::string>;

struct CSparkplugProperty {
    std::string strKey;
    ESparkplugType eType = ESparkplugType::String;
    CSparkplugValue value;

    bool operator==(const CSparkplugProperty&) const = default;
};

struct CSparkplugMetric {
    std::string strName; // empty: named by its alias alone
    std::optional<std::uint64_t> alias;
    std::optional<std::uint64_t> timestamp; // ms since 1970 (UTC)
    ESparkplugType eType = ESparkplugType::Float;
    bool bHistorical = false;
    std::optional<CSparkplugValue> value; // none: null
    std::vector<CSparkplugProperty> properties;

    bool operator==(const CSparkplugMetric&) const = default;
};

struct CSparkplugPayload {
    std::uint64_t nTimestamp = 0;     // ms since 1970 (UTC)
    std::optional<std::uint64_t> seq; // none in a node's death
    std::vector<CSparkplugMetric> metrics;

    bool operator==(const CSparkplugPayload&) const = default;
};

std::string EncodeSparkplug(const CSparkplugPayload& payload);
// None when strBytes is no payload (a command from an unknown sender may be anything).
std::optional<CSparkplugPayload> DecodeSparkplug(const std::string& strBytes);
