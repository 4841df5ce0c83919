#include "ops/parabackup.h"

#include "model/parainputcheck.h"
#include "ops/productinfo.h"

#include <algorithm>

namespace {
bool InFile(const CParaSetItem& item) {
    return item.bInFile;
}

void Keep(const std::vector<CParaValue>& values, CmyProductorPara& para) {
    for (const CParaValue& value : values)
        value.pItem->fnSet(para, value.fValue);
}

bool IsRangeOrOutputType(const CParaSetItem& item) {
    return item.byId == READ_SLL || item.byId == READ_SLH || item.byId == READ_AMOD;
}

// The checks of write-all on the file's values, with the instrument's range and output type.
std::string CheckFile(const CmyProductorPara& file, const CmyProductorPara& device) {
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
    para.SetParaFilePath(strFile);
    outcome.saved = para.SaveParaFile();
    return outcome;
}

bool CParaComparison::Same() const {
    return pItem->bCode ? ParaCode(fFile) == ParaCode(fDevice) : fFile == fDevice;
}

bool CParaRestoreOutcome::Differs() const {
    return std::any_of(compared.begin(), compared.end(), [](const CParaComparison& c) { return !c.Same(); });
}

CParaRestoreOutcome RestoreParameters(const COpContext& ctx, const CmyProductorPara& file) {
    CParaRestoreOutcome outcome;
    CmyProductorPara device = file;
    outcome.range =
        ReadAllParameters(ctx, {file.m_nSwitchType, file.m_nOutputType, [](const CParaSetItem& item) {
                                    return IsRangeOrOutputType(item) && !CmyProductorPara::IsParaWritable(item.byId);
                                }});
    if (!outcome.range.Ok())
        return outcome;
    Keep(outcome.range.values, device);
    outcome.strRefused = CheckFile(file, device);
    if (!outcome.strRefused.empty())
        return outcome;

    std::vector<CParaWriteStep> steps;
    for (const CParaSetItem* pItem : ParaSetWriteItems(file.m_nSwitchType, device.m_nOutputType))
        if (InFile(*pItem))
            steps.push_back({pItem, pItem->fnGet(file)});
    outcome.write = WriteAllParameters(ctx, steps);
    if (!outcome.write.Ok())
        return outcome;

    outcome.readBack = ReadAllParameters(ctx, {file.m_nSwitchType, device.m_nOutputType, &InFile});
    if (!outcome.readBack.Ok())
        return outcome;
    CmyProductorPara readBack = device;
    Keep(outcome.readBack.values, readBack);
    for (const CParaValue& written : outcome.write.written)
        outcome.compared.push_back({written.pItem, written.fValue, written.pItem->fnGet(readBack)});
    return outcome;
}
