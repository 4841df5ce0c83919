/*
 * Turns a failed open of a serial port or network line into a record, and the record into a
 * sentence for the user. DescribeOpenFailure looks up the extra facts while the failure is fresh,
 * AddLockHolder can add the process a lock file names, and NoteOpenFailure keeps the result for
 * the calling thread. OpenFailureText then picks its wording by eKind and relies on the fields
 * filled earlier: an empty group or holder list selects a different sentence.
 */
#include "platform/openfailure.h"

#include "platform/systemerror.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts out as kNone, so a thread that has noted no failure gets an empty text from
// OpenFailureText.
thread_local COpenFailure t_lastFailure;

// The group whose members may read and write the device; empty when joining a group would not help
// (no group access, or the group is root's, which nobody should be told to join).
std::string GroupGrantingAccess(const std::string& strPath) {
    // stat follows links, so for a ports/COMn link the group and mode are those of the device node
    // itself.
    struct stat st {};
    // Both group bits have to be set: mode 0660 passes, while 0640 lets the group read only and
    // gives an empty result.
    if (stat(strPath.c_str(), &st) != 0 || st.st_gid == 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return {};
    // getgrgid returns a pointer to storage that a later call may overwrite; the name is copied
    // into the returned string at once.
    if (const group* pGroup = getgrgid(st.st_gid))
        return pGroup->gr_name;
    // A group id without an entry in the group database is shown as its number.
    return std::to_string(st.st_gid);
}

std::string LinkTarget(const std::string& strPath) {
    // readlink adds no terminating zero, so the string is built from the returned length. On a
    // path that is not a link it returns -1, which gives an empty target. Only one link is read,
    // so a chain of links shows its first step.
    char szTarget[4096];
    const ssize_t n = readlink(strPath.c_str(), szTarget, sizeof szTarget - 1);
    return n > 0 ? std::string(szTarget, static_cast<size_t>(n)) : std::string();
}

std::string UserName() {
    if (const passwd* pUser = getpwuid(getuid()))
        return pUser->pw_name;
    // Without a user entry the shell variable goes into the suggested usermod command, where the
    // shell fills in the name.
    return "$USER";
}

// Tells process and descriptor entries, such as "812", from others such as ".", ".." or "self". An
// empty string is no number.
bool IsNumber(const char* sz) {
    if (*sz == 0)
        return false;
    for (; *sz; ++sz)
        if (*sz < '0' || *sz > '9')
            return false;
    return true;
}

// The descriptors of one process that refer to the file (dev, ino); false when they are unreadable.
bool HoldsFile(const std::string& strFdFolder, const struct stat& file) {
    // Opening the fd folder of another user's process normally fails for lack of permission; that
    // process then counts as not holding the file.
    DIR* pDir = opendir(strFdFolder.c_str());
    if (pDir == nullptr)
        return false;
    bool bHolds = false;
    while (const dirent* pEntry = readdir(pDir)) {
        // stat on an fd entry reaches the open file behind it. Comparing device and inode finds
        // the holder whatever name it used: a port opened through a by-id link matches a search
        // for /dev/ttyUSB0.
        struct stat st {};
        if (IsNumber(pEntry->d_name) && stat((strFdFolder + "/" + pEntry->d_name).c_str(), &st) == 0 &&
            st.st_dev == file.st_dev && st.st_ino == file.st_ino) {
            bHolds = true;
            break;
        }
    }
    // The break above also ends up here, so the folder is closed whether or not a match was found.
    closedir(pDir);
    return bHolds;
}

// The name stays empty when the process has ended in the meantime, because getline on an unopened
// stream leaves the string empty. The kernel keeps only the first 15 characters of a name in comm.
std::string ProcessName(const std::string& strProcFolder) {
    std::ifstream in(strProcFolder + "/comm");
    std::string strName;
    std::getline(in, strName);
    return strName;
}

// Holders 812 "minicom" and 977 "cat" give "minicom，进程 812、cat，进程 977".
std::string HolderList(const std::vector<CPortHolder>& holders) {
    std::string strList;
    for (const CPortHolder& holder : holders) {
        if (!strList.empty())
            strList += "、";
        strList += holder.strName + "，进程 " + std::to_string(holder.nPid);
    }
    return strList;
}

// "COM3 对应的 " before the path when the COM number is known.
std::string PortPrefix(int nPort) {
    return nPort > 0 ? "COM" + std::to_string(nPort) + " 对应的 " : std::string();
}

std::string MissingText(const COpenFailure& failure, int nPort) {
    // Without a path there is no device to name, so the text tells which link to create. It prints
    // nPort directly and so needs a real COM number.
    if (failure.strPath.empty())
        return "COM" + std::to_string(nPort) + " 没有对应的设备：可在工作文件夹的 ports/COM" + std::to_string(nPort) +
               " 放一个指向设备的链接。";
    std::string strText = PortPrefix(nPort) + failure.strPath;
    if (!failure.strLinkTarget.empty())
        strText += "（指向 " + failure.strLinkTarget + "）";
    return strText + " 不存在：设备没有插上或已被拔出。";
}

} // namespace

// Several errno values share one kind because the advice to the user is the same. Kinds such as
// kNoUart, kSettings or kBadUrl do not come from here and have to be set by the opener. Zero is
// not treated specially: it falls to kOther, not kNone.
EOpenFailure OpenFailureOfErrno(int nErrno) {
    switch (nErrno) {
    case EACCES:
    case EPERM:
        return EOpenFailure::kPermission;
    // flock with LOCK_NB reports a lock held elsewhere as EWOULDBLOCK, so it belongs with EBUSY.
    case EBUSY:
    case EWOULDBLOCK:
        return EOpenFailure::kBusy;
    // Covers both a path that leads nowhere (ENOENT, ENOTDIR, ELOOP) and a node that exists with
    // no working device behind it (ENODEV, ENXIO, EIO).
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
    case ENOTDIR:
    case ELOOP:
        return EOpenFailure::kMissing;
    case ENOTTY:
        return EOpenFailure::kNotSerial;
    case ECONNREFUSED:
    case ECONNRESET:
        return EOpenFailure::kRefused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return EOpenFailure::kNoRoute;
    case ETIMEDOUT:
        return EOpenFailure::kTimedOut;
    default:
        return EOpenFailure::kOther;
    }
}

// The error number comes in as a parameter because the lookups below make system calls of their
// own, which may overwrite errno.
COpenFailure DescribeOpenFailure(const std::string& strPath, EOpenFailure eKind, int nErrno) {
    COpenFailure failure;
    failure.eKind = eKind;
    failure.nErrno = nErrno;
    failure.strPath = strPath;
    failure.strLinkTarget = LinkTarget(strPath);
    if (eKind == EOpenFailure::kPermission)
        failure.strGroup = GroupGrantingAccess(strPath);
    // The search goes through the descriptors of all readable processes, so it runs only for the
    // kind whose text lists holders.
    if (eKind == EOpenFailure::kBusy)
        failure.holders = FindPortHolders(strPath);
    return failure;
}

std::vector<CPortHolder> FindPortHolders(const std::string& strPath, const std::string& strProcRoot) {
    std::vector<CPortHolder> holders;
    struct stat file {};
    // Without the file's device and inode numbers there is nothing to compare descriptors with, so
    // the list stays empty.
    if (stat(strPath.c_str(), &file) != 0)
        return holders;
    DIR* pProc = opendir(strProcRoot.c_str());
    if (pProc == nullptr)
        return holders;
    while (const dirent* pEntry = readdir(pProc)) {
        if (!IsNumber(pEntry->d_name))
            continue;
        const std::string strFolder = strProcRoot + "/" + pEntry->d_name;
        // The calling process is not left out: it is listed too when it has a descriptor on the
        // file at this moment.
        if (HoldsFile(strFolder + "/fd", file))
            holders.push_back({std::atoi(pEntry->d_name), ProcessName(strFolder)});
    }
    closedir(pProc);
    return holders;
}

void AddLockHolder(COpenFailure& failure, const std::string& strLockFile, int nPid) {
    // Stored before the duplicate check, so the text names the lock file even when its process is
    // already in the list.
    failure.strLockFile = strLockFile;
    for (const CPortHolder& holder : failure.holders)
        if (holder.nPid == nPid)
            return;
    // An ended process is still added, with its number and an empty name.
    failure.holders.push_back({nPid, ProcessName("/proc/" + std::to_string(nPid))});
}

std::string OpenFailureText(const COpenFailure& failure, int nPort) {
    const std::string strPort = PortPrefix(nPort) + failure.strPath;
    switch (failure.eKind) {
    case EOpenFailure::kNone:
        return {};
    case EOpenFailure::kPermission: {
        // No group was found that helps, so the advice is a udev rule that gives the device to
        // dialout first; joining a group alone would change nothing.
        if (failure.strGroup.empty())
            return "没有权限打开 " + strPort +
                   "：设备不允许任何用户组读写，加入用户组无济于事。请用 udev 规则把它交给 dialout 组，例如在 "
                   "/etc/udev/rules.d/99-serial.rules 中写入 SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*\", "
                   "GROUP=\"dialout\", MODE=\"0660\"，重新插上设备，再把用户加入 dialout（sudo usermod -aG dialout " +
                   UserName() + "），然后注销并重新登录。";
        // The hint appears only for an unusual group: "uucp" gets it after its name, "dialout"
        // does not.
        const std::string strUsual = failure.strGroup == "dialout" ? "" : "（串口通常属于 dialout）";
        return "没有权限打开 " + strPort + "：请把用户加入设备所属的用户组 " + failure.strGroup + strUsual +
               "，例如 sudo usermod -aG " + failure.strGroup + " " + UserName() + "，然后注销并重新登录。";
    }
    case EOpenFailure::kBusy: {
        const std::string strLock =
            failure.strLockFile.empty() ? std::string() : "（锁文件 " + failure.strLockFile + "）";
        // Holders can be unknown, for example when they belong to another user; the sentence then
        // leaves out the list but still names a lock file.
        if (failure.holders.empty())
            return strPort + " 正被其他程序占用" + strLock + "：请先关闭那个程序。";
        return strPort + " 正被其他程序占用（" + HolderList(failure.holders) + "）" + strLock + "：请先关闭那个程序。";
    }
    case EOpenFailure::kMissing:
        return MissingText(failure, nPort);
    case EOpenFailure::kNoUart:
        return strPort + " 后面没有串口芯片（UART）：这个端口不能用。";
    case EOpenFailure::kNotSerial:
        return strPort + " 不是串口设备。";
    case EOpenFailure::kSettings:
        return strPort + " 不接受所选的通讯参数（波特率、数据位、校验或停止位）。";
    case EOpenFailure::kRefused:
        return strPort + " 拒绝连接：那里没有设备服务器在这个端口上等待连接，或它只接受一个连接而已被占用。";
    case EOpenFailure::kNoRoute:
        return strPort + " 无法到达：没有通往这个地址的网络，请检查网线、IP 地址和网关。";
    case EOpenFailure::kNoHost:
        return strPort + " 的主机名查不到：请检查拼写或 DNS 设置，也可以直接写 IP 地址。";
    case EOpenFailure::kTimedOut:
        return strPort + " 连接超时（3 秒内没有应答）：请检查设备服务器是否通电、地址是否正确、防火墙是否放行。";
    case EOpenFailure::kNoComPort:
        return strPort + " 不能设置通讯参数（设备服务器不支持 RFC 2217）：请在设备服务器上打开 RFC 2217，或改用 tcp:// "
                         "并在设备服务器上设好波特率、校验和停止位。";
    case EOpenFailure::kBadUrl:
        return PortPrefix(nPort) + failure.strPath +
               " 不是有效的网络地址：文件中应只有一行 tcp://主机:端口 或 rfc2217://主机:端口。";
    case EOpenFailure::kOther:
        break;
    }
    // Reached by kOther only; every other kind returns inside the switch. The system's message for
    // nErrno is the one detail left to show.
    return "打开 " + strPort + " 失败：" + SystemErrorText(failure.nErrno) + "。";
}

// Replaces the whole record, so no group, holder or lock file of an earlier failure remains in it.
void NoteOpenFailure(COpenFailure failure) {
    t_lastFailure = std::move(failure);
}

void ClearOpenFailure() {
    t_lastFailure = {};
}

// The reference is to the thread's own record, which the next NoteOpenFailure or ClearOpenFailure
// on this thread changes. Copy it to keep it longer or to hand it to another thread.
const COpenFailure& LastOpenFailure() {
    return t_lastFailure;
}
