#include "model/myfile.h"

#include "platform/gbk.h"
#include "platform/profilefile.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

// The scramble's byte substitution. It is its own inverse, so one routine scrambles and
// unscrambles, and it is built so that a scrambled name or value is always storable in a profile
// line and never collides with a plain name:
// - 0 stays 0, so no byte of a text ever becomes a string end;
// - the bytes the profile format gives a meaning (tab, LF, CR, blank, ";", "=", "[", "]") are
//   swapped with control bytes 0x11..0x18 that never occur in text: a text byte therefore never
//   becomes a line break, a comment or section mark, a key/value separator or a trimmed blank, and
//   a text holding such a byte (a blank in a folder name) still round-trips;
// - letters are mirrored inside their own case (A<->Z, a<->z), so two names that differ only in
//   letter case, which the profile lookup treats as one, stay one after scrambling and vice versa;
// - digits are mirrored (0<->9) and the other punctuation is mirrored within its own list;
// - bytes 0x80..0xFF (GBK text) are XORed with 0x7F and stay in that range, which turns the plain
//   section names into byte strings no plain GBK name of the files uses;
// - the remaining control bytes are left as they are.
constexpr std::array<unsigned char, 256> MakeScrambleTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    auto swap = [&table](int a, int b) {
        table[a] = static_cast<unsigned char>(b);
        table[b] = static_cast<unsigned char>(a);
    };
    constexpr std::string_view special = "\t\n\r ;=[]";
    for (std::size_t i = 0; i < special.size(); ++i)
        swap(static_cast<unsigned char>(special[i]), 0x11 + static_cast<int>(i));
    for (int i = 0; i < 13; ++i) {
        swap('A' + i, 'Z' - i);
        swap('a' + i, 'z' - i);
    }
    for (int i = 0; i < 5; ++i)
        swap('0' + i, '9' - i);
    constexpr std::string_view punct = "!\"#$%&'()*+,-./:<>?@\\^_`{|}~";
    for (std::size_t i = 0; i < punct.size() / 2; ++i)
        swap(static_cast<unsigned char>(punct[i]), static_cast<unsigned char>(punct[punct.size() - 1 - i]));
    for (int i = 0x80; i < 0x100; ++i)
        table[i] = static_cast<unsigned char>(i ^ 0x7F);
    return table;
}

constexpr std::array<unsigned char, 256> g_scramble = MakeScrambleTable();

// Longest prefix of a GBK text that fits the value limit without splitting a double-byte
// character, so that what is stored is exactly what reads back.
std::string_view CutGbk(std::string_view gbk) {
    if (gbk.size() <= PROFILE_VALUE_MAX)
        return gbk;
    std::size_t end = 0;
    while (end < gbk.size()) {
        unsigned char c = static_cast<unsigned char>(gbk[end]);
        std::size_t len = (c >= 0x81 && c <= 0xFE && end + 1 < gbk.size()) ? 2 : 1;
        if (end + len > PROFILE_VALUE_MAX)
            break;
        end += len;
    }
    return gbk.substr(0, end);
}

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

locale_t CLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

} // namespace

unsigned char CmyFile::ScrambleByte(unsigned char c) {
    return g_scramble[c];
}

std::string CmyFile::Scramble(std::string_view strBytes) {
    std::string out(strBytes.rbegin(), strBytes.rend());
    for (char& c : out)
        c = static_cast<char>(g_scramble[static_cast<unsigned char>(c)]);
    return out;
}

std::string CmyFile::FormatInt(int nValue) {
    return std::to_string(nValue);
}

std::string CmyFile::FormatFloat(float fValue) {
    std::array<char, 400> buf{};
    auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<double>(fValue), std::chars_format::fixed, 6);
    return std::string(buf.data(), result.ptr);
}

int CmyFile::ParseInt(std::string_view strText) {
    std::size_t i = 0;
    while (i < strText.size() && IsCSpace(strText[i]))
        ++i;
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
        bNegative = strText[i++] == '-';
    long long nValue = 0;
    for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i) {
        nValue = nValue * 10 + (strText[i] - '0');
        if (nValue > static_cast<long long>(INT_MAX) + 1)
            break; // saturates below
    }
    if (bNegative)
        nValue = -nValue;
    if (nValue > INT_MAX)
        return INT_MAX;
    if (nValue < INT_MIN)
        return INT_MIN;
    return static_cast<int>(nValue);
}

float CmyFile::ParseFloat(std::string_view strText) {
    std::string text(strText);
    locale_t locale = CLocale();
    double dValue = locale ? strtod_l(text.c_str(), nullptr, locale) : std::strtod(text.c_str(), nullptr);
    if (std::isfinite(dValue) && std::fabs(dValue) > std::numeric_limits<float>::max())
        return dValue > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(dValue);
}

std::string CmyFile::Encode(std::string_view strUtf8) const {
    std::string gbk = Utf8ToGbk(strUtf8);
    return m_bScramble ? Scramble(gbk) : gbk;
}

void CmyFile::WriteString(CProfileFile& file, std::string_view strSection, std::string_view strKey,
                          std::string_view strValue) const {
    std::string value(CutGbk(Utf8ToGbk(strValue)));
    file.SetString(Encode(strSection), Encode(strKey), m_bScramble ? Scramble(value) : value);
}

void CmyFile::WriteInt(CProfileFile& file, std::string_view strSection, std::string_view strKey, int nValue) const {
    WriteString(file, strSection, strKey, FormatInt(nValue));
}

void CmyFile::WriteFloat(CProfileFile& file, std::string_view strSection, std::string_view strKey, float fValue) const {
    WriteString(file, strSection, strKey, FormatFloat(fValue));
}

std::string CmyFile::ReadString(const CProfileFile& file, std::string_view strSection, std::string_view strKey) const {
    std::string value = file.GetString(Encode(strSection), Encode(strKey));
    return GbkToUtf8(m_bScramble ? Scramble(value) : value);
}

int CmyFile::ReadInt(const CProfileFile& file, std::string_view strSection, std::string_view strKey,
                     int nDefault) const {
    std::string text = ReadString(file, strSection, strKey);
    return text.empty() ? nDefault : ParseInt(text);
}

float CmyFile::ReadFloat(const CProfileFile& file, std::string_view strSection, std::string_view strKey,
                         float fDefault) const {
    std::string text = ReadString(file, strSection, strKey);
    return text.empty() ? fDefault : ParseFloat(text);
}

void CmyFile::WriteString(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                          std::string_view strValue) const {
    CProfileFile file(strFile);
    WriteString(file, strSection, strKey, strValue);
    file.Save();
}

void CmyFile::WriteInt(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                       int nValue) const {
    WriteString(strFile, strSection, strKey, FormatInt(nValue));
}

void CmyFile::WriteFloat(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                         float fValue) const {
    WriteString(strFile, strSection, strKey, FormatFloat(fValue));
}

std::string CmyFile::ReadString(const std::string& strFile, std::string_view strSection,
                                std::string_view strKey) const {
    return ReadString(CProfileFile(strFile), strSection, strKey);
}

int CmyFile::ReadInt(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                     int nDefault) const {
    return ReadInt(CProfileFile(strFile), strSection, strKey, nDefault);
}

float CmyFile::ReadFloat(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                         float fDefault) const {
    return ReadFloat(CProfileFile(strFile), strSection, strKey, fDefault);
}
