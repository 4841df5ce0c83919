#pragma once
// The acquisition logs of one viewing: which files to open for the paths a user gives, reading them
// all (two threads, progress and stop), and following them while acquisition writes.
//
// A path may be a data file (taken as it is), a folder, or a folder and a name ("D:/data/20200322",
// the way acquisition is set up): the "<name>_NN#.CSV" files in that folder. A folder opens the files
// of one name; where it holds several names, the name written to last, with a message naming the
// others. Files of that name that acquisition creates later join while the set is followed.
//
// One thread at a time uses a set (load it on a worker, then hand it over); Load itself reads on two.

#include "model/acquirelog.h"
#include "model/acquirereader.h"
#include "platform/stoptoken.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class CAcquireLogSet {
public:
    // Called on the loading thread, about 20 times a second: bytes read, bytes in all files.
    using ProgressFn = std::function<void(std::uint64_t nDone, std::uint64_t nTotal)>;

    // The files the paths stand for, in station order per folder, each once; missing paths and
    // folders without acquisition files become messages.
    static std::vector<std::string> FindFiles(const std::vector<std::string>& vecPaths,
                                              std::vector<SLogMessage>& messages);

    // Finds and reads the files of vecPaths (any earlier content is dropped). false when stop was
    // raised: the logs then hold what was read so far. A file that cannot be read or is no acquisition
    // file stays out of Logs() (with its message); an empty one stays in, to be followed.
    bool Load(const std::vector<std::string>& vecPaths, const CStopToken& stop = CStopToken(),
              const ProgressFn& progress = {});
    // Reads what was appended to each file since, and the files of the opened names that appeared
    // since (added at the end of Logs()); returns the indexes (into Logs()) of the logs that changed
    // or were added. A log that was read anew (its file replaced) is among them; new messages are
    // added to Messages() and also returned through pNew.
    std::vector<std::size_t> Follow(std::vector<SLogMessage>* pNew = nullptr);

    const std::vector<CAcquireLog>& Logs() const { return m_logs; }
    const std::vector<SLogMessage>& Messages() const { return m_messages; }
    // The earliest and the latest row time over all logs; false when there is no row.
    bool TimeSpan(double& dFirst, double& dLast) const;

private:
    // A folder whose files of one name are followed; the name is empty until such files appear.
    struct SWatched {
        std::string strFolder;
        std::string strName;
    };

    static std::vector<std::string> Find(const std::vector<std::string>& vecPaths, std::vector<SLogMessage>& messages,
                                         std::vector<SWatched>& watched);
    // Adds a log and its reader for strPath unless it is there already; false when it was.
    bool Add(const std::string& strPath);

    std::vector<SWatched> m_watched;
    std::set<std::string> m_known; // every file found so far, read or refused, by its canonical path
    std::vector<CAcquireLog> m_logs;
    std::vector<CAcquireReader> m_readers; // one per log, same order
    std::vector<SLogMessage> m_messages;
};
