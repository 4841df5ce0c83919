// The binding dialog against a folder standing in for the machine's devices: what it lists, what
// binding the chosen row does, and what the user is told when the binding is refused.

#include "ui/dlg_bindport.h"
#include "ui/messagerecorder.h"
#include "tests/support/fakedevices.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>

namespace {

// Matches on the end of the path because the device paths start with the temporary root, which
// differs on each run. Gives the first match, or -1 when no row fits. The cell in column 0 of
// every row up to the match must exist, since its text is read without a null check.
int RowOf(QTableWidget* pTable, const QString& strPathEnd) {
    for (int nRow = 0; nRow < pTable->rowCount(); ++nRow)
        if (pTable->item(nRow, 0)->text().endsWith(strPathEnd))
            return nRow;
    return -1;
}

} // namespace

// Each test builds its own temporary folder, devices and dialog, so the tests can run alone or in
// any order. The folder is declared first and therefore destroyed last, after the objects that
// were given paths inside it.
class TestBindPort : public QObject {
    Q_OBJECT
private slots:
    void listsDevicesWithAdapterAndStableName();
    void bindsTheChosenDeviceToTheChosenNumber();
    void refusedBindingSaysWhyAndStaysOpen();
    void brokenBindingIsShownAndRemovedOrRepaired_data();
    void brokenBindingIsShownAndRemovedOrRepaired();
};

// Covers both kinds of stable name: the FTDI converter is listed by its by-id link, while the
// twins, whose adapter texts are equal, are told apart by their by-path links.
void TestBindPort::listsDevicesWithAdapterAndStableName() {
    QTemporaryDir dir;
    CFakeDevices devices(dir.filePath(QStringLiteral("root")).toStdString());
    devices.Plug(kFakeFtdi);
    devices.Plug(kFakeTwinA);
    devices.Plug(kFakeTwinB);
    devices.AddBuiltin("ttyS0", 0);
    devices.AddBuiltin("ttyS1", 4);
    CDlg_BindPort dlg(devices.Identity(), dir.filePath(QStringLiteral("ports")), 3);
    QTableWidget* pTable = dlg.DeviceTable();
    // Three plugged converters plus ttyS1 make the four rows.
    QCOMPARE(pTable->rowCount(), 4); // ttyS0 has no UART
    const QString strRoot = QString::fromStdString(devices.Root());
    const struct {
        const char* szNode;
        QString strAdapter;
        QString strStable;
    } rows[] = {
        {"/dev/ttyS1", QString(), QStringLiteral("（无，不能绑定）")},
        {"/dev/ttyUSB0", QStringLiteral("FTDI FT232R USB UART · A50285BI"),
         strRoot + "/dev/serial/by-id/" + QString::fromStdString(kFakeFtdi.strById)},
        {"/dev/ttyUSB1", QStringLiteral("1a86 USB Serial"),
         strRoot + "/dev/serial/by-path/" + QString::fromStdString(kFakeTwinA.strByPath)},
        {"/dev/ttyUSB2", QStringLiteral("1a86 USB Serial"),
         strRoot + "/dev/serial/by-path/" + QString::fromStdString(kFakeTwinB.strByPath)},
    };
    // Rows are looked up by path, so their order in the table is left open.
    for (const auto& row : rows) {
        const int nRow = RowOf(pTable, QString::fromUtf8(row.szNode));
        // Must come before the cell reads: item(-1, ...) returns null.
        QVERIFY2(nRow >= 0, row.szNode);
        QCOMPARE(pTable->item(nRow, 1)->text(), row.strAdapter);
        QCOMPARE(pTable->item(nRow, 2)->text(), row.strStable);
    }
    QVERIFY2(!(pTable->item(RowOf(pTable, "/dev/ttyS1"), 0)->flags() & Qt::ItemIsSelectable),
             "a device without a stable name cannot be chosen");
    QCOMPARE(dlg.PortCombo()->currentText(), QStringLiteral("COM3"));
    // No row has been chosen yet, and a port number alone must not enable binding.
    QVERIFY(!dlg.BindButton()->isEnabled());
}

void TestBindPort::bindsTheChosenDeviceToTheChosenNumber() {
    QTemporaryDir dir;
    CFakeDevices devices(dir.filePath(QStringLiteral("root")).toStdString());
    devices.Plug(kFakeFtdi);
    devices.Plug(kFakeTwinA);
    const QString strPorts = dir.filePath(QStringLiteral("ports"));
    CDlg_BindPort dlg(devices.Identity(), strPorts, 1);
    dlg.show();
    dlg.DeviceTable()->selectRow(RowOf(dlg.DeviceTable(), "/dev/ttyUSB0"));
    // The combo index counts from 0, so index 4 is COM5, the link checked below.
    dlg.PortCombo()->setCurrentIndex(4);
    QVERIFY(dlg.BindButton()->isEnabled());
    QTest::mouseClick(dlg.BindButton(), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // read_symlink gives the stored target without following it, so this proves that the link
    // holds the stable by-id name and not /dev/ttyUSB0, which can change on replugging.
    QCOMPARE(QString::fromStdString(std::filesystem::read_symlink((strPorts + "/COM5").toStdString()).string()),
             QString::fromStdString(devices.Root() + "/dev/serial/by-id/" + kFakeFtdi.strById));
}

void TestBindPort::refusedBindingSaysWhyAndStaysOpen() {
    QTemporaryDir dir;
    CFakeDevices devices(dir.filePath(QStringLiteral("root")).toStdString());
    devices.Plug(kFakeFtdi);
    const QString strPorts = dir.filePath(QStringLiteral("ports"));
    std::filesystem::create_directory(strPorts.toStdString());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog looks at the folder.
    std::ofstream((strPorts + "/COM2").toStdString()) << "the user's own file";
    CMessageRecorder boxes;
    CDlg_BindPort dlg(devices.Identity(), strPorts, 2);
    dlg.show();
    // Only one device is plugged in, so it is row 0.
    dlg.DeviceTable()->selectRow(0);
    QTest::mouseClick(dlg.BindButton(), Qt::LeftButton);
    QCOMPARE(boxes.LastText(), QStringLiteral("ports/COM2 已存在且不是链接，不会替换它。"));
    QVERIFY(dlg.isVisible());
    QVERIFY(!std::filesystem::is_symlink((strPorts + "/COM2").toStdString()));
}

// Both cases start from the same two bindings and differ only in the button pressed at the end.
void TestBindPort::brokenBindingIsShownAndRemovedOrRepaired_data() {
    QTest::addColumn<bool>("bRepair");
    QTest::newRow("removed") << false;
    QTest::newRow("repaired") << true;
}

void TestBindPort::brokenBindingIsShownAndRemovedOrRepaired() {
    QFETCH(bool, bRepair);
    QTemporaryDir dir;
    CFakeDevices devices(dir.filePath(QStringLiteral("root")).toStdString());
    devices.Plug(kFakeFtdi);
    const std::string strFtdi = devices.Root() + "/dev/serial/by-id/" + kFakeFtdi.strById;
    const QString strPorts = dir.filePath(QStringLiteral("ports"));
    std::filesystem::create_directory(strPorts.toStdString());
    // A symlink can be created without its target, which gives COM4 the look of a binding whose
    // converter is gone. COM7 points at the plugged converter and must come through untouched.
    std::filesystem::create_symlink(devices.Root() + "/dev/serial/by-id/usb-gone", (strPorts + "/COM4").toStdString());
    std::filesystem::create_symlink(strFtdi, (strPorts + "/COM7").toStdString());
    CMessageRecorder boxes;
    CDlg_BindPort dlg(devices.Identity(), strPorts, 1);
    dlg.show();
    QTableWidget* pBindings = dlg.BindingTable();
    QCOMPARE(pBindings->rowCount(), 2);
    QCOMPARE(pBindings->item(0, 0)->text(), QStringLiteral("COM4"));
    QCOMPARE(pBindings->item(0, 2)->text(), QStringLiteral("目标不存在（转换器已拔出或换了插口）"));
    QCOMPARE(pBindings->item(1, 2)->text(), QStringLiteral("正常"));
    QVERIFY(!dlg.UnbindButton()->isEnabled());

    pBindings->selectRow(0);
    // The dialog opened on port 1, so the selection moved the combo to COM4. The repair below
    // relies on this, as it never sets the port itself.
    QCOMPARE(dlg.PortCombo()->currentText(), QStringLiteral("COM4"));
    const std::string strCom4 = (strPorts + "/COM4").toStdString();
    if (bRepair) {
        dlg.DeviceTable()->selectRow(RowOf(dlg.DeviceTable(), "/dev/ttyUSB0"));
        QTest::mouseClick(dlg.BindButton(), Qt::LeftButton);
        // An existing link is replaced, unlike the plain file in the refusal test, even though
        // COM7 already names the same device.
        QCOMPARE(std::filesystem::read_symlink(strCom4).string(), strFtdi);
    } else {
        QTest::mouseClick(dlg.UnbindButton(), Qt::LeftButton);
        // is_symlink looks at the link itself; exists() would follow it and be false for this
        // broken link even before the removal.
        QVERIFY(!std::filesystem::is_symlink(strCom4));
        QCOMPARE(pBindings->rowCount(), 1);
        QCOMPARE(pBindings->item(0, 0)->text(), QStringLiteral("COM7"));
    }
    QCOMPARE(boxes.Count(), 0);
}

QTEST_MAIN(TestBindPort)
#include "tst_bindport.moc"
