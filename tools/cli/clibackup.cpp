#include "tools/cli/clibackup.h"

#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "model/parainputcheck.h"
#include "model/paraset.h"
#include "tools/cli/climodel.h"
#include "tools/cli/clireport.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

namespace {
// The shortest text that reads back as the same float: what the file holds is what the checks see.
std::string FloatText(float fValue) {
    std::array<char, 64> buf{};
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), fValue);
    return std::string(buf.data(), result.ptr);
}

std::string ValueText(const CParaSetItem& item, float fValue) {
    return item.bCode ? std::to_string(ParaCode(fValue)) : FloatText(fValue);
}

CCliValue Value(const CParaSetItem& item, float fValue) {
    return {item.pszName, ValueText(item, fValue), true, {}};
}

bool Same(const CParaSetItem& item, float fWant, float fGot) {
    return item.bCode ? ParaCode(fWant) == ParaCode(fGot) : fWant == fGot;
}

std::string Failed(const char* pszWhat, const CParaSetItem& item, CCommResult result) {
    return std::string(item.pszName) + pszWhat + " (result " + std::to_string(result.Code()) + ": " +
           CommResultText(result) + ")";
}

// Read-all into para: the readable parameters of the model; the alarm values only when the output
// type read has an analog output. On a failure returns it with the item that failed.
CCommResult ReadAll(CmyProductorPara& para, const CParaSetItem*& pFailed) {
    for (const CParaSetItem* pItem : ParaSetReadItems(para.m_nSwitchType)) {
        if (pItem->bAnalogOutputOnly && para.m_nOutputType == kDigitalOutputType)
            continue;
        float fValue = 0;
        if (const CCommResult result = theSCom.Modbus_Read_Para_CS(pItem->byId, &fValue); result != COMM_OK) {
            pFailed = pItem;
            return result;
        }
        pItem->fnSet(para, fValue);
    }
    return COMM_OK;
}

// The checks of write-all on the file's values. The range limits and the output type are the
// instrument's own where the model does not write them: the set points are held against its range
// and the alarm values follow its output.
std::string CheckFile(const CmyProductorPara& file, const CmyProductorPara& device) {
    CParaInputCheck check;
    check.strRangeLow = FloatText(device.m_fRangeLow);
    check.strRangeHigh = FloatText(device.m_fRangeHigh);
    check.strAlarmLow = FloatText(file.m_fAlarmLow);
    check.strAlarmHigh = FloatText(file.m_fAlarmHigh);
    check.strScale = FloatText(file.m_fScale);
    check.nOutputTypeSel = device.m_nOutputType;
    check.nSwitchTypeSel = file.m_nSwitchType;
    for (std::size_t i = 0; i < g_outputChannels.size(); ++i) {
        const COutputChannel& channel = g_outputChannels[i];
        check.channels[i] = {FloatText(file.*channel.pSet), FloatText(file.*channel.pReset),
                             FloatText(file.*channel.pSetDelay), FloatText(file.*channel.pResetDelay),
                             file.*channel.pMode};
    }
    check.fModelLow = device.m_fRangeLow;
    check.fModelHigh = device.m_fRangeHigh;
    return check.Check();
}

// What the instrument keeps of the range and output type, read where the model cannot write them.
CCommResult ReadDeviceContext(const CmyProductorPara& file, CmyProductorPara& device, std::string& strFailure) {
    device = file;
    for (const CParaSetItem* pItem : ParaSetReadItems(file.m_nSwitchType)) {
        const bool bContext = pItem->byId == READ_SLL || pItem->byId == READ_SLH || pItem->byId == READ_AMOD;
        if (!bContext || CmyProductorPara::IsParaWritable(pItem->byId))
            continue;
        float fValue = 0;
        if (const CCommResult result = theSCom.Modbus_Read_Para_CS(pItem->byId, &fValue); result != COMM_OK) {
            strFailure = Failed("读取失败", *pItem, result);
            return result;
        }
        pItem->fnSet(device, fValue);
    }
    return COMM_OK;
}

CExitCode CheckFileArg(const CCliOptions& opt, bool bMustExist) {
    if (opt.args.size() != 1 || opt.args[0].empty() || !CheckCliModel(opt))
        return CExitCode::BadArguments;
    if (bMustExist && !std::filesystem::is_regular_file(opt.args[0])) {
        std::fprintf(stderr, "quorvel-cli: %s: 文件不存在\n", opt.args[0].c_str());
        return CExitCode::BadArguments;
    }
    return CExitCode::Success;
}
} // namespace

CExitCode CheckBackup(const CCliOptions& opt) {
    return CheckFileArg(opt, false);
}

CExitCode CheckRestore(const CCliOptions& opt) {
    return CheckFileArg(opt, true);
}

// The working folder's parameter set, with what the instrument holds read over it, saved to FILE:
// the keys the instrument does not hold (waits, sensor limits) are the working folder's.
CExitCode RunBackup(const CCliOptions& opt, CCliReport& report) {
    const std::string strModel = SelectCliModel(opt);
    CmyProductorPara para = theAppData;
    para.m_strChanPinName = strModel;
    const CParaSetItem* pFailed = nullptr;
    if (const CCommResult result = ReadAll(para, pFailed); result != COMM_OK) {
        report.Error(Failed("读取失败", *pFailed, result) + "; 没有写文件");
        return CExitCode::DeviceFailed;
    }
    para.SetParaFilePath(opt.args[0]);
    if (const CSaveResult saved = para.SaveParaFile(); !saved.Ok()) {
        report.Error(saved.FailureText());
        return CExitCode::DeviceFailed;
    }
    std::vector<CCliValue> values;
    for (const CParaSetItem* pItem : ParaSetReadItems(para.m_nSwitchType))
        if (!(pItem->bAnalogOutputOnly && para.m_nOutputType == kDigitalOutputType))
            values.push_back(Value(*pItem, pItem->fnGet(para)));
    report.Result(COMM_OK, values);
    return CExitCode::Success;
}

// Write-all with the file's values (same checks, same refusals, same order), then read-all and a
// comparison of every parameter written.
CExitCode RunRestore(const CCliOptions& opt, CCliReport& report) {
    SelectCliModel(opt);
    CmyProductorPara file = theAppData;
    file.SetParaFilePath(opt.args[0]);
    file.LoadParaFile();
    CmyProductorPara device;
    std::string strFailure;
    if (ReadDeviceContext(file, device, strFailure) != COMM_OK) {
        report.Error(strFailure);
        return CExitCode::DeviceFailed;
    }
    if (const std::string strRefused = CheckFile(file, device); !strRefused.empty()) {
        report.Error(opt.args[0] + ": " + strRefused + "; 没有写入任何参数");
        return CExitCode::BadArguments;
    }
    std::vector<const CParaSetItem*> written;
    std::vector<std::string> notInFile;
    const std::vector<const CParaSetItem*> items = ParaSetWriteItems(file.m_nSwitchType, device.m_nOutputType);
    for (auto pItem = items.begin(); pItem != items.end(); ++pItem) {
        if (!(*pItem)->bInFile) {
            notInFile.push_back((*pItem)->pszName);
            continue;
        }
        const CCommResult result = theSCom.Modbus_Write_Para_CS((*pItem)->byId, (*pItem)->fnGet(file));
        if (result != COMM_OK) {
            std::string strRest;
            for (auto pRest = pItem; pRest != items.end(); ++pRest)
                strRest += std::string(strRest.empty() ? "" : "、") + (*pRest)->pszName;
            report.Error(Failed("写入失败", **pItem, result) + "\n以下参数未写入: " + strRest);
            return CExitCode::DeviceFailed;
        }
        written.push_back(*pItem);
    }
    for (const std::string& strName : notInFile)
        report.Error(strName + ": 参数文件中没有此参数, 保持仪表原值");

    CmyProductorPara readBack = device;
    const CParaSetItem* pFailed = nullptr;
    if (const CCommResult result = ReadAll(readBack, pFailed); result != COMM_OK) {
        report.Error(Failed("读回失败", *pFailed, result));
        return CExitCode::DeviceFailed;
    }
    std::vector<CCliValue> values;
    bool bAllSame = true;
    for (const CParaSetItem* pItem : written) {
        const float fWant = pItem->fnGet(file);
        const float fGot = pItem->fnGet(readBack);
        values.push_back(Value(*pItem, fGot));
        if (Same(*pItem, fWant, fGot))
            continue;
        bAllSame = false;
        report.Error(std::string(pItem->pszName) + ": 文件 " + ValueText(*pItem, fWant) + ", 仪表 " +
                     ValueText(*pItem, fGot));
    }
    report.Result(COMM_OK, values);
    if (!bAllSame)
        return CExitCode::DeviceFailed;
    return CExitCode::Success;
}
