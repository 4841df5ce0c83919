// Factory data recovery and system configuration pages: the confirmation word and question box,
// the logo access to the system page, the delays with their range checks, and their device
// commands as jobs that leave the window running.

#include "pages/dlg_reload.h"
#include "pages/dlg_system.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"
#include "tests/support/pagefixture.h"

#include <QtTest>

namespace {
constexpr uint8_t kFcRecover = 0x68;
constexpr uint8_t kFcReadPara = 0x48;
constexpr uint8_t kFcWritePara = 0x6E;

struct CReloadFixture : CPageFixture<CDlg_Reload> {
    CReloadFixture() : CPageFixture(IDC_BTN_RELOAD) {}
    // "恢复" with strInput in the field, and the end of the command it may start.
    void Recover(const QString& strInput) {
        Edit(CDlg_Reload::IDC_EDIT_INPUT)->setText(strInput);
        QTest::mouseClick(Button(CDlg_Reload::IDC_BTN_RECOVER), Qt::LeftButton);
        WaitForJob();
    }
    void WaitForJob() { QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 10000); }
    int Recoveries() {
        return Inspect([](CSimInstrument& instrument) { return instrument.FactoryRecoveries(); });
    }
    // Opens the system page the way the service technician does; nullptr when it does not open.
    CDlg_System* OpenSystemPage() {
        dlg.OnBnClickedLogo();
        auto* pSystem = dlg.GetPage<CDlg_System>(IDC_BTN_LOGO);
        return pSystem != nullptr && dlg.m_pCurPage == pSystem ? pSystem : nullptr;
    }
};

struct CSystemFixture : CReloadFixture {
    CSystemFixture() {
        Recover("MARVOTIK");
        boxes.Clear();
        pSystem = OpenSystemPage();
    }
    void Click(int nId) { QTest::mouseClick(pSystem->Item<QAbstractButton>(nId), Qt::LeftButton); }
    void SetText(int nId, const QString& strText) { pSystem->SetItemText(nId, strText); }
    CDlg_System* pSystem = nullptr;
};

// One device command of the two pages, ready to be pressed: factory recovery (the confirmation word
// typed) or a response delay button.
struct CCommandFixture : CSystemFixture {
    CCommandFixture(bool bRecovery, int nButton)
        : bRecovery(bRecovery), nButton(nButton), pCommandPage(bRecovery ? static_cast<CDialogPage*>(pPage) : pSystem) {
        if (bRecovery) {
            dlg.ShowPage(IDC_BTN_RELOAD);
            Edit(CDlg_Reload::IDC_EDIT_INPUT)->setText("wipeall");
        }
    }
    QAbstractButton* CommandButton() const { return pCommandPage->Item<QAbstractButton>(nButton); }
    // The click handler itself, for when the button is disabled.
    void RunHandler() {
        if (bRecovery)
            pPage->OnBnClickedRecover();
        else if (nButton == CDlg_System::IDC_BTN_READDELAY)
            pSystem->OnBnClickedReadDelay();
        else
            pSystem->OnBnClickedWriteDelay();
    }
    bool bRecovery;
    int nButton;
    CDialogPage* pCommandPage;
};
} // namespace

class TestReloadSystem : public QObject {
    Q_OBJECT
private slots:
    void confirmationWord_data() {
        QTest::addColumn<QString>("strInput");
        QTest::addColumn<bool>("bAccepted");
        QTest::newRow("lower case") << "wipeall" << true;
        QTest::newRow("mixed case") << "WipeAll" << true;
        QTest::newRow("upper case") << "WIPEALL" << true;
        QTest::newRow("leading blank") << " wipeall" << false;
        QTest::newRow("trailing blank") << "wipeall " << false;
        QTest::newRow("empty") << "" << false;
    }
    void confirmationWord() {
        QFETCH(QString, strInput);
        QFETCH(bool, bAccepted);
        CReloadFixture fx;
        fx.Recover(strInput);
        if (bAccepted) {
            // The question box, then the command and its result.
            QCOMPARE(fx.boxes.Texts(), (QStringList{"你确定要恢复出厂数据吗?", "恢复数据成功!"}));
            QCOMPARE(fx.boxes.Records().front().strCaption, QString("询问"));
            QCOMPARE(fx.Recoveries(), 1);
            QCOMPARE(fx.dlg.GetStatusText(0), QString("恢复数据成功!"));
        } else {
            QCOMPARE(fx.boxes.Texts(), QStringList{"输入数据错误!"});
            QCOMPARE(fx.Recoveries(), 0);
            QVERIFY(fx.line.Bus().Requests().empty());
        }
        QCOMPARE(fx.pPage->GetInputText(), strInput);
    }

    void cancelSendsNothing() {
        CReloadFixture fx;
        fx.boxes.QueueAnswers({false});
        fx.Recover("wipeall");
        QCOMPARE(fx.boxes.Texts(), QStringList{"你确定要恢复出厂数据吗?"});
        QVERIFY(fx.Requests(kFcRecover).empty());
        QCOMPARE(fx.dlg.GetStatusText(0), QString("放弃恢复出厂数据"));
    }

    void failedRecoveryAndBusyRefusal() {
        CReloadFixture fx;
        fx.line.Bus().AddException(1, kFcRecover, 3);
        fx.Recover("wipeall");
        QCOMPARE(fx.boxes.LastText(), QString("恢复数据失败!"));
        QCOMPARE(fx.dlg.GetStatusText(0), QString("恢复数据失败!"));

        // While another job holds the line the button is disabled; Enter in the field is refused.
        fx.boxes.Clear();
        CHoldLine hold(fx.dlg.Jobs());
        QVERIFY(!fx.Button(CDlg_Reload::IDC_BTN_RECOVER)->isEnabled());
        fx.Edit(CDlg_Reload::IDC_EDIT_INPUT)->setText("wipeall");
        QTest::keyClick(fx.Edit(CDlg_Reload::IDC_EDIT_INPUT), Qt::Key_Return);
        hold.Release();
        QCOMPARE(fx.boxes.Texts(), QStringList{"请先停止其他读写或采集操作后再使用本功能!"});
        QCOMPARE(fx.Recoveries(), 0);
    }

    void enterInTheFieldRecovers() {
        CReloadFixture fx;
        fx.Edit(CDlg_Reload::IDC_EDIT_INPUT)->setText("wipeall");
        QTest::keyClick(fx.Edit(CDlg_Reload::IDC_EDIT_INPUT), Qt::Key_Return);
        fx.WaitForJob();
        QCOMPARE(fx.Recoveries(), 1);
    }

    void logoOpensSystemPageWithAccessText() {
        CReloadFixture fx;
        QVERIFY(fx.OpenSystemPage() == nullptr); // nothing taken yet
        fx.Recover("xxMARVOTIKyy");
        QCOMPARE(fx.boxes.Texts(), QStringList{"输入数据错误!"});
        QVERIFY(fx.OpenSystemPage() != nullptr);

        // Re-showing the recovery page empties the field; "恢复" on the empty field takes "".
        fx.dlg.ShowPage(IDC_BTN_RELOAD);
        QCOMPARE(fx.Edit(CDlg_Reload::IDC_EDIT_INPUT)->text(), QString());
        QCOMPARE(fx.pPage->GetInputText(), QString("xxMARVOTIKyy"));
        fx.Recover("");
        QCOMPARE(fx.dlg.m_pCurPage, static_cast<CDialogPage*>(fx.pPage));
        fx.dlg.OnBnClickedLogo();
        QCOMPARE(fx.dlg.m_pCurPage, static_cast<CDialogPage*>(fx.pPage));
        fx.Recover("marvotik"); // the access text is case-sensitive
        fx.dlg.OnBnClickedLogo();
        QCOMPARE(fx.dlg.m_pCurPage, static_cast<CDialogPage*>(fx.pPage));
    }

    void delayRangeRefusals_data() {
        QTest::addColumn<int>("nField");
        QTest::addColumn<int>("nButton");
        QTest::addColumn<QString>("strValue");
        QTest::addColumn<QString>("strRefusal");
        const QString strHost = "请输入一个介于 0 和 1000 之间的整数。";
        const QString strProduct = "请输入一个介于 0 和 10000 之间的整数。";
        QTest::newRow("host 1001") << 1005 << 1125 << "1001" << strHost;
        QTest::newRow("host -1") << 1005 << 1125 << "-1" << strHost;
        QTest::newRow("host text") << 1005 << 1125 << "abc" << strHost;
        QTest::newRow("response 10001") << 1001 << 1033 << "10001" << strProduct;
        QTest::newRow("response empty") << 1001 << 1033 << "" << strProduct;
    }
    void delayRangeRefusals() {
        QFETCH(int, nField);
        QFETCH(int, nButton);
        QFETCH(QString, strValue);
        QFETCH(QString, strRefusal);
        CSystemFixture fx;
        QVERIFY(fx.pSystem != nullptr);
        theSCom.SetHostDelay(7);
        fx.SetText(nField, strValue);
        fx.line.Bus().ClearRequests();
        fx.Click(nButton);
        QCOMPARE(fx.boxes.Texts(), QStringList{strRefusal});
        QCOMPARE(theSCom.GetHostDelay(), 7);
        QVERIFY(!fx.dlg.Jobs().m_bBusy);
        QVERIFY(fx.line.Bus().Requests().empty());
    }

    void hostDelayTakesEffect() {
        CSystemFixture fx;
        fx.SetText(CDlg_System::IDC_EDIT_HOSTDELAY, "1000");
        fx.Click(CDlg_System::IDC_BTN_SETHOSTDELAY);
        QCOMPARE(theSCom.GetHostDelay(), 1000);
        QVERIFY(fx.line.Bus().Requests().empty());
        theSCom.SetHostDelay(0);
    }

    void responseDelayWriteAndRead() {
        CSystemFixture fx;
        fx.SetText(CDlg_System::IDC_EDIT_PRODUCTDELAY, "250");
        fx.Click(CDlg_System::IDC_BTN_WRITEDELAY);
        QTRY_COMPARE_WITH_TIMEOUT(fx.boxes.Texts(), QStringList{"通讯延时参数写入成功!"}, 2000);
        QTRY_VERIFY(!fx.dlg.Jobs().m_bBusy);
        QCOMPARE(fx.line.Bus().Param(1, READ_CDLY), 250.0f);

        fx.line.Bus().SetParam(1, READ_CDLY, 123.75f);
        fx.Click(CDlg_System::IDC_BTN_READDELAY);
        QTRY_COMPARE_WITH_TIMEOUT(fx.pSystem->GetItemText(CDlg_System::IDC_EDIT_PRODUCTDELAY), QString("123"), 2000);
        QTRY_VERIFY(!fx.dlg.Jobs().m_bBusy);
        QCOMPARE(fx.boxes.Count(), 1);
        QVERIFY(!fx.dlg.Jobs().m_bStop); // the delay jobs leave the stop flag clear
    }

    void responseDelayFailures() {
        CSystemFixture fx;
        fx.SetText(CDlg_System::IDC_EDIT_PRODUCTDELAY, "80");
        fx.line.Bus().AddException(1, kFcReadPara, 3);
        fx.Click(CDlg_System::IDC_BTN_READDELAY);
        QCOMPARE(fx.pSystem->GetItemText(CDlg_System::IDC_EDIT_PRODUCTDELAY), QString("0"));
        QTRY_COMPARE_WITH_TIMEOUT(fx.boxes.Count(), 1, 3000);
        QVERIFY(fx.boxes.LastText().startsWith("读出参数 通讯延时 错误.\n 错误原因:"));
        QVERIFY(fx.boxes.LastText().size() > QString("读出参数 通讯延时 错误.\n 错误原因:").size());
        QTRY_VERIFY(!fx.dlg.Jobs().m_bBusy);
        QCOMPARE(fx.pSystem->GetItemText(CDlg_System::IDC_EDIT_PRODUCTDELAY), QString("0"));

        fx.line.Bus().AddException(1, kFcWritePara, 3);
        fx.Click(CDlg_System::IDC_BTN_WRITEDELAY);
        QTRY_COMPARE_WITH_TIMEOUT(fx.boxes.Count(), 2, 3000);
        QVERIFY(fx.boxes.LastText().startsWith("写入参数 通讯延时 错误.\n 错误原因:"));
        QTRY_VERIFY(!fx.dlg.Jobs().m_bBusy);

        // While another job holds the line the buttons are disabled, and the handlers refuse.
        CHoldLine hold(fx.dlg.Jobs());
        fx.line.Bus().ClearRequests();
        QVERIFY(!fx.pSystem->IsItemEnabled(CDlg_System::IDC_BTN_READDELAY));
        QVERIFY(!fx.pSystem->IsItemEnabled(CDlg_System::IDC_BTN_WRITEDELAY));
        fx.pSystem->OnBnClickedReadDelay();
        fx.pSystem->OnBnClickedWriteDelay();
        hold.Release();
        QCOMPARE(fx.boxes.Texts().mid(2), QStringList(2, "请先停止其他读写操作后再使用本功能!"));
        QVERIFY(fx.Requests(kFcReadPara).empty());
    }

    // Nobody answers: the reply waits run on the job's worker while the window keeps ticking, the
    // status shows what runs, the button is disabled, and pressing it again is refused without a
    // request. The command fails after its three tries.
    void windowRunsWhileInstrumentIsSilent_data() {
        QTest::addColumn<bool>("bRecovery"); // else the system page
        QTest::addColumn<int>("nButton");
        QTest::addColumn<int>("nFc");
        QTest::addColumn<QString>("strCaption");
        QTest::addColumn<QString>("strRefusal");
        QTest::addColumn<QString>("strFailure");
        const QString strBusy = "请先停止其他读写操作后再使用本功能!";
        QTest::newRow("factory recovery")
            << true << int(CDlg_Reload::IDC_BTN_RECOVER) << int(kFcRecover) << "恢复出厂数据"
            << "请先停止其他读写或采集操作后再使用本功能!"
            << "恢复数据失败!";
        QTest::newRow("response delay read") << false << int(CDlg_System::IDC_BTN_READDELAY) << int(kFcReadPara)
                                             << "读出产品端响应延时" << strBusy << "读出参数 通讯延时 错误.";
        QTest::newRow("response delay write") << false << int(CDlg_System::IDC_BTN_WRITEDELAY) << int(kFcWritePara)
                                              << "写入产品端响应延时" << strBusy << "写入参数 通讯延时 错误.";
    }
    void windowRunsWhileInstrumentIsSilent() {
        QFETCH(bool, bRecovery);
        QFETCH(int, nButton);
        QFETCH(int, nFc);
        QFETCH(QString, strCaption);
        QFETCH(QString, strRefusal);
        QFETCH(QString, strFailure);
        CCommandFixture fx(bRecovery, nButton);
        fx.line.Bus().AddFault(1, {ESimFault::Silence});

        CHeartbeat beat;
        QTest::mouseClick(fx.CommandButton(), Qt::LeftButton);
        QVERIFY(fx.dlg.Jobs().m_bBusy);
        QCOMPARE(fx.dlg.GetStatusText(0), strCaption + "…");
        QVERIFY(!fx.CommandButton()->isEnabled());
        QTRY_VERIFY(!fx.Requests(uint8_t(nFc)).empty());
        fx.boxes.Clear();
        fx.RunHandler();
        QCOMPARE(fx.boxes.Texts(), QStringList{strRefusal});
        fx.WaitForJob();

        QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
        QCOMPARE(fx.line.Bus().Requests().size(), size_t{3});
        QCOMPARE(fx.boxes.Count(), 2);
        QVERIFY2(fx.boxes.LastText().startsWith(strFailure), qPrintable(fx.boxes.LastText()));
        QVERIFY(fx.CommandButton()->isEnabled());
    }

    // The cable is pulled as the command goes out: it fails with its message, the port is dropped
    // and no flag stays set (the delay jobs leave the stop flag clear); once the cable is back the
    // command reaches the instrument again.
    void cablePullEndsCommand_data() { windowRunsWhileInstrumentIsSilent_data(); }
    void cablePullEndsCommand() {
        QFETCH(bool, bRecovery);
        QFETCH(int, nButton);
        QFETCH(int, nFc);
        QFETCH(QString, strFailure);
        CCommandFixture fx(bRecovery, nButton);
        fx.line.PullAtRequest(1);
        QTest::mouseClick(fx.CommandButton(), Qt::LeftButton);
        fx.WaitForJob();
        QVERIFY(fx.line.IsPulled());
        QVERIFY2(fx.boxes.LastText().startsWith(strFailure), qPrintable(fx.boxes.LastText()));
        QVERIFY(!theSCom.IsPortOpen());
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring && !fx.dlg.Jobs().m_bSearching);
        QCOMPARE(fx.dlg.Jobs().m_bStop.load(), bRecovery);

        fx.line.Pull(false);
        fx.boxes.Clear();
        QTest::mouseClick(fx.CommandButton(), Qt::LeftButton);
        fx.WaitForJob();
        QCOMPARE(fx.Requests(uint8_t(nFc)).size(), size_t{2});
        QVERIFY2(!fx.boxes.LastText().startsWith(strFailure), qPrintable(fx.boxes.LastText()));
    }
};

QTEST_MAIN(TestReloadSystem)
#include "tst_reload_system.moc"
