// Fuzz target: the GBK decoding of instrument identification blocks. A block is 32 bytes cut at the
// first zero byte, as the product information page shows it. Checked beyond the sanitizers: the text
// is valid UTF-8, and encoding it back to GBK and decoding again gives the same text.

#include "platform/gbk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr size_t kBlockLen = 32;

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t nLen = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (nLen == 0 || i + nLen > text.size())
            return false;
        for (size_t k = 1; k < nLen; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += nLen;
    }
    return true;
}

void Expect(bool bHolds) {
    if (!bHolds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // Every 32-byte block of the input is one identification block.
    for (size_t nPos = 0; nPos < nSize; nPos += kBlockLen) {
        const char* pBlock = reinterpret_cast<const char*>(pData + nPos);
        const size_t nBlock = std::min(kBlockLen, nSize - nPos);
        const std::string_view gbk(pBlock, strnlen(pBlock, nBlock));
        const std::string strText = GbkToUtf8(gbk);
        Expect(IsValidUtf8(strText));
        Expect(GbkToUtf8(Utf8ToGbk(strText)) == strText);
    }
    return 0;
}
