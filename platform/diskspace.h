#pragma once
// Free space and mount point of the file system that holds a folder (statvfs). A folder that does
// not exist yet is answered for its nearest existing parent, where it would be created.

#include <string>

// Bytes available to this user on the file system of strPath; 0 when nothing can be found out.
double GetFreeDiskSpace(const std::string& strPath);
// The mount point of that file system ("/" for the root file system); empty when unknown.
std::string GetMountPoint(const std::string& strPath);
