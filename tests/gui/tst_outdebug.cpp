// Output debugging page against the simulated instrument: fixed outputs by model, custom value
// bounds, the status that shows what each station confirmed (held, blinking, or released) across
// failures and page changes, the switch-output debug commands, and the commands as jobs that leave
// the window running.

#include "ui/colorstatic.h"
#include "model/myproductorpara.h"
#include "pages/dlg_outdebug.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"
#include "tests/support/pagefixture.h"

#include <QtTest>

#include <optional>

namespace {
constexpr uint8_t kFcFixedOutput = 0x6A;
constexpr uint8_t kFcOutputSwitch = 0x69;
const QColor kPureRed(255, 0, 0);
const QString kBusy = QStringLiteral("请先停止其他读写操作后再使用本功能!");
const QString kReleased = QStringLiteral("非固定电流/电压输出");

// Shows the page for a model with this analog output type (1 = 0~5V, 2 = digital, else current),
// the first of the instruments being the current station.
struct COutDebugFixture : CPageFixture<CDlg_OutDebug> {
    explicit COutDebugFixture(int nOutputType, const std::vector<int>& stations = {1})
        : CPageFixture(
              (theAppData.m_nOutputType = nOutputType, theAppData.SetStation(stations.front()), IDC_BTN_OUTDEBUG),
              stations) {}
    std::optional<float> FixedOutput() {
        return Inspect([](CSimInstrument& instrument) { return instrument.FixedOutput(); });
    }
    QString Status() const { return pPage->StatusText()->text(); }
    // A click and the end of the command it starts.
    void Click(int nId) {
        QTest::mouseClick(Button(nId), Qt::LeftButton);
        WaitForJob();
    }
    void WaitForJob() { QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 10000); }
    // Another page and back, as the user leaves and comes back.
    void ShowAgain() {
        dlg.ShowPage(IDC_BTN_SERIAL);
        dlg.ShowPage(IDC_BTN_OUTDEBUG);
    }
    // The station the user works with, as the station panel sets it.
    void SelectStation(int nStation) {
        theAppData.SetStation(nStation);
        theSCom.SetStationAddress(static_cast<uint8_t>(nStation));
        ShowAgain();
    }
    // The status shows an output held at strHeld (red and blinking) or, when empty, released.
    bool Shows(const QString& strHeld) const {
        const CColorStatic* pStatus = pPage->StatusText();
        if (!strHeld.isEmpty())
            return Status() == strHeld && pStatus->TextColor() == kPureRed && pStatus->IsBlinking();
        return Status() == kReleased && pStatus->TextColor() != kPureRed && !pStatus->IsBlinking() &&
               pStatus->IsTextShown();
    }
    bool ShowsReleased() const { return Shows(QString()); }
};
} // namespace

class TestOutDebug : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        theAppData.m_nOutputType = 0;
        theAppData.SetStation(0);
    }

    void presetsReachTheInstrument_data() {
        QTest::addColumn<int>("nOutputType");
        QTest::addColumn<int>("nButton");
        QTest::addColumn<QString>("strCaption");
        QTest::addColumn<float>("fSent");       // 0: the fixed output is left
        QTest::addColumn<QString>("strStatus"); // empty: released
        QTest::newRow("current 3.8") << 0 << 1192 << "3.800 mA" << 3.8f << "当前输出值3.800mA";
        QTest::newRow("current 12") << 0 << 1195 << "12.000 mA" << 12.0f << "当前输出值12.000mA";
        QTest::newRow("current 20.8") << 0 << 1198 << "20.800 mA" << 20.8f << "当前输出值20.800mA";
        QTest::newRow("voltage 0") << 1 << 1192 << "0.000 V" << 0.0f << "";
        QTest::newRow("voltage 3") << 1 << 1195 << "3.000 V" << 3.0f << "当前输出值3.000V";
        QTest::newRow("voltage 5.1") << 1 << 1198 << "5.100V" << 5.1f << "当前输出值5.100V";
    }
    void presetsReachTheInstrument() {
        QFETCH(int, nOutputType);
        QFETCH(int, nButton);
        QFETCH(QString, strCaption);
        QFETCH(float, fSent);
        QFETCH(QString, strStatus);
        COutDebugFixture fx(nOutputType);
        QCOMPARE(fx.Button(nButton)->text(), strCaption);
        // Start from an active output, so that the 0 V preset visibly ends it.
        theSCom.OpenSerialPort();
        theSCom.Modbus_SetFixedOutput_CS(10.0f);
        fx.line.Bus().ClearRequests();

        fx.Click(nButton);

        QCOMPARE(fx.Requests(kFcFixedOutput).size(), size_t(1));
        QCOMPARE(fx.FixedOutput(), fSent == 0.0f ? std::nullopt : std::optional<float>(fSent));
        QVERIFY(fx.Shows(strStatus));
        QCOMPARE(fx.boxes.Count(), 0);
    }

    void customValueBounds_data() {
        QTest::addColumn<int>("nOutputType");
        QTest::addColumn<QString>("strValue");
        QTest::addColumn<QString>("strRefusal"); // empty: accepted
        QTest::addColumn<QString>("strStatus");  // empty: released
        const QString strCurrentRange = "自定义电流值应当在3.5~23mA之间!";
        const QString strVoltageRange = "自定义电流值应当在0~5.0V之间!";
        QTest::newRow("3.5 mA") << 0 << "3.5"
                                << ""
                                << "当前输出值3.500mA";
        QTest::newRow("23 mA") << 0 << "23"
                               << ""
                               << "当前输出值23.000mA";
        QTest::newRow("3.49 mA") << 0 << "3.49" << strCurrentRange << "";
        QTest::newRow("23.01 mA") << 0 << "23.01" << strCurrentRange << "";
        QTest::newRow("0 V") << 1 << "0"
                             << ""
                             << "";
        QTest::newRow("5 V") << 1 << "5"
                             << ""
                             << "当前输出值5.000V";
        QTest::newRow("5.01 V") << 1 << "5.01" << strVoltageRange << "";
        QTest::newRow("-0.1 V") << 1 << "-0.1" << strVoltageRange << "";
        QTest::newRow("not a number") << 0 << "12mA"
                                      << "请输入一个数字。"
                                      << "";
    }
    void customValueBounds() {
        QFETCH(int, nOutputType);
        QFETCH(QString, strValue);
        QFETCH(QString, strRefusal);
        QFETCH(QString, strStatus);
        COutDebugFixture fx(nOutputType);
        QCOMPARE(fx.Button(CDlg_OutDebug::IDC_BTN_CUSTOM)->text(), nOutputType == 1 ? "V输出" : "mA输出");
        fx.Edit(CDlg_OutDebug::IDC_EDIT_CUSTOM)->setText(strValue);

        fx.Click(CDlg_OutDebug::IDC_BTN_CUSTOM);

        if (!strRefusal.isEmpty()) {
            QCOMPARE(fx.boxes.Texts(), QStringList{strRefusal});
            QVERIFY(fx.Requests(kFcFixedOutput).empty());
            QCOMPARE(fx.Status(), QString("非固定电流/电压输出"));
            return;
        }
        QCOMPARE(fx.boxes.Count(), 0);
        QCOMPARE(fx.Requests(kFcFixedOutput).size(), size_t(1));
        const float fValue = strValue.toFloat();
        QCOMPARE(fx.FixedOutput(), fValue == 0.0f ? std::nullopt : std::optional<float>(fValue));
        QVERIFY(fx.Shows(strStatus));
    }

    // A command the instrument does not confirm (silent or refusing) changes nothing shown: the
    // status keeps what the instrument last confirmed, held or released.
    void failedCommandKeepsConfirmedState_data() {
        QTest::addColumn<bool>("bSilent");          // else the instrument refuses with an exception
        QTest::addColumn<QString>("strHeldBefore"); // empty: released before
        QTest::addColumn<int>("nButton");
        const int nCustom = CDlg_OutDebug::IDC_BTN_CUSTOM;
        const int nExit = CDlg_OutDebug::IDC_BTN_EXITFIXED;
        for (bool bSilent : {true, false}) {
            const char* pszFault = bSilent ? "silent" : "refusing";
            const QString strHeld = QStringLiteral("当前输出值12.000mA");
            QTest::addRow("%s, preset while released", pszFault) << bSilent << QString() << 1196;
            QTest::addRow("%s, custom value while released", pszFault) << bSilent << QString() << nCustom;
            QTest::addRow("%s, preset while held", pszFault) << bSilent << strHeld << 1196;
            QTest::addRow("%s, custom value while held", pszFault) << bSilent << strHeld << nCustom;
            QTest::addRow("%s, leave while held", pszFault) << bSilent << strHeld << nExit;
        }
    }
    void failedCommandKeepsConfirmedState() {
        QFETCH(bool, bSilent);
        QFETCH(QString, strHeldBefore);
        QFETCH(int, nButton);
        COutDebugFixture fx(0);
        if (!strHeldBefore.isEmpty())
            fx.Click(1195); // 12 mA, confirmed
        QVERIFY(fx.Shows(strHeldBefore));
        if (bSilent)
            fx.line.Bus().AddFault(1, {ESimFault::Silence});
        else
            fx.line.Bus().AddException(1, kFcFixedOutput, 3);

        fx.Click(nButton);

        QCOMPARE(fx.boxes.Texts(), QStringList{"固定电流输出异常！"});
        QVERIFY(fx.Shows(strHeldBefore));
        fx.ShowAgain();
        QVERIFY(fx.Shows(strHeldBefore));
    }

    // What the instrument confirmed stays shown when the user leaves the page and comes back, for
    // each station on its own, until the instrument confirms the release.
    void heldOutputShownAcrossPageChangesPerStation() {
        COutDebugFixture fx(0, {1, 2});
        fx.Click(1195);
        QVERIFY(fx.Shows("当前输出值12.000mA"));
        CColorStatic* pStatus = fx.pPage->StatusText();
        QCOMPARE(pStatus->BackColor(), QColor(231, 236, 242));
        QTRY_VERIFY_WITH_TIMEOUT(!pStatus->IsTextShown(), 1500);
        QTRY_VERIFY_WITH_TIMEOUT(pStatus->IsTextShown(), 1500);

        fx.ShowAgain();
        QVERIFY(fx.Shows("当前输出值12.000mA"));
        fx.SelectStation(2);
        QVERIFY(fx.ShowsReleased());
        fx.Edit(CDlg_OutDebug::IDC_EDIT_CUSTOM)->setText("7.5");
        fx.Click(CDlg_OutDebug::IDC_BTN_CUSTOM);
        QVERIFY(fx.Shows("当前输出值7.500mA"));
        fx.SelectStation(1);
        QVERIFY(fx.Shows("当前输出值12.000mA"));

        fx.Click(CDlg_OutDebug::IDC_BTN_EXITFIXED);
        QVERIFY(!fx.FixedOutput().has_value());
        QVERIFY(fx.ShowsReleased());
        fx.ShowAgain();
        QVERIFY(fx.ShowsReleased());
        fx.SelectStation(2);
        QVERIFY(fx.Shows("当前输出值7.500mA"));
        QCOMPARE(fx.boxes.Count(), 0);
    }

    void switchChannelsAndExitDebug() {
        COutDebugFixture fx(0);
        auto mask = [&fx] { return fx.Inspect([](CSimInstrument& instrument) { return instrument.OutputMask(); }); };
        fx.Click(1180); // channel 1 valid
        fx.Click(1186); // channel 4 valid
        QCOMPARE(mask(), uint8_t(0x09));
        fx.Click(1187); // channel 4 reset
        QCOMPARE(mask(), uint8_t(0x01));
        fx.Click(1184); // channel 3 valid
        fx.line.Bus().ClearRequests();

        fx.Click(CDlg_OutDebug::IDC_BTN_EXITDEBUG);

        // Two resets, channels 1 and 2; channel 3 stays forced.
        QCOMPARE(fx.Requests(kFcOutputSwitch).size(), size_t(2));
        QCOMPARE(mask(), uint8_t(0x04));
        QCOMPARE(fx.boxes.Count(), 0);

        fx.line.Bus().AddException(1, kFcOutputSwitch, 3);
        fx.Click(CDlg_OutDebug::IDC_BTN_EXITDEBUG);
        QCOMPARE(fx.boxes.Texts(), (QStringList{"写入参数异常！", "写入参数异常！"}));
    }

    void busyRefusesEveryCommand() {
        COutDebugFixture fx(0);
        CHoldLine hold(fx.dlg.Jobs());
        for (int nId = CDlg_OutDebug::IDC_BTN_VALID1; nId <= CDlg_OutDebug::IDC_BTN_EXITDEBUG; ++nId)
            if (nId != CDlg_OutDebug::IDC_STATIC_STATUS)
                QVERIFY(!fx.pPage->IsItemEnabled(nId));
        fx.pPage->OnBnClickedFixedOutput(1192);
        fx.pPage->OnBnClickedCustomOutput();
        fx.pPage->OnBnClickedExitFixed();
        fx.pPage->SwitchOutputDebug(1, true);
        fx.pPage->OnBnClickedExitDebug();
        hold.Release();
        QCOMPARE(fx.boxes.Texts(), QStringList(5, kBusy));
        QVERIFY(fx.line.Bus().Requests().empty());
        QVERIFY(fx.pPage->IsItemEnabled(1192) && fx.pPage->IsItemEnabled(CDlg_OutDebug::IDC_BTN_EXITDEBUG));
    }

    // Nobody answers: the command waits on its job's worker while the window keeps ticking, the
    // status shows what runs, and another command meanwhile is refused without a request. Each
    // command fails after its three tries with its message.
    void windowRunsWhileInstrumentIsSilent_data() {
        QTest::addColumn<int>("nButton");
        QTest::addColumn<int>("nFc");
        QTest::addColumn<QString>("strCaption");
        QTest::addColumn<QStringList>("failures");
        const QStringList fixedFailed{"固定电流输出异常！"};
        QTest::newRow("preset") << 1194 << int(kFcFixedOutput) << "固定电流/电压输出" << fixedFailed;
        QTest::newRow("custom value") << int(CDlg_OutDebug::IDC_BTN_CUSTOM) << int(kFcFixedOutput)
                                      << "固定电流/电压输出" << fixedFailed;
        QTest::newRow("leave fixed output")
            << int(CDlg_OutDebug::IDC_BTN_EXITFIXED) << int(kFcFixedOutput) << "固定电流/电压输出" << fixedFailed;
        QTest::newRow("channel 1 valid") << int(CDlg_OutDebug::IDC_BTN_VALID1) << int(kFcOutputSwitch)
                                         << "晶体管/继电器输出调试" << QStringList{"写入参数异常！"};
        QTest::newRow("leave debugging") << int(CDlg_OutDebug::IDC_BTN_EXITDEBUG) << int(kFcOutputSwitch)
                                         << "晶体管/继电器输出调试" << QStringList(2, "写入参数异常！");
    }
    void windowRunsWhileInstrumentIsSilent() {
        QFETCH(int, nButton);
        QFETCH(int, nFc);
        QFETCH(QString, strCaption);
        QFETCH(QStringList, failures);
        COutDebugFixture fx(0);
        fx.line.Bus().AddFault(1, {ESimFault::Silence});

        CHeartbeat beat;
        QTest::mouseClick(fx.Button(nButton), Qt::LeftButton);
        QVERIFY(fx.dlg.Jobs().m_bBusy);
        QCOMPARE(fx.dlg.GetStatusText(0), strCaption + "…");
        QVERIFY(!fx.pPage->IsItemEnabled(nButton));
        QTRY_VERIFY(!fx.Requests(uint8_t(nFc)).empty());
        fx.pPage->OnBnClickedFixedOutput(1192);
        QCOMPARE(fx.boxes.Texts(), QStringList{kBusy});
        fx.WaitForJob();

        QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
        QCOMPARE(fx.line.Bus().Requests().size(), size_t(3 * failures.size()));
        QCOMPARE(fx.boxes.Texts().mid(1), failures);
        QVERIFY(fx.pPage->IsItemEnabled(nButton));
    }

    // A stop (window closing, device removal) ends the command: no failure message, no status,
    // no further command.
    void stopEndsCommandWithoutMessage() {
        COutDebugFixture fx(0);
        fx.line.Bus().AddFault(1, {ESimFault::Silence});
        QTest::mouseClick(fx.Button(CDlg_OutDebug::IDC_BTN_EXITDEBUG), Qt::LeftButton);
        QTRY_VERIFY(!fx.Requests(kFcOutputSwitch).empty());
        fx.dlg.Jobs().RequestStop();
        fx.WaitForJob();
        QVERIFY(fx.Requests(kFcOutputSwitch).size() <= 3); // channel 2 was not asked
        QCOMPARE(fx.boxes.Count(), 0);

        QTest::mouseClick(fx.Button(1195), Qt::LeftButton);
        QTRY_VERIFY(!fx.Requests(kFcFixedOutput).empty());
        fx.dlg.Jobs().RequestStop();
        fx.WaitForJob();
        QCOMPARE(fx.boxes.Count(), 0);
        QVERIFY(fx.ShowsReleased());
    }

    // The cable goes between the two resets of "退出调试": both fail with their message, no flag is
    // left set, and the port reopens on demand once the cable is back.
    void cablePullMidCommandLeavesNoFlag() {
        COutDebugFixture fx(0);
        fx.Click(CDlg_OutDebug::IDC_BTN_VALID1);
        fx.line.PullAtRequest(1);
        fx.Click(CDlg_OutDebug::IDC_BTN_EXITDEBUG);
        QCOMPARE(fx.boxes.Texts(), QStringList(2, "写入参数异常！"));
        const CDeviceJobs& jobs = fx.dlg.Jobs();
        QVERIFY(!jobs.m_bBusy && !jobs.m_bMonitoring && !jobs.m_bSearching);

        fx.line.Pull(false);
        fx.boxes.Clear();
        fx.Click(CDlg_OutDebug::IDC_BTN_EXITDEBUG);
        QCOMPARE(fx.boxes.Count(), 0);
        QCOMPARE(fx.Inspect([](CSimInstrument& instrument) { return instrument.OutputMask(); }) & 0x03, 0);
    }

    void digitalOutputDisablesFixedOutputOnly() {
        COutDebugFixture fx(2);
        for (int nId = 1192; nId <= 1198; ++nId)
            QVERIFY(!fx.pPage->IsItemEnabled(nId));
        for (int nId :
             {CDlg_OutDebug::IDC_EDIT_CUSTOM, CDlg_OutDebug::IDC_BTN_CUSTOM, CDlg_OutDebug::IDC_BTN_EXITFIXED})
            QVERIFY(!fx.pPage->IsItemEnabled(nId));
        for (int nId = 1180; nId <= 1189; ++nId)
            QVERIFY(fx.pPage->IsItemEnabled(nId));
        QVERIFY(fx.pPage->IsItemEnabled(CDlg_OutDebug::IDC_BTN_EXITDEBUG));
    }

    void pulledCableRefusesWithPortMessage() {
        COutDebugFixture fx(0);
        fx.line.Pull(true);
        fx.Click(1193);
        QVERIFY(!fx.dlg.Jobs().m_bBusy);
        QCOMPARE(fx.boxes.Texts(), QStringList{"串口打开失败,请检查!"});
        QCOMPARE(fx.Status(), QString("非固定电流/电压输出"));
    }
};

QTEST_MAIN(TestOutDebug)
#include "tst_outdebug.moc"
