/*
 * Converts between the page's Qt texts and the standard strings of the shared code: field texts go
 * in as UTF-8, and the message comes back the same way.
 */
#include "pages/paracheck.h"

#include "model/parainputcheck.h"

std::optional<double> TextToNumber(const QString& strText) {
    return ParaTextToNumber(strText.trimmed().toStdString());
}

QString CParaCheck::Check() const {
    CParaInputCheck check;
    check.strRangeLow = strRangeLow.toStdString();
    check.strRangeHigh = strRangeHigh.toStdString();
    check.strAlarmLow = strAlarmLow.toStdString();
    check.strAlarmHigh = strAlarmHigh.toStdString();
    check.strScale = strScale.toStdString();
    check.nOutputTypeSel = nOutputTypeSel;
    check.nSwitchTypeSel = nSwitchTypeSel;
    // The texts go over untrimmed, unlike in TextToNumber. One index walks both channel arrays, so
    // the target needs at least two elements.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        check.channels[i] = {channels[i].strSetPoint.toStdString(), channels[i].strResetPoint.toStdString(),
                             channels[i].strSetDelay.toStdString(), channels[i].strResetDelay.toStdString(),
                             channels[i].nModeSel};
    }
    check.fModelLow = fModelLow;
    check.fModelHigh = fModelHigh;
    return QString::fromStdString(check.Check());
}
