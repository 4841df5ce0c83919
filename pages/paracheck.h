#pragma once
// The page's side of the checks write-all runs before anything is sent: the page fills the public
// fields from its controls; Check hands them to the shared checks (model/parainputcheck.h) and
// returns the message of the first problem found, or an empty text when everything may be written.

#include <QString>

#include <array>
#include <optional>

// The number a field's text holds: the whole text, blanks around it aside, must be one finite number
// in C notation ("12", "-3.5", "1e2"); anything else ("", "12a", "nan") holds none.
std::optional<double> TextToNumber(const QString& strText);

class CParaCheck {
public:
    struct CChannel {
        QString strSetPoint;
        QString strResetPoint;
        QString strSetDelay;
        QString strResetDelay;
        int nModeSel = -1;
    };

    // Field texts and list selections (-1 for none) as the page shows them.
    QString strRangeLow;
    QString strRangeHigh;
    QString strAlarmLow;
    QString strAlarmHigh;
    QString strScale;
    int nOutputTypeSel = -1;
    int nSwitchTypeSel = 0;
    std::array<CChannel, 2> channels;
    // The range limits last read from or written to the instrument: the set points are held
    // against these, not against the texts being checked.
    float fModelLow = 0;
    float fModelHigh = 0;

    // Empty when every check passes; otherwise the message for the first failure. The access table
    // of theAppData decides which fields are checked; a checked field whose text is not a number
    // fails with "请输入一个数字。" where its value is taken.
    QString Check() const;
};
