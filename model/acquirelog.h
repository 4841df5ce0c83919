#pragma once
// One station's acquisition data file as read back: where it came from, its header block (the bytes as
// they stand for a slice export, and decoded into label/value pairs for a side panel) and its rows in
// columns. A failed reading (an empty field) is NaN, never 0.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The four quantities of a data row, in the order of the row's columns.
enum class ELogQuantity : int { Pressure = 0, Current = 1, StaticPressure = 2, Temperature = 3 };
inline constexpr int kLogQuantityCount = 4;
// Their names as the viewer shows them (UTF-8).
inline constexpr std::array<const char*, kLogQuantityCount> kLogQuantityNames = {"差压", "电流", "静压", "温度"};

// One value of the header block (UTF-8): the section it stands in ("" for the instrument's lines,
// "第一路", "第二路" for the output channels), its title and its value as written, spaces trimmed.
struct SHeaderField {
    std::string strSection;
    std::string strLabel;
    std::string strValue;
};

// What could not be read, or a note about what was opened (UTF-8). nLine is 1-based, 0 for the file
// (or folder) as a whole.
struct SLogMessage {
    std::string strFile;
    int nLine = 0;
    std::string strText;

    // One line for a list or a terminal: "20200322_01#.CSV 第12行：数据不完整，已跳过".
    std::string Describe() const;
};

class CAcquireLog {
public:
    std::string m_strPath;
    std::string m_strName;      // the common part of the file name ("20200322"); the whole name otherwise
    int m_nStation = 0;         // from "_NN#.CSV"; 0 when the name does not say
    std::string m_strHeaderGbk; // the header block through the column-title line, byte for byte
    std::vector<SHeaderField> m_vecHeader;
    std::vector<double> m_vecTime;                              // time value of each row (model/logtime.h), ascending
    std::array<std::vector<float>, kLogQuantityCount> m_values; // per quantity, one value per row
    std::vector<int> m_vecRecordNo;                             // record number of each row

    std::size_t Rows() const { return m_vecTime.size(); }
    std::span<const double> Times() const { return m_vecTime; }
    std::span<const float> Values(ELogQuantity eQuantity) const { return m_values[static_cast<int>(eQuantity)]; }
    // The label of the station for legends: "1#", or the file name when the name has no station.
    std::string StationLabel() const;
    // Empties everything read (the file is read again from its start).
    void ClearData();
    // Memory taken by the columns, in bytes.
    std::size_t MemoryBytes() const;
};
