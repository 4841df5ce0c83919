#pragma once
// The checks write-all runs on what the user left on the parameter settings page, before anything
// is sent. The page fills the public fields from its controls; Check returns the message of the
// first problem found, or an empty text when everything may be written.

#include <QString>

#include <array>

// The leading number of a text as atof reads it (C locale): 0 without one, stops at the first
// character that cannot belong to a number.
double TextToDouble(const QString& strText);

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
    // of theAppData decides which fields are checked.
    QString Check() const;

private:
    QString CheckRangeLimit(const QString& strText, double dValue, bool bLow) const;
    QString CheckAlarms() const;
    QString CheckChannel(int nChannel) const;
};
