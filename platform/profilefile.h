#pragma once
// Windows-style profile (INI) files, byte for byte: bracketed section lines, key=value lines, ";"
// comment lines, CR LF or LF line ends. Names and values are raw bytes (GBK in practice).
//
// Lookup: section and key names match without regard to ASCII letter case (a GBK double-byte
// character is compared exactly, so its trail byte is never case-folded); the first matching
// section and, inside it, the first matching key win. Values are trimmed of blanks and tabs and cut
// at 254 bytes. A write replaces the value of an existing key in place, appends a new key at the
// end of its section, appends a new section at the end of the file, and creates a missing file.
// Every line is written back with CR LF.
//
// Saving never leaves a half-written file: the new contents go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the old file. Any failure keeps the old
// file whole. A file that exists but cannot be read completely is never saved over.

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t PROFILE_VALUE_MAX = 254;

class CProfileFile {
public:
    // Reads the file; a missing file is empty.
    explicit CProfileFile(std::string strPath);

    const std::string& GetPath() const { return m_strPath; }
    // False when the file exists but could not be read (then reads find nothing and Save refuses).
    bool IsReadable() const { return m_bReadable; }

    // The value, or an empty text when the section or key is missing.
    std::string GetString(std::string_view strSection, std::string_view strKey) const;
    // Changes the contents in memory. Refuses (false) a name or value the format cannot hold: line
    // breaks anywhere, "=" or a leading "[" or ";" in a key, "]" in a section name, empty names.
    bool SetString(std::string_view strSection, std::string_view strKey, std::string_view strValue);
    // Writes the contents to disk when they changed; false when the file system refused.
    bool Save();

private:
    std::string m_strPath;
    std::vector<std::string> m_lines; // without line ends
    bool m_bReadable = true;
    bool m_bModified = false;
};

// One-shot forms: read a key, or write a key and save at once.
std::string ReadProfileString(const std::string& strPath, std::string_view strSection, std::string_view strKey);
bool WriteProfileString(const std::string& strPath, std::string_view strSection, std::string_view strKey,
                        std::string_view strValue);

// Profile name comparison: ASCII case ignored for single-byte characters, GBK double-byte
// characters compared exactly.
bool ProfileNameEqual(std::string_view a, std::string_view b);

// Test seam: makes the next saves fail at the given step, to prove the old file survives.
enum class EProfileFault { None, Write, Sync, Rename };
void SetProfileFault(EProfileFault fault);
