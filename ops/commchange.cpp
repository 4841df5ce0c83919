#include "ops/commchange.h"

#include "comm/mylogservice.h"

#include <algorithm>

namespace {
// The steps of a change and what they leave in the outcome.
class CChangeSteps {
public:
    // The writes and the reset go to the station addressed now, even if the user picks another
    // station meanwhile.
    explicit CChangeSteps(const COpContext& ctx)
        : m_ctx(ctx), m_byWriteAddress(ctx.station.value_or(ctx.com.GetStationAddress())) {
        m_ctx.progress.SetRange(0, 5);
        outcome.nAddressed = m_byWriteAddress;
    }

    uint8_t WriteAddress() const { return m_byWriteAddress; }
    void Status(int nPane, std::string_view strText) const { m_ctx.progress.SetStatus(nPane, strText); }
    void Advance() { m_ctx.progress.SetPos(++m_nStep); }

    // One parameter write; false when it failed or a stop came first.
    bool Write(uint8_t byId, int nValue, const char* pszFailure) {
        if (StopFirst())
            return false;
        const CCommResult result = m_ctx.com.Modbus_Write_Para_CS(byId, static_cast<float>(nValue), m_byWriteAddress);
        return result == COMM_OK || Failed(result, pszFailure);
    }

    // The instrument takes what was written with its reset; then the port is opened again with the
    // engine's settings. byNewAddress: the station the engine talks to from the reset on.
    bool ResetAndReopen(uint8_t byNewAddress, const char* pszFailure) {
        if (StopFirst())
            return false;
        Status(0, "复位产品");
        const CCommResult reset = m_ctx.com.Modbus_ResetProduct_CS(m_byWriteAddress);
        m_ctx.com.SetStationAddress(byNewAddress);
        if (reset != COMM_OK)
            return Failed(reset, pszFailure);
        Advance();
        Status(0, "关闭串口");
        m_ctx.com.CloseSerialPort();
        Advance();
        Status(0, "重新打开串口");
        m_ctx.com.OpenSerialPort();
        Advance();
        return true;
    }

    CCommChangeOutcome outcome;

private:
    bool StopFirst() {
        if (!m_ctx.Stopped())
            return false;
        outcome.result = COMM_STOPPED;
        return true;
    }
    // Ends the change at a failed step: its message, unless a stop cut it short.
    bool Failed(CCommResult result, const char* pszFailure) {
        if (m_ctx.Stopped()) {
            outcome.result = COMM_STOPPED;
        } else {
            outcome.result = result;
            outcome.Say(WithReason(pszFailure, result));
        }
        return false;
    }

    const COpContext& m_ctx;
    const uint8_t m_byWriteAddress;
    int m_nStep = 0;
};
} // namespace

CCommChangeOutcome ChangeStation(const COpContext& ctx, const CStationChange& change) {
    CChangeSteps steps(ctx);
    SendDebugInfo(change.strStationText + "=新工位号", ETraceKind::SentFrame);
    if (!steps.Write(READ_DE, change.nStation, "仪表工位号参数写入错误!"))
        return steps.outcome;
    steps.outcome.nStation = change.nStation;
    steps.Advance();
    if (!steps.ResetAndReopen(static_cast<uint8_t>(change.nStation), "从机地址写入失败!"))
        return steps.outcome;
    steps.outcome.Say("从机地址修改成功,请继续使用!");
    steps.Status(0, "从机地址修改成功");
    return steps.outcome;
}

CCommChangeOutcome ChangeLineSettings(const COpContext& ctx, const CLineChange& change) {
    CChangeSteps steps(ctx);
    CCommChangeOutcome& outcome = steps.outcome;
    steps.Status(0, "修改波特率");
    if (!steps.Write(READ_BT, change.nBaudCode, "波特率参数写入错误!"))
        return outcome;
    outcome.nBaudCode = change.nBaudCode;
    ctx.com.SetBaudRate(change.nBaudRate);
    std::string strSettings =
        "COM" + std::to_string(ctx.com.GetPortNumber()) + ":" + std::to_string(change.nBaudRate) + ",";
    steps.Advance();

    steps.Status(0, "修改校验模式");
    static const char* const kParityPieces[] = {"无,", "奇,", "偶,"};
    strSettings += kParityPieces[change.nParity];
    if (!steps.Write(READ_ODDP, change.nParity, "奇偶校验参数写入错误!"))
        return outcome;
    outcome.nParity = change.nParity;
    ctx.com.SetParity(change.nParity);

    if (!steps.Write(READ_STOPBIT, change.nStopIndex + 1, "停止位参数写入错误!"))
        return outcome;
    outcome.nStopIndex = change.nStopIndex;
    ctx.com.SetDataBits(8);
    ctx.com.SetStopBits(change.nStopIndex == 1 ? 2 : 0);
    steps.Advance();

    if (!steps.ResetAndReopen(steps.WriteAddress(), "通讯参数写入失败!"))
        return outcome;
    outcome.Say("通讯参数修改成功,请继续使用!");
    steps.Status(0, "通讯参数修改成功");
    steps.Status(3, strSettings);
    return outcome;
}

CStationList FollowStationChange(CStationList list, int nFrom, int nTo) {
    if (nFrom == nTo)
        return list;
    auto erase = [](std::vector<int>& stations, int nStation) {
        stations.erase(std::remove(stations.begin(), stations.end(), nStation), stations.end());
    };
    // Station 0 is the broadcast address, never a found station.
    const bool bListTo = nTo != 0 && std::find(list.found.begin(), list.found.end(), nTo) == list.found.end();
    const auto from = nFrom == 0 ? list.found.end() : std::find(list.found.begin(), list.found.end(), nFrom);
    if (from != list.found.end() && bListTo)
        *from = nTo;
    else if (from != list.found.end())
        list.found.erase(from);
    if (nFrom != 0)
        erase(list.online, nFrom);
    if (nTo != 0 && std::find(list.online.begin(), list.online.end(), nTo) == list.online.end())
        list.online.insert(std::upper_bound(list.online.begin(), list.online.end(), nTo), nTo);
    return list;
}
