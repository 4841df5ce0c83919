#include "tools/cli/clibackup.h"

#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "ops/parabackup.h"
#include "tools/cli/climodel.h"
#include "tools/cli/clireport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {
CCliValue Value(const CParaSetItem& item, float fValue) {
    return {item.pszName, ParaValueText(item, fValue), true, {}};
}

// "NAME读取失败 (result CODE: text)"; a stop between two parameters names none.
std::string Failed(const char* pszWhat, const CParaSetItem* pItem, CCommResult result) {
    const std::string strResult = "(result " + std::to_string(result.Code()) + ": " + CommResultText(result) + ")";
    return pItem != nullptr ? std::string(pItem->pszName) + pszWhat + " " + strResult : strResult;
}

// A failure of the line rather than the instrument's refusal: nothing is known of the instrument.
bool IsLineFailure(CCommResult result) {
    return result == COMM_TIMEOUT || result == COMM_STOPPED || result == COMM_PORT_CLOSED ||
           result == COMM_SEND_FAILED || result == COMM_CRC_ERROR || result == COMM_LENGTH_ERROR;
}

std::string InstrumentText(const CInstrumentModelOutcome& instrument) {
    if (!instrument.Ok())
        return "无法读取仪表的产品类型代码 (result " + std::to_string(instrument.result.Code()) + ": " +
               CommResultText(instrument.result) + ")";
    if (!instrument.model)
        return "仪表的产品类型代码 " + instrument.strTypeCode + " 不属于任何型号";
    return "仪表为 " + std::string(*instrument.model) + " (产品类型代码 " + instrument.strTypeCode + ")";
}

// Reads the instrument's type code before any parameter: the model stored or the first one must be
// the instrument's, one given with --model is used whatever the instrument is (and says so when it
// differs). Success, else the exit code after saying why nothing was read or written.
CExitCode CheckInstrument(const CCliModel& model, CCliReport& report) {
    const CInstrumentModelOutcome instrument = ReadInstrumentModel(ContextOf(theSCom));
    if (instrument.model == model.strName)
        return CExitCode::Success;
    if (model.bGiven) {
        report.Error(InstrumentText(instrument) + "; 按 --model 使用型号 " + model.strName);
        return CExitCode::Success;
    }
    report.Error(InstrumentText(instrument) + ", 所选型号为 " + model.strName + " (" + model.strFrom +
                 "); 没有读写参数, 请用 --model 指定型号");
    return !instrument.Ok() && IsLineFailure(instrument.result) ? CExitCode::DeviceFailed : CExitCode::BadArguments;
}

CExitCode CheckFileArg(const CCliOptions& opt, bool bMustExist) {
    if (opt.args.size() != 1 || opt.args[0].empty())
        return RefuseArgument(opt, "takes one FILE");
    if (!CheckCliModel(opt))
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
    const CCliModel model = SelectCliModel(opt);
    if (const CExitCode checked = CheckInstrument(model, report); checked != CExitCode::Success)
        return checked;
    CmyProductorPara para = theAppData;
    para.m_strChanPinName = model.strName;
    const CParaBackupOutcome outcome = BackupParameters(ContextOf(theSCom), para, opt.args[0]);
    if (!outcome.read.Ok()) {
        report.Error(Failed("读取失败", outcome.read.pFailed, outcome.read.result) + "; 没有写文件");
        return CExitCode::DeviceFailed;
    }
    if (!outcome.saved.Ok()) {
        report.Error(outcome.saved.FailureText());
        return CExitCode::DeviceFailed;
    }
    std::vector<CCliValue> values;
    for (const CParaValue& value : outcome.read.values)
        values.push_back(Value(*value.pItem, value.fValue));
    report.SetNamed(true);
    report.Result(COMM_OK, values);
    return CExitCode::Success;
}

// Write-all with the file's values (same checks, same refusals, same order), then read-all and a
// comparison of every parameter written.
CExitCode RunRestore(const CCliOptions& opt, CCliReport& report) {
    const CCliModel model = SelectCliModel(opt, opt.args[0]);
    if (const CExitCode checked = CheckInstrument(model, report); checked != CExitCode::Success)
        return checked;
    CmyProductorPara file = theAppData;
    file.SetParaFilePath(opt.args[0]);
    file.LoadParaFile();
    const CParaRestoreOutcome outcome = RestoreParameters(ContextOf(theSCom), file);
    if (!outcome.range.Ok()) {
        report.Error(Failed("读取失败", outcome.range.pFailed, outcome.range.result));
        return CExitCode::DeviceFailed;
    }
    if (!outcome.strRefused.empty()) {
        report.Error(opt.args[0] + ": " + outcome.strRefused + "; 没有写入任何参数");
        return CExitCode::BadArguments;
    }
    std::string strNotWritten;
    for (const CParaSetItem* pItem : outcome.write.notWritten)
        strNotWritten += (strNotWritten.empty() ? "" : "、") + std::string(pItem->pszName);
    if (!outcome.write.Ok()) {
        report.Error(Failed("写入失败", outcome.write.pFailed, outcome.write.result) +
                     "\n以下参数未写入: " + strNotWritten);
        return CExitCode::DeviceFailed;
    }
    if (!outcome.readBack.Ok()) {
        report.Error(Failed("读回失败", outcome.readBack.pFailed, outcome.readBack.result));
        return CExitCode::DeviceFailed;
    }
    std::vector<CCliValue> values;
    for (const CParaComparison& compared : outcome.compared) {
        values.push_back(Value(*compared.pItem, compared.fDevice));
        if (!compared.Same())
            report.Error(std::string(compared.pItem->pszName) + ": 文件 " +
                         ParaValueText(*compared.pItem, compared.fFile) + ", 仪表 " +
                         ParaValueText(*compared.pItem, compared.fDevice));
    }
    report.SetNamed(true);
    report.Result(COMM_OK, values);
    return outcome.Differs() ? CExitCode::DeviceFailed : CExitCode::Success;
}
