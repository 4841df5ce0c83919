/*
 * Ties a directory's life to an object's scope: the constructor makes a uniquely named one under
 * the system's temporary path, and the destructor deletes it. Tests build paths with File and pass
 * them to WriteBytes and ReadBytes, which copy contents without newline translation.
 */
#pragma once
// A private folder for one test, removed with everything in it at the end; plus raw file helpers.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

class CTempFolder {
public:
    CTempFolder() {
        // mkdtemp fills in the six X in place, so it needs this writable copy.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_strPath = pattern;
    }
    ~CTempFolder() {
        // Owner rights are restored first, as removal fails in a folder made read-only; ec keeps
        // the destructor from throwing.
        std::error_code ec;
        std::filesystem::permissions(m_strPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
        std::filesystem::remove_all(m_strPath, ec);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& strName) const { return m_strPath + "/" + strName; }

    // Names of the entries in the folder.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_strPath))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::string m_strPath;
};

inline std::string ReadBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& strPath, const std::string& data) {
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << data;
}
