#include "platform/systemerror.h"

#include <cerrno>
#include <cstring>

std::string SystemErrorText(int nErrno) {
    switch (nErrno) {
    case ENOENT:
        return "没有那个文件或目录";
    case EACCES:
    case EPERM:
        return "权限不够";
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EBUSY:
        return "设备或资源忙";
    case EROFS:
        return "只读文件系统";
    case EEXIST:
        return "文件已存在";
    case ENOTDIR:
        return "路径中有一部分不是文件夹";
    case ENODEV:
    case ENXIO:
        return "没有那个设备";
    case EIO:
        return "输入/输出错误";
    default:
        return std::strerror(nErrno);
    }
}
