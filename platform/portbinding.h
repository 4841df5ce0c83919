#pragma once
// Binds a COM number to one adapter for good: ports/COMn becomes a symbolic link to the adapter's
// stable name in /dev/serial/by-id or /dev/serial/by-path, so the number follows the adapter (or
// the USB socket) whatever order devices are plugged in.
//
// Only a link is ever replaced, only a name udev keeps in those two folders is linked to, and the
// link is written next to its place and renamed over it, so a half-made binding never exists.

#include "platform/portidentity.h"

#include <string>
#include <vector>

enum class EBindResult {
    kBound,
    kUnbound,      // the binding was removed (or there was none)
    kBadPort,      // not 1..32
    kNotStable,    // the target is not an entry of by-id or by-path
    kNotALink,     // ports/COMn exists and is something else than a link
    kUnsafeFolder, // ports is not a plain folder (a link, a file)
    kFailed,       // the system refused (errno)
};

struct CBindOutcome {
    EBindResult eResult = EBindResult::kFailed;
    int nErrno = 0;
};

// Makes strPortsFolder/COMn a link to strStableName, an entry of identity's by-id or by-path folder.
// The ports folder is created when missing.
CBindOutcome BindComPort(const std::string& strPortsFolder, int nPort, const std::string& strStableName,
                         const CPortIdentity& identity);

// What happened, in a sentence for the user (UTF-8).
std::string BindOutcomeText(const CBindOutcome& outcome, int nPort, const std::string& strStableName);

// One COM number bound in the ports folder, and whether what it points to is still there.
struct CPortBinding {
    int nPort = 0;
    std::string strTarget;
    bool bTargetPresent = false;
};

// The bindings in strPortsFolder (links named COM1..COM32), by number.
std::vector<CPortBinding> ListBindings(const std::string& strPortsFolder);

// Removes the binding of nPort: only a link is ever removed (kNotALink otherwise).
CBindOutcome UnbindComPort(const std::string& strPortsFolder, int nPort);
