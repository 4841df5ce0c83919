// The installed application: cmake --install into a temporary prefix puts the programs, the menu
// entries and the icon where the desktop finds them; started from the menu the tool works in its
// folder under the user's data folder.

#include "platform/datafolder.h"
#include "platform/programversion.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What a command prints on standard output.
std::string Output(const std::string& strCommand) {
    std::string strOut;
    if (FILE* pipe = popen(strCommand.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            strOut.append(buffer, n);
        pclose(pipe);
    }
    return strOut;
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> DesktopKeys(const std::string& strPath) {
    std::map<std::string, std::string> keys;
    std::ifstream in(strPath);
    for (std::string strLine; std::getline(in, strLine);)
        if (const size_t nEq = strLine.find('='); nEq != std::string::npos && strLine[0] != '#')
            keys[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
    return keys;
}

// Sets environment variables for a scope and restores them after.
class CEnvironment {
public:
    void Set(const char* szName, const char* szValue) {
        if (!m_saved.count(szName)) {
            const char* szOld = std::getenv(szName);
            m_saved[szName] = szOld ? std::optional<std::string>(szOld) : std::nullopt;
        }
        if (szValue)
            setenv(szName, szValue, 1);
        else
            unsetenv(szName);
    }
    ~CEnvironment() {
        for (const auto& [strName, value] : m_saved)
            value ? setenv(strName.c_str(), value->c_str(), 1) : unsetenv(strName.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace

TEST(Install, PutsProgramsMenuEntriesAndIconInTheXdgPlaces) {
    CTempFolder prefix;
    const std::string strCommand = std::string("'") + QUORVEL_CMAKE + "' --install '" + QUORVEL_BIN_DIR +
                                   "' --prefix '" + prefix.Path() + "' >/dev/null";
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;

    std::vector<std::string> programs = {"quorvel-cli", "quorvel-sim", "quorvel-trace"};
    if (QUORVEL_GUI_BUILT)
        programs.insert(programs.end(), {"quorvel", "quorvel-traceview", "quorvel-logview"});
    for (const std::string& strProgram : programs) {
        EXPECT_EQ(access((prefix.File("bin/") + strProgram).c_str(), X_OK), 0) << strProgram;
        // Without a display and before any other argument is looked at.
        EXPECT_EQ(Output("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + prefix.File("bin/") + strProgram +
                         "' --port /nonexistent --version"),
                  ProgramVersionText(strProgram.c_str()));
        EXPECT_TRUE(fs::is_regular_file(prefix.File("share/man/man1/" + strProgram + ".1.gz"))) << strProgram;
    }
    EXPECT_TRUE(fs::is_regular_file(prefix.File("share/doc/quorvel/copyright")));
    EXPECT_TRUE(fs::is_regular_file(prefix.File("lib/udev/rules.d/60-quorvel-usb-serial.rules")));
    EXPECT_EQ(std::system(("'" + prefix.File("bin/quorvel-cli") + "' 2>/dev/null").c_str()) >> 8, 2)
        << "the installed front end runs (and asks for arguments)";
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix.File("share/bash-completion/completions/quorvel-cli")));
    if (!QUORVEL_GUI_BUILT)
        return;

    const auto keys = DesktopKeys(prefix.File("share/applications/quorvel.desktop"));
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Quorvel Instrument Tool");
    EXPECT_EQ(keys.at("Name[zh_CN]"), "Quorvel 仪表调试工具");
    EXPECT_EQ(keys.at("Exec"), "quorvel --data-folder");
    EXPECT_TRUE(fs::exists(prefix.File("share/icons/hicolor/scalable/apps/" + keys.at("Icon") + ".svg")));
    const auto viewer = DesktopKeys(prefix.File("share/applications/quorvel-traceview.desktop"));
    EXPECT_EQ(viewer.at("Name[zh_CN]"), "调试信息管理器");
    EXPECT_EQ(viewer.at("Exec"), "quorvel-traceview");
    EXPECT_EQ(DesktopKeys(prefix.File("share/applications/quorvel-logview.desktop")).at("Exec"), "quorvel-logview %F");
    EXPECT_TRUE(fs::is_regular_file(prefix.File("share/metainfo/org.quorvel.quorvel.metainfo.xml")));
}

TEST(Install, MenuStartEntersTheUserDataFolder) {
    CTempFolder home;
    const fs::path oldFolder = fs::current_path();
    const struct {
        const char* szXdgDataHome;
        std::string strExpected;
    } cases[] = {
        {nullptr, home.File(".local/share/quorvel")},
        {"relative/data", home.File(".local/share/quorvel")}, // not absolute: ignored as XDG says
        {"", home.File(".local/share/quorvel")},
    };
    CEnvironment environment;
    environment.Set("HOME", home.Path().c_str());
    for (const auto& c : cases) {
        environment.Set("XDG_DATA_HOME", c.szXdgDataHome);
        ASSERT_TRUE(EnterUserDataFolder());
        EXPECT_EQ(fs::current_path(), fs::path(c.strExpected));
    }
    const std::string strData = home.File("data");
    environment.Set("XDG_DATA_HOME", strData.c_str());
    ASSERT_TRUE(EnterUserDataFolder());
    EXPECT_EQ(fs::current_path(), fs::path(strData + "/quorvel"));
    struct stat st {};
    ASSERT_EQ(stat((strData + "/quorvel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::current_path(oldFolder);
}

// The acquisition service lands in the system unit folder under the prefix, starts the installed
// front end on the configuration file, and passes systemd's own check where systemd is there.
TEST(Install, PutsTheAcquisitionServiceInTheSystemUnitFolder) {
    CTempFolder prefix;
    const std::string strCommand = std::string("'") + QUORVEL_CMAKE + "' --install '" + QUORVEL_BIN_DIR +
                                   "' --prefix '" + prefix.Path() + "' >/dev/null";
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    const std::string strUnit = prefix.File("lib/systemd/system/quorvel-acquire.service");
    // A unit file is read like a desktop entry: its keys are unique across its sections.
    std::map<std::string, std::string> keys = DesktopKeys(strUnit);
    EXPECT_EQ(keys["ExecStart"], prefix.File("bin/quorvel-cli") + " acquire --config /etc/quorvel/acquire.toml");
    EXPECT_EQ(keys["Type"], "notify");
    EXPECT_EQ(keys["SupplementaryGroups"], "dialout");
    EXPECT_EQ(keys["StateDirectory"], "quorvel");
    EXPECT_EQ(keys["ProtectSystem"], "strict");
    EXPECT_EQ(keys["Restart"], "on-failure");
    if (access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    const std::string strVerify = "/usr/bin/systemd-analyze verify '" + strUnit + "' 2>&1";
    EXPECT_EQ(std::system(strVerify.c_str()), 0) << strVerify;
}
