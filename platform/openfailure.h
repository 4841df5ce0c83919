#pragma once
// Why a serial port could not be opened, in words a technician can act on: no permission (and which
// group to join), held by another program (and which one, where /proc tells), missing, no UART,
// not a serial device, or line settings the driver refuses; for a network line: refused, no route,
// host name unknown, no answer in time, no COM-PORT option on the server, or an entry that is no URL.
//
// The opener notes the failure of the calling thread's last open; the caller that started the open
// takes it on the same thread, so probes running elsewhere never overwrite it.

#include <string>
#include <vector>

enum class EOpenFailure {
    kNone,
    kPermission, // the user may not open the device node
    kBusy,       // another open holds the port
    kMissing,    // nothing at the path (unplugged) or no device behind the node
    kNoUart,     // a built-in ttyS port without a UART
    kNotSerial,  // the path is not a terminal device
    kSettings,   // the driver refused the line settings
    kRefused,    // nothing listens at the network address (or it takes no further client)
    kNoRoute,    // no network path to the host
    kNoHost,     // the host name is not known
    kTimedOut,   // no answer to the connection in time
    kNoComPort,  // the server does not set line settings through the telnet COM-PORT option
    kBadUrl,     // a ports/COMn file that holds no valid line URL
    kOther,
};

struct CPortHolder {
    int nPid = 0;
    std::string strName; // the program name from /proc/PID/comm
};

struct COpenFailure {
    EOpenFailure eKind = EOpenFailure::kNone;
    int nErrno = 0;
    std::string strPath;       // the path opened, or the URL of a network line
    std::string strLinkTarget; // where strPath points when it is a symbolic link
    std::string strGroup;      // the group owning the device (permission failures)
    std::vector<CPortHolder> holders;
    std::string strLockFile; // the UUCP lock file that names a holder, when one does
};

// The failure class of an errno from open(2) or flock(2).
EOpenFailure OpenFailureOfErrno(int nErrno);

// Gathers what the text needs: the link target, the owning group, the processes holding the device.
COpenFailure DescribeOpenFailure(const std::string& strPath, EOpenFailure eKind, int nErrno);

// The processes under strProcRoot (normally /proc) with an open descriptor on strPath's file.
// Processes whose descriptors this user may not read are left out.
std::vector<CPortHolder> FindPortHolders(const std::string& strPath, const std::string& strProcRoot = "/proc");

// Adds the process a UUCP lock file names as a holder (unless the descriptor search found it already).
void AddLockHolder(COpenFailure& failure, const std::string& strLockFile, int nPid);

// The reason in one or two sentences (UTF-8); empty for kNone. nPort > 0 names the COM number.
std::string OpenFailureText(const COpenFailure& failure, int nPort);

// The calling thread's record of its last failed open.
void NoteOpenFailure(COpenFailure failure);
void ClearOpenFailure();
const COpenFailure& LastOpenFailure();
