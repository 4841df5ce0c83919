#pragma once
// A raw pseudo-terminal whose slave side is named by a symbolic link, as a serial device would be:
// the master side is the simulator's end of the line. The link is the caller's path; a stale link
// there is replaced, a real file never, and the link is removed on Close only while it is still ours.

#include <string>
#include <utility>

class CSimPtyLink {
public:
    explicit CSimPtyLink(std::string strLink) : m_strLink(std::move(strLink)) {}
    ~CSimPtyLink() { Close(); }
    CSimPtyLink(const CSimPtyLink&) = delete;
    CSimPtyLink& operator=(const CSimPtyLink&) = delete;

    // Opens the master (nFlags added to O_RDWR | O_NOCTTY | O_CLOEXEC), makes the line raw and links
    // the slave; false with a reason (pszWhat names the terminal in it) on failure.
    bool Open(int nFlags, const char* pszWhat, std::string& strError);
    void Close();

    int Master() const { return m_fdMaster; }
    const std::string& SlaveName() const { return m_strSlave; }

private:
    std::string m_strLink;
    std::string m_strSlave;
    int m_fdMaster = -1;
};
