#include "app/quorvel.h"

#include "app/dlg_selectchanpin.h"
#include "model/myproductorpara.h"
#include "app/quorveldlg.h"
#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "ui/artwork.h"
#include "ui/qttranslation.h"

#include <QApplication>
#include <QFont>

void CQuorvelApp::SetupApplication() {
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setWindowIcon(CArtwork::ProgramIcon());
    CQtTranslation::Install();
    // The dialogs were laid out for SimSun 9; without it a Latin face takes digits and signs (the
    // CJK face leaves some, like ℃, blank) and the CJK sans face of the desktop the Chinese texts.
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(9);
    QApplication::setFont(font);
}

bool CQuorvelApp::InitInstance() {
    SetupApplication();
    theAppData.LoadAll();
    theAppData.ParaEnable_ByChanPin();
    // The stored stop-bit setting is the list index (0 one, 1 two); the port keeps the line code.
    CSerialLineSettings settings;
    settings.nBaudRate = theAppData.m_nBaudRate;
    settings.nDataBits = theAppData.m_nDataBits;
    settings.nParity = theAppData.m_nParity;
    settings.nStopBits = theAppData.m_nStopBits != 0 ? 2 : 0;
    theSCom.LoadPortSettings(settings);
    theSCom.SetStationAddress(static_cast<uint8_t>(theAppData.m_nStation & 0xFF));
    theSCom.SetHostDelay(theAppData.m_nHostWait); // the stored host wait from the first exchange on
    theSCom.SetFullWait(theAppData.m_nFullWait != 0);
    theSCom.SetNetAllowance(theAppData.m_nNetAllowance);

    CDlg_SelectChanPin selection;
    if (selection.exec() != QDialog::Accepted)
        return false;

    theLogService.WriteLog("theAppData.ParaEnable_ByChanPin");
    theAppData.ParaEnable_ByChanPin();
    theLogService.WriteLog("CZoltUserDlg dlg;");
    CQuorvelDlg dlg;
    theLogService.WriteLog("dlg.DoModal");
    dlg.DoModal();
    return false;
}
