/*
 * Turns the arguments into an SLogViewCommand and carries out the CSV export without a window.
 * ParseLogViewCommand reads the arguments left to right and leaves the first problem in strError;
 * it prints nothing, so the caller has to look there before using the other fields. RunCsvExport
 * does that itself, then loads the logs, places the clock times on the days of the data and hands
 * the resulting range to ExportSlices. Paths of written files go to out, messages to err.
 */
#include "tools/logview/core/logviewcommand.h"

#include "model/acquirelogset.h"
#include "model/logtime.h"
#include "tools/logview/core/clockrange.h"
#include "tools/logview/core/sliceexport.h"

#include <ostream>

namespace {
// The value after an option, or the reason it is refused.
bool TakeValue(const std::vector<std::string>& vecArgs, std::size_t& i, std::string& strValue,
               SLogViewCommand& command) {
    if (i + 1 >= vecArgs.size()) {
        command.strError = vecArgs[i] + " 后面缺少值";
        return false;
    }
    // Moves i onto the value, so the parse loop's own ++i goes on to the next argument. The value
    // is taken as it is, even when it starts with a dash.
    strValue = vecArgs[++i];
    return true;
}

bool TakeClock(const std::vector<std::string>& vecArgs, std::size_t& i, std::optional<int>& nSec,
               SLogViewCommand& command) {
    std::string strValue;
    if (!TakeValue(vecArgs, i, strValue, command))
        return false;
    nSec = ParseClockTime(strValue);
    // i already stands on the value here, so the option's name is one place back.
    if (!nSec)
        command.strError = vecArgs[i - 1] + " 的时间“" + strValue + "”无法识别（应为 HH:MM）";
    return nSec.has_value();
}
} // namespace

SLogViewCommand ParseLogViewCommand(const std::vector<std::string>& vecArgs) {
    SLogViewCommand command;
    bool bOptions = true;
    for (std::size_t i = 0; i < vecArgs.size() && command.strError.empty(); ++i) {
        const std::string& strArg = vecArgs[i];
        // An empty argument and a lone dash count as paths, as does everything after "--".
        if (!bOptions || strArg.empty() || strArg[0] != '-' || strArg == "-") {
            command.vecPaths.push_back(strArg);
        } else if (strArg == "--") {
            bOptions = false;
        } else if (strArg == "-h" || strArg == "--help") {
            command.eMode = SLogViewCommand::EMode::Help;
        } else if (strArg == "--export-png" || strArg == "--export-csv") {
            if (command.eMode == SLogViewCommand::EMode::ExportPng ||
                command.eMode == SLogViewCommand::EMode::ExportCsv) {
                command.strError = "--export-png 与 --export-csv 只能选一个";
                break;
            }
            // strArg still refers to the option after TakeValue has moved i, which is why it can
            // choose the mode.
            if (TakeValue(vecArgs, i, command.strOut, command))
                command.eMode =
                    strArg == "--export-png" ? SLogViewCommand::EMode::ExportPng : SLogViewCommand::EMode::ExportCsv;
        } else if (strArg == "--from") {
            TakeClock(vecArgs, i, command.nFromSec, command);
        } else if (strArg == "--to") {
            TakeClock(vecArgs, i, command.nToSec, command);
        } else {
            command.strError = "不认识的选项 " + strArg;
        }
    }
    const bool bExport =
        command.eMode == SLogViewCommand::EMode::ExportPng || command.eMode == SLogViewCommand::EMode::ExportCsv;
    // An export needs at least one path; window mode is accepted without.
    if (command.strError.empty() && bExport && command.vecPaths.empty())
        command.strError = "没有给出要导出的文件或文件夹";
    return command;
}

std::string LogViewUsage() {
    return "用法：\n"
           "  quorvel-logview [文件|文件夹...]                 打开曲线窗口\n"
           "  quorvel-logview --export-png 图片.png [--from HH:MM] [--to HH:MM] 文件|文件夹...\n"
           "  quorvel-logview --export-csv 输出 [--from HH:MM] [--to HH:MM] 文件|文件夹...\n"
           "文件夹打开其中最近写入的一组采集数据文件（名称_NN#.CSV）；文件夹/名称 打开该名称的一组。\n"
           "--export-csv 的输出：已有的文件夹（按原文件名写入），只有一个文件时为文件名，\n"
           "多个文件时为公共文件名（写成 输出_NN#.CSV）。\n"
           "--from/--to 为时刻；22:00 到 06:00 跨过午夜。\n";
}

int RunCsvExport(const SLogViewCommand& command, std::ostream& out, std::ostream& err) {
    if (!command.strError.empty()) {
        err << "quorvel-logview: " << command.strError << "\n" << LogViewUsage();
        return 2;
    }
    CAcquireLogSet set;
    set.Load(command.vecPaths);
    for (const SLogMessage& message : set.Messages())
        err << message.Describe() << "\n";
    double dFirst = 0, dLast = 0;
    if (!set.TimeSpan(dFirst, dLast)) {
        err << "quorvel-logview: 没有可导出的数据行\n";
        return 1;
    }
    // Clock times carry no date, so the span of the loaded rows has to be known first.
    const SLogRange range = ResolveClockRange(command.nFromSec, command.nToSec, dFirst, dLast);
    // These pointers refer to logs inside set, which has to stay alive and unchanged until
    // ExportSlices returns.
    std::vector<const CAcquireLog*> logs;
    for (const CAcquireLog& log : set.Logs())
        logs.push_back(&log);
    const SSliceOutcome outcome = ExportSlices(logs, range.dFrom, range.dTo, command.strOut);
    for (const SLogMessage& message : outcome.vecMessages)
        err << message.Describe() << "\n";
    for (const std::string& strFile : outcome.vecWritten)
        out << strFile << "\n";
    out << "已导出 " << outcome.nRows << " 行（" << FormatLogTime(range.dFrom) << " 至 " << FormatLogTime(range.dTo)
        << "）到 " << outcome.vecWritten.size() << " 个文件\n";
    // An outcome without errors but with no file written still exits with 1.
    return outcome.bOk && !outcome.vecWritten.empty() ? 0 : 1;
}
