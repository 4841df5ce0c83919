/*
 * Picks a per-user folder from the environment, creates it and makes it the working folder; a
 * separate check tells why a given folder cannot be written to. EnterUserDataFolder takes its path
 * from UserDataFolder, and an empty path ends it before anything is created.
 */
#include "platform/datafolder.h"

#include "platform/systemerror.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

std::string UserDataFolder() {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and would depend on the current folder.
    if (const char* szData = std::getenv("XDG_DATA_HOME"); szData && szData[0] == '/')
        return std::string(szData) + "/quorvel";
    if (const char* szHome = std::getenv("HOME"); szHome && szHome[0] == '/')
        return std::string(szHome) + "/.local/share/quorvel";
    return {};
}

bool EnterUserDataFolder() {
    const std::string strFolder = UserDataFolder();
    if (strFolder.empty())
        return false;
    std::error_code ec;
    // Only the parents are made here; the last folder is left to mkdir so that it gets mode 0700.
    std::filesystem::create_directories(std::filesystem::path(strFolder).parent_path(), ec);
    if (mkdir(strFolder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return chdir(strFolder.c_str()) == 0;
}

std::string WhyNoWritableFolder(const std::string& strPath) {
    // EEXIST is also what a plain file of that name gives, so the stat below has to tell the two
    // apart.
    if (mkdir(strPath.c_str(), 0777) != 0 && errno != EEXIST)
        return errno == ENOENT ? "上级文件夹不存在" : SystemErrorText(errno);
    struct stat st {};
    if (stat(strPath.c_str(), &st) != 0)
        return SystemErrorText(errno);
    if (!S_ISDIR(st.st_mode))
        return "不是文件夹";
    if (access(strPath.c_str(), W_OK | X_OK) != 0)
        return "无法写入: " + SystemErrorText(errno);
    return {};
}
