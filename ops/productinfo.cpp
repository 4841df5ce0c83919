/*
 * Reads fixed-size identification blocks and turns their GBK bytes into UTF-8 texts.
 * ReadIdentBlock fetches one block and has IdentBlockTexts split it; ReadProductInfo runs it over
 * the table kSteps and stores the texts through member pointers. Changing the page's order or
 * messages therefore means changing the table, not the loop.
 */
#include "ops/productinfo.h"

#include "ops/stepresult.h"
#include "platform/gbk.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {
constexpr std::size_t kVersionLen = kIdentBlockLen / 2;

using CText = std::optional<std::string> CProductInfoOutcome::*;

// The page's read, block by block: what a failure says and where the texts go.
struct CBlockStep {
    // pSecondText may be set only for a block that IdentBlockTexts splits in two, because the loop
    // then takes the second text unchecked.
    uint8_t byBlock;
    const char* pszFailure;
    CText pText;
    CText pSecondText; // the versions block's software version
};
constexpr CBlockStep kSteps[] = {
    {kIdentProductNo, "读出产品编号错误!", &CProductInfoOutcome::strProductNo, nullptr},
    {kIdentVendor, "读出厂商名称错误!", &CProductInfoOutcome::strVendor, nullptr},
    {kIdentTypeCode, "读出产品类型代码错误!", &CProductInfoOutcome::strTypeCode, nullptr},
    {kIdentVersions, "读出软硬件版本号错误!", &CProductInfoOutcome::strHwVersion, &CProductInfoOutcome::strSwVersion},
};
constexpr int kStepCount = static_cast<int>(std::size(kSteps));
} // namespace

std::string IdentText(const uint8_t* pBytes, std::size_t nLen) {
    // Without a zero byte find returns the end, so the text fills all nLen bytes.
    const std::size_t nText = static_cast<std::size_t>(std::find(pBytes, pBytes + nLen, uint8_t{0}) - pBytes);
    // Walk the characters: a lead byte 0x81..0xFE takes the next byte with it.
    std::size_t nKeep = 0;
    // For the bytes C4 E3 C4 the first pair raises nKeep to 2; the last lead byte would need a
    // fourth byte, so the loop ends and two bytes are converted.
    while (nKeep < nText) {
        const std::size_t nChar = pBytes[nKeep] >= 0x81 && pBytes[nKeep] <= 0xFE ? 2 : 1;
        if (nKeep + nChar > nText)
            break;
        nKeep += nChar;
    }
    return GbkToUtf8(std::string_view(reinterpret_cast<const char*>(pBytes), nKeep));
}

std::vector<std::string> IdentBlockTexts(uint8_t byBlock, const uint8_t* pBlock) {
    // pBlock must point at kIdentBlockLen readable bytes, as either branch may look through all of
    // them.
    if (byBlock == kIdentVersions)
        return {IdentText(pBlock, kVersionLen), IdentText(pBlock + kVersionLen, kVersionLen)};
    return {IdentText(pBlock, kIdentBlockLen)};
}

CIdentBlockOutcome ReadIdentBlock(const COpContext& ctx, uint8_t byBlock) {
    CIdentBlockOutcome outcome;
    std::array<uint8_t, kIdentBlockLen> block{};
    outcome.result = StepResult(ctx, ctx.com.Modbus_Read_ProductIdentifyCode_CS(byBlock, block.data(), ctx.station));
    if (outcome.Ok())
        outcome.vecTexts = IdentBlockTexts(byBlock, block.data());
    return outcome;
}

CProductInfoOutcome ReadProductInfo(const COpContext& ctx) {
    CProductInfoOutcome outcome;
    ctx.progress.SetRange(0, kStepCount);
    int nStep = 0;
    for (const CBlockStep& step : kSteps) {
        const CIdentBlockOutcome block = ReadIdentBlock(ctx, step.byBlock);
        // Texts of blocks read earlier stay in the outcome, so a failure at the third block still
        // leaves the product number and vendor set.
        if (!block.Ok()) {
            FailWithText(outcome, block.result, step.pszFailure);
            ctx.progress.SetPos(0);
            return outcome;
        }
        outcome.*step.pText = block.vecTexts[0];
        if (step.pSecondText != nullptr)
            outcome.*step.pSecondText = block.vecTexts[1];
        ctx.progress.SetPos(++nStep);
        // A stop between blocks ends the read; after the last there is nothing left to stop.
        if (nStep < kStepCount && ctx.Stopped()) {
            outcome.result = COMM_STOPPED;
            ctx.progress.SetPos(0);
            return outcome;
        }
    }
    ctx.progress.SetPos(0);
    // Reached only after all blocks were read; a failure or stop returns above without showing a
    // station.
    ctx.progress.ShowStation(ctx.com.GetReplyAddress());
    return outcome;
}
