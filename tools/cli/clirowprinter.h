#pragma once
// The acquisition's data rows on standard output as they are written, for a pipe: one JSON object
// per row, the row as the data file has it (UTF-8, with the station in front), or one readable line.
// Each row is written whole and flushed at once, also when several lines' runs print at a time.

#include "model/acquirefile.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

enum class ERowFormat { Text, Json, Csv };

class CCliRowPrinter {
public:
    // strLine: the name of the line the rows come from, printed with each row when given.
    explicit CCliRowPrinter(ERowFormat eFormat, std::optional<std::string> strLine = std::nullopt,
                            std::FILE* pOut = stdout);

    void Print(int nStation, int nRecordNo, const std::tm& tmRow, const SLiveReading& reading,
               long long nFailures) const;
    // The row as it is printed, with its line end.
    std::string Format(int nStation, int nRecordNo, const std::tm& tmRow, const SLiveReading& reading,
                       long long nFailures) const;

private:
    ERowFormat m_eFormat;
    std::optional<std::string> m_strLine;
    std::FILE* m_pOut;
};
