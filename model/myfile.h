#pragma once
// Typed access to one key of a profile file, with optional scrambling of section, key and value.
// Texts are UTF-8 here and GBK in the file.

#include <cstdint>
#include <string>
#include <string_view>

class CProfileFile;

// What a save did: the file was written, or why not (the system's reason), with the file it was.
// A failed save leaves the previous file whole.
struct CSaveResult {
    std::string strFile;
    std::string strReason; // empty: saved
    bool Ok() const { return strReason.empty(); }
    // The user's message for a failed save: "保存文件失败: <file>: <reason>".
    std::string FailureText() const { return "保存文件失败: " + strFile + ": " + strReason; }
};

class CmyFile {
public:
    virtual ~CmyFile() = default;

    void SetScramble(bool bOn) { m_bScramble = bOn ? 1 : 0; }
    bool IsScramble() const { return m_bScramble != 0; }

    // One key written straight to the file (which is created as needed); a refused write is ignored.
    void WriteString(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                     std::string_view strValue) const;
    void WriteInt(const std::string& strFile, std::string_view strSection, std::string_view strKey, int nValue) const;
    void WriteFloat(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                    float fValue) const;

    // Empty text when the key is missing.
    std::string ReadString(const std::string& strFile, std::string_view strSection, std::string_view strKey) const;
    // The default only for an empty text; a text with no leading number reads 0.
    int ReadInt(const std::string& strFile, std::string_view strSection, std::string_view strKey, int nDefault) const;
    float ReadFloat(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                    float fDefault) const;

    // The same operations on a file already loaded in memory, so that many keys cost one read and
    // one write of the file (the caller saves it).
    void WriteString(CProfileFile& file, std::string_view strSection, std::string_view strKey,
                     std::string_view strValue) const;
    void WriteInt(CProfileFile& file, std::string_view strSection, std::string_view strKey, int nValue) const;
    void WriteFloat(CProfileFile& file, std::string_view strSection, std::string_view strKey, float fValue) const;
    std::string ReadString(const CProfileFile& file, std::string_view strSection, std::string_view strKey) const;
    int ReadInt(const CProfileFile& file, std::string_view strSection, std::string_view strKey, int nDefault) const;
    float ReadFloat(const CProfileFile& file, std::string_view strSection, std::string_view strKey,
                    float fDefault) const;

    // The byte substitution of the scramble, and the scramble itself (reverse, then substitute).
    // Both are their own inverse.
    static unsigned char ScrambleByte(unsigned char c);
    static std::string Scramble(std::string_view strBytes);

    // Text forms of the numbers: "%d" and "%f", independent of the process locale.
    static std::string FormatInt(int nValue);
    static std::string FormatFloat(float fValue);
    // The leading number of a text, as atoi/atof read it; 0 when there is none.
    static int ParseInt(std::string_view strText);
    static float ParseFloat(std::string_view strText);

private:
    std::string Encode(std::string_view strUtf8) const;

    std::uint8_t m_bScramble = 0;
};
