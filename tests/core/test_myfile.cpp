// CmyFile: typed keys, their text forms, UTF-8 in memory and GBK in the file, and the scramble.

#include "model/myfile.h"
#include "platform/gbk.h"
#include "platform/profilefile.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <random>

namespace {

// Bytes the profile format gives a meaning, which a scrambled name or value must never contain.
const std::string g_strForbidden = std::string(1, '\0') + "\t\n\r ;=[]";
// The control bytes the scramble swaps them with; they never occur in text.
bool IsSwapPartner(int c) {
    // Apart from 0, which maps to itself, these eight bytes pair with the eight other forbidden
    // ones. Since the scramble is its own inverse, a partner must turn back into a format byte, so
    // the test below exempts them.
    return c == 0 || (c >= 0x11 && c <= 0x18);
}

} // namespace

TEST(Scramble, IsItsOwnInverseAndNeverYieldsFormatBytes) {
    for (int c = 0; c < 256; ++c) {
        unsigned char s = CmyFile::ScrambleByte(static_cast<unsigned char>(c));
        EXPECT_EQ(CmyFile::ScrambleByte(s), c) << c;
        if (!IsSwapPartner(c)) {
            EXPECT_EQ(g_strForbidden.find(static_cast<char>(s)), std::string::npos) << c << " -> " << int(s);
        }
    }
    EXPECT_EQ(CmyFile::ScrambleByte(0), 0);
    // Letters keep their case pairs, so case-blind lookup sees the same keys before and after.
    for (char c = 'A'; c <= 'Z'; ++c)
        EXPECT_EQ(CmyFile::ScrambleByte(c) + ('a' - 'A'), CmyFile::ScrambleByte(c + ('a' - 'A')));

    // The fixed seed makes a failure repeatable. Lengths run from 0 to 199, so the empty text is
    // covered, and the random bytes may include NUL and the swap partners.
    std::mt19937 rng(3);
    for (int n = 0; n < 200; ++n) {
        std::string text(n, '\0');
        for (char& c : text)
            c = static_cast<char>(rng());
        std::string scrambled = CmyFile::Scramble(text);
        EXPECT_EQ(scrambled.size(), text.size());
        EXPECT_EQ(CmyFile::Scramble(scrambled), text);
    }
    // Scramble also reverses the order of the bytes, so "ab" starts with the scrambled 'b'. A
    // second pass restores both order and values.
    const std::string reversed{char(CmyFile::ScrambleByte('b')), char(CmyFile::ScrambleByte('a'))};
    EXPECT_EQ(CmyFile::Scramble("ab"), reversed);
}

// The pairs include each name with itself: a scrambled section must not match its own plain form
// either, or the two kinds of entry would mix.
TEST(Scramble, ScrambledSectionNamesDifferFromEveryPlainOne) {
    const std::string sections[] = {Utf8ToGbk("基本信息"), Utf8ToGbk("通讯参数"), Utf8ToGbk("产品参数")};
    for (const std::string& a : sections)
        for (const std::string& b : sections)
            EXPECT_FALSE(ProfileNameEqual(CmyFile::Scramble(a), b)) << GbkToUtf8(a) << " / " << GbkToUtf8(b);
}

TEST(MyFile, NumbersReadLikeAtoiAndAtof) {
    struct SCase {
        const char* szText;
        int nInt;
        float fFloat;
    };
    // Parsing stops at the first character that does not fit: "3.5e2x" is 3 as an integer, ending
    // at the point, but 350 as a float, which takes the exponent. Integers out of range end at
    // INT_MAX or INT_MIN.
    const SCase cases[] = {
        {"", -7, -7.5f}, // the default applies to an empty text only
        {"abc", 0, 0.0f},
        {" 12abc", 12, 12.0f},
        {"-5", -5, -5.0f},
        {"+7", 7, 7.0f},
        {"3.5e2x", 3, 350.0f},
        {"23.000000", 23, 23.0f},
        {"99999999999", INT_MAX, 99999999999.0f},
        {"-99999999999", INT_MIN, -99999999999.0f},
        {",5", 0, 0.0f},
        {"1e999", 1, INFINITY},
    };
    CTempFolder folder;
    std::string strPath = folder.File("n.ini");
    CmyFile file;
    for (const SCase& c : cases) {
        // Written as raw bytes, so the text reaches the reader exactly as listed. The same CmyFile
        // object has to see every rewrite.
        WriteBytes(strPath, std::string("[s]\r\nk=") + c.szText + "\r\n");
        EXPECT_EQ(file.ReadInt(strPath, "s", "k", -7), c.nInt) << c.szText;
        EXPECT_EQ(file.ReadFloat(strPath, "s", "k", -7.5f), c.fFloat) << c.szText;
    }
    EXPECT_EQ(file.ReadInt(strPath, "s", "missing", 32), 32);
}

TEST(MyFile, WritesPercentDAndPercentFWhateverTheLocale) {
    // A decimal comma locale must not leak into the files (the GUI sets the user's locale).
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    CTempFolder folder;
    std::string strPath = folder.File("n.ini");
    CmyFile file;
    file.WriteInt(strPath, "s", "i", -42);
    file.WriteFloat(strPath, "s", "f", 23.0f);
    file.WriteFloat(strPath, "s", "g", 0.1f);
    EXPECT_EQ(ReadBytes(strPath), "[s]\r\ni=-42\r\nf=23.000000\r\ng=0.100000\r\n");
    EXPECT_EQ(file.ReadFloat(strPath, "s", "g", 0), 0.1f);
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(MyFile, TextsAreUtf8HereAndGbkInTheFile) {
    CTempFolder folder;
    std::string strPath = folder.File("t.ini");
    CmyFile file;
    file.WriteString(strPath, "通讯参数", "串口号", "端口五");
    EXPECT_EQ(ReadBytes(strPath), Utf8ToGbk("[通讯参数]\r\n串口号=端口五\r\n"));
    EXPECT_EQ(file.ReadString(strPath, "通讯参数", "串口号"), "端口五");

    file.SetScramble(true);
    // The scrambled names are different bytes in the file, so this adds a second entry beside the
    // plain one, and each mode finds its own.
    file.WriteString(strPath, "通讯参数", "串口号", "扰码");
    EXPECT_EQ(file.ReadString(strPath, "通讯参数", "串口号"), "扰码");
    file.SetScramble(false);
    EXPECT_EQ(file.ReadString(strPath, "通讯参数", "串口号"), "端口五") << "scrambled key hit the plain one";
}

TEST(MyFile, ScrambledTextsRoundTripAndLongOnesAreCutAtACharacter) {
    CTempFolder folder;
    std::string strPath = folder.File("t.ini");
    std::string chinese;
    for (int i = 0; i < 200; ++i)
        chinese += "路"; // 400 bytes in GBK
    std::string cut;
    for (int i = 0; i < 127; ++i)
        cut += "路"; // the 254 bytes that fit
    struct SCase {
        std::string value;
        std::string expected;
    };
    // The limit counts GBK bytes. After the "a", 126 characters reach byte 253 and the next would
    // need 255, so one fewer than in cut remains; it is 3 bytes long in this UTF-8 text.
    const SCase cases[] = {
        {" /home/user/my data [1]; a=b ", " /home/user/my data [1]; a=b "},
        {"line\r\nbreak", "line\r\nbreak"},
        {std::string(254, 'a'), std::string(254, 'a')},
        {std::string(300, 'a'), std::string(254, 'a')},
        {"a" + chinese, "a" + cut.substr(0, cut.size() - 3)}, // never half a character
        {chinese, cut},
    };
    CmyFile file;
    file.SetScramble(true);
    for (const SCase& c : cases) {
        file.WriteString(strPath, "基本信息", "文件路径", c.value);
        // A second key after the text shows that a line break or a cut value does not spoil what
        // follows it.
        file.WriteInt(strPath, "基本信息", "保存编号", 38);
        EXPECT_EQ(file.ReadString(strPath, "基本信息", "文件路径"), c.expected);
        EXPECT_EQ(file.ReadInt(strPath, "基本信息", "保存编号", 0), 38);
        std::remove(strPath.c_str());
    }
}
