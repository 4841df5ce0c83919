/*
 * Turns bytes into spaced hex text in one pass.
 */
#include "platform/hextext.h"

std::string HexText(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string strText;
    strText.reserve(bytes.size() * 3);
    for (uint8_t by : bytes) {
        if (!strText.empty())
            strText += ' ';
        // The high half goes first: 0x3F gives '3', then 'F'.
        strText += kDigits[by >> 4];
        strText += kDigits[by & 0xF];
    }
    return strText;
}
