/*
 * Describes log messages, labels stations, and empties or measures the columns of a log.
 */
#include "model/acquirelog.h"

#include <filesystem>

std::string SLogMessage::Describe() const {
    std::string strText = std::filesystem::path(strFile).filename().string();
    // A folder path ending in a slash has no filename part and is shown whole.
    if (strText.empty())
        strText = strFile;
    if (nLine > 0)
        strText += " 第" + std::to_string(nLine) + "行";
    return strText + "：" + this->strText;
}

std::string CAcquireLog::StationLabel() const {
    if (m_nStation > 0)
        return std::to_string(m_nStation) + "#";
    return std::filesystem::path(m_strPath).filename().string();
}

// Path, name and station stay. Clearing keeps the columns' capacity, so MemoryBytes() does not
// drop.
void CAcquireLog::ClearData() {
    m_strHeaderGbk.clear();
    m_vecHeader.clear();
    m_vecTime.clear();
    for (std::vector<float>& column : m_values)
        column.clear();
    m_vecRecordNo.clear();
}

std::size_t CAcquireLog::MemoryBytes() const {
    std::size_t nBytes = m_vecTime.capacity() * sizeof(double);
    for (const std::vector<float>& column : m_values)
        nBytes += column.capacity() * sizeof(float);
    return nBytes + m_vecRecordNo.capacity() * sizeof(int);
}
