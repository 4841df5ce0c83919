/*
 * Checks and carries out the commands that talk to one instrument or search the line for stations.
 * A check looks only at the parsed options and refuses with BadArguments; a run sends through the
 * shared engine theSCom and hands the result to the report. The runs parse the arguments again and
 * fall back to zero when that fails, so the check must have passed and the port must be open
 * before them. Repeating reads give RunRounds a callback for one round, while single actions
 * report once and turn their result into the exit code.
 */
#include "tools/cli/clidevice.h"

#include "comm/myserialcommunication.h"
#include "model/paraset.h"
#include "ops/factoryrecovery.h"
#include "ops/instrumentreset.h"
#include "ops/outputdebug.h"
#include "ops/productinfo.h"
#include "ops/stationsearch.h"
#include "ops/trim.h"
#include "tools/cli/clireport.h"
#include "tools/cli/clirounds.h"

#include <cstdio>
#include <optional>

namespace {

const char* const kQuickSearchNothing = "快速搜索没有检测到仪表!\n响应延时较长的仪表(最长600毫秒)需要更长的超时时间，"
                                        "请加大 --timeout 或不带 --timeout 使用普通搜索。";

// One whole number pszWhat in nMin..nMax.
CExitCode CheckInt(const CCliOptions& opt, const char* pszWhat, long nMin, long nMax) {
    if (opt.args.size() != 1)
        return RefuseArgument(opt, std::string("takes one ") + pszWhat);
    // Both ends are allowed; text that is no whole number and a number out of range get the same
    // refusal, such as "mode 5 is not 0..2".
    if (!ParseCliInt(opt.args[0], nMin, nMax))
        return RefuseArgument(opt, std::string(pszWhat) + " " + opt.args[0] + " is not " + std::to_string(nMin) + ".." +
                                       std::to_string(nMax));
    return CExitCode::Success;
}

// The arguments were checked before the port was opened.
uint8_t ByteArg(const CCliOptions& opt) {
    // 0..255 covers every range checked before a call to this (0..3, 0..2, 0..5, 1..32), so the
    // cast loses nothing and the fallback 0 is not reached after a passed check.
    return static_cast<uint8_t>(ParseCliInt(opt.args[0], 0, 255).value_or(0));
}

// A parameter's ID, or its name as params lists it.
std::optional<uint8_t> ParaIdOf(const std::string& strArg) {
    // Numbers win over names: 12 is ID 12 before any name is looked up, while 300 falls through to
    // the name lookup and is refused unless a parameter is called that.
    if (const auto nId = ParseCliInt(strArg, 0, 255))
        return static_cast<uint8_t>(*nId);
    if (const CParaSetItem* pItem = FindParaSetItem(strArg))
        return pItem->byId;
    return std::nullopt;
}

CExitCode CheckParaId(const CCliOptions& opt, std::size_t nArgs, const char* pszTakes) {
    // The count is tested first because the next step reads args[0].
    if (opt.args.size() != nArgs)
        return RefuseArgument(opt, pszTakes);
    if (!ParaIdOf(opt.args[0]))
        return RefuseArgument(opt, "ID " + opt.args[0] + " is not 0..255 nor a parameter's name (quorvel-cli params)");
    return CExitCode::Success;
}

float FloatArg(const CCliOptions& opt, size_t nIndex) {
    return ParseCliFloat(opt.args[nIndex]).value_or(0.0f);
}

CCliValue Value(const char* pszName, float fValue, const char* pszUnit = "") {
    return {pszName, CCliReport::Number(fValue), true, pszUnit};
}

std::string FixedRangeText(const CFixedOutputRange& range, const char* pszUnit) {
    return CCliReport::Number(range.fMin) + ".." + CCliReport::Number(range.fMax) + " " + pszUnit;
}

// A command that reads nothing back: its result alone.
CExitCode Report(CCliReport& report, CCommResult result) {
    report.Result(result, {});
    return ExitCodeOf(result);
}

} // namespace

CExitCode CheckRead(const CCliOptions& opt) {
    return CheckRoundOptions(opt) == CExitCode::Success ? CheckParaId(opt, 1, "takes one ID or NAME")
                                                        : CExitCode::BadArguments;
}

CExitCode CheckLiveRead(const CCliOptions& opt) {
    return CheckRoundOptions(opt) == CExitCode::Success ? CheckNoArgs(opt) : CExitCode::BadArguments;
}

CExitCode CheckWrite(const CCliOptions& opt) {
    // Asking for exactly two arguments here is what makes args[1] below exist.
    if (CheckParaId(opt, 2, "takes ID|NAME VALUE") != CExitCode::Success)
        return CExitCode::BadArguments;
    if (!ParseCliFloat(opt.args[1]))
        return RefuseArgument(opt, "VALUE " + opt.args[1] + " is not a number");
    return CExitCode::Success;
}

CExitCode CheckIdentBlock(const CCliOptions& opt) {
    return CheckInt(opt, "block", 0, 3);
}

CExitCode CheckZeroMode(const CCliOptions& opt) {
    return CheckInt(opt, "mode", 0, 2);
}

CExitCode CheckOutput(const CCliOptions& opt) {
    return CheckInt(opt, "output", 0, 5);
}

// 0 ends the fixed output; any other value is a current or a voltage the page also takes.
CExitCode CheckFixed(const CCliOptions& opt) {
    if (opt.args.size() != 1)
        return RefuseArgument(opt, "takes one VALUE");
    const std::optional<float> value = ParseCliFloat(opt.args[0]);
    if (!value)
        return RefuseArgument(opt, opt.args[0] + " is not a number");
    // A value passes when it is exactly 0 or lies in either range; the user types no unit, so the
    // refusal names both ranges with theirs.
    if (*value != 0.0f && !kFixedCurrentRange.Holds(*value) && !kFixedVoltageRange.Holds(*value))
        return RefuseArgument(opt, opt.args[0] + " is not 0 (end), " + FixedRangeText(kFixedCurrentRange, "mA") +
                                       " nor " + FixedRangeText(kFixedVoltageRange, "V"));
    return CExitCode::Success;
}

CExitCode CheckSearch(const CCliOptions& opt) {
    // Without MAX the check passes and RunSearch goes up to station 32, the same as the largest
    // MAX allowed.
    return opt.args.empty() ? CExitCode::Success : CheckInt(opt, "MAX", 1, 32);
}

CExitCode RunRead(const CCliOptions& opt, CCliReport& report) {
    // The ID is settled once before the rounds, and the callback captures it by reference, so
    // RunRounds has to be done with the callback before it returns.
    const uint8_t byId = ParaIdOf(opt.args[0]).value_or(0);
    // A numeric argument gets a label made from the ID, so 7 shows as 参数7; a name is shown as it
    // was typed.
    const std::string strName = ParseCliInt(opt.args[0], 0, 255) ? "参数" + std::to_string(byId) : opt.args[0];
    return RunRounds(opt, report, [&](std::vector<CCliValue>& values) {
        float fValue = 0.0f;
        const CCommResult result = theSCom.Modbus_Read_Para_CS(byId, &fValue);
        // The value is filled in even when the read failed; the returned result has to tell the
        // two apart.
        values = {Value(strName.c_str(), fValue)};
        return result;
    });
}

CExitCode RunWrite(const CCliOptions& opt, CCliReport& report) {
    return Report(report, theSCom.Modbus_Write_Para_CS(ParaIdOf(opt.args[0]).value_or(0), FloatArg(opt, 1)));
}

CExitCode RunLive(const CCliOptions& opt, CCliReport& report) {
    report.SetNamed(true);
    return RunRounds(opt, report, [](std::vector<CCliValue>& values) {
        float fPressure = 0, fTemperature = 0, fStatic = 0, fFourth = 0;
        const CCommResult result =
            theSCom.Modbus_ReadNow_PressureAndTemprature_CS(&fPressure, &fTemperature, &fStatic, &fFourth);
        values = {Value("压力", fPressure), Value("温度", fTemperature), Value("静压", fStatic),
                  Value("第四值", fFourth)};
        return result;
    });
}

CExitCode RunCurrent(const CCliOptions& opt, CCliReport& report) {
    report.SetNamed(true);
    return RunRounds(opt, report, [](std::vector<CCliValue>& values) {
        float fCurrent = 0, fPercent = 0;
        const CCommResult result = theSCom.Modbus_ReadNow_CurrentAndPercent_CS(&fCurrent, &fPercent);
        values = {Value("电流", fCurrent, "mA"), Value("百分比", fPercent, "%")};
        return result;
    });
}

CExitCode RunAdc(const CCliOptions& opt, CCliReport& report) {
    report.SetNamed(true);
    return RunRounds(opt, report, [](std::vector<CCliValue>& values) {
        int32_t counts[4] = {};
        const CCommResult result = theSCom.Modbus_ReadNow_ADC_CS(counts);
        values.clear();
        for (int i = 0; i < 4; ++i) // raw counts are integers: printed whole, not rounded by %g
            values.push_back({"ADC" + std::to_string(i + 1), std::to_string(counts[i]), true, ""});
        return result;
    });
}

// The block's texts as the product information page shows them: the versions block gives two.
CExitCode RunIdent(const CCliOptions& opt, CCliReport& report) {
    const uint8_t byBlock = ByteArg(opt);
    const CIdentBlockOutcome outcome = ReadIdentBlock(ContextOf(theSCom), byBlock);
    // names must have an entry for each text the block returns, because the loop below indexes it
    // by text: two for the versions block, one for the others.
    const std::vector<std::string> names = byBlock == kIdentVersions ? std::vector<std::string>{"硬件版本", "软件版本"}
                                                                     : std::vector<std::string>{"标识块" + opt.args[0]};
    std::vector<CCliValue> values;
    for (size_t i = 0; i < outcome.vecTexts.size(); ++i)
        values.push_back({names[i], outcome.vecTexts[i], false, ""});
    report.Result(outcome.result, values);
    return ExitCodeOf(outcome.result);
}

// The trim of the window's two-point page, with its message on standard error.
CExitCode RunZero(const CCliOptions& opt, CCliReport& report) {
    const COpOutcome outcome = TrimZeroDrift(ContextOf(theSCom), ByteArg(opt));
    report.Result(outcome.result, {});
    // The messages follow the result and are printed on success as well as on failure.
    for (const std::string& strText : outcome.vecMessages)
        report.Error(strText);
    return ExitCodeOf(outcome.result);
}

CExitCode RunReset(const CCliOptions&, CCliReport& report) {
    return Report(report, ResetInstrument(ContextOf(theSCom)).result);
}

CExitCode RunRecover(const CCliOptions&, CCliReport& report) {
    return Report(report, RecoverFactoryData(ContextOf(theSCom)).result);
}

CExitCode RunOutputOn(const CCliOptions& opt, CCliReport& report) {
    // The list holds one pair of output and state, so only the named output is in the request;
    // RunOutputOff sends the same pair with false.
    return Report(report, SwitchOutputs(ContextOf(theSCom), {{ByteArg(opt), true}}).result);
}

CExitCode RunOutputOff(const CCliOptions& opt, CCliReport& report) {
    return Report(report, SwitchOutputs(ContextOf(theSCom), {{ByteArg(opt), false}}).result);
}

CExitCode RunFixed(const CCliOptions& opt, CCliReport& report) {
    return Report(report, SetFixedOutput(ContextOf(theSCom), FloatArg(opt, 0)).result);
}

// Stations 1..MAX: normally two attempts each with the full reply wait; with a quick time-out one
// short try each. Reports the stations that answered; a stop or no answer at all fails the search.
CExitCode RunSearch(const CCliOptions& opt, CCliReport& report) {
    const CStationSearchSettings settings{opt.args.empty() ? 32 : ByteArg(opt), opt.nQuickTimeout};
    const CStationSearchOutcome outcome = SearchStations(ContextOf(theSCom), settings, [](int, int) {});
    // A failure other than a stop is reported with its result alone; stations found before it are
    // not listed.
    if (!outcome.Ok() && !outcome.Stopped())
        return Report(report, outcome.result);
    std::vector<CCliValue> found;
    for (int nStation : outcome.found)
        found.push_back({"工位号", std::to_string(nStation), true, ""});
    if (outcome.Stopped()) {
        // A stopped search still lists what it found and the station it reached, but exits with
        // DeviceFailed, so a script can tell a partial list from a whole one.
        report.Result(COMM_STOPPED, found, true, "已中断: 搜索到工位号 " + std::to_string(outcome.nReached));
        return CExitCode::DeviceFailed;
    }
    if (settings.Quick() && outcome.nGarbled > 0)
        report.Error(QuickSearchGarbledText(outcome.nGarbled));
    if (found.empty()) {
        // The search itself succeeded but found nothing, so COMM_TIMEOUT is reported in place of
        // its own result, with a hint that depends on whether a quick time-out was used.
        report.Result(COMM_TIMEOUT, {}, false, settings.Quick() ? kQuickSearchNothing : kNoStationFound);
        return CExitCode::DeviceFailed;
    }
    report.Result(COMM_OK, found);
    return CExitCode::Success;
}
