// Fuzz target: the profile file reader, CmyFile reads (plain and scrambled, every typed form) and the
// whole product model, loaded from arbitrary file contents. Checked beyond the sanitizers: whatever
// the old contents, a key set and saved reads back from the saved file.
//
// Input: [flags] [name length n] [n bytes: "section=key" looked up] contents...
//   flags bit 0: the file is read scrambled, as a parameter file
//   flags bit 1: also set a key, save and read it back, and save the model

#include "model/myfile.h"
#include "model/myproductorpara.h"
#include "platform/profilefile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <unistd.h>

namespace {

// A fresh folder for one input, removed with its files afterwards.
class CWorkFolder {
public:
    CWorkFolder() {
        // Memory-backed when possible: every save flushes its file to disk.
        m_strPath = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        m_strPath += "/quorvel-fuzz-profile.XXXXXX";
        if (!mkdtemp(m_strPath.data()))
            std::abort();
    }
    ~CWorkFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_strPath, ec);
    }
    CWorkFolder(const CWorkFolder&) = delete;
    CWorkFolder& operator=(const CWorkFolder&) = delete;
    std::string File(const char* pszName) const { return m_strPath + "/" + pszName; }

private:
    std::string m_strPath;
};

void WriteFile(const std::string& strPath, const uint8_t* pData, size_t nSize) {
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile)
        std::abort();
    std::fwrite(pData, 1, nSize, pFile);
    std::fclose(pFile);
}

void Expect(bool bHolds) {
    if (!bHolds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 2 || nSize < 2u + pData[1])
        return -1;
    const bool bScrambled = pData[0] & 1;
    const bool bRoundTrip = pData[0] & 2;
    const std::string_view strName(reinterpret_cast<const char*>(pData + 2), pData[1]);
    const size_t nSplit = std::min(strName.find('='), strName.size());
    const std::string_view strSection = strName.substr(0, nSplit);
    const std::string_view strKey = strName.substr(std::min(nSplit + 1, strName.size()));
    const CWorkFolder folder;
    const std::string strFile = folder.File("confige.cfg");
    const size_t nHeader = 2u + pData[1];
    WriteFile(strFile, pData + nHeader, nSize - nHeader);

    CmyFile file;
    file.SetScramble(bScrambled);
    const CProfileFile profile(strFile);
    Expect(profile.IsReadable());
    for (const auto& [section, key] :
         {std::pair{strSection, strKey}, std::pair{std::string_view("基本信息"), std::string_view("版本")}}) {
        Expect(profile.GetString(section, key).size() <= PROFILE_VALUE_MAX);
        (void)file.ReadString(profile, section, key);
        (void)file.ReadInt(profile, section, key, -1);
        (void)file.ReadFloat(profile, section, key, 1.5f);
    }
    (void)file.ReadString(strFile, strSection, strKey);

    // The whole model from the same file, as settings and as a scrambled parameter file.
    CmyProductorPara para;
    para.m_strDir = folder.File("");
    para.SetParaFilePath(strFile);
    para.LoadAll();

    if (bRoundTrip) {
        CProfileFile changed(strFile);
        if (changed.SetString("s", "k", "v") && changed.Save())
            Expect(CProfileFile(strFile).GetString("s", "k") == "v");
        para.SaveAll();
    }
    return 0;
}
