// The communication settings page and its station panel against the simulated bus: opening the
// port, changing the instrument's station and line settings, default settings, device changes,
// and the device operations as jobs that leave the window running.

#include "guitestsupport.h"
#include "pages/dlg_serialpara.h"
#include "pages/dlg_watchmulti.h"
#include "ui/flatcolorbutton.h"
#include "ui/messagerecorder.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <system_error>

namespace {
using P = CDlg_SerialPara;
// Grey is the text colour of a station not known to be online, green the background of the station
// now addressed.
const QColor kGrey(80, 80, 80);
const QColor kGreen(0, 255, 0);
// The boxes are compared character by character with these texts, so a change of wording or
// punctuation on the page must be repeated here.
const QString kBusy = QStringLiteral("请先停止其他读写或采集操作后再使用本功能!");
const QString kAskBroadcast = QStringLiteral("当前为广播地址0，总线上所有仪表都将被修改，确定继续吗？");
const QString kAskStationZero = QStringLiteral("新工位号为0，仪表将只能通过广播地址访问，确定继续吗？");
constexpr uint8_t kFcWritePara = 0x6E;

// Polling runs the event loop, so whatever the job posts to the window is handled meanwhile. A
// timeout marks the test as failed but returns from this helper only; the calling case goes on.
void WaitForJob(CQuorvelDlg& dlg) {
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 10000);
}

// A click on the page and the end of the job it starts.
void Click(CQuorvelDlg& dlg, P* pPage, int nId) {
    // click() does nothing on a disabled button. No job starts then and the wait ends at once, so
    // a case must check an effect and not just that this returned.
    pPage->Item<QAbstractButton>(nId)->click();
    WaitForJob(dlg);
}

// Chooses the port line settings on the page and opens the port.
void OpenWith(CQuorvelDlg& dlg, P* pPage, int nPortSel, int nBaudSel, int nParitySel, int nStopSel) {
    // The arguments are list positions, not values: port 2 is COM3, baud 1 is 9600, parity 2 is
    // even and stop bits 0 is one stop bit. A position of -1 leaves the list without a selection.
    pPage->SetComboSel(P::IDC_COMBO_PORT, nPortSel);
    pPage->SetComboSel(P::IDC_COMBO_BAUD, nBaudSel);
    pPage->SetComboSel(P::IDC_COMBO_PARITY, nParitySel);
    pPage->SetComboSel(P::IDC_COMBO_STOPBITS, nStopSel);
    Click(dlg, pPage, P::IDC_BTN_OPENPORT);
}

// The click toggles the box, so it has to be unticked on entry. A box left ticked by an earlier
// step would be switched off here, and the check catches that.
void CheckChangeBox(P* pPage) {
    pPage->Item<QCheckBox>(P::IDC_CHECK_CHANGEPARA)->click();
    QVERIFY(pPage->IsChecked(P::IDC_CHECK_CHANGEPARA));
}

QString SelectedStation(P* pPage) {
    // No selection gives an empty string, which is distinct from the entry "0" of the broadcast
    // address.
    const int nSel = pPage->GetComboSel(P::IDC_COMBO_STATION);
    return nSel < 0 ? QString() : pPage->GetComboItemText(P::IDC_COMBO_STATION, nSel);
}

void SelectStation(P* pPage, const QString& strStation) {
    // Looks the station up by its text because positions shift: in the full list "7" is at
    // position 6, while after a search the list holds just the found stations. findText compares
    // whole entries, so "3" does not match "32".
    const int nIndex = pPage->Item<QComboBox>(P::IDC_COMBO_STATION)->findText(strStation);
    QVERIFY(nIndex >= 0);
    pPage->SetComboSel(P::IDC_COMBO_STATION, nIndex);
}
} // namespace

// The cases share theAppData and theSCom, which are global, so each one sets the values it depends
// on after building its bench. Device operations run as jobs; results are read once m_bBusy has
// dropped, and values that may follow a moment later are polled.
class TestSerialPara : public QObject {
    Q_OBJECT
private slots:
    void openPortSettingsText_data();
    void openPortSettingsText();
    void openPortFailureAndNoSelection();
    void stationChangeAppliedAfterReset();
    void stationListFollowsAStationChange();
    void commParameterChangeAppliedAfterReset();
    void untickingChangeShowsThePortsStopBits();
    void writeFailures_data();
    void writeFailures();
    void defaultSettings();
    void stationButtonsAndBroadcast();
    void hostSettingsAndSave();
    void fullWaitAndQuickSearchSettings();
    void failedSettingsSaveIsSaid();
    void portListFollowsDeviceChanges();
    void removalDuringWorker();
    void foundStationsFillTheStationList();
    void typedLineValuesMustBeEntries_data();
    void typedLineValuesMustBeEntries();
    void broadcastAndStationZeroAreAsked_data();
    void broadcastAndStationZeroAreAsked();
    void stationFoundOnlineIsAskedAndSelectedByNumber();
    void typedStationMustBeAnEntry_data();
    void typedStationMustBeAnEntry();
    void heldReturnCancelsBusWideWrites_data();
    void heldReturnCancelsBusWideWrites();
    void portStateFollowsJobsThatOpenOrCloseIt();
    void windowRunsWhileInstrumentIsSilent_data();
    void windowRunsWhileInstrumentIsSilent();
    void helpText();
};

// The last row leaves the parity list without a selection; the port is opened with even parity
// then.
void TestSerialPara::openPortSettingsText_data() {
    QTest::addColumn<int>("nBaudSel");
    QTest::addColumn<int>("nParitySel");
    QTest::addColumn<int>("nStopSel");
    QTest::addColumn<QString>("strText");
    QTest::newRow("9600 even one") << 1 << 2 << 0 << "COM3:9600,8,E,1";
    QTest::newRow("19200 none two") << 2 << 0 << 1 << "COM3:19200,8,N,2";
    QTest::newRow("no parity chosen") << 5 << -1 << 0 << "COM3:115200,8,E1";
}

void TestSerialPara::openPortSettingsText() {
    QFETCH(int, nBaudSel);
    QFETCH(int, nParitySel);
    QFETCH(int, nStopSel);
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    OpenWith(dlg, pPage, 2, nBaudSel, nParitySel, nStopSel);
    QVERIFY(theSCom.IsPortOpen());
    // QTEST compares with the strText column of the current row.
    QTEST(dlg.GetStatusText(3), "strText");
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("串口3打开"));
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 打开"));
    QVERIFY(!pPage->IsItemEnabled(P::IDC_BTN_OPENPORT) && pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));
    // A missing parity selection (-1) is stored as 2, which is even; other positions are stored as
    // they are.
    QCOMPARE(theAppData.m_nParity, nParitySel < 0 ? 2 : nParitySel);
    QCOMPARE(theAppData.m_nStopBits, nStopSel);
    // The page and the engine number the stop bits differently. Position 1, two stop bits, becomes
    // 2 in the engine, while position 0, one stop bit, stays 0.
    QCOMPARE(theSCom.GetStopBits(), nStopSel == 1 ? 2 : 0);

    Click(dlg, pPage, P::IDC_BTN_CLOSEPORT);
    QVERIFY(!theSCom.IsPortOpen());
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("串口3关闭"));
    // Closing empties the line settings pane; the port number is still named in pane 0.
    QCOMPARE(dlg.GetStatusText(3), QString());
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 关闭"));
    QVERIFY(pPage->IsItemEnabled(P::IDC_BTN_OPENPORT) && !pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));
}

void TestSerialPara::openPortFailureAndNoSelection() {
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    // Differs from the 9600 chosen below, so a failed open that stored the selection anyway would
    // be noticed.
    theAppData.m_nBaudRate = 4800;
    OpenWith(dlg, pPage, 6, 1, 2, 0); // COM7: nothing there
    QCOMPARE(boxes.Texts(), QStringList{"串口7打开错误,请检查!"});
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("串口7打开错误,请检查!")); // not the state of COM3
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 未打开"));
    QCOMPARE(theAppData.m_nBaudRate, 4800); // kept
    QVERIFY(pPage->IsItemEnabled(P::IDC_BTN_OPENPORT) && !pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));
    // With no port selected the open must end quietly: no job, no second box, and still no port
    // opened on the bench.
    pPage->SetComboSel(P::IDC_COMBO_PORT, -1);
    pPage->OpenPort();
    QVERIFY(!dlg.Jobs().m_bBusy);
    QCOMPARE(boxes.Count(), 1);
    QCOMPARE(bench.OpenCount(), 0);
}

void TestSerialPara::stationChangeAppliedAfterReset() {
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    // The station buttons have consecutive ids that start at station 1, so station n is
    // IDC_BTN_STATION1 + n - 1.
    pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + 2)->click(); // talk to station 3
    CheckChangeBox(pPage);
    pPage->SetComboSel(P::IDC_COMBO_STATION, 6); // "7"
    // Clicked without the waiting helper, so that the busy flag can be seen before the job ends.
    pPage->Item<QAbstractButton>(P::IDC_BTN_CHANGEADDR)->click();
    QVERIFY(dlg.Jobs().m_bBusy);
    WaitForJob(dlg);

    QCOMPARE(boxes.Texts(), QStringList{"从机地址修改成功,请继续使用!"});
    QCOMPARE(boxes.Records()[0].strCaption, QString());
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("从机地址修改成功"));
    // The simulated instrument itself has moved to 7, and the engine and the stored settings have
    // followed. If the tool kept 3, the next command would go to an address where nobody answers.
    QCOMPARE(bench.m_bus.Stations(), std::vector<int>{7});
    QCOMPARE(int(theSCom.GetStationAddress()), 7);
    QCOMPARE(theAppData.m_nStation, 7);
    // This job leaves the stop flag set when it ends, on success as well as on failure (see
    // writeFailures).
    QVERIFY(dlg.Jobs().m_bStop);
    QTRY_COMPARE(pPage->GetItemText(P::IDC_STATIC_STATION), QStringLiteral("当前通讯工位号:7"));
    // A completed change unticks the box and locks the write button again, so another change has
    // to be opened on purpose.
    QVERIFY(!pPage->IsChecked(P::IDC_CHECK_CHANGEPARA) && !pPage->IsItemEnabled(P::IDC_BTN_CHANGEADDR));
    QCOMPARE(pPage->StationButton(7)->BackColor(), kGreen);
    QVERIFY(pPage->IsItemEnabled(P::IDC_COMBO_PARITY));
    QTRY_COMPARE(dlg.m_progress->value(), 0);
    // The instrument answers at its new address.
    float fStation = 0;
    // Reads the station number back through the engine, which proves that address and line still
    // fit each other after the instrument was reset.
    QVERIFY(theSCom.Modbus_Read_Para_CS(READ_DE, &fStation) == COMM_OK);
    QCOMPARE(fStation, 7.0f);
}

// After the instrument at 3 took station 7, the tool knows it there: found list, state buttons, current
// station and the acquisition's list name 7, not 3; changing it back is no clash with itself.
void TestSerialPara::stationListFollowsAStationChange() {
    CGuiTestBench bench({3, 5});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    // The found list is filled by hand instead of by a search, so its slots are known: 3 in slot 1
    // and 5 in slot 2.
    theAppData.ClearStationCache();
    theAppData.AddFoundStation(1, 3);
    theAppData.AddFoundStation(2, 5);
    pPage->RefreshPage(); // the full list of stations to choose from
    // The order matters. Clicking a station button also moves the selection of the station list to
    // that station, so the new number is selected after it. The boxes are cleared just before the
    // click so that the texts belong to this change alone.
    auto changeTo = [&](int nFrom, const QString& strTo) {
        pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + nFrom - 1)->click();
        CheckChangeBox(pPage);
        SelectStation(pPage, strTo);
        boxes.Clear();
        Click(dlg, pPage, P::IDC_BTN_CHANGEADDR);
    };
    changeTo(3, QStringLiteral("7"));
    QCOMPARE(boxes.Texts(), QStringList{"从机地址修改成功,请继续使用!"});
    QCOMPARE(bench.m_bus.Stations(), (std::vector<int>{5, 7}));
    QVERIFY(theAppData.IsStationOnline(7) && !theAppData.IsStationOnline(3) && theAppData.IsStationOnline(5));
    // The new number takes over the slot of the old one, so the found list reads 7, 5 and is no
    // longer in ascending order. The online marks move from 3 to 7, and station 5 is untouched.
    QCOMPARE(theAppData.m_nFoundStation[1].Get(), 7);
    QCOMPARE(theAppData.m_nFoundStation[2].Get(), 5);
    QCOMPARE(theAppData.m_nStation, 7);
    QCOMPARE(SelectedStation(pPage), QStringLiteral("7"));
    QCOMPARE(dlg.GetStatusText(2), QStringLiteral("从机地址:7"));
    QCOMPARE(pPage->StationButton(7)->BackColor(), kGreen);
    QCOMPARE(pPage->StationButton(3)->TextColor(), kGrey);
    dlg.ShowPage(IDC_BTN_WATCHMULTI);
    auto* pMulti = dlg.GetPage<CDlg_WatchMulti>(IDC_BTN_WATCHMULTI);
    QVERIFY(pMulti);
    // The acquisition list is ordered by station number and not by slot: 5 comes before 7 although
    // 7 is in slot 1.
    QCOMPARE(pMulti->List()->rowCount(), 2);
    QCOMPARE(pMulti->List()->item(0, 0)->text(), QStringLiteral("5"));
    QCOMPARE(pMulti->List()->item(1, 0)->text(), QStringLiteral("7"));

    // Back to 3: 3 is free now, so nothing is asked.
    dlg.ShowPage(IDC_BTN_SERIAL);
    // The box must be seen unticked before changeTo() clicks it, or that click would switch it
    // off.
    QTRY_VERIFY(!pPage->IsChecked(P::IDC_CHECK_CHANGEPARA));
    changeTo(7, QStringLiteral("3"));
    QCOMPARE(boxes.Texts(), QStringList{"从机地址修改成功,请继续使用!"});
    QCOMPARE(bench.m_bus.Stations(), (std::vector<int>{3, 5}));
    QVERIFY(theAppData.IsStationOnline(3) && !theAppData.IsStationOnline(7));
    // Slot 1 goes from 7 back to 3, so the two changes together leave the found list as it was.
    QCOMPARE(theAppData.m_nFoundStation[1].Get(), 3);
}

// Stop bits picked for the instrument but not written: unticking the change shows the port's own.
void TestSerialPara::untickingChangeShowsThePortsStopBits() {
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // Stop bits position 1 is two stop bits, which the engine reports as 2.
    OpenWith(dlg, pPage, 2, 1, 2, 1); // two stop bits
    QCOMPARE(theSCom.GetStopBits(), 2);
    CheckChangeBox(pPage);
    pPage->SetComboSel(P::IDC_COMBO_STOPBITS, 0);
    pPage->Item<QCheckBox>(P::IDC_CHECK_CHANGEPARA)->click();
    QVERIFY(!pPage->IsChecked(P::IDC_CHECK_CHANGEPARA));
    // The list shows the line as it is open, not the abandoned choice. Without this a later open
    // or write would start from a value that was never applied.
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_STOPBITS, pPage->GetComboSel(P::IDC_COMBO_STOPBITS)),
             QStringLiteral("2"));
    QCOMPARE(theSCom.GetStopBits(), 2);
}

void TestSerialPara::commParameterChangeAppliedAfterReset() {
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    // Selects station 3 first, because the write is addressed to the current station and the bench
    // has no other instrument.
    pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + 2)->click();
    CheckChangeBox(pPage);
    pPage->SetComboSel(P::IDC_COMBO_BAUD, 1);     // 9600
    pPage->SetComboSel(P::IDC_COMBO_PARITY, 2);   // even
    pPage->SetComboSel(P::IDC_COMBO_STOPBITS, 1); // two stop bits
    Click(dlg, pPage, P::IDC_BTN_WRITECOMM);

    QCOMPARE(boxes.Texts(), QStringList{"通讯参数修改成功,请继续使用!"});
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("通讯参数修改成功"));
    QCOMPARE(dlg.GetStatusText(3), QStringLiteral("COM3:9600,偶,"));
    QTRY_COMPARE(dlg.GetStatusBarText(3), QStringLiteral("COM3:9600,偶,"));
    // The instrument ends at baud code 1, parity 2 and two stop bits. Two stop bits have two
    // numbers in this test: position 1 on the page and in theAppData, but 2 in the engine and in
    // the instrument.
    const CSimLineSettings expected{3, 1, 2, 2};
    QCOMPARE(bench.m_bus.ActiveLine(3).value(), expected);
    QCOMPARE(theAppData.m_nBaudRate, 9600);
    QCOMPARE(theAppData.m_nBaudCode, 1);
    QCOMPARE(theAppData.m_nParity, 2);
    QCOMPARE(theAppData.m_nStopBits, 1);
    QCOMPARE(theSCom.GetBaudRate(), 9600);
    QCOMPARE(theSCom.GetStopBits(), 2);
    QVERIFY(theSCom.IsPortOpen());
    // The port was reopened at the new rate, and the instrument answers there.
    float fValue = 0;
    // A reply to this read needs both ends at 9600, even parity and two stop bits, so it fails if
    // just one of them changed.
    QVERIFY(theSCom.Modbus_Read_Para_CS(READ_DE, &fValue) == COMM_OK);
    // The parity list stays usable for the next port open.
    QVERIFY(pPage->IsItemEnabled(P::IDC_COMBO_PARITY));
    QVERIFY(!pPage->IsItemEnabled(P::IDC_BTN_WRITECOMM) && !pPage->IsItemEnabled(P::IDC_BTN_CHANGEADDR));
    QVERIFY(!pPage->IsChecked(P::IDC_CHECK_CHANGEPARA) && pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));
}

void TestSerialPara::writeFailures_data() {
    QTest::addColumn<bool>("bChangeAddress");
    QTest::addColumn<QString>("strText");
    QTest::newRow("line settings") << false << "波特率参数写入错误!\n 错误原因:超时没有收到响应";
    QTest::newRow("station") << true << "仪表工位号参数写入错误!\n 错误原因:超时没有收到响应";
}

// Both writes go to a station that does not reply. The settings must stay as they were, the page
// must allow another try, and the same operations must then be refused while another job holds the
// line.
void TestSerialPara::writeFailures() {
    QFETCH(bool, bChangeAddress);
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + 3)->click(); // station 4 is silent
    CheckChangeBox(pPage);
    // Position 8 is station 9, a number that differs from the addressed station 4.
    pPage->SetComboSel(P::IDC_COMBO_STATION, 8);
    bChangeAddress ? pPage->OnChangeAddress() : pPage->OnWriteCommPara();
    WaitForJob(dlg);
    QTEST(boxes.LastText(), "strText");
    QCOMPARE(boxes.Records().back().strCaption, QString());
    QVERIFY(dlg.Jobs().m_bStop);
    // After the failure the tool still talks to 4 and not to the wanted 9, and the stored rate is
    // still 19200: new values are taken over only when the instrument has accepted them.
    QCOMPARE(int(theSCom.GetStationAddress()), 4);
    QCOMPARE(theAppData.m_nBaudRate, 19200);
    QTRY_COMPARE(dlg.m_progress->value(), 0);
    // The change stays open for another try.
    QVERIFY(pPage->IsChecked(P::IDC_CHECK_CHANGEPARA) && pPage->IsItemEnabled(P::IDC_BTN_WRITECOMM));

    // Refused while another job runs, with the device controls disabled.
    CHoldLine hold(dlg.Jobs());
    // All of these start a job or change a value that a running job depends on, so they are
    // disabled together for as long as the line is held.
    for (int nId : {P::IDC_BTN_OPENPORT, P::IDC_BTN_CLOSEPORT, P::IDC_CHECK_CHANGEPARA, P::IDC_BTN_WRITECOMM,
                    P::IDC_BTN_CHANGEADDR, P::IDC_BTN_DEFAULT, P::IDC_BTN_SETWAIT, P::IDC_COMBO_MAXSTATION})
        QVERIFY(!pPage->IsItemEnabled(nId));
    boxes.Clear();
    bench.m_bus.ClearRequests();
    // The handlers are called directly, since a click on a disabled button would not reach them.
    // Each must refuse by itself.
    pPage->OnWriteCommPara();
    pPage->OnChangeAddress();
    pPage->OnUseDefault();
    // Released ahead of the checks, because the last one expects the controls to be enabled again.
    hold.Release();
    // One refusal for each of the three handlers, and no request from any of them.
    QCOMPARE(boxes.Texts(), QStringList(3, kBusy));
    QVERIFY(bench.m_bus.Requests().empty());
    QVERIFY(pPage->IsItemEnabled(P::IDC_BTN_WRITECOMM) && pPage->IsItemEnabled(P::IDC_COMBO_MAXSTATION));
}

void TestSerialPara::defaultSettings() {
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // Stations 3 and 9 are marked and the rate is set to 4800 so that the defaults have something
    // to overwrite. An untouched value would show in the checks below.
    theAppData.SetStationOnline(3);
    theAppData.SetStationOnline(9);
    theSCom.SetBaudRate(4800);
    Click(dlg, pPage, P::IDC_BTN_DEFAULT);

    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("成功打开串口"));
    QCOMPARE(dlg.GetStatusText(3), QStringLiteral("COM3:19200,偶,8,1"));
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 打开"));
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATION), QStringLiteral("当前通讯工位号:2"));
    // Both are list positions: baud 2 is 19200 and station 1 is the entry "2".
    QCOMPARE(pPage->GetComboSel(P::IDC_COMBO_BAUD), 2);
    QCOMPARE(pPage->GetComboSel(P::IDC_COMBO_STATION), 1);
    QVERIFY(theSCom.IsPortOpen());
    QCOMPARE(theSCom.GetBaudRate(), 19200);
    QCOMPARE(theSCom.GetParity(), 2);
    QCOMPARE(theSCom.GetStopBits(), 0);
    QCOMPARE(int(theSCom.GetStationAddress()), 2);
    QCOMPARE(theAppData.m_nStation, 2);
    QCOMPARE(theAppData.m_nParity, 2);
    QCOMPARE(theAppData.m_nStopBits, 0);
    // Station 2 alone is marked online although the bus holds just station 3. The mark comes with
    // the default settings and not from an answer.
    for (int n = 1; n <= MAX_STATION; ++n)
        QCOMPARE(theAppData.IsStationOnline(n), n == 2);
    QCOMPARE(pPage->StationButton(2)->BackColor(), kGreen);
    // Online stations have the larger text: 30 for station 2, back to 20 for station 3, whose mark
    // was cleared.
    QCOMPARE(pPage->StationButton(2)->FontHeight(), 30);
    QCOMPARE(pPage->StationButton(3)->FontHeight(), 20);
    QVERIFY(!pPage->IsItemEnabled(P::IDC_BTN_OPENPORT) && pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));
    QTRY_COMPARE(dlg.m_progress->value(), 0);
}

void TestSerialPara::stationButtonsAndBroadcast() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // No search yet: all grey at height 20, the current station green.
    for (int n = 1; n <= MAX_STATION; ++n) {
        QCOMPARE(pPage->StationButton(n)->TextColor(), kGrey);
        QCOMPARE(pPage->StationButton(n)->FontHeight(), 20);
        // Compares two truth values, so it fails both when station 2 is not green and when another
        // button is.
        QCOMPARE(pPage->StationButton(n)->BackColor() == kGreen, n == 2);
    }
    pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + 11)->click(); // 12, never found: still selected
    QCOMPARE(int(theSCom.GetStationAddress()), 12);
    QCOMPARE(theAppData.m_nStation, 12);
    // The list follows the button: position 11 is station 12.
    QCOMPARE(pPage->GetComboSel(P::IDC_COMBO_STATION), 11);
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATION), QStringLiteral("当前通讯工位号:12"));
    QCOMPARE(dlg.GetStatusText(1), QStringLiteral("主机模式:单机模式"));
    QCOMPARE(dlg.GetStatusText(2), QStringLiteral("从机地址:12"));
    QCOMPARE(pPage->StationButton(12)->BackColor(), kGreen);
    QCOMPARE(pPage->StationButton(2)->BackColor(), CFlatColorButton::ButtonFace());

    pPage->Item<QAbstractButton>(P::IDC_BTN_BROADCAST)->click();
    QCOMPARE(int(theSCom.GetStationAddress()), 0);
    QCOMPARE(theAppData.m_nStation, 0);
    // Compared by text, so the test does not depend on where the broadcast entry stands in the
    // list.
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_STATION, pPage->GetComboSel(P::IDC_COMBO_STATION)),
             QStringLiteral("0"));
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATION), QStringLiteral("当前通讯工位号:广播地址0"));
    QCOMPARE(dlg.GetStatusText(1), QStringLiteral("主机模式:广播模式"));
    QCOMPARE(dlg.GetStatusText(2), QStringLiteral("从机地址:0"));
    // Button 33, the one after the last station, stands for the broadcast address. Just one button
    // may be green at a time, hence the loop over the stations below.
    QCOMPARE(pPage->StationButton(33)->BackColor(), kGreen);
    for (int n = 1; n <= MAX_STATION; ++n)
        QVERIFY(pPage->StationButton(n)->BackColor() != kGreen);

    // The refresh timer stops on its first tick after the search flag has dropped.
    dlg.Jobs().m_bSearching = true;
    // The flag is raised by hand, without a job, before the timer starts; with the flag down the
    // first tick would end the refresh at once.
    pPage->StartStationRefresh();
    QVERIFY(pPage->IsTimerRunning(P::TIMER_STATION_REFRESH));
    dlg.Jobs().m_bSearching = false;
    QTRY_VERIFY(!pPage->IsTimerRunning(P::TIMER_STATION_REFRESH));
}

void TestSerialPara::hostSettingsAndSave() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    // Maximum search station typed out of range is corrected.
    auto* pMax = pPage->Item<QComboBox>(P::IDC_COMBO_MAXSTATION);
    // The field is emptied first so that the typed keys form the whole text. The correction must
    // come while typing, without Enter or a change of focus: 40 becomes 32 and 0 becomes 1.
    pMax->lineEdit()->clear();
    QTest::keyClicks(pMax->lineEdit(), "40");
    QCOMPARE(pMax->currentText(), QStringLiteral("32"));
    QCOMPARE(theAppData.m_nMaxStation, 32);
    pMax->lineEdit()->clear();
    QTest::keyClicks(pMax->lineEdit(), "0");
    QCOMPARE(pMax->currentText(), QStringLiteral("1"));
    QCOMPARE(theAppData.m_nMaxStation, 1);

    // 601 is refused with one box. 250 is taken without another, so the count is still 1 further
    // down, after the save as well.
    pPage->SetItemText(P::IDC_EDIT_WAITTIME, QStringLiteral("601"));
    pPage->OnSetWaitTime();
    QCOMPARE(boxes.Count(), 1);
    pPage->SetItemText(P::IDC_EDIT_WAITTIME, QStringLiteral("250"));
    pPage->OnSetWaitTime();
    QCOMPARE(theSCom.GetHostDelay(), 250);
    // The wait time goes to two places: the engine uses it at once, and theAppData keeps it for
    // the settings file.
    QCOMPARE(theAppData.m_nHostWait, 250);

    // Set in the model and not on the page, because the save writes the model.
    theAppData.m_nPort = 5;
    theAppData.m_nStation = 9;
    pPage->OnSaveCommPara();
    QCOMPARE(boxes.Count(), 1);
    // A fresh object read from the file, so the values cannot come from the memory of theAppData.
    CmyProductorPara reloaded;
    reloaded.ReadCommSettings();
    QCOMPARE(reloaded.m_nPort, 5);
    QCOMPARE(reloaded.m_nStation, 9);
}

void TestSerialPara::portListFollowsDeviceChanges() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // The list has an entry for each of the 32 port numbers, present or not. The port at position
    // n is COM n+1, and the suffix "CanUse" marks those that exist.
    QCOMPARE(pPage->GetComboCount(P::IDC_COMBO_PORT), 32);
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 2), QStringLiteral("Com3 CanUse"));
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 4), QStringLiteral("Com5"));
    bench.SetPortPresent(5, true);
    dlg.OnDeviceChange(true);
    // The ports are probed by a job, so the entries may be read only after it has ended.
    WaitForJob(dlg);
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 4), QStringLiteral("Com5 CanUse"));
    bench.SetPortPresent(5, false);
    // The mark has to disappear again with the device; the entry itself stays in the list, so
    // positions do not shift.
    dlg.OnDeviceChange(false);
    WaitForJob(dlg);
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 4), QStringLiteral("Com5"));
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 31), QStringLiteral("Com32"));
}

void TestSerialPara::removalDuringWorker() {
    CGuiTestBench bench({1});
    // A long search, so that it is still running when the cable goes.
    theAppData.m_nMaxStation = 32;
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    dlg.OnBnClickedSearch();
    // Two requests show that the worker is in the middle of its work and not just starting.
    QTRY_VERIFY(bench.m_bus.Requests().size() >= 2);
    QVERIFY(dlg.Jobs().m_bBusy);
    bench.SetPortPresent(3, false); // the cable is pulled
    dlg.OnDeviceChange(false);
    // The search sees the stop and ends; then the ports are probed and the port is closed.
    QTRY_COMPARE_WITH_TIMEOUT(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 关闭"), 10000);
    // The page can show the closed port before the job has fully ended, so the flags are read
    // after this wait.
    WaitForJob(dlg);
    // No flag may stay set after the removal, or later operations would be refused although
    // nothing runs.
    QVERIFY(!dlg.Jobs().m_bMonitoring && !dlg.Jobs().m_bSearching);
    QVERIFY(!theSCom.IsPortOpen());
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_PORT, 2), QStringLiteral("Com3"));
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("串口3关闭"));
    QVERIFY(pPage->IsItemEnabled(P::IDC_BTN_OPENPORT) && !pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));
    // The interrupted search was asking other addresses; the current station 2 must be back all
    // the same.
    QCOMPARE(int(theSCom.GetStationAddress()), 2);
}

void TestSerialPara::foundStationsFillTheStationList() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    theAppData.ClearStationCache();
    theAppData.AddFoundStation(1, 3);
    theAppData.AddFoundStation(2, 5);
    // Takes the place of a finished search. The list is checked without polling, so the notice
    // must fill it before it returns.
    dlg.Jobs().NotifyStationsFound();
    QCOMPARE(pPage->GetComboCount(P::IDC_COMBO_STATION), 2);
    // The found list counts from 1 and the station list from 0: slot 1 becomes position 0.
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_STATION, 0), QStringLiteral("3"));
    QCOMPARE(pPage->GetComboItemText(P::IDC_COMBO_STATION, 1), QStringLiteral("5"));
}

// A typed baud rate, parity or stop-bit text is taken only when it is one of the entries; anything
// else is refused, naming its list, and nothing goes to the instrument.
void TestSerialPara::typedLineValuesMustBeEntries_data() {
    QTest::addColumn<int>("nCombo");
    QTest::addColumn<QString>("strTyped");
    QTest::addColumn<QString>("strRefusal");
    const QString strBaud = QStringLiteral("请从列表中选择有效的波特率。");
    const QString strParity = QStringLiteral("请从列表中选择有效的校验方式。");
    const QString strStop = QStringLiteral("请从列表中选择有效的停止位。");
    // The ids are cast to int because the column is declared as int and the test data is checked
    // against that exact type.
    QTest::newRow("baud 9601") << int(P::IDC_COMBO_BAUD) << "9601" << strBaud;
    QTest::newRow("baud empty") << int(P::IDC_COMBO_BAUD) << "" << strBaud;
    QTest::newRow("baud letters") << int(P::IDC_COMBO_BAUD) << "fast" << strBaud;
    QTest::newRow("parity typo") << int(P::IDC_COMBO_PARITY) << QStringLiteral("平校验") << strParity;
    // The status pane uses the letter E for even parity, but the list has no such entry, so it is
    // refused.
    QTest::newRow("parity letter") << int(P::IDC_COMBO_PARITY) << "E" << strParity;
    QTest::newRow("stop bits 3") << int(P::IDC_COMBO_STOPBITS) << "3" << strStop;
    QTest::newRow("stop bits 1.5") << int(P::IDC_COMBO_STOPBITS) << "1.5" << strStop;
    // An empty refusal marks the row in which the typed text is an entry and the write must go
    // through.
    QTest::newRow("typed entry 9600 is taken") << int(P::IDC_COMBO_BAUD) << "9600" << QString();
}

void TestSerialPara::typedLineValuesMustBeEntries() {
    QFETCH(int, nCombo);
    QFETCH(QString, strTyped);
    QFETCH(QString, strRefusal);
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + 2)->click();
    CheckChangeBox(pPage);
    QLineEdit* pEdit = pPage->Item<QComboBox>(nCombo)->lineEdit();
    pEdit->clear();
    // Key by key as typed (keyClicks knows no Chinese characters).
    for (const QChar ch : strTyped)
        QTest::sendKeyEvent(QTest::Click, pEdit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    // Requests made so far are dropped, so what is counted afterwards comes from the write alone.
    bench.m_bus.ClearRequests();
    Click(dlg, pPage, P::IDC_BTN_WRITECOMM);

    if (strRefusal.isEmpty()) {
        QCOMPARE(boxes.Texts(), QStringList{"通讯参数修改成功,请继续使用!"});
        // 9600 is baud code 1, so the typed text was resolved to its list entry and reached the
        // instrument.
        QCOMPARE(bench.m_bus.ActiveLine(3)->nBaudCode, 1);
        return;
    }
    QCOMPARE(boxes.Texts(), QStringList{strRefusal});
    QVERIFY(bench.m_bus.Requests().empty());
    // The values the instrument started with: baud code 2 (19200), even parity and one stop bit.
    QCOMPARE(bench.m_bus.ActiveLine(3).value(), (CSimLineSettings{3, 2, 2, 1}));
    QVERIFY(pPage->IsChecked(P::IDC_CHECK_CHANGEPARA)); // the user may correct the entry
}

// A change addressed to station 0 reaches every instrument on the line, a new station 0 leaves the
// instrument reachable only by broadcast: both are asked first; "no" sends nothing, "yes" sends.
void TestSerialPara::broadcastAndStationZeroAreAsked_data() {
    QTest::addColumn<int>("nButton");
    QTest::addColumn<int>("nTarget");
    QTest::addColumn<QString>("strNewStation");
    QTest::addColumn<bool>("bYes");
    QTest::addColumn<QStringList>("questions");
    const int nLine = P::IDC_BTN_WRITECOMM;
    const int nAddress = P::IDC_BTN_CHANGEADDR;
    // Each of the four situations appears once with "no" and once with "yes", which gives eight
    // rows.
    for (bool bYes : {false, true}) {
        const QString strAnswer = bYes ? " yes" : " no";
        QTest::addRow("line settings to broadcast%s", qPrintable(strAnswer))
            << nLine << 0 << "7" << bYes << QStringList{kAskBroadcast};
        QTest::addRow("station 7 to broadcast%s", qPrintable(strAnswer))
            << nAddress << 0 << "7" << bYes << QStringList{kAskBroadcast};
        QTest::addRow("station 0 to station 3%s", qPrintable(strAnswer))
            << nAddress << 3 << "0" << bYes << QStringList{kAskStationZero};
        // The second question comes only after a yes to the first.
        QTest::addRow("station 0 to broadcast%s", qPrintable(strAnswer))
            << nAddress << 0 << "0" << bYes
            << (bYes ? QStringList{kAskBroadcast, kAskStationZero} : QStringList{kAskBroadcast});
    }
}

void TestSerialPara::broadcastAndStationZeroAreAsked() {
    QFETCH(int, nButton);
    QFETCH(int, nTarget);
    QFETCH(QString, strNewStation);
    QFETCH(bool, bYes);
    QFETCH(QStringList, questions);
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // The recorder gives the same answer to each question, so the "yes" rows run through both
    // questions.
    CMessageRecorder boxes(bYes);
    pPage->Item<QAbstractButton>(nTarget == 0 ? P::IDC_BTN_BROADCAST : P::IDC_BTN_STATION1 + nTarget - 1)->click();
    CheckChangeBox(pPage);
    // Follows the click on the target, since that click moves the selection of the station list.
    SelectStation(pPage, strNewStation);
    bench.m_bus.ClearRequests();
    Click(dlg, pPage, nButton);

    // Compares just the leading boxes: after a "yes" the change goes on and may add a message
    // about its result, which is of no interest here.
    QCOMPARE(boxes.Texts().mid(0, questions.size()), questions);
    for (int i = 0; i < questions.size(); ++i)
        QCOMPARE(boxes.Records()[i].strCaption, QStringLiteral("询问"));
    const auto requests = bench.m_bus.Requests();
    if (!bYes) {
        // After a "no" there must be no further box, neither a second question nor a result.
        QCOMPARE(boxes.Count(), questions.size());
        QVERIFY(requests.empty());
        QVERIFY(pPage->IsChecked(P::IDC_CHECK_CHANGEPARA));
        return;
    }
    QVERIFY(!requests.empty());
    // The write goes to the old address, because the instrument does not know the new one yet. For
    // a new station 7 sent by broadcast the first byte is 0 and not 7.
    QCOMPARE(int(requests.front()[0]), nTarget);
    QCOMPARE(requests.front()[1], kFcWritePara);
}

// After a search found 1, 3 and 5 the new-station list offers the current station by its number,
// or nothing (a change then names no station and sends nothing); writing the address of another
// found instrument is asked.
void TestSerialPara::stationFoundOnlineIsAskedAndSelectedByNumber() {
    // Station 2, the current one, is left out on purpose, so that after the search the list has no
    // entry for it.
    CGuiTestBench bench({1, 3, 5});
    theAppData.m_nMaxStation = 5;
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    dlg.OnBnClickedSearch(); // station 2 is current, and silent
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 20000);
    QTRY_COMPARE(pPage->GetComboCount(P::IDC_COMBO_STATION), 3);
    // With 1, 3 and 5 in the list, position 1 would be station 3. An empty selection shows that
    // the current station is looked up by number and not by its old position.
    QCOMPARE(SelectedStation(pPage), QString());
    CheckChangeBox(pPage);
    boxes.Clear();
    bench.m_bus.ClearRequests();
    // With nothing selected there is no new address to write, so the page refuses instead of
    // taking some default.
    Click(dlg, pPage, P::IDC_BTN_CHANGEADDR);
    QCOMPARE(boxes.Texts(), QStringList{"请从列表中选择有效的工位号。"});
    QVERIFY(bench.m_bus.Requests().empty());

    pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + 2)->click(); // station 3
    QCOMPARE(SelectedStation(pPage), QStringLiteral("3"));
    // Removes the selection so that the refill has to restore it from the current station.
    pPage->SetComboSel(P::IDC_COMBO_STATION, -1);
    dlg.Jobs().NotifyStationsFound(); // the list filled again after a search
    QCOMPARE(SelectedStation(pPage), QStringLiteral("3"));

    const QString strAsk = QStringLiteral("工位号5已有仪表在线，修改后将与其地址冲突，确定继续吗？");
    SelectStation(pPage, QStringLiteral("5"));
    boxes.Clear();
    // The "no" to the clash must leave 3 and 5 as two separate instruments.
    boxes.QueueAnswers({false});
    bench.m_bus.ClearRequests();
    Click(dlg, pPage, P::IDC_BTN_CHANGEADDR);
    QCOMPARE(boxes.Texts(), QStringList{strAsk});
    QVERIFY(bench.m_bus.Requests().empty());
    QCOMPARE(bench.m_bus.Stations(), (std::vector<int>{1, 3, 5}));

    // Writing its own address again asks nothing; "yes" to the clash sends the change.
    boxes.Clear();
    // The change box is still ticked after the cancelled change. Station 3 is marked online too,
    // but it is the addressed instrument itself, so there is no clash to ask about.
    SelectStation(pPage, QStringLiteral("3"));
    Click(dlg, pPage, P::IDC_BTN_CHANGEADDR);
    QCOMPARE(boxes.Texts(), QStringList{"从机地址修改成功,请继续使用!"});
    boxes.Clear();
    // The successful change before this unticked the box, so it is ticked again.
    CheckChangeBox(pPage);
    // Writing the same address must neither drop a station from the found list nor add one.
    QCOMPARE(pPage->GetComboCount(P::IDC_COMBO_STATION), 3);
    SelectStation(pPage, QStringLiteral("5"));
    bench.m_bus.ClearRequests();
    Click(dlg, pPage, P::IDC_BTN_CHANGEADDR);
    QCOMPARE(boxes.Texts(), (QStringList{strAsk, "从机地址修改成功,请继续使用!"}));
    const auto requests = bench.m_bus.Requests();
    QVERIFY(!requests.empty());
    // Addressed to the current station 3, with the station parameter in the third byte.
    QCOMPARE(int(requests.front()[0]), 3);
    QCOMPARE(int(requests.front()[2]), int(READ_DE));
}

// A typed new station is taken only when it is a whole entry of the list; questions are answered
// "no" here, so only a station taken without one reaches the instrument.
void TestSerialPara::typedStationMustBeAnEntry_data() {
    QTest::addColumn<QString>("strTyped");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<std::vector<int>>("stationsAfter");
    const QStringList refused{QStringLiteral("请从列表中选择有效的工位号。")};
    const QStringList changed{QStringLiteral("从机地址修改成功,请继续使用!")};
    QTest::newRow("letters") << "abc" << refused << std::vector<int>{3};
    // A conversion that stops at the first letter would read this as 1, so the row proves that the
    // whole text is compared.
    QTest::newRow("digit then letters") << "1bc" << refused << std::vector<int>{3};
    QTest::newRow("above 32") << "40" << refused << std::vector<int>{3};
    // 0 is an entry and is not refused as text, but it brings the question; the "no" then keeps
    // the instrument at 3.
    QTest::newRow("0 is the entry 0, asked") << "0" << QStringList{kAskStationZero} << std::vector<int>{3};
    // The blank is ignored and the text counts as the entry 3. That is the instrument's own
    // address, so it is written without a question.
    QTest::newRow("leading blank") << " 3" << changed << std::vector<int>{3};
    QTest::newRow("entry 7") << "7" << changed << std::vector<int>{7};
    QTest::newRow("entry 32") << "32" << changed << std::vector<int>{32};
}

void TestSerialPara::typedStationMustBeAnEntry() {
    QFETCH(QString, strTyped);
    QFETCH(QStringList, boxes);
    QFETCH(std::vector<int>, stationsAfter);
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // Named differently from elsewhere because boxes holds the expected texts here. It answers
    // "no" to each question.
    CMessageRecorder recorder(false);
    pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + 2)->click();
    CheckChangeBox(pPage);
    QLineEdit* pEdit = pPage->Item<QComboBox>(P::IDC_COMBO_STATION)->lineEdit();
    pEdit->clear();
    for (const QChar ch : strTyped)
        QTest::sendKeyEvent(QTest::Click, pEdit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    bench.m_bus.ClearRequests();
    Click(dlg, pPage, P::IDC_BTN_CHANGEADDR);

    QCOMPARE(recorder.Texts(), boxes);
    // Checks the simulated instrument and not the page, so a change that merely looks right in the
    // window does not pass.
    QCOMPARE(bench.m_bus.Stations(), stationsAfter);
    if (boxes != QStringList{QStringLiteral("从机地址修改成功,请继续使用!")})
        QVERIFY(bench.m_bus.Requests().empty());
}

// Return held down on the real question boxes (auto-repeating key presses, as a key stuck under a
// notebook) answers each of them "取消": nothing reaches the instrument.
void TestSerialPara::heldReturnCancelsBusWideWrites_data() {
    // A message recorder would answer in place of the box, so this test goes without one and lets
    // the real QMessageBox appear.
    QTest::addColumn<int>("nButton");
    QTest::addColumn<int>("nTarget");
    QTest::addColumn<QString>("strNewStation");
    QTest::addColumn<QString>("strQuestion");
    QTest::newRow("line settings to broadcast") << int(P::IDC_BTN_WRITECOMM) << 0 << "7" << kAskBroadcast;
    QTest::newRow("station 0 to broadcast") << int(P::IDC_BTN_CHANGEADDR) << 0 << "0" << kAskBroadcast;
    QTest::newRow("station 0 to station 3") << int(P::IDC_BTN_CHANGEADDR) << 3 << "0" << kAskStationZero;
    QTest::newRow("station 5 found online")
        << int(P::IDC_BTN_CHANGEADDR) << 3 << "5"
        << QStringLiteral("工位号5已有仪表在线，修改后将与其地址冲突，确定继续吗？");
}

void TestSerialPara::heldReturnCancelsBusWideWrites() {
    QFETCH(int, nButton);
    QFETCH(int, nTarget);
    QFETCH(QString, strNewStation);
    QFETCH(QString, strQuestion);
    CGuiTestBench bench({3, 5});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    pPage->Item<QAbstractButton>(nTarget == 0 ? P::IDC_BTN_BROADCAST : P::IDC_BTN_STATION1 + nTarget - 1)->click();
    // Only this row needs the found stations. Filling the list from them leaves just 3 and 5 in
    // it, and the other rows choose "7" or "0" from the full list.
    if (strNewStation == QStringLiteral("5")) {
        theAppData.ClearStationCache();
        theAppData.AddFoundStation(1, 3);
        theAppData.AddFoundStation(2, 5);
        dlg.Jobs().NotifyStationsFound();
    }
    CheckChangeBox(pPage);
    SelectStation(pPage, strNewStation);
    bench.m_bus.ClearRequests();

    // Declared before the timer, which is therefore destroyed first; its callback cannot run once
    // this list is gone.
    QStringList questions;
    QTimer keyboard;
    // The click below does not return while a box is open, because the box runs its own event
    // loop. The timer fires inside that loop and so plays the keyboard.
    connect(&keyboard, &QTimer::timeout, [&questions] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (pBox == nullptr || !pBox->isVisible())
            return;
        // A box may live for several ticks. Its text is noted once, so the final list shows which
        // boxes came up and not how many keys were sent.
        if (questions.isEmpty() || questions.back() != pBox->text())
            questions << pBox->text();
        // Keys go to the widget with the focus, as real ones do; the box itself takes them while
        // none of its children has it.
        QWidget* pTarget = pBox->focusWidget() != nullptr ? pBox->focusWidget() : pBox;
        // A key press marked as auto-repeat and without a release, which is what a key held down
        // sends. A box that took it as "OK" would let the write through.
        QTest::simulateEvent(pTarget, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    });
    keyboard.start(20);
    Click(dlg, pPage, nButton);
    keyboard.stop();

    // Exactly one question. In the row with station 0 and broadcast the second one must not
    // appear, since the first was cancelled.
    QCOMPARE(questions, QStringList{strQuestion});
    QVERIFY(bench.m_bus.Requests().empty());
}

// A job that opens the port on demand shows it open on the page at once, and the status word that
// a job puts back after its end tells the state of then; a port closed by a job shows closed.
void TestSerialPara::portStateFollowsJobsThatOpenOrCloseIt() {
    CGuiTestBench bench({3});
    theAppData.m_nMaxStation = 3;
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 关闭"));
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("串口3关闭"));

    // Atomic because this thread sets it while the worker reads it.
    std::atomic<bool> bRelease{false};
    // The job body does not touch the port, so the open port seen below results from the last
    // start option being true. The body just keeps the job alive until it is released or asked to
    // stop.
    QVERIFY(dlg.Jobs().Start({QStringLiteral("测试"), nullptr, true}, [&bRelease](CDeviceJob& job) {
        while (!bRelease && !job.StopRequested())
            job.Pause(5);
    }));
    // Must show while the job is still running, which the busy check after it confirms.
    QTRY_COMPARE(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 打开"));
    QVERIFY(dlg.Jobs().m_bBusy);
    bRelease = true;
    WaitForJob(dlg);
    // Before the job this pane read "串口3关闭". Putting that old text back would be wrong by now, so
    // the text has to be made from the present state of the port.
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("串口3打开"));
    QTRY_COMPARE(dlg.GetStatusBarText(0), QStringLiteral("串口3打开"));
    QVERIFY(!pPage->IsItemEnabled(P::IDC_BTN_OPENPORT) && pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));

    // Started without opening the port; the body closes it on the worker, and the page has to
    // follow although no button on it was pressed.
    QVERIFY(dlg.Jobs().Start({QStringLiteral("测试"), nullptr, false}, [](CDeviceJob&) { theSCom.CloseSerialPort(); }));
    WaitForJob(dlg);
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 关闭"));
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("串口3关闭"));
    QVERIFY(pPage->IsItemEnabled(P::IDC_BTN_OPENPORT) && !pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));

    // The search of the main window opens the port as the page is shown.
    dlg.OnBnClickedSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 20000);
    // The port was closed just before, so the search itself has opened it, and the page buttons
    // must agree.
    QVERIFY(theSCom.IsPortOpen());
    QCOMPARE(pPage->GetItemText(P::IDC_STATIC_STATE), QStringLiteral("状态: 打开"));
    QVERIFY(!pPage->IsItemEnabled(P::IDC_BTN_OPENPORT) && pPage->IsItemEnabled(P::IDC_BTN_CLOSEPORT));
}

// Nobody answers: the change waits on its job's worker while the window keeps ticking, status
// pane 0 shows what runs, the device controls are disabled (the largest search station among
// them) and another operation meanwhile is refused without a request. The change fails after
// the three tries of its first write.
void TestSerialPara::windowRunsWhileInstrumentIsSilent_data() {
    QTest::addColumn<int>("nButton");
    QTest::addColumn<QString>("strCaption");
    QTest::addColumn<QString>("strFailure");
    // The caption is given without the trailing "…", which the status pane adds while the job
    // runs.
    QTest::newRow("line settings") << int(P::IDC_BTN_WRITECOMM) << "写入通讯参数"
                                   << "波特率参数写入错误!\n 错误原因:超时没有收到响应";
    QTest::newRow("station") << int(P::IDC_BTN_CHANGEADDR) << "修改从机地址"
                             << "仪表工位号参数写入错误!\n 错误原因:超时没有收到响应";
}

void TestSerialPara::windowRunsWhileInstrumentIsSilent() {
    QFETCH(int, nButton);
    QFETCH(QString, strCaption);
    QFETCH(QString, strFailure);
    CGuiTestBench bench({3});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    // The station list now shows 3 as well, so the address change writes the instrument's own
    // number and asks nothing. The refusal is then the first box to appear.
    pPage->Item<QAbstractButton>(P::IDC_BTN_STATION1 + 2)->click();
    CheckChangeBox(pPage);
    // The instrument stays on the bus and its requests are counted, but it gives no reply.
    bench.m_bus.AddFault(3, {ESimFault::Silence});

    CHeartbeat beat;
    pPage->Item<QAbstractButton>(nButton)->click();
    QCOMPARE(dlg.GetStatusText(0), strCaption + "…");
    QVERIFY(!pPage->IsItemEnabled(nButton) && !pPage->IsItemEnabled(P::IDC_COMBO_MAXSTATION));
    QTRY_VERIFY(!bench.m_bus.Requests().empty());
    // Called directly, as its button is disabled; this is the other operation that must be refused
    // while the change waits.
    pPage->OnUseDefault();
    QCOMPARE(boxes.Texts(), QStringList{kBusy});
    WaitForJob(dlg);

    QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
    // Three tries of the first write and nothing more: neither a later step of the change nor the
    // refused operation sent a request.
    QCOMPARE(bench.m_bus.Requests().size(), size_t(3));
    // The first box is the refusal from above, so the failure text is looked for after it.
    QCOMPARE(boxes.Texts().mid(1), QStringList{strFailure});
    QVERIFY(pPage->IsItemEnabled(nButton) && pPage->IsItemEnabled(P::IDC_COMBO_MAXSTATION));
}

// The tick boxes and the time-out field show the stored settings and change them; full wait
// reaches the engine at once.
void TestSerialPara::fullWaitAndQuickSearchSettings() {
    CGuiTestBench bench({});
    theAppData.m_nQuickSearchTimeout = 300;
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    // Brings the time-out set in the model onto the page.
    pPage->RefreshPage();
    QVERIFY(!pPage->IsChecked(P::IDC_CHECK_FULLWAIT));
    QVERIFY(!pPage->IsChecked(P::IDC_CHECK_QUICKSEARCH));
    QCOMPARE(pPage->GetItemText(P::IDC_EDIT_QUICKTIMEOUT), QStringLiteral("300"));

    pPage->Item<QCheckBox>(P::IDC_CHECK_FULLWAIT)->click();
    QCOMPARE(theAppData.m_nFullWait, 1);
    QVERIFY(theSCom.IsFullWait());
    pPage->Item<QCheckBox>(P::IDC_CHECK_QUICKSEARCH)->click();
    QCOMPARE(theAppData.m_nQuickSearch, 1);
    // Each row types into an emptied field. 80 and 2000 are taken; 5 and x are not, and the value
    // from the row before, 80, stays in force.
    for (const auto& [pszTyped, nKept] : {std::pair{"80", 80}, {"5", 80}, {"x", 80}, {"2000", 2000}}) {
        pPage->Item<QLineEdit>(P::IDC_EDIT_QUICKTIMEOUT)->clear();
        QTest::keyClicks(pPage->Item<QLineEdit>(P::IDC_EDIT_QUICKTIMEOUT), pszTyped);
        QCOMPARE(theAppData.m_nQuickSearchTimeout, nKept);
    }
    pPage->Item<QCheckBox>(P::IDC_CHECK_FULLWAIT)->click();
    // Unticking must reach the engine as directly as ticking did.
    QVERIFY(!theSCom.IsFullWait());
}

void TestSerialPara::helpText() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    const QString strHelp = pPage->GetItemText(P::IDC_EDIT_HELP);
    // The port is chosen the Linux way: the list with the adapters' names and "绑定端口…", not the
    // Windows device manager.
    QVERIFY(strHelp.startsWith(QStringLiteral("◆ 通讯端口选择：连接USB-232通讯线后，端口列表在每个 COM 号后面")));
    QVERIFY(strHelp.contains(QStringLiteral("\"绑定端口…\"")) && strHelp.contains(QStringLiteral("dialout")));
    QVERIFY(!strHelp.contains(QStringLiteral("设备管理器")) && !strHelp.contains(QStringLiteral("我的电脑")));
    QVERIFY(strHelp.endsWith(QStringLiteral("此时会出现通讯错误。因此，通讯操作时，一定要确保地址号有效。")));
    // Each section of the help begins with this mark, so a lost or added section changes the count
    // of nine.
    QCOMPARE(strHelp.count(QStringLiteral("◆ ")), 9);
    QVERIFY(pPage->Item<QPlainTextEdit>(P::IDC_EDIT_HELP)->isReadOnly());
}

// The working folder went away: "保存通讯参数" says that the settings were not saved, and why.
void TestSerialPara::failedSettingsSaveIsSaid() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<P>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    // Points the settings to a folder that does not exist. The trailing slash is needed because
    // the file name is put directly behind the folder.
    theAppData.m_strDir = bench.Path("gone/").toStdString();
    pPage->Item<QAbstractButton>(P::IDC_BTN_SAVECOMM)->click();
    // The reason is built from the system's own text for ENOENT, so the comparison holds whatever
    // wording the platform uses.
    QCOMPARE(boxes.Texts(),
             QStringList{QStringLiteral("保存文件失败: ") + bench.Path("gone/Confige.cfg") + QStringLiteral(": ") +
                         QString::fromStdString(std::generic_category().message(ENOENT))});
}

QTEST_MAIN(TestSerialPara)
#include "tst_serialpara.moc"
