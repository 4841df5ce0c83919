#pragma once
// The rows of acquisition files between two times, written as files in the same GBK format: the
// header block byte for byte, then the rows in range exactly as they stand in the source, so that a
// slice opens wherever the original opens and reads back like one. Sources are only read.

#include "model/acquirelog.h"

#include <string>
#include <vector>

struct SSliceOutcome {
    bool bOk = true;
    std::vector<std::string> vecWritten; // the files written
    std::size_t nRows = 0;               // rows written over all files
    std::vector<SLogMessage> vecMessages;
};

// The rows of the file strSource with times in [dFrom, dTo] into strTarget (created or replaced).
// Refused when strTarget is the source file itself.
SSliceOutcome WriteSlice(const std::string& strSource, double dFrom, double dTo, const std::string& strTarget);

// Where the slices of an export start: at dFrom itself (a time typed in), or at the row a cursor at
// dFrom stands on in each log (the last at or before it, whose value the cursor panel shows).
enum class ESliceStart { AtTime, AtCursorRow };

// The slices of logs. strOut is an existing folder (each slice under its source's file name), or for
// one log the file to write, or for several the common part of the names: strOut + "_NN#.CSV" (a
// ".csv" at its end dropped), the way acquisition names its files. A name two slices would share gets
// "2-", "3-" ... in front of its file name.
SSliceOutcome ExportSlices(const std::vector<const CAcquireLog*>& logs, double dFrom, double dTo,
                           const std::string& strOut, ESliceStart eStart = ESliceStart::AtTime);
