#pragma once
// The names in a folder, listed without exceptions. A folder can vanish or turn unreadable while it
// is listed (an unplugged adapter's links, a working folder on a pulled stick); the listing then ends
// with what it found so far and the system's reason.

#include <string>
#include <system_error>
#include <vector>

struct CFolderListing {
    std::vector<std::string> names; // file names only, in the order the system gave them
    std::error_code ec;             // set when the folder could not be opened or read to its end
};

CFolderListing ListFolder(const std::string& strFolder);
