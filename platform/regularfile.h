#pragma once
// A file the user names for the tools to read or write (a parameter, password, CA or configuration
// file) must be a regular file: a named pipe would block the read until someone writes to it, and a
// folder or a device is no such file at all. Looked at without opening it, so nothing ever blocks.

#include <string>

enum class EFileNeed {
    Existing,     // read: it must exist and be readable
    MayBeMissing, // written: it may be missing; when it exists it must be a regular file
};

// Empty when strPath serves; else the reason (UTF-8), for example "是命名管道, 不是普通文件".
std::string WhyNotRegularFile(const std::string& strPath, EFileNeed eNeed = EFileNeed::Existing);
