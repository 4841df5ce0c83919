#include "tools/cli/cliengine.h"

#include "comm/myserialcommunication.h"
#include "platform/termiosport.h"
#include "tools/cli/clireport.h"

void PrepareEngine(const CCliOptions& opt) {
    CmySerialCommunication& com = theSCom;
    if (const auto nCom = ComNumber(opt.strPort)) {
        com.SetPortNumber(*nCom);
    } else {
        const std::string strPath = opt.strPort;
        com.SetPortOpener([strPath](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            return CTermiosPort::Open(strPath, pSettings);
        });
    }
    com.LoadPortSettings(opt.line);
    com.SetStationAddress(static_cast<uint8_t>(opt.nStation));
    com.SetHostDelay(opt.nHostWait);
    com.SetFullWait(opt.bFullWait);
}

bool OpenPortOrReport(CCliReport& report) {
    if (theSCom.OpenSerialPort())
        return true;
    report.Error("串口打开失败,请检查!\n" + theSCom.GetOpenFailureText());
    return false;
}
