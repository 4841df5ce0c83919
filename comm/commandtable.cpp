/*
 * Describes device commands as constant rows and turns a row into a wait time or an exception code
 * into a result. CCommEngine::RunCommand builds its request from a row, takes the delay from
 * CommandDelay, and judges the answer in Evaluate by the row's length, echo and status fields,
 * passing exception codes to MapException. DeviceExceptionResult reaches the same mapping from a
 * bare function code. The rows never change, so the lookups keep no state between calls.
 */
#include "comm/commandtable.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kPressureSwitchAddend = 500;
constexpr char kPressureSwitchModel[] = "压力开关";

using D = CCommandRow::EDelay;

} // namespace

// Codes from 5 up bypass excRow and become the result unchanged, so code 6 gives result 6, while
// code 2 still maps to 5.
const CCommandRow kLivePressure{
    .byFunc = 0x41, .byReplyLen = 21, .bRead = true, .byEchoLen = 1, .excRow = {7, 8, 5, 9, 5}, .byPassFrom = 5};
const CCommandRow kLiveCurrent{.byFunc = 0x43, .byReplyLen = 13, .bRead = true, .byEchoLen = 1, .excRow = {7, 8, 0, 9}};
const CCommandRow kLiveAdc{.byFunc = 0x45, .byReplyLen = 21, .bRead = true, .byEchoLen = 1, .excRow = {7, 8, 0, 9}};
const CCommandRow kCalReadA{.byFunc = 0x46, .byReplyLen = 91, .bRead = true, .excRow = {7, 8, 0, 9, 9, 20}};
const CCommandRow kCalReadB{.byFunc = 0x49, .byReplyLen = 91, .bRead = true, .excRow = {7, 8, 0, 9, 9, 20}};
const CCommandRow kIdentRead{.byFunc = 0x47, .byReplyLen = 38, .bRead = true, .byEchoLen = 2, .excRow = {7, 8, 0, 9}};
const CCommandRow kParaRead{.byFunc = 0x48, .byReplyLen = 10, .bRead = true, .byEchoLen = 2, .excRow = {7, 8, 15, 9}};
// Byte 2 of the reply may be 00 or 01; another value there is not a normal reply.
const CCommandRow kZeroDrift{
    .byFunc = 0x64, .byReplyLen = 6, .byStatusPos = 2, .bStatusOneOk = true, .excRow = {7, 8, 10, 9, 17, 18}};
// With a reply length of 0 the engine sits the whole wait out, and hearing nothing counts as
// COMM_OK.
const CCommandRow kReset{.byFunc = 0x66, .byReplyLen = 0, .bExcNeedsStation = true, .excRow = {7, 8, 0, 9}};
// bAnyFrame skips the station, echo and status checks: 7 bytes with a good CRC pass unless the
// function byte is 0xE7 (0x67 | 0x80).
const CCommandRow kCalWriteA{.byFunc = 0x67,
                             .byReplyLen = 7,
                             .bAnyFrame = true,
                             .excRow = {7, 8, 11, 9, 11, 20},
                             .eDelay = D::SwitchHostPlus500};
const CCommandRow kCalWriteB{
    .byFunc = 0x6F, .byReplyLen = 7, .bAnyFrame = true, .excRow = {7, 8, 11, 9, 11, 20}, .eDelay = D::SwitchFixed500};
const CCommandRow kCalWriteA1{.byFunc = 0x67, .byReplyLen = 7, .bAnyFrame = true, .excRow = {7, 8, 11, 9, 11, 20}};
const CCommandRow kCalWriteB1{.byFunc = 0x6F, .byReplyLen = 7, .bAnyFrame = true, .excRow = {7, 8, 11, 9, 11, 20}};
const CCommandRow kRecover{.byFunc = 0x68,
                           .byReplyLen = 5,
                           .byStatusPos = 2,
                           .bExcNeedsStation = true,
                           .excRow = {7, 8, 0, 9, 19, 20},
                           .nAddend = 1000};
// Differs from kRecover only in the exception row: code 4 gives 21 instead of 19, and code 6 gives
// 17 instead of COMM_UNKNOWN.
const CCommandRow kCommand68{.byFunc = 0x68,
                             .byReplyLen = 5,
                             .byStatusPos = 2,
                             .bExcNeedsStation = true,
                             .excRow = {7, 8, 0, 9, 21, 20, 17},
                             .nAddend = 1000};
// Keeps the default addend of 100, so a host delay of 200 gives 300 here and 1200 for kCommand68.
const CCommandRow kCommand68A{
    .byFunc = 0x68, .byReplyLen = 5, .byStatusPos = 2, .bExcNeedsStation = true, .excRow = {7, 8, 0, 9, 21, 20}};
const CCommandRow kOutputSwitch{
    .byFunc = 0x69, .byReplyLen = 5, .byStatusPos = 2, .bExcNeedsStation = true, .excRow = {7, 8, 10, 9}};
const CCommandRow kOutputMask{
    .byFunc = 0x69, .byReplyLen = 5, .byStatusPos = 2, .bExcNeedsStation = true, .excRow = {7, 8, 0, 9}};
const CCommandRow kFixedOutput{.byFunc = 0x6A, .byReplyLen = 5, .byStatusPos = 2, .excRow = {7, 8, 0, 9}};
// The reply repeats request byte 2 in place, which puts the status at byte 3 rather than 2.
const CCommandRow kIdentWrite{
    .byFunc = 0x6B, .byReplyLen = 6, .byEchoLen = 1, .byStatusPos = 3, .excRow = {7, 8, 0, 9}};
const CCommandRow kCommand6C{.byFunc = 0x6C, .byReplyLen = 5, .byStatusPos = 2, .excRow = {7, 8, 15, 9, 16, 20}};
const CCommandRow kRead6D{
    .byFunc = 0x6D, .byReplyLen = 10, .bRead = true, .byEchoLen = 2, .excRow = {7, 8, 0, 9, 0, 20, 20}};
const CCommandRow kRead6D2{
    .byFunc = 0x6D, .byReplyLen = 10, .bRead = true, .byEchoLen = 2, .excRow = {0, 0, 0, 0, 0, 20, 20}};
const CCommandRow kParaWrite{
    .byFunc = 0x6E, .byReplyLen = 6, .byEchoLen = 1, .byStatusPos = 3, .excRow = {7, 8, 15, 9, 16}};
const CCommandRow kParaWrite117{
    .byFunc = 0x6E, .byReplyLen = 6, .byEchoLen = 1, .byStatusPos = 3, .excRow = {7, 8, 15, 9, 16, 11}};

int CommandDelay(const CCommandRow& row, std::string_view strModel, int nHostDelay) {
    // With a host delay of 200, the switch model gets 500 for kCalWriteB and 700 for kCalWriteA;
    // other models get 300 for both.
    if (row.eDelay != D::HostPlusAddend && strModel == kPressureSwitchModel)
        return row.eDelay == D::SwitchFixed500 ? kPressureSwitchAddend : nHostDelay + kPressureSwitchAddend;
    return nHostDelay + row.nAddend;
}

CCommResult MapException(const CCommandRow& row, uint8_t byCode) {
    if (row.byPassFrom != 0 && byCode >= row.byPassFrom)
        return CCommResult(byCode);
    // The size check must come first, since byCode is the device's own byte and excRow has 7
    // entries. A 0 entry falls through to COMM_UNKNOWN instead of being returned as a result.
    if (byCode < std::size(row.excRow) && row.excRow[byCode] != 0)
        return CCommResult(row.excRow[byCode]);
    return COMM_UNKNOWN;
}

// Rows that share a function code judge an exception code alike but for a few action codes: the
// first row of a code stands for it.
std::optional<CCommResult> DeviceExceptionResult(uint8_t byFunc, uint8_t byCode) {
    // Order matters where rows share a code: with kRecover standing for 0x68, exception code 4
    // gives 19, not the 21 of kCommand68.
    static const CCommandRow* const kRows[] = {
        &kLivePressure, &kLiveCurrent, &kLiveAdc,   &kCalReadA,  &kCalReadB,  &kIdentRead,
        &kParaRead,     &kZeroDrift,   &kReset,     &kCalWriteA, &kRecover,   &kOutputSwitch,
        &kFixedOutput,  &kIdentWrite,  &kCommand6C, &kRead6D,    &kParaWrite,
    };
    const auto it = std::find_if(std::begin(kRows), std::end(kRows),
                                 [byFunc](const CCommandRow* pRow) { return pRow->byFunc == byFunc; });
    // An empty result means the function code is not listed, which a caller can tell from
    // COMM_UNKNOWN, a listed command with an unlisted exception code.
    if (it == std::end(kRows))
        return std::nullopt;
    return MapException(**it, byCode);
}
