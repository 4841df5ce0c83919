/*
 * Creates, lists and removes the links COM1 to COM32 in the ports folder; the folder itself is the
 * only store, so nothing is cached between calls. Binding checks the number and the target before
 * it touches the folder, then works relative to an open folder descriptor and ends with a rename.
 * Each change returns a CBindOutcome, which BindOutcomeText turns into a sentence.
 */
#include "platform/portbinding.h"

#include "platform/systemerror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An entry directly inside one of the two stable folders that is a link now (udev made it).
bool IsStableName(const std::string& strName, const CPortIdentity& identity) {
    // Splits at the last slash: "/dev/serial/by-id/usb-A" gives the folder "/dev/serial/by-id" and
    // the entry "usb-A". The folder is compared as text, so a path that reaches it by a detour
    // such as "by-id/../by-id" is refused.
    const size_t nSlash = strName.rfind('/');
    if (nSlash == std::string::npos)
        return false;
    const std::string strFolder = strName.substr(0, nSlash);
    const std::string strEntry = strName.substr(nSlash + 1);
    struct stat st {};
    return (strFolder == identity.ByIdFolder() || strFolder == identity.ByPathFolder()) && !strEntry.empty() &&
           strEntry != "." && strEntry != ".." && lstat(strName.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The ports folder, opened without following a link; created (mode 0755) when missing.
int OpenPortsFolder(const std::string& strFolder) {
    // EEXIST is accepted whatever the existing entry is; the open below then fails with ELOOP or
    // ENOTDIR for a link or a file, which BindComPort reports as kUnsafeFolder.
    if (mkdir(strFolder.c_str(), 0755) != 0 && errno != EEXIST)
        return -1;
    return open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Reads errno, so it has to be called before any other call that may change it.
CBindOutcome Failed(EBindResult eResult) {
    return {eResult, errno};
}

// Writes the link under a temporary name and renames it over the entry, which is replaced at once.
CBindOutcome PlaceLink(int nFolder, const std::string& strEntry, const std::string& strTarget) {
    // COM3 in process 4711 gives ".COM3.bind-4711". ListBindings does not look at such names, and
    // the process id keeps two processes from using the same one.
    const std::string strTemp = "." + strEntry + ".bind-" + std::to_string(getpid());
    unlinkat(nFolder, strTemp.c_str(), 0); // left by a binding that was interrupted
    // symlinkat fails when the name exists, which is why a leftover is removed first.
    if (symlinkat(strTarget.c_str(), nFolder, strTemp.c_str()) != 0)
        return Failed(EBindResult::kFailed);
    // A rename within one folder is atomic: others see the old link or the new one. It replaces
    // the link itself and does not touch the device it points to.
    if (renameat(nFolder, strTemp.c_str(), nFolder, strEntry.c_str()) != 0) {
        // The outcome is taken before the clean-up, because unlinkat may overwrite errno.
        const CBindOutcome outcome = Failed(EBindResult::kFailed);
        unlinkat(nFolder, strTemp.c_str(), 0);
        return outcome;
    }
    return {EBindResult::kBound, 0};
}

} // namespace

CBindOutcome BindComPort(const std::string& strPortsFolder, int nPort, const std::string& strStableName,
                         const CPortIdentity& identity) {
    if (nPort < 1 || nPort > 32)
        return {EBindResult::kBadPort, 0};
    // Checked before the folder is opened, so a refused name does not leave a newly created ports
    // folder behind.
    if (!IsStableName(strStableName, identity))
        return {EBindResult::kNotStable, 0};
    const int nFolder = OpenPortsFolder(strPortsFolder);
    if (nFolder < 0)
        return Failed(errno == ELOOP || errno == ENOTDIR ? EBindResult::kUnsafeFolder : EBindResult::kFailed);
    const std::string strEntry = "COM" + std::to_string(nPort);
    struct stat st {};
    // A missing entry makes fstatat fail, so bOther is false and the link is created.
    // AT_SYMLINK_NOFOLLOW makes the check look at the entry, not at the device behind it.
    const bool bOther = fstatat(nFolder, strEntry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
    const CBindOutcome outcome =
        bOther ? CBindOutcome{EBindResult::kNotALink, 0} : PlaceLink(nFolder, strEntry, strStableName);
    // The outcome already holds its own copy of errno, so closing the folder cannot disturb it.
    close(nFolder);
    return outcome;
}

std::vector<CPortBinding> ListBindings(const std::string& strPortsFolder) {
    std::vector<CPortBinding> bindings;
    for (int nPort = 1; nPort <= 32; ++nPort) {
        const std::string strEntry = strPortsFolder + "/COM" + std::to_string(nPort);
        std::vector<char> target(4096);
        const ssize_t nLength = readlink(strEntry.c_str(), target.data(), target.size() - 1);
        // readlink fails both for a missing entry and for one that is not a link, so neither is
        // listed.
        if (nLength < 0)
            continue;
        struct stat st {};
        // stat follows the link: while the adapter is unplugged the binding is still listed, with
        // bTargetPresent false.
        bindings.push_back(
            {nPort, std::string(target.data(), static_cast<size_t>(nLength)), stat(strEntry.c_str(), &st) == 0});
    }
    return bindings;
}

CBindOutcome UnbindComPort(const std::string& strPortsFolder, int nPort) {
    if (nPort < 1 || nPort > 32)
        return {EBindResult::kBadPort, 0};
    const std::string strEntry = strPortsFolder + "/COM" + std::to_string(nPort);
    struct stat st {};
    if (lstat(strEntry.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return {EBindResult::kNotALink, 0};
    // An entry that does not exist counts as unbound, so removing a binding twice succeeds both
    // times.
    if (unlink(strEntry.c_str()) != 0 && errno != ENOENT)
        return Failed(EBindResult::kFailed);
    return {EBindResult::kUnbound, 0};
}

// strStableName appears only in the kBound and kNotStable texts, and nErrno only in the kFailed
// text.
std::string BindOutcomeText(const CBindOutcome& outcome, int nPort, const std::string& strStableName) {
    const std::string strEntry = "ports/COM" + std::to_string(nPort);
    switch (outcome.eResult) {
    case EBindResult::kBound:
        return "COM" + std::to_string(nPort) + " 已绑定到 " + strStableName + "。";
    case EBindResult::kUnbound:
        return "COM" + std::to_string(nPort) + " 的绑定已删除。";
    case EBindResult::kBadPort:
        return "COM 号应在 1 到 32 之间。";
    case EBindResult::kNotStable:
        return strStableName + " 不是 /dev/serial/by-id 或 /dev/serial/by-path 中的名字，不能绑定。";
    case EBindResult::kNotALink:
        return strEntry + " 已存在且不是链接，不会替换它。";
    case EBindResult::kUnsafeFolder:
        return "ports 不是普通文件夹（可能是链接），不会在其中创建链接。";
    case EBindResult::kFailed:
        break;
    }
    return "无法创建 " + strEntry + "：" + SystemErrorText(outcome.nErrno) + "。";
}
