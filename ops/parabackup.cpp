/*
 * Moves an instrument's parameters to and from a file, with a CmyProductorPara object carrying the
 * values between the two. A backup overlays what it read on its own copy of the caller's object
 * and saves that. A restore first reads what it needs to judge the file, then checks, writes,
 * reads back and compares. Each stage fills its own member of the outcome, and a stage that does
 * not succeed returns at once, so the later members keep their defaults.
 */
#include "ops/parabackup.h"

#include "model/parainputcheck.h"
#include "ops/productinfo.h"

#include <algorithm>

namespace {
// A plain function, so that its address can be handed to a read request as the fnOnly filter.
bool InFile(const CParaSetItem& item) {
    return item.InFile();
}

// Overlays the values on para through each item's setter. Fields without a value in the list keep
// what para held before, which the callers rely on for parameters that were not read.
void Keep(const std::vector<CParaValue>& values, CmyProductorPara& para) {
    for (const CParaValue& value : values)
        value.pItem->fnSet(para, value.fValue);
}

bool IsRangeOrOutputType(const CParaSetItem& item) {
    return item.byId == READ_SLL || item.byId == READ_SLH || item.byId == READ_AMOD;
}

// The keys of the parameters to write that the file does not hold: "缺少参数: ...; 参数值无效: ...".
std::string UnheldKeys(const std::vector<const CParaSetItem*>& items, const CParaFileLoad& load) {
    std::string strMissing, strBad;
    const auto add = [](std::string& strList, const char* pszKey) {
        strList += (strList.empty() ? "" : "、") + std::string(pszKey);
    };
    // A key found in both lists is reported as missing only, and one found in neither adds
    // nothing. An empty text therefore means that the file holds every item asked for.
    for (const CParaSetItem* pItem : items) {
        const std::string_view key = pItem->pszFileKey;
        if (std::find(load.missing.begin(), load.missing.end(), key) != load.missing.end())
            add(strMissing, pItem->pszFileKey);
        else if (std::find(load.bad.begin(), load.bad.end(), key) != load.bad.end())
            add(strBad, pItem->pszFileKey);
    }
    std::string strText = strMissing.empty() ? "" : "缺少参数: " + strMissing;
    if (!strBad.empty())
        strText += (strText.empty() ? "" : "; ") + std::string("参数值无效: ") + strBad;
    return strText;
}

// The checks of write-all on the file's values, with the instrument's range and output type.
std::string CheckFile(const CmyProductorPara& file, const CmyProductorPara& device) {
    // Range and output type come from the device object, everything else from the file, so set
    // points are judged against the instrument they will be written to and not the one they were
    // saved from.
    CParaInputCheck check;
    check.strRangeLow = ParaFloatText(device.m_fRangeLow);
    check.strRangeHigh = ParaFloatText(device.m_fRangeHigh);
    check.strAlarmLow = ParaFloatText(file.m_fAlarmLow);
    check.strAlarmHigh = ParaFloatText(file.m_fAlarmHigh);
    check.strScale = ParaFloatText(file.m_fScale);
    check.nOutputTypeSel = device.m_nOutputType;
    check.nSwitchTypeSel = file.m_nSwitchType;
    for (std::size_t i = 0; i < g_outputChannels.size(); ++i) {
        const COutputChannel& channel = g_outputChannels[i];
        check.channels[i] = {ParaFloatText(file.*channel.pSet), ParaFloatText(file.*channel.pReset),
                             ParaFloatText(file.*channel.pSetDelay), ParaFloatText(file.*channel.pResetDelay),
                             file.*channel.pMode};
    }
    check.fModelLow = device.m_fRangeLow;
    check.fModelHigh = device.m_fRangeHigh;
    return check.Check();
}
} // namespace

std::optional<std::string_view> ModelOfTypeCode(std::string_view strTypeCode) {
    // Pairs a type code's first character with an index into g_szChanPinNames: a code starting
    // with '4' gives entry 1, while '3' matches no pair and gives nullopt.
    static constexpr std::pair<char, std::size_t> kModels[] = {{'0', 2}, {'1', 0}, {'2', 2}, {'4', 1}};
    for (const auto& [cType, nModel] : kModels)
        if (!strTypeCode.empty() && strTypeCode.front() == cType)
            return g_szChanPinNames[nModel];
    return std::nullopt;
}

CInstrumentModelOutcome ReadInstrumentModel(const COpContext& ctx) {
    CInstrumentModelOutcome outcome;
    const CIdentBlockOutcome block = ReadIdentBlock(ctx, kIdentTypeCode);
    outcome.result = block.result;
    if (block.Ok()) {
        // A successful block read yields at least one text, so front() is valid here.
        outcome.strTypeCode = block.vecTexts.front();
        outcome.model = ModelOfTypeCode(outcome.strTypeCode);
    }
    return outcome;
}

CParaBackupOutcome BackupParameters(const COpContext& ctx, CmyProductorPara para, const std::string& strFile) {
    CParaBackupOutcome outcome;
    outcome.read = ReadAllParameters(ctx, {para.m_nSwitchType, para.m_nOutputType, &InFile});
    if (!outcome.read.Ok())
        return outcome;
    Keep(outcome.read.values, para);
    // Items are matched by address, so the values read must point at the same objects that
    // AllParaSetItems lists. SaveParaFile gets the keys of those without a match.
    std::vector<std::string_view> notRead;
    for (const CParaSetItem& item : AllParaSetItems())
        if (item.InFile() && std::none_of(outcome.read.values.begin(), outcome.read.values.end(),
                                          [&](const CParaValue& value) { return value.pItem == &item; }))
            notRead.emplace_back(item.pszFileKey);
    para.SetParaFilePath(strFile);
    outcome.saved = para.SaveParaFile(notRead);
    return outcome;
}

bool CParaComparison::Same() const {
    // Code parameters are compared after ParaCode. All others must be exactly equal as floats, so
    // even a small rounding by the instrument counts as a difference.
    return pItem->bCode ? ParaCode(fFile) == ParaCode(fDevice) : fFile == fDevice;
}

bool CParaRestoreOutcome::Differs() const {
    // An empty list gives false, so this says nothing about a restore that ended before its
    // comparison; check the earlier stages first.
    return std::any_of(compared.begin(), compared.end(), [](const CParaComparison& c) { return !c.Same(); });
}

CParaRestoreOutcome RestoreParameters(const COpContext& ctx, const CmyProductorPara& file, const CParaFileLoad& load) {
    CParaRestoreOutcome outcome;
    // Starts as a copy of the file's values. A range limit or output type that IsParaWritable
    // accepts is not read below, and then keeps the file's value, which is the one about to be
    // written.
    CmyProductorPara device = file;
    outcome.range =
        ReadAllParameters(ctx, {file.m_nSwitchType, file.m_nOutputType, [](const CParaSetItem& item) {
                                    return IsRangeOrOutputType(item) && !CmyProductorPara::IsParaWritable(item.byId);
                                }});
    if (!outcome.range.Ok())
        return outcome;
    Keep(outcome.range.values, device);
    // The list follows the output type in device, not the file's, because that type decides which
    // parameters apply to this instrument.
    std::vector<const CParaSetItem*> written = ParaSetWriteItems(file.m_nSwitchType, device.m_nOutputType);
    std::erase_if(written, [](const CParaSetItem* pItem) { return !pItem->InFile(); });
    // Missing and bad keys are looked for first: CheckFile would otherwise judge values that the
    // file never supplied.
    outcome.strRefused = UnheldKeys(written, load);
    if (outcome.strRefused.empty())
        outcome.strRefused = CheckFile(file, device);
    if (!outcome.strRefused.empty())
        return outcome;

    std::vector<CParaWriteStep> steps;
    for (const CParaSetItem* pItem : written)
        steps.push_back({pItem, pItem->fnGet(file)});
    outcome.write = WriteAllParameters(ctx, steps);
    if (!outcome.write.Ok())
        return outcome;

    // Reads with the same switch and output types that chose the write list, so that both walks
    // cover the same model.
    outcome.readBack = ReadAllParameters(ctx, {file.m_nSwitchType, device.m_nOutputType, &InFile});
    if (!outcome.readBack.Ok())
        return outcome;
    CmyProductorPara readBack = device;
    Keep(outcome.readBack.values, readBack);
    for (const CParaValue& value : outcome.write.written)
        outcome.compared.push_back({value.pItem, value.fValue, value.pItem->fnGet(readBack)});
    // What was read back but not written is listed only if the file holds it, since without that
    // there is no file value to set beside the instrument's.
    for (const CParaValue& value : outcome.readBack.values)
        if (load.Holds(value.pItem->pszFileKey) &&
            std::find(written.begin(), written.end(), value.pItem) == written.end())
            outcome.notWritten.push_back({value.pItem, value.pItem->fnGet(file), value.fValue});
    return outcome;
}
