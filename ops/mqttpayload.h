#pragma once
// The JSON texts the acquisition publishes: one reading per station and data row, and the station's
// file header. Numbers have the three decimals of the data files; a reading that failed is null.

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// One data row of one station as it goes to the broker.
struct CPublishedRow {
    int nStation = 0;
    int nRecordNo = 0;
    std::tm tmLocal{};                          // the row's local date and time
    std::array<std::optional<float>, 4> values; // pressure, current, static pressure, temperature
    std::optional<long long> nFailures;         // the station's failed rounds so far in its run; none when unknown
    bool bReplay = false;                       // published late, from the data file
};

// One value of a file header: its section ("" for the instrument's own lines), title and text.
struct CHeaderValue {
    std::string strSection;
    std::string strLabel;
    std::string strValue;
};

// "2020-03-22T08:05:09+08:00": the local time with the offset from UTC the zone had then.
std::string IsoLocalTime(const std::tm& tmLocal);

// {"station":1,"record":12,"time":"...","pressure":1.000,"current":4.000,"static_pressure":null,
//  "temperature":25.000,"failures":0,"replay":false}
std::string ReadingPayload(const CPublishedRow& row);
// The members of a reading without the braces and the replay mark: "station":1,...,"failures":0.
std::string ReadingMembers(const CPublishedRow& row);

// {"station":1,"产品型号":"...",...,"第一路":{"输出有效设定值":1.000,...}}: the header's titles as keys,
// its sections as nested objects; a number as a number, an empty value as null.
std::string InfoPayload(int nStation, const std::vector<CHeaderValue>& header);
