#include "tools/cli/clibackup.h"

#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "ops/parabackup.h"
#include "platform/regularfile.h"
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
    const std::string strResult = "(result " + std::to_string(result.Code()) + ": " + CliResultText(result) + ")";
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
               CliResultText(instrument.result) + ")";
    if (!instrument.model)
        return "仪表的产品类型代码 " + instrument.strTypeCode + " 不属于任何型号";
    return "仪表为 " + std::string(*instrument.model) + " (产品类型代码 " + instrument.strTypeCode + ")";
}

// Reads the instrument's type code before any parameter and selects the model to work with: the one
// named (--model, the parameter file's) unless the instrument is of another, else the instrument's
// own. Success, else the exit code after saying why nothing was read or written.
CExitCode ChooseModel(CCliModel& model, CCliReport& report) {
    const CInstrumentModelOutcome instrument = ReadInstrumentModel(ContextOf(theSCom));
    if (instrument.model && (model.strName.empty() || *instrument.model == model.strName)) {
        UseCliModel(std::string(*instrument.model));
        return CExitCode::Success;
    }
    if (instrument.model) {
        report.Error(InstrumentText(instrument) + ", 与所选型号 " + model.strName + " (" + model.strFrom +
                     ") 不符; 没有读写参数");
        return CExitCode::BadArguments;
    }
    if (!model.strName.empty()) {
        report.Error(InstrumentText(instrument) + "; 按 " + model.strFrom + " 使用型号 " + model.strName);
        UseCliModel(model.strName);
        return CExitCode::Success;
    }
    report.Error(InstrumentText(instrument) + "; 没有读写参数, 请用 --model 指定型号");
    return !instrument.Ok() && IsLineFailure(instrument.result) ? CExitCode::DeviceFailed : CExitCode::BadArguments;
}

CExitCode CheckFileArg(const CCliOptions& opt, EFileNeed eNeed) {
    if (opt.args.size() != 1 || opt.args[0].empty())
        return RefuseArgument(opt, "takes one FILE");
    if (!CheckCliModel(opt))
        return CExitCode::BadArguments;
    const std::string& strFile = opt.args[0];
    std::string strWhy = WhyNotRegularFile(strFile, eNeed);
    const std::filesystem::path folder = std::filesystem::path(strFile).parent_path();
    if (strWhy.empty() && !std::filesystem::is_directory(folder.empty() ? "." : folder))
        strWhy = "文件夹不存在";
    if (!strWhy.empty())
        return RefuseArgument(opt, strFile + ": " + strWhy);
    return CExitCode::Success;
}

std::string Names(const std::vector<CParaComparison>& items) {
    std::string strNames;
    for (const CParaComparison& item : items)
        strNames += (strNames.empty() ? "" : "、") + std::string(item.pItem->pszName);
    return strNames;
}

// "NAME: 文件 X, 仪表 Y" for each item whose values differ.
void TellDifferences(const std::vector<CParaComparison>& items, const char* pszAfter, CCliReport& report) {
    for (const CParaComparison& item : items)
        if (!item.Same())
            report.Error(std::string(item.pItem->pszName) + ": 文件 " + ParaValueText(*item.pItem, item.fFile) +
                         ", 仪表 " + ParaValueText(*item.pItem, item.fDevice) + pszAfter);
}
} // namespace

CExitCode CheckBackup(const CCliOptions& opt) {
    return CheckFileArg(opt, EFileNeed::MayBeMissing);
}

CExitCode CheckRestore(const CCliOptions& opt) {
    return CheckFileArg(opt, EFileNeed::Existing);
}

// The working folder's parameter set, with what the instrument holds read over it, saved to FILE:
// the keys the instrument does not hold (waits, sensor limits) are the working folder's.
CExitCode RunBackup(const CCliOptions& opt, CCliReport& report) {
    CCliModel model = NamedCliModel(opt);
    if (const CExitCode checked = ChooseModel(model, report); checked != CExitCode::Success)
        return checked;
    const CmyProductorPara& para = theAppData;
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
    CCliModel model = NamedCliModel(opt, opt.args[0]);
    if (const CExitCode checked = ChooseModel(model, report); checked != CExitCode::Success)
        return checked;
    CmyProductorPara file = theAppData;
    file.SetParaFilePath(opt.args[0]);
    const CParaFileLoad load = file.LoadParaFileHeld();
    const CParaRestoreOutcome outcome = RestoreParameters(ContextOf(theSCom), file, load);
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
    for (const CParaComparison& compared : outcome.compared)
        values.push_back(Value(*compared.pItem, compared.fDevice));
    TellDifferences(outcome.compared, "", report);
    if (!outcome.notWritten.empty())
        report.Error("文件中的只读参数没有写入: " + Names(outcome.notWritten));
    TellDifferences(outcome.notWritten, " (只读, 未写入)", report);
    report.SetNamed(true);
    report.Result(COMM_OK, values);
    return outcome.Differs() ? CExitCode::DeviceFailed : CExitCode::Success;
}
