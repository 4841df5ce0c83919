#pragma once
// Where the acquisition's Sparkplug B edge node publishes: the broker (as for the JSON topics) and
// the node's group and name, which make its topics spBv1.0/<group>/<kind>/<node>[/<device>].

#include "ops/mqttconfig.h"

#include <optional>
#include <string>

struct CSparkplugSettings {
    CMqttSettings broker; // its topic base is not used
    std::string strGroup;
    std::string strNode;
};

// A group, node or device name: one topic level, not empty, without '/', '+', '#' or NUL. False,
// with the reason (UTF-8), otherwise.
bool IsSparkplugId(const std::string& strId, std::string& strWhy);

// "GROUP/NODE" of --sparkplug: the two names, or none with the reason.
std::optional<std::pair<std::string, std::string>> ParseSparkplugNode(const std::string& strText, std::string& strWhy);
