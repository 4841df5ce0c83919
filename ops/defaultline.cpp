/*
 * Walks the port through a fixed series of steps, each shown in pane 0: set the station and line
 * values, close, open again, report.
 */
#include "ops/defaultline.h"

#include <string>

namespace {
// A run shows seven texts, so the pauses add up to about 350 ms.
constexpr double kStepPauseMs = 50;
} // namespace

bool UseDefaultLine(const COpContext& ctx) {
    auto status = [&ctx](const char* pszText) {
        ctx.progress.SetStatus(0, pszText);
        ctx.Pause(kStepPauseMs);
    };
    ctx.progress.SetRange(0, 10);
    ctx.progress.SetPos(1);
    status("修改界面显示");
    status("修改通讯参数");
    ctx.progress.SetPos(3);
    ctx.com.SetStationAddress(kDefaultStation);
    ctx.com.SetBaudRate(kDefaultLine.nBaudRate);
    ctx.com.SetDataBits(kDefaultLine.nDataBits);
    ctx.com.SetParity(kDefaultLine.nParity);
    ctx.com.SetStopBits(kDefaultLine.nStopBits);
    status("修改缓存参数");
    ctx.progress.SetPos(5);
    status("刷新界面");
    ctx.progress.SetPos(7);
    ctx.progress.SetStatus(3, "");
    status("关闭串口");
    ctx.progress.SetPos(8);
    // Closed only after all the setters have run, so that one opening takes the whole set.
    ctx.com.CloseSerialPort();
    status("打开串口");
    ctx.progress.SetPos(9);
    const bool bOpened = ctx.com.OpenSerialPort() != 0;
    if (bOpened) {
        status("成功打开串口");
        ctx.progress.SetStatus(3, "COM" + std::to_string(ctx.com.GetPortNumber()) + ":19200,偶,8,1");
    } else {
        status("打开串口失败!请手动打开!");
        ctx.progress.SetStatus(2, "");
    }
    // The bar empties after a failed opening too.
    ctx.progress.SetPos(0);
    return bOpened;
}
