#include "model/parainputcheck.h"

#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"

#include <charconv>
#include <cmath>

namespace {
constexpr double kRangeMax = 99999;
constexpr double kRangeMin = -19999;
constexpr float kDelayMax = 60;
constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string NotANumber() {
    return "请输入一个数字。";
}

// A delay may carry at most one digit after the decimal point.
bool HasFinerThanTenth(const std::string& strText) {
    const std::size_t nDot = strText.find('.');
    return nDot != std::string::npos && strText.size() - nDot - 1 > 1;
}
} // namespace

std::optional<double> ParaTextToNumber(std::string_view strText) {
    const std::size_t nFirst = strText.find_first_not_of(kBlanks);
    if (nFirst == std::string_view::npos)
        return std::nullopt;
    strText = strText.substr(nFirst, strText.find_last_not_of(kBlanks) - nFirst + 1);
    if (strText.front() == '+') // a sign the user may type; from_chars takes only '-'
        strText.remove_prefix(1);
    double dValue = 0;
    // The C notation whatever the process locale; "nan" and "inf" convert but hold no number.
    const auto [pEnd, error] = std::from_chars(strText.data(), strText.data() + strText.size(), dValue);
    if (error != std::errc() || pEnd != strText.data() + strText.size() || !std::isfinite(dValue))
        return std::nullopt;
    return dValue;
}

std::string CParaInputCheck::Check() const {
    const bool bLow = CmyProductorPara::IsParaValid(READ_SLL);
    const bool bHigh = CmyProductorPara::IsParaValid(READ_SLH);
    const std::optional<double> low = bLow ? ParaTextToNumber(strRangeLow) : 0.0;
    const std::optional<double> high = bHigh ? ParaTextToNumber(strRangeHigh) : 0.0;
    if (!low || !high)
        return NotANumber();
    if (bLow)
        if (std::string strError = CheckRangeLimit(strRangeLow, *low, true); !strError.empty())
            return strError;
    if (bHigh)
        if (std::string strError = CheckRangeLimit(strRangeHigh, *high, false); !strError.empty())
            return strError;
    if (!(*low < *high))
        return "请检查SLL<SLH的关系是否正确!";
    if (std::string strError = CheckAlarms(); !strError.empty())
        return strError;
    const std::optional<double> scale = ParaTextToNumber(strScale);
    if (!scale)
        return NotANumber();
    if (!(*scale > 0 && *scale < 2))
        return "显示值比例迁移的范围是0.000~1.999之间!";
    if (CmyProductorPara::IsParaReadable(READ_SM1))
        if (std::string strError = CheckChannel(0); !strError.empty())
            return strError;
    if (CmyProductorPara::IsParaReadable(READ_SM2) && nSwitchTypeSel == 0)
        if (std::string strError = CheckChannel(1); !strError.empty())
            return strError;
    return {};
}

// Range and significant digits of one range limit: at most five significant digits, so a text of
// six or more characters needs a decimal point, and of seven or more no fraction finer than that.
// Negative texts are exempt from the digit rule.
std::string CParaInputCheck::CheckRangeLimit(const std::string& strText, double dValue, bool bLow) const {
    if (dValue > kRangeMax || dValue < kRangeMin)
        return bLow ? "变送器下限范围为-19999~99999!" : "变送器上限范围为-19999~99999!";
    if (strText.size() <= 5 || strText.starts_with('-'))
        return {};
    const bool bFineFraction = strText.size() > 6 && dValue - std::trunc(dValue) >= 0.0001;
    if (bFineFraction || strText.find('.') == std::string::npos)
        return bLow ? "变送器下限参数的有效位数为5位,如-19999和9.9999!"
                    : "变送器上限参数的有效位数为5位,如-19999和99999!";
    return {};
}

std::string CParaInputCheck::CheckAlarms() const {
    int nType = 0;
    if (CmyProductorPara::IsParaValid(READ_AMOD)) {
        nType = nOutputTypeSel;
        if (nType < 0)
            return "请选择正确的模拟输出类型!";
    }
    if (nType == 2)
        return {};
    if (CmyProductorPara::IsParaValid(READ_AOLC)) {
        const std::optional<double> value = ParaTextToNumber(strAlarmLow);
        if (!value)
            return NotANumber();
        if (nType == 0 && !(*value >= 3.2 && *value <= 3.8))
            return "模拟输出下限报警值参数范围为3.2~3.8mA!";
        if (nType == 1 && !(*value >= 0 && *value <= 0.5))
            return "模拟输出下限报警值参数范围为0~0.5V!";
    }
    if (CmyProductorPara::IsParaValid(READ_AOHC)) {
        const std::optional<double> value = ParaTextToNumber(strAlarmHigh);
        if (!value)
            return NotANumber();
        if (nType == 0 && !(*value >= 20.8 && *value <= 24))
            return "模拟输出上限报警值参数范围为20.8~24mA!";
        if (nType == 1 && !(*value >= 4.5 && *value <= 5.5))
            return "模拟输出上限报警值参数范围为4.5~5.5!";
    }
    return {};
}

// Set points strictly inside the model range, reset point not above the set point, delays of
// 0..60 s in steps of 0.1 s. Set points and delays are compared as the floats the instrument keeps.
std::string CParaInputCheck::CheckChannel(int nChannel) const {
    const CChannel& channel = channels[static_cast<std::size_t>(nChannel)];
    const std::string strWay = nChannel == 0 ? "第一路" : "第二路";
    auto message = [&strWay](const char* pszRest) { return strWay + pszRest; };
    // Each text is taken where its checks begin, so the first problem in the field order is told.
    auto take = [](const std::string& strText, float& fValue) {
        const std::optional<double> value = ParaTextToNumber(strText);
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
    return {};
}
