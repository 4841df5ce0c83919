#pragma once
// The multi-instrument acquisition, shared by its page and the command line: rounds that read the
// live values of every station, one data row per station file at the save events, a lost port
// opened again while the run goes on, and the file headers.

#include "model/acquirefile.h"
#include "ops/opcontext.h"
#include "ops/opoutcome.h"
#include "ops/stationheader.h"
#include "ops/stationpresence.h"

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// While the port is lost (a pulled cable), the acquisition opens it again this often.
inline constexpr double kPortReopenMs = 3000;
// A round's failure while the port is lost: every station failed with it.
inline constexpr const char* kAcquirePortLost = "串口已断开,正在重新打开";
// A run that saves rows wants at least this much free space on its folder's disk.
inline constexpr double kAcquireMinFreeBytes = 10.0 * 1048576;

using CStationReadings = std::array<SLiveReading, MAX_STATION + 1>;

// What one round read.
struct CAcquireRound {
    CStationReadings reading{}; // by station; a value whose read failed has none
    std::vector<int> failed;    // stations with a failed read, ascending (the absent ones among them)
    std::vector<int> absent;    // stations absent after the round (see CStationPresence), ascending
    std::string strFailure;     // what failed first and why, the reason on a second line (UTF-8)
    bool bPortLost = false;     // the port went away during the round
    bool bCutShort = false;     // a stop ended it: failed holds the stations that failed before
};

// How the run went so far.
struct CAcquireCounts {
    long long nRounds = 0;
    long long nRows = 0;                             // one per file and save event
    std::array<long long, MAX_STATION + 1> failed{}; // rounds with a failed read, by station
    std::array<bool, MAX_STATION + 1> absent{};      // absent after the last round, by station
    std::array<double, MAX_STATION + 1> dAbsentMs{}; // how long each station was absent in all
    int nPortLost = 0;
    int nReopened = 0;
    bool bCutShort = false; // a stop cut the last round short; its failures are counted, not the round
};

// Why a run may not save into strFolder: its disk has less than kAcquireMinFreeBytes free (UTF-8).
std::optional<std::string> LowDiskSpaceRefusal(const std::string& strFolder);

struct CAcquireSettings {
    std::vector<int> stations; // ascending, each once
    double dRoundMs = 500;     // from the start of one round to the start of the next
    long long nRounds = 0;     // the run ends after this many rounds; 0: no such end
    double dRunMs = 0;         // ... or after this long; 0: no such end
    bool bSaveData = false;    // rows into the data files
    std::string strFolder;
    std::string strFileName;
    bool bNewFile = false;
    double dSavePeriodMs = 1000; // rows at start + k x period, checked after each round; 0: a row every round
    double dAbsentProbeMs = kAbsentProbeMs; // an absent station is asked this often
    // The file headers. None: each station's own, read once it has answered a round; its file
    // starts with the blank header meanwhile.
    std::optional<CStationRecords> headers;
};

// What the run tells while it runs, on its own thread.
class CAcquireSink {
public:
    virtual ~CAcquireSink() = default;
    // The data files are open; nRecordNo is the number of the run's first row.
    virtual void FilesOpened(int nRecordNo) {}
    // The rows of a save event are in the files (one per station of the run): the number they carry,
    // their time, and the round they hold, whose failures counts already has.
    virtual void RowsSaved(int nRecordNo, const std::tm& tmRow, const CAcquireRound& round,
                           const CAcquireCounts& counts) {}
    // The rows of a save event are written; nRecordNo is the number the next row carries.
    virtual void RowsWritten(int nRecordNo) {}
    // The instrument's own header took the blank one's place at the top of nStation's file.
    virtual void HeaderWritten(int nStation) {}
    // A round has been read and its rows written when due (a round a stop cut short is not told).
    virtual void RoundDone(const CAcquireRound& round, const CAcquireCounts& counts) {}
};

struct CAcquireOutcome : COpOutcome {
    CAcquireCounts counts;
    bool bStarted = false; // the files were opened (or none were wanted) and the rounds began
    // The file failure that ended the run, if one did.
    CAcquireFile::EFailure eFileFailure = CAcquireFile::EFailure::None;
    int nRecordNo = 0; // the number the next row carries, for the next run
};

// One round: each station's loop current, then its pressure, temperature and static pressure, in
// the order of stations, each station read as presence says (and what it did recorded there); a
// value whose read failed stays empty, and a read that heard nothing at all ends its station's
// round. The station of a reply is shown when it differs from nShownStation, which follows it. A
// stop ends the round at once: the station being read then is not counted as failed.
CAcquireRound ReadAcquireRound(const COpContext& ctx, const std::vector<int>& stations, CStationPresence& presence,
                               int& nShownStation);

// Rounds every settings.dRoundMs until a stop or the end the settings give, or until a data file
// refused. A failed read leaves empty fields and the run goes on; a lost port is opened again every
// kPortReopenMs. The engine's station is given back at the end.
CAcquireOutcome RunAcquisition(const COpContext& ctx, const CAcquireSettings& settings, CAcquireSink& sink);
