#pragma once
// The configuration file of a multi-line acquisition (TOML): the data folder, the round interval, the
// product model, the broker, and each line with its port, line settings and stations. Everything is
// checked when the file is read, so that a mistake is told before any port is opened.

#include "ops/mqttconfig.h"
#include "ops/sparkplugconfig.h"
#include "platform/serialstream.h"

#include <optional>
#include <string>
#include <vector>

// The round interval a run accepts, from its options or its file (ms).
inline constexpr int kMinRoundMs = 100;
inline constexpr int kMaxRoundMs = 30000;

// One [[line]] entry.
struct CAcquireLineConfig {
    std::string strName; // [A-Za-z0-9_-]{1,32}; its files go to <folder>/<name>/
    std::string strPort; // a device path, COMn or a line URL
    CSerialLineSettings line;
    int nHostWait = 0;
    int nNetAllowance = 100;
    bool bFullWait = false;
    std::vector<int> stations; // ascending, each once
    int nSourceLine = 0;       // where the entry begins in the file

    // Equal when a running line may go on unchanged.
    bool SameLine(const CAcquireLineConfig& other) const;
};

// [sparkplug]: the run as one Sparkplug B edge node on its own broker connection.
struct CSparkplugInput {
    CMqttInput broker; // as given; checked while reading
    std::string strGroup;
    std::string strNode;
};

struct CAcquireConfig {
    std::string strFolder = ".";
    int nIntervalMs = 1000;
    std::string strModel;           // empty: as a run without a model chooses
    std::optional<CMqttInput> mqtt; // as given; checked while reading
    std::optional<CSparkplugInput> sparkplug;
    std::vector<CAcquireLineConfig> lines;

    // Equal apart from the lines.
    bool SameCommon(const CAcquireConfig& other) const;
};

// Reads and checks strPath. None, with one reason naming the file, the file line, the [[line]] entry
// and the key ("acquire.toml:12: line \"hall1\": baud: 12345 is not one of ..."), when it does not hold.
std::optional<CAcquireConfig> ReadAcquireConfig(const std::string& strPath, std::string& strWhy);
