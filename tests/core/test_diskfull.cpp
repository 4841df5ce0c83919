// A disk that fills up part-way through a write. The process file size limit (RLIMIT_FSIZE) makes
// the system refuse the bytes beyond it exactly as a full disk does: a short write, then EFBIG. Saves
// of the settings and the parameter file keep the previous file whole and leave no temporary file;
// acquisition files keep every row written before the disk filled.

#include "model/acquirefile.h"
#include "model/myproductorpara.h"
#include "platform/gbk.h"
#include "platform/profilefile.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <set>
#include <sys/resource.h>

namespace {

// Caps the size of every file this process writes, for as long as it lives.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t nBytes) {
        m_pOldHandler = std::signal(SIGXFSZ, SIG_IGN); // a refused write, not a killed process
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = nBytes;
        m_bSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_pOldHandler);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;
    bool IsSet() const { return m_bSet; }

private:
    rlimit m_old{};
    void (*m_pOldHandler)(int) = nullptr;
    bool m_bSet = false;
};

TEST(DiskFull, ProfileSaveThatOverflowsKeepsThePreviousFileWhole) {
    CTempFolder folder;
    const std::string strPath = folder.File("Confige.cfg");
    WriteBytes(strPath, "[s]\r\nk=old\r\n");
    CProfileFile file(strPath);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(file.SetString("s", "key" + std::to_string(i), std::string(200, 'v')));
    {
        CFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_FALSE(file.Save());
    }
    EXPECT_EQ(ReadBytes(strPath), "[s]\r\nk=old\r\n");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"Confige.cfg"}) << "temporary file left behind";
    EXPECT_TRUE(file.Save()) << "the save works again once there is room";
    EXPECT_EQ(CProfileFile(strPath).GetString("s", "key199"), std::string(200, 'v'));
}

TEST(DiskFull, SettingsAndParameterSavesKeepThePreviousFiles) {
    CTempFolder folder;
    CmyProductorPara para;
    para.m_strDir = folder.Path() + "/";
    para.SetParaFilePath(folder.File("set1.cfg"));
    para.m_nPort = 4;
    para.m_fRangeHigh = 250.5f;
    para.m_strVendor = "旧厂商";
    para.SaveCommSettings();
    para.SaveAll();
    const std::string strConfig = ReadBytes(folder.File("Confige.cfg"));
    const std::string strPara = ReadBytes(folder.File("set1.cfg"));
    ASSERT_FALSE(strConfig.empty());
    ASSERT_FALSE(strPara.empty());

    para.m_nPort = 7;
    para.m_fRangeHigh = 99.0f;
    para.m_strVendor = "新厂商";
    {
        CFileSizeLimit limit(64); // far less than either file
        ASSERT_TRUE(limit.IsSet());
        para.SaveCommSettings();
        para.SaveAll();
    }
    EXPECT_EQ(ReadBytes(folder.File("Confige.cfg")), strConfig);
    EXPECT_EQ(ReadBytes(folder.File("set1.cfg")), strPara);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"Confige.cfg", "set1.cfg"}));

    CmyProductorPara next;
    next.m_strDir = para.m_strDir;
    next.SetParaFilePath(folder.File("set1.cfg"));
    next.LoadAll();
    EXPECT_EQ(next.m_nPort, 4);
    EXPECT_EQ(next.m_fRangeHigh, 250.5f);
    EXPECT_EQ(next.m_strVendor, "旧厂商");
}

TEST(DiskFull, AcquisitionKeepsEveryRowWrittenBeforeTheDiskFilled) {
    CTempFolder folder;
    std::array<CmyProductorPara, MAX_STATION + 1> para;
    std::array<SLiveReading, MAX_STATION + 1> readings;
    readings[1] = {101.5f, 25.0f, 0.0f, 12.0f};
    std::tm tmNow{};
    tmNow.tm_year = 126;
    tmNow.tm_mday = 15;
    CAcquireFile files;
    ASSERT_EQ(files.OpenDataFiles(folder.Path(), "run", true, {1}, para), CAcquireFile::ACQ_OK);
    const std::string strName = CAcquireFile::DataFileName(folder.Path(), "run", 1);
    const std::string strHeader = ReadBytes(strName);
    const std::string strRow = Utf8ToGbk(CAcquireFile::DataRow(0, tmNow, readings[1]));
    const size_t nRoom = strHeader.size() + 3 * strRow.size() + strRow.size() / 2; // three and a half rows

    int nWritten = 0;
    {
        CFileSizeLimit limit(nRoom);
        ASSERT_TRUE(limit.IsSet());
        while (nWritten < 10 && files.WriteDataRows(readings, tmNow) == CAcquireFile::ACQ_OK)
            ++nWritten;
    }
    files.CloseDataFiles();
    EXPECT_EQ(nWritten, 3);
    EXPECT_EQ(files.LastFailure(), CAcquireFile::EFailure::Write);
    EXPECT_FALSE(files.ErrorText().empty());
    std::string strExpected = strHeader;
    for (int i = 0; i < nWritten; ++i)
        strExpected += Utf8ToGbk(CAcquireFile::DataRow(i, tmNow, readings[1]));
    const std::string strFile = ReadBytes(strName);
    EXPECT_EQ(strFile, strExpected) << "the rows written before the disk filled must stay, and no half row after them";
}

} // namespace
