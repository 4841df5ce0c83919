#pragma once
// What the acquisition's Sparkplug B edge node says, as payloads: the node's birth and death, a
// station's birth (its file header and the four quantities with their units), a data row, and the
// reading of a rebirth command. The sequence number is the node's to set.
//
// A device's data metrics carry aliases from its base on, in the order of kSparkplugQuantities, then
// the record number; a data row names them by alias alone.

#include "ops/mqttpayload.h"
#include "ops/sparkplugpayload.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kSparkplugNamespace = "spBv1.0";
inline constexpr const char* kRebirthMetric = "Node Control/Rebirth";

struct CSparkplugQuantity {
    const char* pszName;
    const char* pszUnit; // empty: the instrument's own unit, which the file header does not name
};
// Pressure, current, static pressure, temperature: the order of a row's values.
inline constexpr CSparkplugQuantity kSparkplugQuantities[] = {
    {"Pressure", ""}, {"Current", "mA"}, {"Static Pressure", ""}, {"Temperature", "°C"}};
inline constexpr const char* kRecordNoMetric = "Record Number";
// Aliases a device's data metrics take: the four quantities and the record number.
inline constexpr std::uint64_t kDeviceAliases = 5;

// ms since 1970 (UTC) of a local date and time, and of now.
std::uint64_t SparkplugTime(const std::tm& tmLocal);
std::uint64_t SparkplugNow();

CSparkplugPayload NodeBirth(std::uint64_t nBdSeq, int nLines, int nStations, std::uint64_t nTime);
CSparkplugPayload NodeDeath(std::uint64_t nBdSeq, std::uint64_t nTime);
// header: the station's file header (empty while its instrument has not answered).
CSparkplugPayload DeviceBirth(const std::vector<CHeaderValue>& header, std::uint64_t nAliasBase, std::uint64_t nTime);
CSparkplugPayload DeviceData(const CPublishedRow& row, std::uint64_t nAliasBase, bool bHistorical);
CSparkplugPayload DeviceDeath(std::uint64_t nTime);
// The command asks for a rebirth: its "Node Control/Rebirth" is true.
bool AsksRebirth(const CSparkplugPayload& command);
