// The GBK codec at the file and wire boundary: Chinese texts round-trip, and damaged input of any
// kind still yields valid UTF-8.

#include "platform/gbk.h"

#include <gtest/gtest.h>

namespace {

// Strict UTF-8 check: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t nLen;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            nLen = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nLen = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nLen = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + nLen > text.size())
            return false;
        for (size_t k = 1; k < nLen; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((nLen == 3 && cp < 0x800) || (nLen == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += nLen;
    }
    return true;
}

TEST(Gbk, ChineseTextsRoundTrip) {
    const char* texts[] = {
        "调试信息管理器",
        "串口打开失败,请检查!",
        "●发:01 48 3C 04",
        "波特率:%d,数据位:%d,校验(无=0,奇=1,偶=2):%d,停止位(无=2,奇偶=1):%d",
        "温度/液位/压力变送器",
        "◆ 压力开关 KPa MPa ℃",
        "",
    };
    for (const char* szText : texts) {
        std::string strGbk = Utf8ToGbk(szText);
        EXPECT_EQ(GbkToUtf8(strGbk), szText);
        EXPECT_EQ(strGbk.find('?'), std::string::npos) << szText;
    }
    // Known code points: 中 is D6 D0 and 文 is CE C4 in GBK.
    EXPECT_EQ(Utf8ToGbk("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE\xC4"), "中文");
}

TEST(Gbk, DamagedGbkYieldsValidUtf8) {
    struct Case {
        std::string strGbk;
        std::string strExpected;
    };
    const Case cases[] = {
        {"\xD6", "?"},               // cut after the first byte of 中
        {"ab\xD6\xD0\xCE", "ab中?"}, // cut inside the second character
        {"\xFF"
         "abc",
         "?abc"},                                               // a byte that never starts a character
        {"\x81\x20x", "? x"},                                   // a lead byte followed by an impossible trail byte
        {std::string("\xD6\0\xD0", 3), std::string("?\0?", 3)}, // a zero inside a character
    };
    for (const Case& c : cases) {
        std::string strUtf8 = GbkToUtf8(c.strGbk);
        EXPECT_TRUE(IsValidUtf8(strUtf8));
        EXPECT_EQ(strUtf8, c.strExpected);
    }
    // Every two-byte combination: never a crash, always valid UTF-8.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const char bytes[] = {static_cast<char>(a), static_cast<char>(b)};
            ASSERT_TRUE(IsValidUtf8(GbkToUtf8(std::string_view(bytes, 2)))) << a << " " << b;
        }
}

TEST(Gbk, DamagedOrForeignUtf8BecomesQuestionMarks) {
    struct Case {
        std::string strUtf8;
        std::string strExpectedGbk;
    };
    const Case cases[] = {
        {"中\xE6\x96", "\xD6\xD0?"}, // cut inside a three-byte character
        {"\xFF"
         "a",
         "?a"},         // not UTF-8 at all
        {"a😀b", "a?b"}, // a character GBK does not have
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToGbk(c.strUtf8), c.strExpectedGbk);
}

} // namespace
