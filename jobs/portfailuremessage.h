#pragma once
// A message about a port that did not open, followed by the reason the engine found (permission,
// held by another program, missing, ...), so the user learns what to do.

#include <QString>

class CmySerialCommunication;

// strMessage, then on a new line the engine's reason for its last failed open (when it has one).
QString PortFailureMessage(const QString& strMessage, const CmySerialCommunication& com);
