// Start-up: the product model selection, cancelling it, and the main window's first state and close.

#include "app/dlg_selectchanpin.h"
#include "guitestsupport.h"
#include "ui/bitmapbutton.h"
#include "ui/messagerecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {
// Runs fn on the modal window that opens next (polled from the event loop).
void WhenModalOpens(std::function<void(QWidget*)> fn, QWidget* pAfter = nullptr) {
    // The timer belongs to qApp and outlives this call, so a test can arm the helper first and
    // then enter code that blocks in a modal loop; that loop delivers the ticks.
    auto* pTimer = new QTimer(qApp);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, pAfter, fn] {
        QWidget* pModal = QApplication::activeModalWidget();
        // pAfter is a window that may still be the active modal one when the next is awaited.
        // Without this test the first tick could run fn on the old window.
        if (pModal == nullptr || pModal == pAfter || !pModal->isVisible())
            return;
        // Stopped before fn runs: fn may process events or wait for further windows, and another
        // tick would then run it a second time. deleteLater keeps the timer alive until its own
        // slot has returned.
        pTimer->stop();
        pTimer->deleteLater();
        fn(pModal);
    });
    pTimer->start(10);
}

// A file that cannot be opened gives an empty array, so comparing it with non-empty content also
// fails when the file is missing.
QByteArray ReadAll(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void enterSelectsFirstModel();
    void cancelEndsWithoutSaving();
    void storedHostWaitReachesTheLine_data();
    void storedHostWaitReachesTheLine();
    void acceptOpensMainWindowAndCloseSaves();
};

void TestStartup::enterSelectsFirstModel() {
    CGuiTestBench bench({});
    // Both globals are emptied so that the names checked at the end can only come from the dialog.
    theAppData.m_strChanPinName.clear();
    theSCom.SetChanPinName("");
    CDlg_SelectChanPin dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("用户版--请选择产品型号"));
    QCOMPARE(dlg.ModelList()->count(), 3);
    QCOMPARE(dlg.ModelList()->itemText(2), QStringLiteral("温度/液位/压力变送器"));
    // No entry is picked before Return, so the accepted model is the one the dialog preselects.
    QTest::keyClick(dlg.ModelList()->lineEdit(), Qt::Key_Return);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(theAppData.m_strChanPinName, std::string("压力开关"));
    QCOMPARE(theSCom.GetChanPinName(), std::string("压力开关"));
}

void TestStartup::cancelEndsWithoutSaving() {
    CGuiTestBench bench({});
    const QByteArray config = "[\xcd\xa8\xd1\xb6\xb2\xce\xca\xfd]\r\nx=7\r\n"; // [通讯参数] in GBK
    {
        // The inner scope closes the file, and so flushes it, before InitInstance runs.
        QFile file(bench.Path("Confige.cfg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
    }
    theAppData = CmyProductorPara();
    // Armed before InitInstance, which does not return until the selection dialog has been
    // answered.
    WhenModalOpens([](QWidget* pModal) {
        auto* pSelection = qobject_cast<CDlg_SelectChanPin*>(pModal);
        QVERIFY(pSelection != nullptr);
        // The button is found by position, so this depends on the order of the dialog's push
        // buttons; one added ahead of "取消" would be clicked instead.
        pSelection->findChildren<QPushButton*>().at(1)->click(); // "取消"
    });
    QCOMPARE(CQuorvelApp().InitInstance(), false);
    // Compared byte by byte: a rewrite with the same meaning but another encoding or other line
    // ends fails too.
    QCOMPARE(ReadAll(bench.Path("Confige.cfg")), config);
    QCOMPARE(QDir(bench.Path(".")).entryList(QDir::Files), QStringList{"Confige.cfg"});
}

void TestStartup::storedHostWaitReachesTheLine_data() {
    QTest::addColumn<int>("nStored");
    QTest::addColumn<int>("nApplied");
    QTest::newRow("250 ms") << 250 << 250;
    QTest::newRow("900 ms, limited") << 900 << 600;
}

// The host wait of the parameter file is in force before the main window sends anything.
void TestStartup::storedHostWaitReachesTheLine() {
    QFETCH(int, nStored);
    CGuiTestBench bench({});
    theAppData = CmyProductorPara();
    theAppData.m_nHostWait = nStored;
    QVERIFY(theAppData.SaveParaFile().Ok());
    // The object is reset after saving, so the wait can only come back by being read from the
    // file.
    theAppData = CmyProductorPara();
    // The line starts with no delay, which proves that the value checked at the end was set by
    // InitInstance.
    QCOMPARE(theSCom.GetHostDelay(), 0);
    WhenModalOpens([](QWidget* pModal) {
        qobject_cast<CDlg_SelectChanPin*>(pModal)->findChildren<QPushButton*>().at(1)->click(); // "取消"
    });
    // The selection is cancelled, so the wait must be in force without a main window ever opening.
    QCOMPARE(CQuorvelApp().InitInstance(), false);
    QTEST(theSCom.GetHostDelay(), "nApplied");
}

void TestStartup::acceptOpensMainWindowAndCloseSaves() {
    CGuiTestBench bench({});
    theAppData = CmyProductorPara();
    CMessageRecorder boxes;
    QStringList seen;
    WhenModalOpens([&](QWidget* pModal) {
        QTest::keyClick(qobject_cast<CDlg_SelectChanPin*>(pModal)->ModelList()->lineEdit(), Qt::Key_Return);
        // Armed from inside the first callback, as the main window opens only after the selection
        // has been accepted. pModal is passed on so that the closing selection dialog is not taken
        // for the main window.
        WhenModalOpens(
            [&](QWidget* pMain) {
                auto* pDlg = qobject_cast<CQuorvelDlg*>(pMain);
                QVERIFY(pDlg != nullptr);
                QCoreApplication::processEvents();
                seen << pDlg->windowTitle();
                for (int nPane = 0; nPane < 5; ++nPane)
                    seen << pDlg->GetStatusBarText(nPane);
                seen << QString::number(pDlg->width()) + "x" + QString::number(pDlg->height());
                pDlg->Item<CBitmapButton>(IDC_BTN_CLOSE)->click();
            },
            pModal);
    });
    // The result is false here as well, after a full run, so it does not tell a cancelled start
    // from a completed one.
    QCOMPARE(CQuorvelApp().InitInstance(), false);
    // Pane 0 already carries the port state from the communication settings page shown at start-up.
    const QStringList expected = {"压力开关变送器用户版5.0", "串口3关闭", "主机模式:", "从机地址:", "",
                                  "产品型号:压力开关",       "1024x729"};
    // The order is title, panes 0 to 4, then size; pane 3 is the empty entry.
    QCOMPARE(seen, expected);
    // Closing saved the model into the parameter file of the working folder.
    QVERIFY(QFile::exists(bench.Path("confige.cfg")) || QFile::exists(bench.Path("Confige.cfg")));
    QCOMPARE(boxes.Count(), 0);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
