/*
 * One constant table ties each instrument parameter id to its messages, its parameter file key and
 * the getter and setter of its model field. The read and write lists are filtered from it by the
 * model's access functions and the switch type, so table order decides transfer order. The lists
 * hold pointers into the table, which lives as long as the program, so callers own only the
 * vector. The remaining functions turn values into text and word the result of loading a parameter
 * file.
 */
#include "model/paraset.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {
using P = CmyProductorPara;

// Each field gets its own instantiation, a plain function that fits fnGet. Integer fields travel
// as float too, which is exact up to 2^24.
template <auto pField> float Get(const P& para) {
    return static_cast<float>(para.*pField);
}
template <auto pField> void SetFloat(P& para, float fValue) {
    para.*pField = fValue;
}
// Goes through ParaCode, so an integer field receives 3 for 3.7 and 0 for NaN instead of an
// undefined conversion.
template <auto pField> void SetCode(P& para, float fValue) {
    para.*pField = ParaCode(fValue);
}

// Read-all's order; write-all takes the writable ones in the same order, except that each channel's
// reset delay goes before its set delay.
const std::array<CParaSetItem, 24> kItems = {{
    {READ_SLL, "变送器下限", "变送器下限参数读取失败！", "变送器下限参数写入失败!", false, "变送器下限", false,
     &Get<&P::m_fRangeLow>, &SetFloat<&P::m_fRangeLow>, "量程单位", "-19999..99999"},
    {READ_SLH, "变送器上限", "变送器上限参数读取失败!", "变送器上限参数写入失败!", false, "变送器上限", false,
     &Get<&P::m_fRangeHigh>, &SetFloat<&P::m_fRangeHigh>, "量程单位", "-19999..99999"},
    {READ_UNI, "量程单位", "量程单位参数读取失败!", "量程单位参数写入失败!", true, "显示单位", false,
     &Get<&P::m_nRangeUnit>, &SetCode<&P::m_nRangeUnit>, "", "0..28 (单位代码)"},
    {READ_AMOD, "模拟输出类型", "模拟输出类型参数读取失败!", nullptr, true, "模拟输出类型", false,
     &Get<&P::m_nOutputType>, &SetCode<&P::m_nOutputType>, "", "0..2 (4~20mA, 0~5V, 数字输出)"},
    {READ_ATUR, "模拟输出反向", "模拟输出反向参数读取失败!", nullptr, true, "模拟输出反向", false,
     &Get<&P::m_nOutputReverse>, &SetCode<&P::m_nOutputReverse>, "", "0..1 (正常, 反向)"},
    {READ_DISI, "显示模式", "显示模式参数读取失败!", "显示模式参数写入失败!", true, "显示模式", false,
     &Get<&P::m_nDisplayMode>, &SetCode<&P::m_nDisplayMode>, "", "0..2 (电流, PV值, 百分比)"},
    {READ_FLT_FORMAT, "浮点数据格式", "浮点数据格式参数读取失败!", "浮点数据格式参数写入失败!", true, nullptr, false,
     &Get<&P::m_nFloatFormat>, &SetCode<&P::m_nFloatFormat>, "", "0..3"},
    {READ_DOUT_KPA, "压力输出单位", "压力输出格式参数读取失败!", "压力输出格式参数写入失败!", true, "压力输出单位",
     false, &Get<&P::m_nPressUnit>, &SetCode<&P::m_nPressUnit>, "", "0..28 (单位代码)"},
    {READ_SPL, "静压传感器下限", "读取参数异常！", nullptr, false, "静压传感器下限", false, &Get<&P::m_fStaticLow>,
     &SetFloat<&P::m_fStaticLow>, "静压量程单位", "-19999..99999"},
    {READ_SPH, "静压传感器上限", "读取参数异常！", nullptr, false, "静压传感器上限", false, &Get<&P::m_fStaticHigh>,
     &SetFloat<&P::m_fStaticHigh>, "静压量程单位", "-19999..99999"},
    {READ_SPUNI, "静压量程单位", "读取参数异常！", nullptr, true, "静压显示单位", false, &Get<&P::m_nStaticUnit>,
     &SetCode<&P::m_nStaticUnit>, "", "0..28 (单位代码)"},
    {READ_AOLC, "模拟输出下限报警值", "模拟输出下限报警值读取失败!", "模拟输出下限报警值写入失败!", false,
     "模拟输出下限", true, &Get<&P::m_fAlarmLow>, &SetFloat<&P::m_fAlarmLow>, "mA 或 V", "3.2..3.8 mA, 0..0.5 V"},
    {READ_AOHC, "模拟输出上限报警值", "模拟输出上限报警值读取失败!", "模拟输出上限报警值写入失败!", false,
     "模拟输出上限", true, &Get<&P::m_fAlarmHigh>, &SetFloat<&P::m_fAlarmHigh>, "mA 或 V", "20.8..24 mA, 4.5..5.5 V"},
    {READ_KK, "显示值比例迁移", "显示值比例迁移读取失败!", "显示比例迁移参数写入失败!", false, "显示值比例迁移", false,
     &Get<&P::m_fScale>, &SetFloat<&P::m_fScale>, "", "0..1.999"},
    {READ_SM1, "第一路输出有效设定值", "第一路输出有效设定值读取失败!", "第一路输出有效设定值写入失败!", false,
     "第1路输出设定值", false, &Get<&P::m_fSetPoint1>, &SetFloat<&P::m_fSetPoint1>, "量程单位",
     "变送器下限..变送器上限"},
    {READ_RM1, "第一路输出复位设定值", "第一路输出复位设定值读取失败!", "第一路输出复位设定值写入失败!", false,
     "第1路复位设定值", false, &Get<&P::m_fResetPoint1>, &SetFloat<&P::m_fResetPoint1>, "量程单位",
     "变送器下限..输出有效设定值"},
    {READ_DTS1, "第一路输出有效前延时", "第一路输出有效前延时读取失败!", "第一路输出有效前延时写入失败!", false,
     "第1路输出延时时间", false, &Get<&P::m_fSetDelay1>, &SetFloat<&P::m_fSetDelay1>, "s", "0..60, 0.1 s"},
    {READ_DTC1, "第一路输出复位前延时", "第一路输出复位前延时读取失败!", "第一路输出复位前延时写入失败!", false,
     "第1路复位延时时间", false, &Get<&P::m_fResetDelay1>, &SetFloat<&P::m_fResetDelay1>, "s", "0..60, 0.1 s"},
    {READ_MOD1, "第一路输出方式", "第一路输出方式读取失败!", "第一路输出方式写入失败!", true, "第1路输出方式", false,
     &Get<&P::m_nOutMode1>, &SetCode<&P::m_nOutMode1>, "", "0..4 (输出方式)"},
    {READ_SM2, "第二路输出有效设定值", "第二路输出有效设定值读取失败!", "第二路输出有效设定值写入失败!", false,
     "第2路输出设定值", false, &Get<&P::m_fSetPoint2>, &SetFloat<&P::m_fSetPoint2>, "量程单位",
     "变送器下限..变送器上限"},
    {READ_RM2, "第二路输出复位设定值", "第二路输出复位设定值读取失败!", "第二路输出复位设定值写入失败!", false,
     "第2路复位设定值", false, &Get<&P::m_fResetPoint2>, &SetFloat<&P::m_fResetPoint2>, "量程单位",
     "变送器下限..输出有效设定值"},
    {READ_DTS2, "第二路输出有效前延时", "第二路输出有效前延时读取失败!", "第二路输出有效前延时写入失败!", false,
     "第2路输出延时时间", false, &Get<&P::m_fSetDelay2>, &SetFloat<&P::m_fSetDelay2>, "s", "0..60, 0.1 s"},
    {READ_DTC2, "第二路输出复位前延时", "第二路输出复位前延时读取失败!", "第二路输出复位前延时写入失败!", false,
     "第2路复位延时时间", false, &Get<&P::m_fResetDelay2>, &SetFloat<&P::m_fResetDelay2>, "s", "0..60, 0.1 s"},
    {READ_MOD2, "第二路输出方式", "第二路输出方式读取失败!", "第二路输出方式写入失败!", true, "第2路输出方式", false,
     &Get<&P::m_nOutMode2>, &SetCode<&P::m_nOutMode2>, "", "0..4 (输出方式)"},
}};

// Tests the id's number, not the row's place in the table: an id numbered from READ_SM2 to
// READ_MOD2 counts as channel 2.
bool IsChannel2(std::uint8_t byId) {
    return byId >= READ_SM2 && byId <= READ_MOD2;
}

// Keeps table order. A switch type other than 0, negative ones included, drops channel 2 even
// where fnAccess allows it.
std::vector<const CParaSetItem*> Select(int nSwitchType, bool (*fnAccess)(int)) {
    std::vector<const CParaSetItem*> items;
    // Iterates by reference because the addresses of the rows are kept; a copy would leave
    // dangling pointers.
    for (const CParaSetItem& item : kItems)
        if (fnAccess(item.byId) && (nSwitchType == 0 || !IsChannel2(item.byId)))
            items.push_back(&item);
    return items;
}
} // namespace

std::span<const CParaSetItem> AllParaSetItems() {
    return kItems;
}

const CParaSetItem* FindParaSetItem(std::string_view strName) {
    // Compares the text, not the pointers, and needs the whole name to match. Every row must
    // therefore have a non-null pszName.
    const auto item =
        std::find_if(kItems.begin(), kItems.end(), [&](const CParaSetItem& i) { return strName == i.pszName; });
    return item != kItems.end() ? &*item : nullptr;
}

int ParaCode(float fValue) {
    // NaN has to go first: clamp would pass it through, and converting it to int is undefined.
    if (std::isnan(fValue))
        return 0;
    // Clamps as double because float cannot hold 2147483647: it would round up to 2147483648,
    // which overflows int. The cast then cuts towards zero, so 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int>(
        std::clamp<double>(fValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string ParaFloatText(float fValue) {
    std::array<char, 64> buf{};
    // Without a format, to_chars picks the shorter of plain and exponent notation: 0.1f gives
    // "0.1", 1e20f gives "1e+20". Such a text fits easily in 64 characters, so the error code is
    // not looked at. No terminating zero is written, hence the string is built up to result.ptr.
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), fValue);
    return std::string(buf.data(), result.ptr);
}

std::string ParaValueText(const CParaSetItem& item, float fValue) {
    return item.bCode ? std::to_string(ParaCode(fValue)) : ParaFloatText(fValue);
}

std::vector<const CParaSetItem*> ParaSetReadItems(int nSwitchType) {
    return Select(nSwitchType, &CmyProductorPara::IsParaReadable);
}

std::vector<const CParaSetItem*> ParaSetWriteItems(int nSwitchType, int nOutputType) {
    std::vector<const CParaSetItem*> items = Select(nSwitchType, &CmyProductorPara::IsParaWritable);
    // A null pszWriteFailure doubles as the mark of a row that is never written. The alarm rows go
    // only for kDigitalOutputType; any other type, even -1, keeps them.
    std::erase_if(items, [nOutputType](const CParaSetItem* pItem) {
        return pItem->pszWriteFailure == nullptr || (pItem->bAnalogOutputOnly && nOutputType == kDigitalOutputType);
    });
    // The instrument takes each channel's reset delay before its set delay.
    for (std::uint8_t bySetDelay : {READ_DTS1, READ_DTS2}) {
        const auto setDelay =
            std::find_if(items.begin(), items.end(), [&](const CParaSetItem* p) { return p->byId == bySetDelay; });
        // Relies on the table placing each reset delay directly after its set delay: DTS1, DTC1,
        // MOD1 becomes DTC1, DTS1, MOD1. A set delay that was filtered out, or that ends the list,
        // has nothing to swap.
        if (setDelay != items.end() && setDelay + 1 != items.end())
            std::iter_swap(setDelay, setDelay + 1);
    }
    return items;
}

std::string ParaFileLoadText(const CParaFileLoad& load) {
    // With no parameter held, one sentence replaces the list of keys.
    if (load.nHeld == 0)
        return "文件中没有参数, 各项保持原值。";
    // A key of a parameter the selected model does not have is no loss.
    const auto names = [](const std::vector<std::string>& keys) {
        std::string strNames;
        for (const std::string& strKey : keys) {
            // The null test must come before the comparison, since a row kept in no file has no
            // key to compare with.
            const auto item = std::find_if(kItems.begin(), kItems.end(), [&](const CParaSetItem& i) {
                return i.pszFileKey != nullptr && strKey == i.pszFileKey;
            });
            // A key that matches no row is still named. Testing for the end first also keeps item
            // from being dereferenced there.
            if (item == kItems.end() || CmyProductorPara::IsParaReadable(item->byId))
                strNames += (strNames.empty() ? "" : "、") + strKey;
        }
        return strNames;
    };
    std::string strText;
    if (const std::string strMissing = names(load.missing); !strMissing.empty())
        strText = "文件中缺少以下参数, 保持原值: " + strMissing;
    // The line break is added only after a line about missing keys. If every key was left out by
    // names, the text stays empty and the caller has nothing to show.
    if (const std::string strBad = names(load.bad); !strBad.empty())
        strText += (strText.empty() ? "" : "\n") + std::string("以下参数的值无效, 保持原值: ") + strBad;
    return strText;
}
