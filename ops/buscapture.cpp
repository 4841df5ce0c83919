/*
 * Writes a bus-monitor capture as text and reads it back whole. A CBusCaptureFile is used as
 * Create, any number of Append calls, then Close; the first failed write sticks in m_bFailed, so
 * later appends write nothing and Close reports the loss. ReadBusCapture checks the three head
 * lines, then turns each remaining row into a chunk or the end time, and gives up on the first row
 * it cannot read.
 */
#include "ops/buscapture.h"

#include "platform/hextext.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr char kMagic[] = "quorvel-bus-capture 1";

} // namespace

// Closes a file left open without an end line, which the reader accepts: llEndUs then stays -1.
CBusCaptureFile::~CBusCaptureFile() {
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CBusCaptureFile::Create(const std::string& strPath, const CBusLine& line,
                             std::chrono::system_clock::time_point tStart) {
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = std::fopen(strPath.c_str(), "w");
    if (!m_pFile)
        return false;
    const long long llStartUs =
        std::chrono::duration_cast<std::chrono::microseconds>(tStart.time_since_epoch()).count();
    // Setting m_bFailed from this write also clears a failure left by an earlier file.
    m_bFailed = std::fprintf(m_pFile, "%s\nline %d %d %d %d\nstart %lld\n", kMagic, line.nBaudRate, line.nParity,
                             line.nStopBits, line.nHostWaitMs, llStartUs) < 0;
    return !m_bFailed;
}

bool CBusCaptureFile::Append(long long llOffsetUs, const uint8_t* pData, size_t nLen) {
    if (!m_pFile || m_bFailed)
        return false;
    std::string strLine = std::to_string(llOffsetUs);
    if (nLen > 0)
        strLine += ' ' + HexText({pData, nLen});
    strLine += '\n';
    m_bFailed = std::fwrite(strLine.data(), 1, strLine.size(), m_pFile) != strLine.size();
    return !m_bFailed;
}

bool CBusCaptureFile::Close(long long llEndUs) {
    if (!m_pFile)
        return !m_bFailed;
    if (!m_bFailed)
        m_bFailed = std::fprintf(m_pFile, "end %lld\n", llEndUs) < 0;
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its result counts because buffered bytes may meet a full disk only here.
    const bool bOk = std::fclose(m_pFile) == 0 && !m_bFailed;
    m_pFile = nullptr;
    return bOk;
}

std::optional<CBusCapture> ReadBusCapture(const std::string& strPath, std::string& strError) {
    std::ifstream in(strPath);
    if (!in) {
        strError = "无法打开 " + strPath;
        return std::nullopt;
    }
    CBusCapture capture;
    std::string strMagic, strLineKey, strStartKey;
    long long llStartUs = 0;
    std::getline(in, strMagic);
    in >> strLineKey >> capture.line.nBaudRate >> capture.line.nParity >> capture.line.nStopBits >>
        capture.line.nHostWaitMs >> strStartKey >> llStartUs;
    // One check of the stream covers all the head's numbers, since a failed extraction makes the
    // later ones fail too.
    if (strMagic != kMagic || strLineKey != "line" || strStartKey != "start" || !in) {
        strError = strPath + " 不是总线监听记录文件";
        return std::nullopt;
    }
    capture.tStart = std::chrono::system_clock::time_point(std::chrono::microseconds(llStartUs));
    std::string strRow;
    std::getline(in, strRow); // the rest of the start line
    // Rows count from 4, after the three head lines, and blank rows count too, so the error names
    // the line an editor shows.
    for (int nRow = 4; std::getline(in, strRow); ++nRow) {
        if (strRow.empty())
            continue;
        std::istringstream row(strRow);
        // An end row whose number cannot be read falls through, fails as an offset below and is
        // reported as a bad row.
        if (strRow.starts_with("end ") && (row.ignore(4) >> capture.llEndUs))
            continue;
        CBusCaptureChunk chunk;
        bool bBad = !(row >> chunk.llOffsetUs);
        for (std::string strByte; !bBad && row >> strByte;) {
            char* pEnd = nullptr;
            const unsigned long n = std::strtoul(strByte.c_str(), &pEnd, 16);
            // Just two characters, both used up by strtoul, make a byte: "7" and "1G" are refused.
            bBad = strByte.size() != 2 || *pEnd != '\0';
            chunk.bytes.push_back(static_cast<uint8_t>(n));
        }
        if (bBad || chunk.bytes.empty()) {
            strError = strPath + " 第 " + std::to_string(nRow) + " 行无法读出";
            return std::nullopt;
        }
        capture.chunks.push_back(std::move(chunk));
    }
    return capture;
}
