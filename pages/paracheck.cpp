#include "pages/paracheck.h"

#include "model/myproductorpara.h"
#include "comm/myserialcommunication.h"

#include <cmath>

namespace {
constexpr double kRangeMax = 99999;
constexpr double kRangeMin = -19999;
constexpr float kDelayMax = 60;

QString NotANumber() {
    return QStringLiteral("请输入一个数字。");
}

// A delay may carry at most one digit after the decimal point.
bool HasFinerThanTenth(const QString& strText) {
    const qsizetype nDot = strText.indexOf(u'.');
    return nDot >= 0 && strText.size() - nDot - 1 > 1;
}
} // namespace

std::optional<double> TextToNumber(const QString& strText) {
    bool bOk = false;
    // The C locale's notation whatever the user's locale; "nan" and "inf" convert but hold no number.
    const double dValue = strText.trimmed().toDouble(&bOk);
    if (!bOk || !std::isfinite(dValue))
        return std::nullopt;
    return dValue;
}

QString CParaCheck::Check() const {
    const bool bLow = CmyProductorPara::IsParaValid(READ_SLL);
    const bool bHigh = CmyProductorPara::IsParaValid(READ_SLH);
    const std::optional<double> low = bLow ? TextToNumber(strRangeLow) : 0.0;
    const std::optional<double> high = bHigh ? TextToNumber(strRangeHigh) : 0.0;
    if (!low || !high)
        return NotANumber();
    if (bLow)
        if (QString strError = CheckRangeLimit(strRangeLow, *low, true); !strError.isEmpty())
            return strError;
    if (bHigh)
        if (QString strError = CheckRangeLimit(strRangeHigh, *high, false); !strError.isEmpty())
            return strError;
    if (!(*low < *high))
        return QStringLiteral("请检查SLL<SLH的关系是否正确!");
    if (QString strError = CheckAlarms(); !strError.isEmpty())
        return strError;
    const std::optional<double> scale = TextToNumber(strScale);
    if (!scale)
        return NotANumber();
    if (!(*scale > 0 && *scale < 2))
        return QStringLiteral("显示值比例迁移的范围是0.000~1.999之间!");
    if (CmyProductorPara::IsParaReadable(READ_SM1))
        if (QString strError = CheckChannel(0); !strError.isEmpty())
            return strError;
    if (CmyProductorPara::IsParaReadable(READ_SM2) && nSwitchTypeSel == 0)
        if (QString strError = CheckChannel(1); !strError.isEmpty())
            return strError;
    return QString();
}

// Range and significant digits of one range limit: at most five significant digits, so a text of
// six or more characters needs a decimal point, and of seven or more no fraction finer than that.
// Negative texts are exempt from the digit rule.
QString CParaCheck::CheckRangeLimit(const QString& strText, double dValue, bool bLow) const {
    if (dValue > kRangeMax || dValue < kRangeMin)
        return bLow ? QStringLiteral("变送器下限范围为-19999~99999!") : QStringLiteral("变送器上限范围为-19999~99999!");
    if (strText.size() <= 5 || strText.startsWith(u'-'))
        return QString();
    const bool bFineFraction = strText.size() > 6 && dValue - std::trunc(dValue) >= 0.0001;
    if (bFineFraction || !strText.contains(u'.'))
        return bLow ? QStringLiteral("变送器下限参数的有效位数为5位,如-19999和9.9999!")
                    : QStringLiteral("变送器上限参数的有效位数为5位,如-19999和99999!");
    return QString();
}

QString CParaCheck::CheckAlarms() const {
    int nType = 0;
    if (CmyProductorPara::IsParaValid(READ_AMOD)) {
        nType = nOutputTypeSel;
        if (nType < 0)
            return QStringLiteral("请选择正确的模拟输出类型!");
    }
    if (nType == 2)
        return QString();
    if (CmyProductorPara::IsParaValid(READ_AOLC)) {
        const std::optional<double> value = TextToNumber(strAlarmLow);
        if (!value)
            return NotANumber();
        if (nType == 0 && !(*value >= 3.2 && *value <= 3.8))
            return QStringLiteral("模拟输出下限报警值参数范围为3.2~3.8mA!");
        if (nType == 1 && !(*value >= 0 && *value <= 0.5))
            return QStringLiteral("模拟输出下限报警值参数范围为0~0.5V!");
    }
    if (CmyProductorPara::IsParaValid(READ_AOHC)) {
        const std::optional<double> value = TextToNumber(strAlarmHigh);
        if (!value)
            return NotANumber();
        if (nType == 0 && !(*value >= 20.8 && *value <= 24))
            return QStringLiteral("模拟输出上限报警值参数范围为20.8~24mA!");
        if (nType == 1 && !(*value >= 4.5 && *value <= 5.5))
            return QStringLiteral("模拟输出上限报警值参数范围为4.5~5.5!");
    }
    return QString();
}

// Set points strictly inside the model range, reset point not above the set point, delays of
// 0..60 s in steps of 0.1 s. Set points and delays are compared as the floats the instrument keeps.
QString CParaCheck::CheckChannel(int nChannel) const {
    const CChannel& channel = channels[nChannel];
    const QString strWay = nChannel == 0 ? QStringLiteral("第一路") : QStringLiteral("第二路");
    auto message = [&strWay](const char* pszRest) { return strWay + QString::fromUtf8(pszRest); };
    // Each text is taken where its checks begin, so the first problem in the field order is told.
    auto take = [](const QString& strText, float& fValue) {
        const std::optional<double> value = TextToNumber(strText);
        fValue = static_cast<float>(value.value_or(0));
        return value.has_value();
    };
    float fSet = 0, fReset = 0, fSetDelay = 0, fResetDelay = 0;
    if (!take(channel.strSetPoint, fSet))
        return NotANumber();
    if (!(fModelLow < fSet && fSet < fModelHigh))
        return message("晶体管/继电器的有效设定值应当在变送器上下限之间");
    if (!take(channel.strResetPoint, fReset))
        return NotANumber();
    if (!(fModelLow < fReset && fReset < fModelHigh))
        return message("晶体管/继电器的复位设定值应当在变送器上下限之间");
    if (fReset > fSet)
        return message("晶体管/继电器的复位设定值应当小于等于有效设定值");
    if (!take(channel.strSetDelay, fSetDelay))
        return NotANumber();
    if (!(fSetDelay >= 0 && fSetDelay <= kDelayMax))
        return message("晶体管/继电器的有效延时范围为0.0~60.0秒!");
    if (HasFinerThanTenth(channel.strSetDelay))
        return message("晶体管/继电器的有效延时精度为0.1秒!");
    if (!take(channel.strResetDelay, fResetDelay))
        return NotANumber();
    if (!(fResetDelay >= 0 && fResetDelay <= kDelayMax))
        return message("晶体管/继电器的复位延时范围为0.0~60.0秒!");
    if (HasFinerThanTenth(channel.strResetDelay))
        return message("晶体管/继电器的复位延时精度为0.1秒!");
    return QString();
}
