#pragma once
// A file the user names for the tools to read or write (a parameter, password, CA or configuration
// file) must be a regular file: a named pipe would block the read until someone writes to it, and a
// folder or a device is no such file at all. Looked at without opening it, so nothing ever blocks.

#include <optional>
#include <string>

enum class EFileNeed {
    Existing,     // read: it must exist and be readable
    MayBeMissing, // written: it may be missing; when it exists it must be a regular file
};

// Empty when strPath serves; else the reason (UTF-8), for example "是命名管道, 不是普通文件".
std::string WhyNotRegularFile(const std::string& strPath, EFileNeed eNeed = EFileNeed::Existing);

// The whole of a regular file the user named (small: a password, CA or configuration file); none,
// with the reason in strWhy, when it is no such file or cannot be read. The open itself does not wait
// either, in case the name was swapped for a named pipe meanwhile.
std::optional<std::string> ReadRegularFile(const std::string& strPath, std::string& strWhy);
