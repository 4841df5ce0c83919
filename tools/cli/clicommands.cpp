// The command table: every command with its arguments, help, accepted options, check and run.

#include "tools/cli/clicommand.h"
#include "tools/cli/clidevice.h"

namespace {

const std::vector<std::string> kRoundOptions{"repeat", "interval"};

} // namespace

const std::vector<CCliCommand>& CliCommands() {
    static const std::vector<CCliCommand> kCommands{
        {"read", "ID", "读参数 ID (0..255) 的值。", kRoundOptions, CheckParaId, RunRead},
        {"write", "ID VALUE", "把 VALUE 写入参数 ID (0..255)。", {}, CheckWrite, RunWrite},
        {"live", "", "读实时值：压力、温度、静压、第四值。", kRoundOptions, CheckNoArgs, RunLive},
        {"current", "", "读输出电流 (mA) 和百分比。", kRoundOptions, CheckNoArgs, RunCurrent},
        {"adc", "", "读四路 ADC 原始码值。", kRoundOptions, CheckNoArgs, RunAdc},
        {"ident", "BLOCK", "读产品标识块 BLOCK (0..3)。", {}, CheckIdentBlock, RunIdent},
        {"zero", "MODE", "零点微调，MODE 0..2。", {}, CheckZeroMode, RunZero},
        {"reset", "", "仪表复位。", {}, CheckNoArgs, RunReset},
        {"recover", "", "恢复出厂数据。", {}, CheckNoArgs, RunRecover},
        {"output-on", "N", "打开输出 N (0..5)。", {}, CheckOutput, RunOutputOn},
        {"output-off", "N", "关闭输出 N (0..5)。", {}, CheckOutput, RunOutputOff},
        {"fixed", "VALUE", "输出固定值 VALUE。", {}, CheckFixed, RunFixed},
        {"search",
         "[MAX]",
         "在站号 1..MAX (默认 32) 上搜索仪表，列出应答的站号；--timeout MS 为快速搜索，每站一次短等待。",
         {"timeout"},
         CheckSearch,
         RunSearch},
    };
    return kCommands;
}

const CCliCommand* FindCliCommand(const std::string& strName) {
    for (const CCliCommand& command : CliCommands())
        if (strName == command.pszName)
            return &command;
    return nullptr;
}
