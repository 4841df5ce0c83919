#include "ops/stationreading.h"

#include "platform/gbk.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

namespace {
// An output mode read as a float: its integer part; a value no integer can hold counts as -1.
int TruncateMode(float fValue) {
    // The bound is checked before the cast because a float beyond int's range has no defined
    // conversion; 1e9 itself still passes, 3e9 gives -1.
    if (!std::isfinite(fValue) || std::fabs(fValue) > 1e9f)
        return -1;
    return static_cast<int>(fValue);
}

// Calls its hooks without testing them, and an empty std::function throws when called, so every
// hook has to be set.
class CHeaderReader {
public:
    CHeaderReader(CmySerialCommunication& com, const CHeaderReadHooks& hooks) : m_com(com), m_hooks(hooks) {}

    // The text of an identification block, "ERROR" after telling; none when a stop cut it short.
    std::optional<std::string> Text(uint8_t byBlock, const char* pszFailure) {
        uint8_t buf[32] = {};
        if (m_hooks.fnStopped())
            return std::nullopt;
        if (m_com.Modbus_Read_ProductIdentifyCode_CS(byBlock, buf) != COMM_OK) {
            // Asked again after the failure, because the stop may have come during the read; the
            // broken read is then neither reported nor kept as "ERROR".
            if (m_hooks.fnStopped())
                return std::nullopt;
            m_hooks.fnFailure(pszFailure);
            return "ERROR";
        }
        // The block is GBK text padded with zero bytes.
        const auto* pEnd = static_cast<const uint8_t*>(std::memchr(buf, 0, sizeof buf));
        const std::size_t nLen = pEnd != nullptr ? static_cast<std::size_t>(pEnd - buf) : sizeof buf;
        return GbkToUtf8(std::string_view(reinterpret_cast<const char*>(buf), nLen));
    }

    // A parameter value, -1 after telling; none when a stop cut it short.
    std::optional<float> Value(uint8_t byCode) {
        float fValue = 0;
        if (m_hooks.fnStopped())
            return std::nullopt;
        const CCommResult result = m_com.Modbus_Read_Para_CS(byCode, &fValue);
        if (result == COMM_OK)
            return fValue;
        if (m_hooks.fnStopped())
            return std::nullopt;
        char szText[64];
        std::snprintf(szText, sizeof szText, "读取参数%d错误.\n ", byCode);
        m_hooks.fnFailure(szText + CommResultText(result));
        return -1.0f;
    }

    // The closure captures the field pointer and the value by copy, so it stays valid after the
    // reader is gone, and fnKeep decides which record it is applied to.
    template <class T> void Keep(T CmyProductorPara::*pField, T value) {
        m_hooks.fnKeep([pField, value](CmyProductorPara& para) { para.*pField = value; });
    }

private:
    CmySerialCommunication& m_com;
    const CHeaderReadHooks& m_hooks;
};
} // namespace

CRowReadFailure ReadStationRow(CmySerialCommunication& com, SLiveReading& reading,
                               const std::function<bool()>& fnBetween) {
    CRowReadFailure failure;
    float fCurrent = 0;
    float fPercent = 0;
    // The reading is touched only on success, so after a failure it holds whatever the caller put
    // there; it should come in empty.
    if (const CCommResult result = com.Modbus_ReadNow_CurrentAndPercent_CS(&fCurrent, &fPercent); result == COMM_OK)
        reading.fCurrent = fCurrent;
    else
        failure = {result, "读取电流和百分比参数错误!"};
    // An empty fnBetween counts as permission to go on. When it returns false, a failure of the
    // first exchange is still returned.
    if (fnBetween && !fnBetween())
        return failure;
    float fPressure = 0;
    float fTemperature = 0;
    float fStatic = 0;
    float fFourth = 0;
    const CCommResult result =
        com.Modbus_ReadNow_PressureAndTemprature_CS(&fPressure, &fTemperature, &fStatic, &fFourth);
    if (result == COMM_OK) {
        reading.fPressure = fPressure;
        reading.fTemperature = fTemperature;
        // Reached only when the second exchange failed too late to matter if the first already
        // had: with both failed, the current's message and code are the ones returned.
        reading.fStaticPressure = fStatic;
    } else if (!failure.Failed()) {
        failure = {result, "读取压力和温度参数错误!"};
    }
    return failure;
}

void ReadStationHeader(CmySerialCommunication& com, const CHeaderReadHooks& hooks) {
    CHeaderReader reader(com, hooks);
    using CTextField = std::tuple<uint8_t, std::string CmyProductorPara::*, const char*>;
    for (const auto& [byBlock, pField, pszFailure] :
         {CTextField{1, &CmyProductorPara::m_strTypeCode, "读出产品类型代码错误!"},
          CTextField{3, &CmyProductorPara::m_strProductNo, "读出产品编号错误!"}}) {
        const std::optional<std::string> text = reader.Text(byBlock, pszFailure);
        if (!text)
            return;
        reader.Keep(pField, *text);
        hooks.fnStep();
    }
    using CFloatField = std::pair<uint8_t, float CmyProductorPara::*>;
    for (const auto& [byCode, pField] : {CFloatField{READ_SENH, &CmyProductorPara::m_fSensorHigh},
                                         CFloatField{READ_SENL, &CmyProductorPara::m_fSensorLow},
                                         CFloatField{READ_SLH, &CmyProductorPara::m_fRangeHigh},
                                         CFloatField{READ_SLL, &CmyProductorPara::m_fRangeLow}}) {
        // A failed read still yields -1 here and is kept like any value; only a stop gives the
        // empty optional that ends the header.
        const std::optional<float> value = reader.Value(byCode);
        if (!value)
            return;
        reader.Keep(pField, *value);
        hooks.fnStep();
    }
    for (const COutputChannel& channel : g_outputChannels) {
        if (!CmyProductorPara::IsParaValid(channel.bySet))
            continue;
        // The set point and a progress step, then the rest of the channel and a step.
        for (const auto& [byCode, pField] :
             {CFloatField{channel.bySet, channel.pSet}, CFloatField{channel.byReset, channel.pReset},
              CFloatField{channel.byResetDelay, channel.pResetDelay},
              CFloatField{channel.bySetDelay, channel.pSetDelay}}) {
            const std::optional<float> value = reader.Value(byCode);
            if (!value)
                return;
            reader.Keep(pField, *value);
            if (byCode == channel.bySet)
                hooks.fnStep();
        }
        const std::optional<float> mode = reader.Value(channel.byMode);
        if (!mode)
            return;
        // A failed mode read arrives as -1.0 and is kept as the integer -1.
        reader.Keep(channel.pMode, TruncateMode(*mode));
        hooks.fnStep();
    }
}
