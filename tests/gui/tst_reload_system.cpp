// Factory data recovery and system configuration pages: the confirmation word and question box,
// the logo access to the system page, and the delays with their range checks and workers.

#include "pages/dlg_reload.h"
#include "pages/dlg_system.h"
#include "tests/support/pagefixture.h"

#include <QtTest>

namespace {
constexpr uint8_t kFcRecover = 0x68;
constexpr uint8_t kFcReadPara = 0x48;
constexpr uint8_t kFcWritePara = 0x6E;

struct CReloadFixture : CPageFixture<CDlg_Reload> {
    CReloadFixture() : CPageFixture(IDC_BTN_RELOAD) {}
    void Recover(const QString& strInput) {
        Edit(CDlg_Reload::IDC_EDIT_INPUT)->setText(strInput);
        QTest::mouseClick(Button(CDlg_Reload::IDC_BTN_RECOVER), Qt::LeftButton);
    }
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

        fx.boxes.Clear();
        fx.dlg.m_bBusy = true;
        fx.Recover("wipeall");
        fx.dlg.m_bBusy = false;
        QCOMPARE(fx.boxes.Texts(), QStringList{"请先停止其他读写或采集操作后再使用本功能!"});
    }

    void enterInTheFieldRecovers() {
        CReloadFixture fx;
        fx.Edit(CDlg_Reload::IDC_EDIT_INPUT)->setText("wipeall");
        QTest::keyClick(fx.Edit(CDlg_Reload::IDC_EDIT_INPUT), Qt::Key_Return);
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
        QVERIFY(!fx.dlg.m_bBusy);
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
        QTRY_VERIFY(!fx.dlg.m_bBusy);
        QCOMPARE(fx.line.Bus().Param(1, READ_CDLY), 250.0f);

        fx.line.Bus().SetParam(1, READ_CDLY, 123.75f);
        fx.Click(CDlg_System::IDC_BTN_READDELAY);
        QTRY_COMPARE_WITH_TIMEOUT(fx.pSystem->GetItemText(CDlg_System::IDC_EDIT_PRODUCTDELAY), QString("123"), 2000);
        QTRY_VERIFY(!fx.dlg.m_bBusy);
        QCOMPARE(fx.boxes.Count(), 1);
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
        QTRY_VERIFY(!fx.dlg.m_bBusy);
        QCOMPARE(fx.pSystem->GetItemText(CDlg_System::IDC_EDIT_PRODUCTDELAY), QString("0"));

        fx.line.Bus().AddException(1, kFcWritePara, 3);
        fx.Click(CDlg_System::IDC_BTN_WRITEDELAY);
        QTRY_COMPARE_WITH_TIMEOUT(fx.boxes.Count(), 2, 3000);
        QVERIFY(fx.boxes.LastText().startsWith("写入参数 通讯延时 错误.\n 错误原因:"));
        QTRY_VERIFY(!fx.dlg.m_bBusy);

        fx.dlg.m_bBusy = true;
        fx.line.Bus().ClearRequests();
        fx.Click(CDlg_System::IDC_BTN_READDELAY);
        fx.Click(CDlg_System::IDC_BTN_WRITEDELAY);
        fx.dlg.m_bBusy = false;
        QCOMPARE(fx.boxes.Texts().mid(2), QStringList(2, "请先停止其他读写操作后再使用本功能!"));
        QVERIFY(fx.Requests(kFcReadPara).empty());
    }
};

QTEST_MAIN(TestReloadSystem)
#include "tst_reload_system.moc"
