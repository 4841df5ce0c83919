#pragma once
// acquire: unattended multi-instrument acquisition into the acquisition page's data files.

#include "ops/acquisition.h"
#include "tools/cli/clicommand.h"

#include <string>
#include <vector>

CExitCode CheckAcquire(const CCliOptions& opt);
CExitCode RunAcquire(const CCliOptions& opt, CCliReport& report);
// "采集 N 轮, 写入 M 行; 读取失败 1#:0 3#:2; 串口断开 0 次, 重新打开 0 次": how a run went.
std::string AcquireSummaryText(const std::vector<int>& stations, const CAcquireCounts& counts);
