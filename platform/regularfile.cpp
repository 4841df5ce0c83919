/*
 * Checks that a named path is a regular file and reads it whole. ReadRegularFile first asks
 * WhyNotRegularFile, then opens the file, checks its type again on the descriptor and passes it to
 * ReadAll; an empty reason means success throughout.
 */
#include "platform/regularfile.h"

#include "platform/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Meant for modes that already failed S_ISREG; a type not listed gets the general wording.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "命名管道";
    if (S_ISDIR(mode))
        return "文件夹";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "设备";
    if (S_ISSOCK(mode))
        return "套接字";
    return "特殊文件";
}

// Reads until end of file instead of relying on a reported size. An error drops the part already
// read.
std::optional<std::string> ReadAll(int fd, std::string& strWhy) {
    std::string strText;
    char buf[4096];
    for (;;) {
        const ssize_t nRead = ::read(fd, buf, sizeof buf);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            strWhy = SystemErrorText(errno);
            return std::nullopt;
        }
        if (nRead == 0)
            return strText;
        strText.append(buf, static_cast<std::size_t>(nRead));
    }
}
} // namespace

std::string WhyNotRegularFile(const std::string& strPath, EFileNeed eNeed) {
    if (strPath.empty())
        return "没有给出文件名";
    struct stat st {};
    // stat follows symbolic links: a link to a regular file passes, and a dangling one counts as
    // missing.
    if (::stat(strPath.c_str(), &st) != 0) {
        if (errno == ENOENT && eNeed == EFileNeed::MayBeMissing)
            return {};
        return errno == ENOENT ? "文件不存在" : SystemErrorText(errno);
    }
    if (!S_ISREG(st.st_mode))
        return std::string("是") + KindOf(st.st_mode) + ", 不是普通文件";
    if (eNeed == EFileNeed::Existing && ::access(strPath.c_str(), R_OK) != 0)
        return "无法读取: " + SystemErrorText(errno);
    return {};
}

std::optional<std::string> ReadRegularFile(const std::string& strPath, std::string& strWhy) {
    if (strWhy = WhyNotRegularFile(strPath); !strWhy.empty())
        return std::nullopt;
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        strWhy = SystemErrorText(errno);
        return std::nullopt;
    }
    std::optional<std::string> text;
    // The name may have changed since the first check, so the descriptor's own type decides.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        strWhy = SystemErrorText(errno);
    else if (!S_ISREG(st.st_mode))
        strWhy = std::string("是") + KindOf(st.st_mode) + ", 不是普通文件";
    else
        text = ReadAll(fd, strWhy);
    ::close(fd);
    return text;
}
