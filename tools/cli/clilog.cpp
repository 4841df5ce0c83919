/*
 * Writes messages to standard error as whole lines, with a level prefix when the journal reads
 * them. CliSay builds the complete text first and takes the lock only to write it, so messages
 * from several threads do not mix.
 */
#include "tools/cli/clilog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool StderrIsJournal() {
    const char* pszStream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (!pszStream || ::fstat(STDERR_FILENO, &st) != 0)
        return false;
    unsigned long long llDevice = 0;
    unsigned long long llInode = 0;
    if (std::sscanf(pszStream, "%llu:%llu", &llDevice, &llInode) != 2)
        return false;
    return llDevice == static_cast<unsigned long long>(st.st_dev) &&
           llInode == static_cast<unsigned long long>(st.st_ino);
}

void CliSay(ECliLevel eLevel, std::string_view strText) {
    // Decided once, at the first message; redirecting standard error later does not change the
    // prefixing.
    static const bool bJournal = StderrIsJournal();
    static std::mutex mutex;
    if (strText.ends_with('\n'))
        strText.remove_suffix(1);
    std::string strLines;
    // Every line of a message gets the prefix: the journal takes each line as a message of its own.
    for (std::size_t nPos = 0; nPos <= strText.size();) {
        // Without a further line break the end is the text's size, so nPos becomes size + 1 and
        // the loop ends; an empty text still gives one line.
        const std::size_t nEnd = std::min(strText.find('\n', nPos), strText.size());
        if (bJournal)
            strLines += "<" + std::to_string(static_cast<int>(eLevel)) + ">";
        strLines.append(strText.substr(nPos, nEnd - nPos));
        strLines += '\n';
        nPos = nEnd + 1;
    }
    std::lock_guard lock(mutex);
    std::fputs(strLines.c_str(), stderr);
    std::fflush(stderr);
}
