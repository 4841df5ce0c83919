// The profile file layer: Windows lookup and write rules on raw GBK bytes, and saves that never
// leave a damaged file behind.

#include "platform/gbk.h"
#include "platform/profilefile.h"
#include "platform/regularfile.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace {

// Section and key names are matched as raw GBK bytes, while the literals here are UTF-8, so an
// unconverted Chinese name would not match. ASCII text has the same bytes in both encodings, which
// is why plain names skip this call.
std::string G(std::string_view utf8) {
    return Utf8ToGbk(utf8);
}

// Shared by the tests as read-only input: the one that writes copies the bytes into its own
// temporary folder first.
const std::string g_strFixture = QUORVEL_FIXTURES "/windows_confige.cfg";

// One table row. The refusal test reuses `expected` for the value it tries to write, not for a
// result.
struct SLookup {
    std::string section;
    std::string key;
    std::string expected;
};

} // namespace

TEST(ProfileFile, ReadsFileMadeOnWindows) {
    CProfileFile file(g_strFixture);
    // Several rows below expect an empty string, which an unreadable file could also give, so
    // readability is settled first.
    ASSERT_TRUE(file.IsReadable());
    // Both duplicates carry different values, so picking the wrong one shows: the later equal
    // section holds 串口号=9 against 4, and the second 工位号 holds 5 against 40.
    const SLookup cases[] = {
        {G("基本信息"), G("程序版本号"), "5.0.0.1"}, // blanks around "=" and the value trimmed
        {G("通讯参数"), G("串口号"), "4"},           // the first of two equal sections wins
        {G("通讯参数"), G("波特率"), "9600"},
        {G("通讯参数"), G("工位号"), "40"},     // the first of two equal keys wins
        {"general", "NAME", "Windows 7"},       // ASCII case ignored in both names
        {"General", "no equals sign here", ""}, // a line without "=" is no key
        {"General", ";Skipped", ""},            // comment line
        {"General", "Skipped", ""},
        {G("通讯参数"), G("程序版本号"), ""}, // key of another section
        {G("其他"), "x", ""},                 // missing section
    };
    for (const SLookup& c : cases)
        EXPECT_EQ(file.GetString(c.section, c.key), c.expected) << GbkToUtf8(c.section) << "/" << GbkToUtf8(c.key);
}

TEST(ProfileFile, LookupRulesOnRawBytes) {
    CTempFolder folder;
    std::string strPath = folder.File("a.ini");
    // Longer than PROFILE_VALUE_MAX, so the value must come back cut to that length. The row tests
    // the cut only while the constant stays below 300.
    std::string longValue(300, 'v');
    // LF-only line ends, no final line end, a GBK name whose trail byte is an ASCII letter.
    WriteBytes(strPath, "[\x81\x41]\nk=upper\n[\x81\x61]\nk=lower\n[s]\nlong=" + longValue +
                            "\nempty=\neq=a=b\n  spaced key  =  x y  \nlast=end");
    CProfileFile file(strPath);
    // The first two section names differ only in their second byte, 0x41 against 0x61, the codes
    // of "A" and "a". Folding case byte by byte would make them equal, and the second lookup would
    // then return "upper". The split is at the first "=", so `eq=a=b` gives "a=b"; blanks are
    // trimmed outside a name or value but kept inside.
    const SLookup cases[] = {
        {"\x81\x41", "k", "upper"},
        {"\x81\x61", "k", "lower"}, // a GBK trail byte is never case-folded
        {"s", "long", std::string(PROFILE_VALUE_MAX, 'v')},
        {"s", "empty", ""},
        {"s", "eq", "a=b"},
        {"s", "spaced key", "x y"},
        {"s", "last", "end"},
    };
    for (const SLookup& c : cases)
        EXPECT_EQ(file.GetString(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST(ProfileFile, WritesInPlaceAppendsAndCreates) {
    CTempFolder folder;
    std::string strPath = folder.File("Confige.cfg");
    WriteBytes(strPath, ReadBytes(g_strFixture));
    CProfileFile file(strPath);
    // Only the 4 in the first 通讯参数 section changes; the 串口号=9 in the later section of the same
    // name must stay.
    ASSERT_TRUE(file.SetString(G("通讯参数"), G("串口号"), "6"));     // replaced where it stands
    ASSERT_TRUE(file.SetString(G("通讯参数"), G("工位号"), "7"));     // the first of the two keys
    // The new line goes after the section's last entry and before the blank line that separates it
    // from [General].
    ASSERT_TRUE(file.SetString(G("通讯参数"), G("新键"), G("新值"))); // end of the first section
    ASSERT_TRUE(file.SetString("GENERAL", "name", "x"));              // key kept as spelt in the file
    ASSERT_TRUE(file.SetString(G("新节"), "k", "v"));                 // new section at the end
    ASSERT_TRUE(file.Save());

    std::string expected =
        G(";Quorvel user tool settings\r\n[基本信息]\r\n程序版本号 = 5.0.0.1 \r\n\r\n"
          "; serial line\r\n[通讯参数]\r\n串口号=6\r\n波特率=9600\r\n数据位=7\r\n奇偶校验=1\r\n"
          "停止位=2\r\n工位号=7\r\n工位号=5\r\n新键=新值\r\n\r\n[General]\r\nName=x\r\n"
          "no equals sign here\r\n;Skipped=yes\r\n\r\n[通讯参数]\r\n串口号=9\r\n\r\n[新节]\r\nk=v\r\n");
    EXPECT_EQ(ReadBytes(strPath), expected);

    // The file does not exist yet. The first write creates it with no blank line before the
    // section, and the second must find that section and extend it rather than add another.
    std::string strNew = folder.File("new.ini");
    ASSERT_TRUE(WriteProfileString(strNew, "s", "k", "v"));
    EXPECT_EQ(ReadBytes(strNew), "[s]\r\nk=v\r\n");
    ASSERT_TRUE(WriteProfileString(strNew, "s", "k2", "w"));
    EXPECT_EQ(ReadBytes(strNew), "[s]\r\nk=v\r\nk2=w\r\n");
}

TEST(ProfileFile, RefusesNamesAndValuesTheFormatCannotHold) {
    CTempFolder folder;
    std::string strPath = folder.File("a.ini");
    WriteBytes(strPath, "[s]\r\nk=v\r\n");
    // Each row would read back as something else: "a=b" as key "a", "[k" as a section header, ";k"
    // as a comment, and a "]" would end the section name early. The last value would smuggle in a
    // section [x] with y=1.
    const SLookup cases[] = {
        {"s", "a=b", "v"}, {"s", "[k", "v"},  {"s", ";k", "v"},
        {"s]", "k", "v"},  {"", "k", "v"},    {"s", "", "v"},
        {"s\n", "k", "v"}, {"s", "k\r", "v"}, {"s", "k", "v\r\n[x]\r\ny=1"},
    };
    for (const SLookup& c : cases) {
        // A new object for each row, so one refusal cannot influence the next.
        CProfileFile file(strPath);
        EXPECT_FALSE(file.SetString(c.section, c.key, c.expected)) << c.section << "/" << c.key << "/" << c.expected;
        // Saving after a refused change still succeeds; the comparison after the loop shows that
        // these saves altered no byte.
        EXPECT_TRUE(file.Save());
    }
    EXPECT_EQ(ReadBytes(strPath), "[s]\r\nk=v\r\n");
}

TEST(ProfileFile, FailedSaveKeepsThePreviousFileWhole) {
    CTempFolder folder;
    std::string strPath = folder.File("a.ini");
    // The long comment line makes the file about 100 KB, so a save that stopped partway would
    // leave something plainly different from `old`.
    std::string old = "[s]\r\nk=old\r\n" + std::string(100000, ';') + "\r\n";
    for (EProfileFault fault : {EProfileFault::Write, EProfileFault::Sync, EProfileFault::Rename}) {
        WriteBytes(strPath, old);
        SetProfileFault(fault);
        // EXPECT rather than ASSERT, because an early return would skip the reset on the next line
        // and leave the fault set for later tests.
        EXPECT_FALSE(WriteProfileString(strPath, "s", "k", "new"));
        SetProfileFault(EProfileFault::None);
        EXPECT_EQ(ReadBytes(strPath), old) << static_cast<int>(fault);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"a.ini"}) << "temporary file left behind";
    }
    // The same write succeeds once the fault is cleared, so the refusals above came from the fault
    // and not from the file.
    EXPECT_TRUE(WriteProfileString(strPath, "s", "k", "new"));
    EXPECT_EQ(ReadProfileString(strPath, "s", "k"), "new");
}

// A save that renames a new file over the given path would replace the link itself and give the
// file a new mode. The write goes through the link, and the checks look at both link and target.
TEST(ProfileFile, SaveKeepsFileModeAndSymbolicLink) {
    CTempFolder folder;
    std::string strTarget = folder.File("target.ini");
    std::string strLink = folder.File("link.ini");
    WriteBytes(strTarget, "[s]\r\nk=1\r\n");
    // Set explicitly, because the mode of a newly created file depends on the umask.
    ASSERT_EQ(::chmod(strTarget.c_str(), 0640), 0);
    std::filesystem::create_symlink(strTarget, strLink);
    ASSERT_TRUE(WriteProfileString(strLink, "s", "k", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(strLink));
    EXPECT_EQ(ReadBytes(strTarget), "[s]\r\nk=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(strTarget.c_str(), &st), 0);
    // The mask removes the file type bits: 0100640 & 07777 is 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProfileFile, FileThatCannotBeReadIsNeverSavedOver) {
    CTempFolder folder;
    std::string strDir = folder.File("dir.ini");
    std::filesystem::create_directory(strDir);
    // Something inside the folder to look for after the refused write.
    WriteBytes(strDir + "/inside", "x");
    EXPECT_FALSE(CProfileFile(strDir).IsReadable());
    EXPECT_FALSE(WriteProfileString(strDir, "s", "k", "v"));
    EXPECT_EQ(ReadBytes(strDir + "/inside"), "x");

    std::string strHuge = folder.File("huge.ini");
    // The entry k=1 stands in the first 10 bytes, yet the read below gives "": an oversized file
    // is refused whole. Were only its start loaded, a later save would drop the rest.
    std::string huge = "[s]\r\nk=1\r\n" + std::string(17 * 1024 * 1024, 'x');
    WriteBytes(strHuge, huge);
    EXPECT_EQ(ReadProfileString(strHuge, "s", "k"), "");
    EXPECT_FALSE(WriteProfileString(strHuge, "s", "k", "2"));
    EXPECT_EQ(std::filesystem::file_size(strHuge), huge.size());
}

// A named pipe is read as a file that cannot be read, at once, never waiting for a writer.
TEST(ProfileFile, NamedPipeIsUnreadableWithoutBlocking) {
    CTempFolder folder;
    const std::string strFifo = folder.File("fifo.cfg");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    // No writer ever opens the pipe, so an ordinary blocking open would hang the test here instead
    // of failing it.
    EXPECT_FALSE(CProfileFile(strFifo).IsReadable());
    EXPECT_FALSE(WriteProfileString(strFifo, "s", "k", "v"));
}

// What a named file is decides whether the tools take it, without opening it.
TEST(RegularFile, OnlyARegularFileServes) {
    CTempFolder folder;
    const std::string strFile = folder.File("a.cfg");
    WriteBytes(strFile, "x");
    const std::string strFifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    const std::string strMissing = folder.File("missing.cfg");
    // An empty `strWhy` means the path is accepted. MayBeMissing forgives only an absent last
    // part: a pipe, a folder or a path leading through a regular file is still refused. The texts
    // are compared word for word, so rewording a message means changing this table.
    const struct {
        std::string strPath;
        EFileNeed eNeed;
        std::string strWhy;
    } kCases[] = {
        {strFile, EFileNeed::Existing, ""},
        {strFile, EFileNeed::MayBeMissing, ""},
        {strMissing, EFileNeed::MayBeMissing, ""},
        {strMissing, EFileNeed::Existing, "文件不存在"},
        {strFifo, EFileNeed::Existing, "是命名管道, 不是普通文件"},
        {strFifo, EFileNeed::MayBeMissing, "是命名管道, 不是普通文件"},
        {folder.Path(), EFileNeed::MayBeMissing, "是文件夹, 不是普通文件"},
        {"/dev/null", EFileNeed::Existing, "是设备, 不是普通文件"},
        {strFile + "/x", EFileNeed::MayBeMissing, "路径中有一部分不是文件夹"},
        {"", EFileNeed::MayBeMissing, "没有给出文件名"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(WhyNotRegularFile(c.strPath, c.eNeed), c.strWhy) << c.strPath;
}

TEST(ProfileFile, DamagedContentNeverStopsReadingOrWriting) {
    CTempFolder folder;
    std::string strPath = folder.File("junk.ini");
    // The fixed seed gives the same junk bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string junk(65536, '\0');
    for (char& c : junk)
        c = static_cast<char>(rng());
    std::string hugeKey(1 << 20, 'K');
    // The order matters: the check after the loop reads what the last entry left in the file, so
    // the invalid GBK row must stay last.
    const std::string contents[] = {
        junk,
        "no section\r\nk\r\n[\r\n]\r\n=\r\n[s\r\nk\r\n", // lines without "=", unclosed section
        "[s]\r\n" + hugeKey + "=1\r\nk=2\r\n",           // a key longer than any buffer
        "[s]\r\nk=\xFF\xFE\x80\r\n",                     // invalid GBK
    };
    for (const std::string& content : contents) {
        WriteBytes(strPath, content);
        CProfileFile file(strPath);
        (void)file.GetString("s", "k");
        (void)file.GetString("s", hugeKey);
        // The two reads before this only have to return. The damaged content must then still
        // accept a new section that can be found again after the save.
        ASSERT_TRUE(file.SetString("t", "key", "value"));
        ASSERT_TRUE(file.Save());
        EXPECT_EQ(ReadProfileString(strPath, "t", "key"), "value");
    }
    EXPECT_EQ(ReadProfileString(strPath, "s", "k"), "\xFF\xFE\x80"); // bytes come back as they are
}
