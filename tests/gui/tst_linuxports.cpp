// The communication page and the main window at home on Linux: port list entries that name the
// device and adapter and follow arrivals and removals, the trace viewer button, the help text's
// Linux line, and keyboard access to the pages.

#include "guitestsupport.h"
#include "pages/dlg_serialpara.h"
#include "platform/portopener.h"
#include "platform/tracelistener.h"
#include "ui/messagerecorder.h"
#include "tests/support/fakedevices.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using P = CDlg_SerialPara;

// COM5 is /dev/ttyUSB4 by the default mapping.
CFakeAdapter FtdiAtCom5() {
    CFakeAdapter adapter = kFakeFtdi;
    adapter.strName = "ttyUSB4";
    return adapter;
}
} // namespace

class TestLinuxPorts : public QObject {
    Q_OBJECT
private slots:
    void portListNamesDevicesAndFollowsHotplug();
    void failedOpenSaysWhy();
    void networkEntryIsListedByItsUrlAndOpenedLikeAnyPort();
    void traceViewerButtonUsesARunningViewerOrSaysWhy();
    void helpTextNamesTheLinuxWay();
    void pagesAreReachedFromTheKeyboard();
    void qtDialogsSpeakChinese();
};

void TestLinuxPorts::portListNamesDevicesAndFollowsHotplug() {
    CGuiTestBench bench({});
    QTemporaryDir devicesDir;
    CFakeDevices devices(devicesDir.filePath(QStringLiteral("root")).toStdString());
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    pPage->SetPortIdentity(devices.Identity());

    devices.Plug(FtdiAtCom5());
    bench.SetPortPresent(5, true);
    dlg.OnDeviceChange(true);
    QTRY_COMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 4),
                 QStringLiteral("Com5 CanUse (ttyUSB4 · FTDI FT232R USB UART · A50285BI)"));
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 3), QStringLiteral("Com4")); // reaches nothing
    auto* pCombo = pPage->Item<QComboBox>(P::IDC_COMBO_PORT);
    QVERIFY2(pCombo->view()->minimumWidth() > pCombo->width(), "the drop-down list widens for the names");

    devices.Unplug("ttyUSB4");
    bench.SetPortPresent(5, false);
    dlg.OnDeviceChange(false);
    QTRY_COMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 4), QStringLiteral("Com5"));
}

void TestLinuxPorts::failedOpenSaysWhy() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // COM7 is bound to an adapter that is unplugged; the real opener looks at it.
    std::filesystem::create_directory("ports");
    std::filesystem::create_symlink("/dev/serial/by-id/usb-unplugged", "ports/COM7");
    theSCom.CloseSerialPort();
    theSCom.SetPortOpener(OpenComPort);
    const QString strReason =
        QStringLiteral("COM7 对应的 ") + QDir::current().filePath(QStringLiteral("ports/COM7")) +
        QStringLiteral("（指向 /dev/serial/by-id/usb-unplugged） 不存在：设备没有插上或已被拔出。");
    CMessageRecorder boxes;
    pPage->SetComboSel(P::IDC_COMBO_PORT, 6);
    pPage->Item<QAbstractButton>(P::IDC_BTN_OPENPORT)->click();
    QTRY_COMPARE(boxes.LastText(), QStringLiteral("串口7打开错误,请检查!\n") + strReason);

    // A device job that opens the port on demand says the same after its own message.
    QTRY_VERIFY(!dlg.Jobs().m_bBusy);
    dlg.OnBnClickedSearch();
    QTRY_COMPARE(boxes.LastText(), QStringLiteral("串口打开失败,请检查!\n") + strReason);
}

// ports/COM7 holds a URL: the list names it, and the open connects (here: nobody listens, and the
// box says so as it says any failed open).
void TestLinuxPorts::networkEntryIsListedByItsUrlAndOpenedLikeAnyPort() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // A loopback port bound but never listening: connections to it are refused.
    const int nFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    QVERIFY(bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    getsockname(nFd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    const QString strUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(addr.sin_port));
    std::filesystem::create_directory("ports");
    QFile entry(QStringLiteral("ports/COM7"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write((strUrl + QLatin1Char('\n')).toUtf8());
    entry.close();
    dlg.OnDeviceChange(true);
    QTRY_COMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 6),
                 QStringLiteral("Com7 网络 (") + strUrl + QLatin1Char(')'));

    theSCom.CloseSerialPort();
    theSCom.SetPortOpener(OpenComPort);
    CMessageRecorder boxes;
    pPage->SetComboSel(P::IDC_COMBO_PORT, 6);
    pPage->Item<QAbstractButton>(P::IDC_BTN_OPENPORT)->click();
    QTRY_COMPARE(boxes.LastText(), QStringLiteral("串口7打开错误,请检查!\nCOM7 对应的 ") + strUrl +
                                       QStringLiteral(" 拒绝连接：那里没有设备服务器在这个端口上等待连接，"
                                                      "或它只接受一个连接而已被占用。"));
    close(nFd);
}

void TestLinuxPorts::traceViewerButtonUsesARunningViewerOrSaysWhy() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    QTemporaryDir dir;
    const QByteArray socket = dir.filePath(QStringLiteral("trace.sock")).toLocal8Bit();
    qputenv("QUORVEL_TRACE_SOCKET", socket);
    CMessageRecorder boxes;
    {
        CTraceListener viewer; // a viewer runs: none is started, and the user learns where the lines go
        QVERIFY(viewer.Open(socket.toStdString()));
        pPage->Item<QAbstractButton>(P::IDC_BTN_TRACEVIEW)->click();
        QCOMPARE(boxes.Count(), 1);
        QVERIFY2(boxes.LastText().contains(QStringLiteral("已有一个查看器在接收调试信息")),
                 qPrintable(boxes.LastText()));
    }
    // No viewer, and the test program's folder holds no viewer program to start.
    pPage->Item<QAbstractButton>(P::IDC_BTN_TRACEVIEW)->click();
    QCOMPARE(boxes.Count(), 2);
    QVERIFY2(boxes.LastText().startsWith(QStringLiteral("调试信息窗口无法启动: ")), qPrintable(boxes.LastText()));
    qunsetenv("QUORVEL_TRACE_SOCKET");
}

void TestLinuxPorts::helpTextNamesTheLinuxWay() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    const QString strHelp = dlg.GetPage<P>(IDC_BTN_SERIAL)->GetItemText(P::IDC_EDIT_HELP);
    // The port-selection item is the first, and leads to the port list and the binding, not to Windows.
    const QString strPortItem = strHelp.left(strHelp.indexOf(QStringLiteral("◆ "), 1));
    QVERIFY2(strPortItem.startsWith(QStringLiteral("◆ 通讯端口选择：")), qPrintable(strPortItem));
    for (const QString& strNamed : {QStringLiteral("端口列表"), QStringLiteral("绑定端口…"), QStringLiteral("dialout")})
        QVERIFY2(strPortItem.contains(strNamed), qPrintable(strNamed));
    QVERIFY2(!strHelp.contains(QStringLiteral("设备管理器")), qPrintable(strHelp));
}

void TestLinuxPorts::pagesAreReachedFromTheKeyboard() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    QApplication::setActiveWindow(&dlg); // shortcuts act in the active window
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QTest::keyClick(&dlg, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(dlg.m_pCurPage, dlg.GetPage(IDC_BTN_PRODUCTINFO));
    QTest::keyClick(&dlg, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(dlg.m_pCurPage, dlg.GetPage(IDC_BTN_SERIAL));
    QVERIFY(dlg.Item<QWidget>(IDC_BTN_PARASET)->focusPolicy() & Qt::TabFocus);
    QVERIFY(!dlg.Item<QWidget>(IDC_BTN_SEARCH)->toolTip().isEmpty());
}

void TestLinuxPorts::qtDialogsSpeakChinese() {
    CGuiTestBench bench({}); // the application's set-up, as at start
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

QTEST_MAIN(TestLinuxPorts)
#include "tst_linuxports.moc"
