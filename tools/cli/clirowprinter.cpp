/*
 * Formats one acquisition row as JSON, CSV or readable text and writes it to the given stream.
 * Formatting touches no shared state of the printer, whose members stay unchanged after
 * construction; only the write is serialised, through one lock common to all printers. Each row
 * ends in a single newline and may begin with the name of its line.
 */
#include "tools/cli/clirowprinter.h"

#include "ops/mqttpayload.h"
#include "platform/jsontext.h"

#include <mutex>
#include <utility>

namespace {
// Rows of runs on several threads never interleave within a line.
std::mutex& OutputMutex() {
    // One mutex for the whole process rather than one per printer, because separate printers may
    // share the same stream.
    static std::mutex mutex;
    return mutex;
}

std::string TextValue(const char* pszName, const std::optional<float>& value) {
    // A missing reading prints as "-", so the field keeps its place. The buffer holds even the
    // largest float, which takes 39 digits before the point.
    char szValue[64] = "-";
    if (value)
        std::snprintf(szValue, sizeof szValue, "%.3f", static_cast<double>(*value));
    return std::string(" ") + pszName + " " + szValue;
}
} // namespace

CCliRowPrinter::CCliRowPrinter(ERowFormat eFormat, std::optional<std::string> strLine, std::FILE* pOut)
    : m_eFormat(eFormat), m_strLine(std::move(strLine)), m_pOut(pOut) {}

std::string CCliRowPrinter::Format(int nStation, int nRecordNo, const std::tm& tmRow, const SLiveReading& reading,
                                   long long nFailures) const {
    switch (m_eFormat) {
    case ERowFormat::Json: {
        const CPublishedRow row{nStation,
                                nRecordNo,
                                tmRow,
                                {reading.fPressure, reading.fCurrent, reading.fStaticPressure, reading.fTemperature},
                                nFailures};
        const std::string strLine = m_strLine ? "\"line\":" + JsonString(*m_strLine) + "," : std::string();
        return "{" + strLine + ReadingMembers(row) + "}\n";
    }
    case ERowFormat::Csv: {
        // The file's row names no station (its file does): it goes in front, after the line.
        std::string strRow = CAcquireFile::DataRow(nRecordNo, tmRow, reading);
        // Swaps the last two characters of the file's row for a plain newline. The row must have
        // at least two, otherwise the position would wrap around and replace would throw.
        strRow.replace(strRow.size() - 2, 2, "\n");
        // For line "A" and station 3 the row begins "A,3,"; without a line name it begins "3,".
        return (m_strLine ? *m_strLine + "," : std::string()) + std::to_string(nStation) + "," + strRow;
    }
    case ERowFormat::Text:
        break;
    }
    char szHead[96];
    // Station 3 and record 42 give "03# 00000042"; larger numbers widen the field and are not cut.
    std::snprintf(szHead, sizeof szHead, "%02d# %08d %04d-%02d-%02d %02d:%02d:%02d", nStation, nRecordNo,
                  tmRow.tm_year + 1900, tmRow.tm_mon + 1, tmRow.tm_mday, tmRow.tm_hour, tmRow.tm_min, tmRow.tm_sec);
    return (m_strLine ? *m_strLine + " " : std::string()) + szHead + TextValue("差压", reading.fPressure) +
           TextValue("电流", reading.fCurrent) + TextValue("静压", reading.fStaticPressure) +
           TextValue("温度", reading.fTemperature) + " 失败 " + std::to_string(nFailures) + "\n";
}

void CCliRowPrinter::Print(int nStation, int nRecordNo, const std::tm& tmRow, const SLiveReading& reading,
                           long long nFailures) const {
    const std::string strRow = Format(nStation, nRecordNo, tmRow, reading, nFailures);
    // Taken after formatting, so other threads wait only for the write and the flush.
    std::lock_guard lock(OutputMutex());
    std::fwrite(strRow.data(), 1, strRow.size(), m_pOut);
    std::fflush(m_pOut);
}
