#include "ops/mqttfeed.h"

#include "model/acquirefile.h"
#include "model/logtime.h"

#include <algorithm>
#include <cmath>

namespace {
// Failure counts kept for rows of this run not sent yet (an hour at one row a second).
constexpr std::size_t kKeptFailures = 4096;
// A row written in the second the run started carries that second.
constexpr double kRunStartSlack = 1;

std::optional<float> Value(float fValue) {
    return std::isnan(fValue) ? std::nullopt : std::optional<float>(fValue);
}

std::string BaseName(const std::string& strPath) {
    return strPath.substr(strPath.rfind('/') + 1);
}
} // namespace

CStationFeed::CStationFeed(int nStation, const std::string& strFolder, const std::string& strFile,
                           const std::optional<CAckedRow>& acked, int nFirstRecordNo, double dRunStart)
    : m_nStation(nStation), m_nFirstRecordNo(nFirstRecordNo), m_dRunStart(dRunStart) {
    SSkip skip;
    if (acked) {
        skip.row = std::make_pair(acked->nRecordNo, acked->dTime);
        skip.bFromRow = acked->bWaits;
        if (acked->strFile != strFile)
            m_files.push_back(strFolder + "/" + acked->strFile);
    }
    m_files.push_back(strFolder + "/" + strFile);
    // An earlier file is taken only from its kept row on; this run's file from there too when it
    // holds that row, else from this run's first row.
    skip.bRunStart = m_files.size() == 1;
    OpenFile(0, skip);
}

void CStationFeed::OpenFile(std::size_t nFile, SSkip skip) {
    m_nFile = nFile;
    m_reader = std::make_unique<CAcquireReader>(m_files[nFile]);
    m_log = CAcquireLog();
    m_skip = skip;
}

void CStationFeed::Read(bool bReplay) {
    std::vector<SLogMessage> messages;
    const std::size_t nHeaderBefore = m_log.m_strHeaderGbk.size();
    const CAcquireReader::EResult eResult = m_reader->Read(m_log, messages);
    if (eResult == CAcquireReader::EResult::Restarted) {
        // The same rows under a new header: take up after the last one taken (before any was
        // taken, the skip goes on as it was).
        if (m_lastTaken)
            m_skip = SSkip{m_lastTaken, false, false};
        m_bNewHeader = true;
    }
    m_bNewHeader = m_bNewHeader || m_log.m_strHeaderGbk.size() != nHeaderBefore;
    TakeRows(bReplay);
    // An earlier file is read whole at once: then on to this run's file.
    if (m_nFile + 1 < m_files.size()) {
        OpenFile(m_nFile + 1, {m_lastTaken, false, true});
        Read(bReplay);
    }
}

void CStationFeed::TakeRows(bool bReplay) {
    const std::size_t nRows = m_log.Rows();
    for (std::size_t i = 0; i < nRows; ++i) {
        const int nRecordNo = m_log.m_vecRecordNo[i];
        const double dTime = m_log.m_vecTime[i];
        if (m_skip && !StartsTaking(nRecordNo, dTime))
            continue;
        m_bInRun = m_bInRun || (m_nFile + 1 == m_files.size() && IsRunStart(nRecordNo, dTime));
        SRow row;
        row.nRecordNo = nRecordNo;
        row.dTime = dTime;
        for (int q = 0; q < kLogQuantityCount; ++q)
            row.values[static_cast<std::size_t>(q)] = m_log.m_values[static_cast<std::size_t>(q)][i];
        if (m_bInRun && m_nFile + 1 == m_files.size())
            row.nRunRow = m_nRunRows++;
        row.bReplay = bReplay || !m_bInRun; // rows of an earlier run always come late
        row.nFile = m_nFile;
        m_nReplays += row.bReplay ? 1 : 0;
        m_rows.push_back(row);
        m_lastTaken = std::make_pair(nRecordNo, dTime);
    }
    // What was taken lives in the queue now; the header stays for the next read.
    m_log.m_vecTime.clear();
    m_log.m_vecRecordNo.clear();
    for (std::vector<float>& column : m_log.m_values)
        column.clear();
}

bool CStationFeed::StartsTaking(int nRecordNo, double dTime) {
    if (m_skip->row == std::make_pair(nRecordNo, dTime)) {
        const bool bFromRow = m_skip->bFromRow;
        m_skip.reset();
        return bFromRow;
    }
    if (!m_skip->bRunStart || !IsRunStart(nRecordNo, dTime))
        return false;
    m_skip.reset();
    // Nothing of this file was acknowledged before: this row is where a later run takes up, unless
    // rows of an earlier file still wait (their place is kept until they are through).
    if (std::all_of(m_rows.begin(), m_rows.end(), [this](const SRow& row) { return row.nFile == m_nFile; }))
        m_startMarker = CAckedRow{BaseName(m_files[m_nFile]), nRecordNo, dTime, true};
    return true;
}

bool CStationFeed::IsRunStart(int nRecordNo, double dTime) const {
    return nRecordNo == m_nFirstRecordNo && dTime >= m_dRunStart - kRunStartSlack;
}

std::optional<std::vector<CHeaderValue>> CStationFeed::TakeNewHeader() {
    if (!m_bNewHeader || m_log.m_vecHeader.empty())
        return std::nullopt;
    m_bNewHeader = false;
    std::vector<CHeaderValue> header;
    for (const SHeaderField& field : m_log.m_vecHeader)
        header.push_back({field.strSection, field.strLabel, field.strValue});
    return header;
}

void CStationFeed::RowWritten(long long nFailures) {
    ++m_nToldRows;
    m_failures.push_back(nFailures);
    if (m_failures.size() > kKeptFailures)
        m_failures.pop_front();
}

std::optional<long long> CStationFeed::FailuresOf(std::size_t nRunRow) const {
    const std::size_t nFirstKept = m_nToldRows - m_failures.size();
    if (nRunRow < nFirstKept || nRunRow >= m_nToldRows)
        return std::nullopt;
    return m_failures[nRunRow - nFirstKept];
}

std::optional<CPublishedRow> CStationFeed::Published(const SRow& row) const {
    // Read back before its failure count came: it waits for it (it comes with the same round).
    if (row.nRunRow && *row.nRunRow >= m_nToldRows)
        return std::nullopt;
    CPublishedRow published;
    published.nStation = m_nStation;
    published.nRecordNo = row.nRecordNo;
    published.tmLocal = LogTimeToTm(row.dTime);
    for (std::size_t q = 0; q < row.values.size(); ++q)
        published.values[q] = Value(row.values[q]);
    published.nFailures = row.nRunRow ? FailuresOf(*row.nRunRow) : std::nullopt;
    published.bReplay = row.bReplay;
    return published;
}

std::optional<CPublishedRow> CStationFeed::Next() const {
    if (!HasUnsent())
        return std::nullopt;
    return Published(m_rows[m_nSent]);
}

void CStationFeed::Sent(int nMid) {
    m_rows[m_nSent++].nMid = nMid;
    SkipSent();
}

std::optional<std::size_t> CStationFeed::LiveIndex() const {
    // The live rows not sent are the last ones taken, after any sent out of turn before them.
    std::optional<std::size_t> nIndex;
    for (std::size_t i = m_rows.size(); i > m_nSent && m_rows[i - 1].nMid == -1 && !m_rows[i - 1].bReplay; --i)
        nIndex = i - 1;
    return nIndex;
}

std::optional<CPublishedRow> CStationFeed::NextLive() const {
    const std::optional<std::size_t> nIndex = LiveIndex();
    return nIndex ? Published(m_rows[*nIndex]) : std::nullopt;
}

void CStationFeed::SentLive(int nMid) {
    m_rows[*LiveIndex()].nMid = nMid;
    SkipSent();
}

void CStationFeed::SkipSent() {
    while (m_nSent < m_rows.size() && m_rows[m_nSent].nMid != -1)
        ++m_nSent;
}

std::vector<CAckedRow> CStationFeed::Acknowledged(int nMid) {
    const auto itEnd = m_rows.begin() + static_cast<std::ptrdiff_t>(m_nSent);
    auto it = std::find_if(m_rows.begin(), itEnd, [nMid](const SRow& row) { return row.nMid == nMid; });
    if (it == itEnd) {
        // A live row sent out of turn: among the last ones.
        const auto itBack = std::find_if(m_rows.rbegin(), std::make_reverse_iterator(itEnd),
                                         [nMid](const SRow& row) { return row.nMid == nMid; });
        if (itBack == std::make_reverse_iterator(itEnd))
            return {};
        it = std::prev(itBack.base());
    }
    if (it->bAcked)
        return {};
    it->bAcked = true;
    std::vector<CAckedRow> acked;
    while (!m_rows.empty() && m_rows.front().bAcked) {
        const SRow& row = m_rows.front();
        acked.push_back({BaseName(m_files[row.nFile]), row.nRecordNo, row.dTime});
        m_nReplays -= row.bReplay ? 1 : 0;
        m_rows.pop_front();
        --m_nSent;
    }
    return acked;
}

void CStationFeed::Rewind() {
    // What the broker acknowledged stays so; the rest sent waits again, to go out late.
    for (SRow& row : m_rows) {
        if (row.nMid == -1 || row.bAcked)
            continue;
        row.nMid = -1;
        m_nReplays += row.bReplay ? 0 : 1;
        row.bReplay = true;
    }
    m_nSent = 0;
    SkipSent();
}
