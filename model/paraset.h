#pragma once
// The parameter set of read-all and write-all: which parameters the selected product model reads
// and writes, in the order the instrument takes them, and the model field that keeps each. Shared
// by the parameter settings page and the command line's backup and restore.

#include "model/myproductorpara.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CParaSetItem {
    std::uint8_t byId;
    const char* pszName;         // as the page names it (UTF-8)
    const char* pszReadFailure;  // read-all's message when its read fails
    const char* pszWriteFailure; // write-all's message when its write fails; none: never written
    bool bCode;                  // a list entry or a number of units (kept as an integer), not a measure
    const char* pszFileKey;      // its key in the parameter file; none: kept in no file
    bool bAnalogOutputOnly;      // read and written only with an analog output
    float (*fnGet)(const CmyProductorPara& para);
    void (*fnSet)(CmyProductorPara& para, float fValue); // codes keep the integer part
    const char* pszUnit;                                 // the unit of its value, empty for codes and ratios (UTF-8)
    const char* pszRange;                                // the values the parameter settings page takes, as a text
    bool InFile() const { return pszFileKey != nullptr; }
};

// The analog output type without an analog output.
inline constexpr int kDigitalOutputType = 2;

// Every parameter of the set, in read-all's order, whatever the model.
std::span<const CParaSetItem> AllParaSetItems();
// The parameter the page names strName (read-all's names); none when no parameter has that name.
const CParaSetItem* FindParaSetItem(std::string_view strName);
// What read-all reads, in its order: the readable parameters, channel 2 only with level outputs
// (switch type 0). The alarm values come after the output type; the walk skips them when the type
// read has no analog output.
std::vector<const CParaSetItem*> ParaSetReadItems(int nSwitchType);
// What write-all writes, in its order: the writable parameters it ever writes (never the output
// type and reversal nor the static-pressure sensor), channel 2 only with level outputs, the alarm
// values only when nOutputType has an analog output.
std::vector<const CParaSetItem*> ParaSetWriteItems(int nSwitchType, int nOutputType);
// The integer part of a code read; values beyond int (or not a number) are held at its ends.
int ParaCode(float fValue);
// A value as the command line prints it and restore's checks read it: codes as integers, measures
// as the shortest text that reads back as the same float.
std::string ParaValueText(const CParaSetItem& item, float fValue);
std::string ParaFloatText(float fValue);

// What opening a parameter file says when it did not find everything (LoadParaFileHeld): the keys it
// lacks or holds no number in, their values kept as they were; the keys of parameters the selected
// model does not have are not named. Empty when nothing is to be said.
std::string ParaFileLoadText(const CParaFileLoad& load);
