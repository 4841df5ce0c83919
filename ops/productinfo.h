#pragma once
// The identification data built into an instrument: four blocks of 32 GBK bytes (vendor name, product
// type code, hardware and software version, product number), read for the product information page
// and for the command line's ident, which show the same texts.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint8_t kIdentVendor = 0;
inline constexpr uint8_t kIdentTypeCode = 1;
inline constexpr uint8_t kIdentVersions = 2; // hardware version in the first 16 bytes, software in the last 16
inline constexpr uint8_t kIdentProductNo = 3;
inline constexpr std::size_t kIdentBlockLen = 32;

// An identification text (UTF-8): the GBK bytes up to the first zero byte; a two-byte character cut
// off at the end is dropped.
std::string IdentText(const uint8_t* pBytes, std::size_t nLen);

// The texts a block shows: one, or for the versions block the hardware and the software version.
std::vector<std::string> IdentBlockTexts(uint8_t byBlock, const uint8_t* pBlock);

struct CIdentBlockOutcome : COpOutcome {
    std::vector<std::string> vecTexts; // empty when the read failed
};

// Reads one identification block; says nothing (the caller knows what the block is).
CIdentBlockOutcome ReadIdentBlock(const COpContext& ctx, uint8_t byBlock);

// The page's read: product number, vendor, type code and versions, in that order; the first failed
// block ends it with its message, a stop ends it silently. A text is set for each block read.
struct CProductInfoOutcome : COpOutcome {
    std::optional<std::string> strProductNo;
    std::optional<std::string> strVendor;
    std::optional<std::string> strTypeCode;
    std::optional<std::string> strHwVersion; // with strSwVersion: both or neither
    std::optional<std::string> strSwVersion;
};

// Progress 0..4, a step per block; after a complete read shows the station that replied.
CProductInfoOutcome ReadProductInfo(const COpContext& ctx);
