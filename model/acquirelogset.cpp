/*
 * Resolves the paths a user gives to data files, reads them in parallel into logs, and later picks
 * up appended rows and newly created files. Load clears the set and calls Find, which also notes
 * in m_watched the folders and names to follow; Follow lists those folders again and hands their
 * files to Add. Entry n of m_logs belongs to entry n of m_readers, so both are extended and erased
 * together. m_known keeps canonical paths, refused files included, so a file enters the set once
 * per Load.
 */
#include "model/acquirelogset.h"

#include "platform/folderlisting.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {
namespace fs = std::filesystem;

// Files are read on two threads: a night of 32 stations is mostly parsing, and this machine has two cores.
constexpr int kReadThreads = 2;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// The time starts at the smallest value, so the first file with a readable time sets it.
struct SNameGroup {
    std::vector<std::pair<int, std::string>> files; // station, path
    fs::file_time_type tLastWrite = fs::file_time_type::min();
};

// The acquisition files in a folder, by name.
std::map<std::string, SNameGroup> NameGroups(const std::string& strFolder, std::error_code& ec) {
    const CFolderListing listing = ListFolder(strFolder);
    ec = listing.ec;
    std::map<std::string, SNameGroup> groups;
    for (const std::string& strFile : listing.names) {
        // A scratch log, used just to receive the name and station taken from the path.
        CAcquireLog log;
        const std::string strPath = (fs::path(strFolder) / strFile).string();
        CAcquireReader::NameFromPath(strPath, log);
        std::error_code ecFile;
        // Skips names without a station and folders named like data files. With the error code, a
        // file that vanished after the listing is skipped instead of throwing.
        if (log.m_nStation <= 0 || !fs::is_regular_file(strPath, ecFile))
            continue;
        SNameGroup& group = groups[log.m_strName];
        group.files.emplace_back(log.m_nStation, strPath);
        // On an error last_write_time returns the smallest time, so the maximum leaves the group
        // as it was.
        group.tLastWrite = std::max(group.tLastWrite, fs::last_write_time(strPath, ecFile));
    }
    // Pairs compare by station number first, so station 2 comes before station 10.
    for (auto& [strName, group] : groups)
        std::sort(group.files.begin(), group.files.end());
    return groups;
}

std::vector<std::string> PathsOf(const SNameGroup& group) {
    std::vector<std::string> files;
    for (const auto& [nStation, strPath] : group.files)
        files.push_back(strPath);
    return files;
}

// The name of a folder's files written to last, with a note when the folder holds other names too.
std::string NewestName(const std::string& strFolder, const std::map<std::string, SNameGroup>& groups,
                       std::vector<SLogMessage>& messages) {
    // groups must not be empty, since the result is dereferenced below. On equal times the first
    // name in map order wins.
    const auto newest = std::max_element(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.second.tLastWrite < b.second.tLastWrite;
    });
    if (groups.size() > 1) {
        std::string strOthers;
        for (const auto& [strName, group] : groups)
            if (strName != newest->first)
                strOthers += (strOthers.empty() ? "" : "、") + strName;
        messages.push_back({strFolder, 0,
                            "文件夹中有" + std::to_string(groups.size()) + "组采集数据，打开了最近写入的“" +
                                newest->first + "”（另有：" + strOthers + "）"});
    }
    return newest->first;
}

// Whether a path that is not there can be a folder and the common part of file names: not a data
// file's name.
bool IsNamePart(const fs::path& path) {
    std::string strExtension = path.extension().string();
    std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Thus "D:/data/20200322" passes, while "D:/data/20200322_01#.CSV" does not and is reported as
    // missing. A path ending in a slash has no filename and fails too.
    return !path.filename().empty() && strExtension != ".csv";
}

// An unreadable size counts as 0, so the file adds nothing to the progress total.
std::uint64_t FileSize(const std::string& strPath) {
    std::error_code ec;
    const std::uintmax_t nSize = fs::file_size(strPath, ec);
    return ec ? 0 : static_cast<std::uint64_t>(nSize);
}
} // namespace

std::vector<std::string> CAcquireLogSet::FindFiles(const std::vector<std::string>& vecPaths,
                                                   std::vector<SLogMessage>& messages) {
    std::vector<SWatched> watched;
    return Find(vecPaths, messages, watched);
}

// Tries each path as a folder, then as an existing file, then as a folder with a name. The order
// matters: an existing file is taken whatever its extension.
std::vector<std::string> CAcquireLogSet::Find(const std::vector<std::string>& vecPaths,
                                              std::vector<SLogMessage>& messages, std::vector<SWatched>& watched) {
    std::vector<std::string> files;
    std::set<std::string> seen;
    for (const std::string& strPath : vecPaths) {
        std::error_code ec;
        const fs::file_status status = fs::status(strPath, ec);
        const fs::path path(strPath);
        // A bare name such as "20200322" has no parent path, so the current folder is searched.
        const std::string strParent = path.has_parent_path() ? path.parent_path().string() : std::string(".");
        std::vector<std::string> found;
        if (fs::is_directory(status)) {
            const std::map<std::string, SNameGroup> groups = NameGroups(strPath, ec);
            if (ec)
                messages.push_back({strPath, 0, "无法读取文件夹：" + ec.message()});
            else if (groups.empty())
                messages.push_back({strPath, 0, "文件夹中还没有采集数据文件（*_NN#.CSV）"});
            const std::string strName = groups.empty() ? std::string() : NewestName(strPath, groups, messages);
            // An empty folder is watched with an empty name, which Follow fills in once files
            // appear.
            if (!ec)
                watched.push_back({strPath, strName});
            if (!strName.empty())
                found = PathsOf(groups.at(strName));
        } else if (fs::exists(status)) {
            // Nothing is watched for a single file, so its sibling stations do not join later.
            found.push_back(strPath);
        } else if (IsNamePart(path) && fs::is_directory(strParent, ec)) {
            // A folder and the common part of the file names, as acquisition is set up.
            const std::map<std::string, SNameGroup> groups = NameGroups(strParent, ec);
            const auto it = groups.find(path.filename().string());
            if (it == groups.end())
                messages.push_back({strPath, 0, "找不到这个文件，也还没有以它为名的采集数据文件"});
            else
                found = PathsOf(it->second);
            // Watched even without a match, so that a run not yet started is picked up by Follow.
            watched.push_back({strParent, path.filename().string()});
        } else {
            messages.push_back({strPath, 0, "找不到这个文件或文件夹"});
        }
        // A file reached through two paths, say its folder and its own name, is kept at its first
        // place only.
        for (std::string& strFile : found)
            if (seen.insert(fs::weakly_canonical(strFile, ec).string()).second)
                files.push_back(std::move(strFile));
    }
    return files;
}

// Only makes room for the log and its reader; the loop in Follow does the reading.
bool CAcquireLogSet::Add(const std::string& strPath) {
    std::error_code ec;
    if (!m_known.insert(fs::weakly_canonical(strPath, ec).string()).second)
        return false;
    m_logs.emplace_back();
    m_readers.emplace_back(strPath);
    return true;
}

bool CAcquireLogSet::Load(const std::vector<std::string>& vecPaths, const CStopToken& stop,
                          const ProgressFn& progress) {
    m_logs.clear();
    m_readers.clear();
    m_messages.clear();
    m_watched.clear();
    m_known.clear();
    const std::vector<std::string> files = Find(vecPaths, m_messages, m_watched);
    std::uint64_t nTotal = 0;
    for (const std::string& strFile : files) {
        nTotal += FileSize(strFile);
        std::error_code ec;
        // Noted before reading, so that Follow does not take up a file again that Load refused.
        m_known.insert(fs::weakly_canonical(strFile, ec).string());
    }

    // One slot per file, sized before the threads start: each thread writes only the slots of the
    // files it took, so these vectors need no lock and must not be resized meanwhile.
    std::vector<CAcquireLog> logs(files.size());
    std::vector<CAcquireReader> readers;
    for (const std::string& strFile : files)
        readers.emplace_back(strFile);
    std::vector<std::vector<SLogMessage>> messages(files.size());
    // A file no thread got to before a stop keeps this value; its log then joins without rows.
    std::vector<CAcquireReader::EResult> results(files.size(), CAcquireReader::EResult::Stopped);

    // Each thread takes the next file not taken yet; only this thread reports progress.
    std::atomic<std::size_t> nNext{0};
    std::atomic<std::uint64_t> nDone{0};
    std::mutex mutex;
    std::condition_variable finished;
    // Counted before any thread starts: a thread may finish before the next one is made.
    int nRunning = std::min<int>(kReadThreads, static_cast<int>(files.size()));
    std::vector<std::jthread> threads;
    // The bound is copied because running threads already decrease nRunning. Without files no
    // thread starts and the wait below ends at once.
    for (int i = 0, nThreads = nRunning; i < nThreads; ++i) {
        threads.emplace_back([&] {
            // With 3 files the threads draw 0, 1 and 2 between them, then 3 and 4, which end them.
            for (std::size_t n; (n = nNext++) < files.size() && !stop.StopRequested();)
                results[n] = readers[n].Read(logs[n], messages[n], stop, &nDone);
            // The waiting thread tests nRunning under the same mutex, so the last notification
            // cannot slip in between its test and its sleep.
            const std::lock_guard lock(mutex);
            --nRunning;
            finished.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        // wait_for returns false when the interval passes with threads still running; that is the
        // moment to report.
        while (!finished.wait_for(lock, kProgressInterval, [&] { return nRunning == 0; }))
            if (progress) {
                // Released during the callback, so a slow one does not hold up a thread that is
                // finishing; wait_for needs it locked again.
                lock.unlock();
                progress(nDone.load(), nTotal);
                lock.lock();
            }
    }
    // Destroying a jthread joins it, so no thread runs past this line.
    threads.clear();
    if (progress)
        progress(nTotal, nTotal);

    // Merging by index keeps logs and messages in the order of files, whichever thread finished
    // first. A refused file leaves only its messages.
    for (std::size_t n = 0; n < files.size(); ++n) {
        m_messages.insert(m_messages.end(), messages[n].begin(), messages[n].end());
        if (results[n] == CAcquireReader::EResult::Failed)
            continue;
        // Bytes but no column titles: a file cut short while its header was written. Bytes after the
        // last line end: a row cut short, or one being written; it is taken once it is complete.
        const bool bStopped = results[n] == CAcquireReader::EResult::Stopped;
        if (!readers[n].HasHeader() && FileSize(files[n]) > 0 && !bStopped)
            m_messages.push_back({files[n], 0, "表头不完整，文件中还没有数据行"});
        else if (readers[n].Offset() < FileSize(files[n]) && !bStopped)
            m_messages.push_back({files[n], readers[n].Lines() + 1, "最后一行不完整（没有换行），暂不显示"});
        m_logs.push_back(std::move(logs[n]));
        // The reader moves along with its log, so that Follow can go on reading through it.
        m_readers.push_back(std::move(readers[n]));
    }
    return !stop.StopRequested();
}

std::vector<std::size_t> CAcquireLogSet::Follow(std::vector<SLogMessage>* pNew) {
    // Files of the followed names that acquisition created since.
    const std::size_t nOld = m_logs.size();
    for (SWatched& watched : m_watched) {
        std::error_code ec;
        const std::map<std::string, SNameGroup> groups = NameGroups(watched.strFolder, ec);
        // The name is chosen once and then kept; another name that appears in the folder later
        // does not replace it.
        if (watched.strName.empty() && !groups.empty()) {
            std::vector<SLogMessage> said; // said when the folder was opened
            watched.strName = NewestName(watched.strFolder, groups, said);
        }
        const auto it = groups.find(watched.strName);
        if (it != groups.end())
            for (const std::string& strPath : PathsOf(it->second))
                Add(strPath);
    }
    std::vector<std::size_t> changed;
    std::vector<SLogMessage> messages;
    // n advances only at the end of the body, because erasing puts the next log at the same index.
    for (std::size_t n = 0; n < m_logs.size();) {
        const CAcquireReader::EResult eResult = m_readers[n].Read(m_logs[n], messages);
        // A new file that is no acquisition file stays out (its message says why).
        if (n >= nOld && eResult == CAcquireReader::EResult::Failed) {
            // Only logs from nOld on are erased, so indexes from earlier calls stay valid. The
            // path stays in m_known, so the file is not tried again before the next Load.
            m_logs.erase(m_logs.begin() + static_cast<std::ptrdiff_t>(n));
            m_readers.erase(m_readers.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        // A new log is reported even without rows. The indexes already collected stay right, as
        // later erasures happen behind them.
        if (n >= nOld || eResult == CAcquireReader::EResult::Appended || eResult == CAcquireReader::EResult::Restarted)
            changed.push_back(n);
        ++n;
    }
    m_messages.insert(m_messages.end(), messages.begin(), messages.end());
    if (pNew)
        *pNew = std::move(messages);
    return changed;
}

// Rows are ascending, so the first and last of each log suffice: logs spanning 5 to 9 and 3 to 7
// give 3 and 9. Without rows the arguments are left untouched.
bool CAcquireLogSet::TimeSpan(double& dFirst, double& dLast) const {
    bool bAny = false;
    for (const CAcquireLog& log : m_logs) {
        if (log.Rows() == 0)
            continue;
        dFirst = bAny ? std::min(dFirst, log.m_vecTime.front()) : log.m_vecTime.front();
        dLast = bAny ? std::max(dLast, log.m_vecTime.back()) : log.m_vecTime.back();
        bAny = true;
    }
    return bAny;
}
