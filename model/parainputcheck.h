#pragma once
// The checks write-all runs before anything is sent, on the texts of the values it is about to write
// (as the parameter page shows them, or as a restored parameter file holds them). Check returns the
// message of the first problem found, or an empty text when everything may be written.

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The number a text holds: the whole text, blanks around it aside, must be one finite number in C
// notation ("12", "-3.5", "1e2"); anything else ("", "12a", "nan") holds none.
std::optional<double> ParaTextToNumber(std::string_view strText);

class CParaInputCheck {
public:
    struct CChannel {
        std::string strSetPoint;
        std::string strResetPoint;
        std::string strSetDelay;
        std::string strResetDelay;
        int nModeSel = -1;
    };

    // Texts (UTF-8) and list selections (-1 for none).
    std::string strRangeLow;
    std::string strRangeHigh;
    std::string strAlarmLow;
    std::string strAlarmHigh;
    std::string strScale;
    int nOutputTypeSel = -1;
    int nSwitchTypeSel = 0;
    std::array<CChannel, 2> channels;
    // The range limits last read from or written to the instrument: the set points are held
    // against these, not against the texts being checked.
    float fModelLow = 0;
    float fModelHigh = 0;

    // Empty when every check passes; otherwise the message (UTF-8) for the first failure. The access
    // table of the selected product model decides which values are checked; a checked text that is
    // not a number fails with "请输入一个数字。" where its value is taken.
    std::string Check() const;

private:
    std::string CheckRangeLimit(const std::string& strText, double dValue, bool bLow) const;
    std::string CheckAlarms() const;
    std::string CheckChannel(int nChannel) const;
};
