/*
 * Puts the engine's open failure text on a second line, or returns the message unchanged without
 * one.
 */
#include "jobs/portfailuremessage.h"

#include "comm/myserialcommunication.h"

QString PortFailureMessage(const QString& strMessage, const CmySerialCommunication& com) {
    const std::string strReason = com.GetOpenFailureText();
    return strReason.empty() ? strMessage : strMessage + u'\n' + QString::fromStdString(strReason);
}
