#include "platform/regularfile.h"

#include "platform/systemerror.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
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
} // namespace

std::string WhyNotRegularFile(const std::string& strPath, EFileNeed eNeed) {
    if (strPath.empty())
        return "没有给出文件名";
    struct stat st {};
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
