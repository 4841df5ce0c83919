#include "jobs/portfailuremessage.h"

#include "comm/myserialcommunication.h"

QString PortFailureMessage(const QString& strMessage) {
    const std::string strReason = theSCom.GetOpenFailureText();
    return strReason.empty() ? strMessage : strMessage + u'\n' + QString::fromStdString(strReason);
}
