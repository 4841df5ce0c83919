// The command table: every command with its arguments, help, accepted options, check and run.

#include "tools/cli/clicommand.h"
#include "tools/cli/cliacquire.h"
#include "tools/cli/clibackup.h"
#include "tools/cli/clidevice.h"
#include "tools/cli/climonitor.h"
#include "tools/cli/cliraw.h"
#include "tools/cli/cliparams.h"
#include "tools/cli/cliscan.h"

#include <cstdio>

namespace {

// Shared by the four commands that may repeat a reading. The table copies it into each entry the
// first time CliCommands() runs, so that function must not be called from another file's static
// initialiser, where this vector might not be constructed yet.
const std::vector<std::string> kRoundOptions{"repeat", "interval"};

} // namespace

// Entries are filled by position, in the member order of CCliCommand, so a member added in the
// middle of that struct shifts the values after it here. The last two may be left off and then
// mean false and ELineUse::Engine. To set eLine, the bool before it must be written out too, as
// "params" and "monitor" do; "zero" stops at true and so runs on the engine.
const std::vector<CCliCommand>& CliCommands() {
    // Built once, on the first call, and kept until the program ends, so pointers to its entries
    // stay valid.
    static const std::vector<CCliCommand> kCommands{
        {"read", "ID|NAME", "读参数 ID (0..255) 或名称为 NAME 的参数 (见 params) 的值。", kRoundOptions, CheckRead,
         RunRead},
        {"write",
         "ID|NAME VALUE",
         "把 VALUE 写入参数 ID (0..255) 或名称为 NAME 的参数。",
         {},
         CheckWrite,
         RunWrite,
         true},
        {"params",
         "",
         "列出产品型号 (--model, 默认为工作目录参数文件中的型号) 的参数: ID、名称、单位、范围、是否可写; 不用串口。",
         {"model"},
         CheckParams,
         RunParams,
         false,
         ELineUse::None},
        {"live", "", "读实时值：压力、温度、静压、第四值。", kRoundOptions, CheckLiveRead, RunLive},
        {"current", "", "读输出电流 (mA) 和百分比。", kRoundOptions, CheckLiveRead, RunCurrent},
        {"adc", "", "读四路 ADC 原始码值。", kRoundOptions, CheckLiveRead, RunAdc},
        {"ident", "BLOCK", "读产品标识块 BLOCK (0..3)。", {}, CheckIdentBlock, RunIdent},
        {"zero", "MODE", "零点微调，MODE 0..2。", {}, CheckZeroMode, RunZero, true},
        {"reset", "", "仪表复位。", {}, CheckNoArgs, RunReset, true},
        {"recover", "", "恢复出厂数据。", {}, CheckNoArgs, RunRecover, true},
        {"output-on", "N", "打开输出 N (0..5)。", {}, CheckOutput, RunOutputOn, true},
        {"output-off", "N", "关闭输出 N (0..5)。", {}, CheckOutput, RunOutputOff, true},
        {"fixed",
         "VALUE",
         "输出固定值 VALUE: 3.5~23 mA 或 0~5 V (0~5V 仪表); 0 结束固定输出。",
         {},
         CheckFixed,
         RunFixed,
         true},
        {"search",
         "[MAX]",
         "在站号 1..MAX (默认 32) 上搜索仪表，列出应答的站号；--timeout MS 为快速搜索，每站一次短等待。",
         {"timeout"},
         CheckSearch,
         RunSearch},
        {"raw",
         "HEX...",
         "发送手工帧 (十六进制字节，一个带空格的参数或多个参数)，以十六进制打印应答并判断其 CRC。",
         {"crc", "tries", "expect"},
         CheckRaw,
         RunRaw},
        {"scan",
         "",
         "在通讯设置页提供的每个波特率、校验位和停止位下各试一次 (快速搜索的超时, --timeout MS)，列出有仪表应答的设置、"
         "其站号和产品类型代码，最后给出应使用的选项；--station N 只找站号 N。",
         {"timeout"},
         CheckScan,
         RunScan},
        {"backup",
         "FILE",
         "像\"读出\"一样读出产品型号的全部参数，存入参数文件 FILE (主窗口打开/保存文件所用的格式)；"
         "--model 为产品型号，默认为工作目录参数文件中的型号。",
         {"model"},
         CheckBackup,
         RunBackup},
        {"restore",
         "FILE",
         "像\"写入\"一样把参数文件 FILE 写入仪表 (同样的检查和拒绝)，再读回比较，列出每个不同的参数。",
         {"model"},
         CheckRestore,
         RunRestore,
         true},
        {"acquire",
         "",
         "多机采集：--stations 1,3,5 的每台仪表每 --interval MS (默认 1000) 读一次，写入采集页同样的 CSV 文件 "
         "(--folder DIR, 文件名为当天日期)；到 --minutes M 或 --rounds N 为止，或按 Ctrl+C。"
         "--mqtt 时每行也发布到 MQTT 服务器, 服务器不在时由 CSV 文件补发。"
         "--config FILE: 多条线路同时采集, 线路、站号与设置由 TOML 文件给出, 每条线路的文件在 folder/线路名/。"
         "除数据文件外还改写工作目录的 Confige.cfg (参数文件中的保存编号, 即下一行的记录号), "
         "--mqtt 时还写数据目录的 quorvel-mqtt.state (已确认的行)。"
         "--sparkplug GROUP/NODE 时作为 Sparkplug B 边缘节点发布到 --mqtt 服务器 (不带 --topic-base 时不发 JSON 主题), "
         "写数据目录的 quorvel-sparkplug.state 与 quorvel-sparkplug.bdseq。",
         {"stations", "interval", "folder", "minutes", "rounds", "model", "mqtt", "topic-base", "mqtt-user",
          "mqtt-password-file", "mqtt-cafile", "sparkplug", "config"},
         CheckAcquire,
         RunAcquire},
        {"monitor",
         "",
         "只听不发的总线监听：按3.5字符静默和命令表的请求/应答长度及CRC分帧，配对请求与应答并解码；"
         "未识别的字节、CRC错误和无应答的请求都会标出；结束时 (-v 时每分钟) 在标准错误上给出统计。"
         "--save FILE 保存原始字节和到达时间，--replay FILE 读回；--trace 把帧送到调试信息窗口。",
         {"save", "replay", "minutes", "trace"},
         CheckMonitor,
         RunMonitor,
         false,
         ELineUse::Own},
    };
    return kCommands;
}

// Compares the text of the names exactly, case included. The first match wins, so a second entry
// with the same name could not be reached. The result points into the static table and must not be
// freed.
const CCliCommand* FindCliCommand(const std::string& strName) {
    for (const CCliCommand& command : CliCommands())
        if (strName == command.pszName)
            return &command;
    // Null means an unknown name; the caller has to test for it before using the result.
    return nullptr;
}

// Returns the exit code as well as printing, so that a check can refuse in a single return
// statement.
CExitCode RefuseArgument(const CCliOptions& opt, const std::string& strWhy) {
    // The reason often quotes what the user typed; as a %s argument its percent signs are printed
    // as they are.
    std::fprintf(stderr, "quorvel-cli: %s: %s\n", opt.strCommand.c_str(), strWhy.c_str());
    return CExitCode::BadArguments;
}

// args[0] is read only when the list is not empty. With "reset now twice" the message names 'now'
// alone.
CExitCode CheckNoArgs(const CCliOptions& opt) {
    return opt.args.empty() ? CExitCode::Success
                            : RefuseArgument(opt, "takes no arguments ('" + opt.args[0] + "' given)");
}
