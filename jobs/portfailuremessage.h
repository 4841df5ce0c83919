#pragma once
// A message about a port that did not open, followed by the reason the engine found (permission,
// held by another program, missing, ...), so the user learns what to do.

#include <QString>

// strMessage, then on a new line theSCom's reason for its last failed open (when it has one).
QString PortFailureMessage(const QString& strMessage);
