#include "platform/folderlisting.h"

#include <filesystem>

CFolderListing ListFolder(const std::string& strFolder) {
    namespace fs = std::filesystem;
    CFolderListing listing;
    // A range-for would advance with the throwing operator++; increment(ec) reports instead.
    for (fs::directory_iterator it(strFolder, listing.ec), end; !listing.ec && it != end; it.increment(listing.ec))
        listing.names.push_back(it->path().filename().string());
    return listing;
}
