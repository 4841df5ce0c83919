// The parameter settings page against the simulated instrument: what RefreshPage enables per
// product model, read-all (formats, clamps, stop, failures), write-all (what is sent, what is
// skipped and kept, what the summary names, the input checks), both as jobs that leave the window
// running, the simulator's own values read and written back, and the waveform button.

#include "model/myproductorpara.h"
#include "pages/dlg_paraset.h"
#include "pages/dlg_wavepicture.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"
#include "tests/support/pagefixture.h"

#include <QComboBox>
#include <QtTest>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {
using CFixture = CPageFixture<CDlg_ParaSet>;
using P = CDlg_ParaSet;

// The model selected and an instrument of that kind at station 1, then the page as its button shows it.
std::unique_ptr<CFixture> OpenPage(ESimModel eModel, int nSwitchType = 0) {
    // The model is global and outlives a test, so it is reset first. It must be complete before
    // the fixture is built, because the page takes its fields from it when it is shown.
    theAppData = CmyProductorPara();
    theAppData.SetChanPinName(SimModelName(eModel));
    theAppData.m_nSwitchType = nSwitchType;
    auto pFx = std::make_unique<CFixture>(IDC_BTN_PARASET);
    // Station 1 is vacated before the wanted instrument is added, so the kind that answers matches
    // the model chosen above.
    pFx->line.Bus().RemoveInstrument(1);
    pFx->line.Bus().AddInstrument(1, eModel);
    return pFx;
}

// The parameter IDs of the requests with function code byFc, in order (read 0x48, write 0x6E).
QList<int> ParamIds(CFixture& fx, uint8_t byFc) {
    // The third byte of a request holds the parameter ID. Retries are requests of their own, so a
    // parameter tried three times appears three times in the list.
    QList<int> ids;
    for (const auto& request : fx.Requests(byFc))
        ids << request[2];
    return ids;
}

QString Text(CFixture& fx, int nId) {
    return fx.pPage->GetItemText(nId);
}
int Sel(CFixture& fx, int nId) {
    return fx.pPage->GetComboSel(nId);
}

// The user picks entry nIndex of a list.
void Pick(CFixture& fx, int nId, int nIndex) {
    // Qt emits activated only for a user's action, not for setCurrentIndex, so it is emitted by
    // hand. That also makes a pick of the entry already shown count, which
    // writeAllKeepsWhatThePageCannotShow relies on.
    auto* pCombo = fx.pPage->Item<QComboBox>(nId);
    pCombo->setCurrentIndex(nIndex);
    emit pCombo->activated(nIndex);
}

void Click(CFixture& fx, int nId) {
    QTest::mouseClick(fx.Button(nId), Qt::LeftButton);
}

// Typed by the user: a state write-all accepts with the model's range 10..110, in every field the
// page offers.
void TypePassingValues(CFixture& fx) {
    // The values obey the input checks together: both set points lie between 10 and 110, each
    // reset point is below its set point (40.25 under 60.5, 85 under 90), and the delays are whole
    // tenths.
    const std::pair<int, const char*> kTexts[] = {
        {P::IDC_EDIT_SLL, "20.00"}, {P::IDC_EDIT_AOLC, "3.600"}, {P::IDC_EDIT_AOHC, "22.000"},
        {P::IDC_EDIT_KK, "0.800"},  {P::IDC_EDIT_SM1, "60.5"},   {P::IDC_EDIT_RM1, "40.25"},
        {P::IDC_EDIT_DTS1, "1.5"},  {P::IDC_EDIT_DTC1, "2.5"},   {P::IDC_EDIT_SM2, "90"},
        {P::IDC_EDIT_RM2, "85"},    {P::IDC_EDIT_DTS2, "0.3"},   {P::IDC_EDIT_DTC2, "0.7"}};
    for (const auto& [nId, pszText] : kTexts)
        fx.Edit(nId)->setText(QString::fromUtf8(pszText));
}

// The user leaves the page and comes back: the page is refreshed from the model.
void ShowPageAgain(CFixture& fx) {
    fx.dlg.ShowPage(IDC_BTN_OUTDEBUG);
    fx.dlg.ShowPage(IDC_BTN_PARASET);
}

// The parameters the page reads, as the instrument holds them.
std::map<int, float> InstrumentValues(CFixture& fx) {
    // The list is the union over the three models. It must cover whatever write-all can send, or a
    // changed value would escape the before and after comparison.
    std::map<int, float> values;
    for (int nId : {1, 2, 3, 10, 15, 16, 17, 18, 19, 22, 23, 24, 25, 26, 29, 30, 84, 85, 86, 87, 89, 90, 115, 116})
        values[nId] = fx.line.Bus().Param(1, static_cast<uint8_t>(nId));
    return values;
}
} // namespace

// Waits for the page's job; what it found has reached the widgets and the model when it ends.
#define WAIT_FOR_JOB(fx) QTRY_VERIFY_WITH_TIMEOUT(!(fx).dlg.Jobs().m_bBusy, 15000)

// Every test opens its own page and simulated instrument through OpenPage, so the tests do not
// depend on their order. Most click a button, wait for the job to end and then compare requests,
// fields, model and message boxes.
class TestParaSet : public QObject {
    Q_OBJECT
private slots:
    void refreshEnablesByModel_data();
    void refreshEnablesByModel();
    void readAllFillsFields();
    void readAllStaticPressureAndAlarms();
    void readAllStopsAfterCurrentParameter();
    void readAllFailureEndsWalk_data();
    void readAllFailureEndsWalk();
    void writeAllSendsWritableParameters_data();
    void writeAllSendsWritableParameters();
    void writeAllKeepsWhatThePageCannotShow();
    void writeAllFailureNamesWhatWasNotWritten();
    void alarmFieldsEditableOnlyWhereSent_data();
    void alarmFieldsEditableOnlyWhereSent();
    void writeAllRefusals();
    void windowRunsWhileInstrumentIsSilent_data();
    void windowRunsWhileInstrumentIsSilent();
    void failureBoxShownWithTheLineFree();
    void readThenWriteNeverFailsCheck_data();
    void readThenWriteNeverFailsCheck();
    void factoryValuesReadAndWrittenBackUnchanged_data();
    void factoryValuesReadAndWrittenBackUnchanged();
    void waveButtonShowsOneWindow();
};

// A row lists just the controls that must be enabled; a control missing from its list must be
// disabled.
void TestParaSet::refreshEnablesByModel_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("switchType");
    QTest::addColumn<QList<int>>("enabled");
    QTest::addColumn<QString>("staticLow");
    const QList<int> common = {P::IDC_COMBO_DISPLAY,   P::IDC_EDIT_KK,          P::IDC_COMBO_FLOATFMT,
                               P::IDC_COMBO_PRESSUNIT, P::IDC_COMBO_SWITCHTYPE, P::IDC_STATIC_SPL,
                               P::IDC_STATIC_SPH,      P::IDC_STATIC_SPUNIT};
    const QList<int> alarms = {P::IDC_EDIT_AOLC, P::IDC_EDIT_AOHC};
    const QList<int> channel1 = {P::IDC_EDIT_SM1,       P::IDC_EDIT_RM1,       P::IDC_EDIT_DTS1,
                                 P::IDC_EDIT_DTC1,      P::IDC_COMBO_MOD1,     P::IDC_STATIC_ROW_SM,
                                 P::IDC_STATIC_ROW_RM,  P::IDC_STATIC_ROW_DTS, P::IDC_STATIC_ROW_DTC,
                                 P::IDC_STATIC_ROW_MOD, P::IDC_STATIC_CHANNEL1};
    const QList<int> channel2 = {P::IDC_EDIT_SM2,  P::IDC_EDIT_RM2,   P::IDC_EDIT_DTS2,
                                 P::IDC_EDIT_DTC2, P::IDC_COMBO_MOD2, P::IDC_STATIC_CHANNEL2};
    QTest::newRow("transmitter") << int(ESimModel::Transmitter) << 0 << common + alarms << QString();
    // This model has no alarm fields to edit, and it is the one row where the static pressure
    // limit from the model is displayed.
    QTest::newRow("multi-parameter") << int(ESimModel::MultiParamSensor) << 0 << common << QStringLiteral("2.5000");
    QTest::newRow("switch, level outputs")
        << int(ESimModel::PressureSwitch) << 0 << common + alarms + channel1 + channel2 << QString();
    // Switch type 1 drops the second channel and keeps the first.
    QTest::newRow("switch, digital outputs")
        << int(ESimModel::PressureSwitch) << 1 << common + alarms + channel1 << QString();
}

void TestParaSet::refreshEnablesByModel() {
    QFETCH(int, model);
    QFETCH(int, switchType);
    QFETCH(QList<int>, enabled);
    QFETCH(QString, staticLow);
    auto pFx = OpenPage(static_cast<ESimModel>(model), switchType);
    // The value is set after the page was opened, so it can reach the field only through the
    // refresh called next.
    theAppData.m_fStaticLow = 2.5f;
    pFx->pPage->RefreshPage();

    const QList<int> alwaysDisabled = {P::IDC_EDIT_SLL,      P::IDC_EDIT_SLH, P::IDC_COMBO_UNIT, P::IDC_COMBO_OUTTYPE,
                                       P::IDC_COMBO_REVERSE, P::IDC_EDIT_SPL, P::IDC_EDIT_SPH,   P::IDC_COMBO_SPUNIT};
    // The full list is needed to catch a control that is enabled by mistake; checking the row's
    // own list would find only the missing ones.
    const QList<int> all =
        alwaysDisabled +
        QList<int>{P::IDC_COMBO_DISPLAY,    P::IDC_EDIT_KK,        P::IDC_COMBO_FLOATFMT, P::IDC_COMBO_PRESSUNIT,
                   P::IDC_COMBO_SWITCHTYPE, P::IDC_STATIC_SPL,     P::IDC_STATIC_SPH,     P::IDC_STATIC_SPUNIT,
                   P::IDC_EDIT_AOLC,        P::IDC_EDIT_AOHC,      P::IDC_EDIT_SM1,       P::IDC_EDIT_RM1,
                   P::IDC_EDIT_DTS1,        P::IDC_EDIT_DTC1,      P::IDC_COMBO_MOD1,     P::IDC_STATIC_ROW_SM,
                   P::IDC_STATIC_ROW_RM,    P::IDC_STATIC_ROW_DTS, P::IDC_STATIC_ROW_DTC, P::IDC_STATIC_ROW_MOD,
                   P::IDC_STATIC_CHANNEL1,  P::IDC_EDIT_SM2,       P::IDC_EDIT_RM2,       P::IDC_EDIT_DTS2,
                   P::IDC_EDIT_DTC2,        P::IDC_COMBO_MOD2,     P::IDC_STATIC_CHANNEL2};
    // Comparing for equality tests both directions at once, and the control ID is printed because
    // the loop hides which one failed.
    for (int nId : all)
        QVERIFY2(pFx->pPage->IsItemEnabled(nId) == enabled.contains(nId), qPrintable(QString::number(nId)));
    QCOMPARE(Text(*pFx, P::IDC_EDIT_SPL), staticLow);
    QCOMPARE(Sel(*pFx, P::IDC_COMBO_SWITCHTYPE), switchType);
    // The model's default range is 10..110. The number of decimals follows the magnitude, so both
    // texts carry five digits.
    QCOMPARE(Text(*pFx, P::IDC_EDIT_SLL), QStringLiteral("10.000"));
    QCOMPARE(Text(*pFx, P::IDC_EDIT_SLH), QStringLiteral("110.00"));
    // A refresh works from the model alone and must not touch the line.
    QCOMPARE(pFx->line.Bus().Requests().size(), size_t{0});
}

void TestParaSet::readAllFillsFields() {
    auto pFx = OpenPage(ESimModel::PressureSwitch);
    CFixture& fx = *pFx;
    CSimBus& bus = fx.line.Bus();
    // Several values are chosen to leave the normal path: a range limit no format covers, codes
    // beyond the ends of their lists, and set points with more decimals than the page shows.
    const std::pair<uint8_t, float> kValues[] = {
        {READ_SLL, -12.5f},   {READ_SLH, 100000.0f}, {READ_UNI, 4},   {READ_ATUR, 1},        {READ_DISI, 5},
        {READ_FLT_FORMAT, 2}, {READ_DOUT_KPA, 3},    {READ_KK, 1.5f}, {READ_SM1, 80.12345f}, {READ_RM1, 70},
        {READ_DTS1, 0.5f},    {READ_DTC1, 12.3f},    {READ_MOD1, 3},  {READ_SM2, 20.0009f},  {READ_RM2, 30.5f},
        {READ_DTS2, 1},       {READ_DTC2, 2},        {READ_MOD2, 9}};
    for (const auto& [byId, fValue] : kValues)
        bus.SetParam(1, byId, fValue);
    // The old text makes the later check meaningful: an empty field then proves that read-all
    // cleared it, not that it was empty from the start.
    fx.Edit(P::IDC_EDIT_SLH)->setText(QStringLiteral("555"));

    Click(fx, P::IDC_BTN_READ);
    WAIT_FOR_JOB(fx);

    // The walk leaves out what the switch does not have: the static pressure parameters (115, 116,
    // 3) and, with no analog output, the alarm values (89, 90).
    QCOMPARE(ParamIds(fx, 0x48),
             (QList<int>{84, 85, 2, 86, 87, 1, 29, 30, 10, 15, 16, 17, 18, 19, 22, 23, 24, 25, 26}));
    QCOMPARE(Text(fx, P::IDC_EDIT_SLL), QStringLiteral("-12.5000"));
    QCOMPARE(Text(fx, P::IDC_EDIT_SLH), QString()); // 100000 matches no band: the emptied field stays empty
    QCOMPARE(fx.pPage->GetComboCount(P::IDC_COMBO_UNIT), 29);
    QCOMPARE(Sel(fx, P::IDC_COMBO_UNIT), 4);
    QCOMPARE(Sel(fx, P::IDC_COMBO_OUTTYPE), 2); // the switch has no analog output
    QCOMPARE(Text(fx, P::IDC_STATIC_AOLC_UNIT), QStringLiteral("mA"));
    QCOMPARE(Sel(fx, P::IDC_COMBO_REVERSE), 1);
    // A display code outside the list clears the selection instead of falling back to an entry, so
    // the page does not show a mode the instrument is not in.
    QCOMPARE(Sel(fx, P::IDC_COMBO_DISPLAY), -1); // code 5: the list holds three modes
    QCOMPARE(Sel(fx, P::IDC_COMBO_FLOATFMT), 2);
    QCOMPARE(Sel(fx, P::IDC_COMBO_PRESSUNIT), 3);
    // Without an analog output the alarm fields are locked and stay empty, since their values were
    // not read.
    QVERIFY(!fx.pPage->IsItemEnabled(P::IDC_EDIT_AOLC));
    QVERIFY(!fx.pPage->IsItemEnabled(P::IDC_EDIT_AOHC));
    QCOMPARE(Text(fx, P::IDC_EDIT_AOLC), QString());
    QCOMPARE(Text(fx, P::IDC_EDIT_KK), QStringLiteral("1.500000"));
    QCOMPARE(Text(fx, P::IDC_EDIT_SM1), QStringLiteral("80.123"));
    QCOMPARE(Text(fx, P::IDC_EDIT_RM1), QStringLiteral("70.000"));
    QCOMPARE(Text(fx, P::IDC_EDIT_DTS1), QStringLiteral("0.5"));
    QCOMPARE(Text(fx, P::IDC_EDIT_DTC1), QStringLiteral("12.3"));
    QCOMPARE(Sel(fx, P::IDC_COMBO_MOD1), 3);
    // The text is truncated, not rounded: rounding 20.0009 to three decimals would give 20.001.
    QCOMPARE(Text(fx, P::IDC_EDIT_SM2), QStringLiteral("20.000"));
    QCOMPARE(Text(fx, P::IDC_EDIT_RM2), QStringLiteral("30.500"));
    QCOMPARE(Text(fx, P::IDC_EDIT_DTS2), QStringLiteral("1.0"));
    QCOMPARE(Text(fx, P::IDC_EDIT_DTC2), QStringLiteral("2.0"));
    // The list ends at entry 4, so the display is clamped, while the model keeps the real code 9,
    // as checked further down.
    QCOMPARE(Sel(fx, P::IDC_COMBO_MOD2), 4); // code 9 clamped

    // The model holds what the instrument sent even where the page cannot show it, such as the
    // upper limit 100000 and display code 5. The second set point is the exception.
    QCOMPARE(theAppData.m_fRangeLow, -12.5f);
    QCOMPARE(theAppData.m_fRangeHigh, 100000.0f);
    QCOMPARE(theAppData.m_nDisplayMode, 5);
    // The first set point keeps its full precision in the model although its field shows 80.123.
    QCOMPARE(theAppData.m_fSetPoint1, 80.12345f);
    QCOMPARE(theAppData.m_fSetPoint2, 20.0f); // kept truncated to 3 decimals
    QCOMPARE(theAppData.m_nOutMode2, 9);
    QCOMPARE(fx.boxes.Count(), 0);
    // A finished job leaves the stop flag set, so the flag alone does not tell whether the user
    // stopped it.
    QVERIFY(fx.dlg.Jobs().m_bStop);
    QCOMPARE(fx.dlg.GetStatusText(2), QStringLiteral("从机地址:1"));
    QCOMPARE(fx.dlg.GetStatusText(0), QStringLiteral("参数读取完毕!")); // pane 0 says it finished
}

void TestParaSet::readAllStaticPressureAndAlarms() {
    auto pFx = OpenPage(ESimModel::MultiParamSensor);
    CFixture& fx = *pFx;
    CSimBus& bus = fx.line.Bus();
    // Output type 1 is the voltage output, which is why the alarm unit below is "V" and the alarm
    // values are around 0.25 and 4.75.
    bus.SetParam(1, READ_AMOD, 1);
    bus.SetParam(1, READ_SPL, -12.5f);
    bus.SetParam(1, READ_SPH, 250);
    bus.SetParam(1, READ_SPUNI, 28);
    bus.SetParam(1, READ_AOLC, 0.25f);
    bus.SetParam(1, READ_AOHC, 4.75f);

    Click(fx, P::IDC_BTN_READ);
    WAIT_FOR_JOB(fx);

    // Compared with the switch, this walk adds the static pressure parameters (115, 116, 3) and
    // the alarms (89, 90), and ends at the scaling factor (10) because there are no output
    // channels.
    QCOMPARE(ParamIds(fx, 0x48), (QList<int>{84, 85, 2, 86, 87, 1, 29, 30, 115, 116, 3, 89, 90, 10}));
    QCOMPARE(Text(fx, P::IDC_EDIT_SPL), QStringLiteral("-12.500")); // banded by magnitude
    QCOMPARE(Text(fx, P::IDC_EDIT_SPH), QStringLiteral("250.00"));
    // The static pressure list is one entry shorter than the range of codes tried here, and the
    // unknown unit is left unselected while the model keeps 28.
    QCOMPARE(Sel(fx, P::IDC_COMBO_SPUNIT), -1); // code 28: the list holds codes 0..27
    QCOMPARE(Text(fx, P::IDC_EDIT_AOLC), QStringLiteral("0.250"));
    QCOMPARE(Text(fx, P::IDC_EDIT_AOHC), QStringLiteral("4.750"));
    QCOMPARE(Text(fx, P::IDC_STATIC_AOHC_UNIT), QStringLiteral("V"));
    QVERIFY(!fx.pPage->IsItemEnabled(P::IDC_EDIT_AOLC)); // read-only for this model: shown, never sent
    // Channel fields remain empty for a model without channels.
    QCOMPARE(Text(fx, P::IDC_EDIT_SM1), QString());
    QCOMPARE(theAppData.m_fStaticLow, -12.5f);
    QCOMPARE(theAppData.m_nStaticUnit, 28);
}

void TestParaSet::readAllStopsAfterCurrentParameter() {
    auto pFx = OpenPage(ESimModel::PressureSwitch);
    CFixture& fx = *pFx;
    // The instrument takes 250 ms over every reply, within the 300 ms the host now gives it.
    theSCom.SetHostDelay(200);
    // The slow reply holds the first exchange open long enough for the stop request below to
    // arrive while it is running.
    for (int nStation : fx.line.Bus().Stations())
        fx.line.Bus().SetParam(nStation, READ_CDLY, 250.0f);
    Click(fx, P::IDC_BTN_READ);
    // Ask for the stop while the first exchange runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // This loop blocks the window's thread without handling events, so the request it waits for
    // has to come from the job's worker. The deadline keeps a job that never starts from hanging
    // the test.
    while (fx.line.Bus().Requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The stop is requested from this thread while the worker is inside the exchange; the worker
    // must notice it before it asks for the next parameter.
    fx.dlg.Jobs().RequestStop();
    WAIT_FOR_JOB(fx);

    // One request proves that nothing was asked after the stop and that the interrupted read was
    // not retried.
    QCOMPARE(ParamIds(fx, 0x48), QList<int>{84});
    // The exchange under way either completes (its value is shown) or is cut short by the stop.
    QVERIFY2(Text(fx, P::IDC_EDIT_SLL) == QStringLiteral("0.0000") || Text(fx, P::IDC_EDIT_SLL).isEmpty(),
             qPrintable(Text(fx, P::IDC_EDIT_SLL)));
    QCOMPARE(Text(fx, P::IDC_EDIT_SLH), QString());
    QCOMPARE(Text(fx, P::IDC_EDIT_SM1), QString());
    // A stop wanted by the user is not a failure: it is reported in the status pane, without a
    // box.
    QCOMPARE(fx.boxes.Count(), 0);
    QCOMPARE(fx.dlg.GetStatusText(0), QStringLiteral("已停止"));
}

void TestParaSet::readAllFailureEndsWalk_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("failingRead"); // 1-based position in the walk
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("lastFilledCombo");
    QTest::addColumn<int>("emptyCombo");
    // The switch walk begins 84, 85, 2, 86, 87, 1, so the sixth read is the display mode. The
    // combo filled just before it and the one following it are checked.
    QTest::newRow("switch, display mode")
        << int(ESimModel::PressureSwitch) << 6 << QStringLiteral("显示模式参数读取失败!\n 错误原因:产品端 参数ID错误") << int(EMsgIcon::Information)
        << int(P::IDC_COMBO_REVERSE) << int(P::IDC_COMBO_FLOATFMT);
    // The ninth read of this walk is 115, the first static pressure value. Its failure uses a
    // general text and the critical icon, unlike the display mode's.
    QTest::newRow("multi-parameter, static low")
        << int(ESimModel::MultiParamSensor) << 9 << QStringLiteral("读取参数异常！\n 错误原因:产品端 参数ID错误") << int(EMsgIcon::Critical)
        << int(P::IDC_COMBO_PRESSUNIT) << int(P::IDC_COMBO_SPUNIT);
}

void TestParaSet::readAllFailureEndsWalk() {
    QFETCH(int, model);
    QFETCH(int, failingRead);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(int, lastFilledCombo);
    QFETCH(int, emptyCombo);
    auto pFx = OpenPage(static_cast<ESimModel>(model));
    CFixture& fx = *pFx;
    // The failing read is tried three times.
    fx.line.Bus().AddException(1, 0x48, 2, {failingRead, failingRead + 1, failingRead + 2});
    // A leftover value proves that the fields are emptied at the start, since the walk ends before
    // it reaches the scaling factor.
    fx.Edit(P::IDC_EDIT_KK)->setText(QStringLiteral("1.000"));

    Click(fx, P::IDC_BTN_READ);
    WAIT_FOR_JOB(fx);

    // The successful reads before the failure count once and the failing one three times. For
    // position 6 that is 5 + 3 = 8 requests, and none follow.
    QCOMPARE(fx.Requests(0x48).size(), size_t(failingRead + 2));
    QCOMPARE(fx.boxes.Count(), 1);
    const CMessageRecord record = fx.boxes.Records().front();
    QCOMPARE(record.strText, message);
    QCOMPARE(int(record.nIcon), icon);
    QCOMPARE(record.strCaption, QString());
    // Values read before the failure stay on the page; a failed walk does not roll them back.
    QCOMPARE(Text(fx, P::IDC_EDIT_SLL), QStringLiteral("0.0000"));
    QVERIFY(Sel(fx, lastFilledCombo) >= 0);
    QCOMPARE(Sel(fx, emptyCombo), -1);
    QCOMPARE(Text(fx, P::IDC_EDIT_KK), QString());
    QVERIFY(fx.dlg.Jobs().m_bStop);
}

void TestParaSet::writeAllSendsWritableParameters_data() {
    QTest::addColumn<int>("switchType");
    QTest::addColumn<QList<int>>("ids");
    // The order is part of the check: in each channel the reset delay (18) is sent before the set
    // delay (17), the opposite of the read order.
    const QList<int> common = {1, 29, 30, 89, 90, 10, 15, 16, 18, 17, 19};
    QTest::newRow("level outputs") << 0 << common + QList<int>{22, 23, 25, 24, 26};
    // Digital outputs drop the second channel from the writing, in line with its disabled fields.
    QTest::newRow("digital outputs") << 1 << common;
}

void TestParaSet::writeAllSendsWritableParameters() {
    QFETCH(int, switchType);
    QFETCH(QList<int>, ids);
    auto pFx = OpenPage(ESimModel::PressureSwitch);
    CFixture& fx = *pFx;
    TypePassingValues(fx); // also what the model may not write
    Pick(fx, P::IDC_COMBO_DISPLAY, 2);
    Pick(fx, P::IDC_COMBO_FLOATFMT, 3);
    Pick(fx, P::IDC_COMBO_PRESSUNIT, 5);
    Pick(fx, P::IDC_COMBO_MOD1, 2);
    Pick(fx, P::IDC_COMBO_MOD2, 4);
    Pick(fx, P::IDC_COMBO_SWITCHTYPE, switchType);
    // Picking the switch type changes the model and the enabled fields at once, before anything is
    // written.
    QCOMPARE(theAppData.m_nSwitchType, switchType);
    QCOMPARE(fx.pPage->IsItemEnabled(P::IDC_EDIT_SM2), switchType == 0);

    Click(fx, P::IDC_BTN_WRITE);
    WAIT_FOR_JOB(fx);

    // The alarm values (89, 90) are sent here because no read-all has told the page that this
    // switch has no analog output. After a read they are left out.
    QCOMPARE(ParamIds(fx, 0x6E), ids);
    const std::pair<uint8_t, float> kSent[] = {
        {READ_DISI, 2},    {READ_FLT_FORMAT, 3}, {READ_DOUT_KPA, 5}, {READ_AOLC, 3.6f},
        {READ_AOHC, 22},   {READ_KK, 0.8f},      {READ_SM1, 60.5f},  {READ_RM1, 40.25f},
        {READ_DTC1, 2.5f}, {READ_DTS1, 1.5f},    {READ_MOD1, 2},     {READ_SM2, 90},
        {READ_RM2, 85},    {READ_DTC2, 0.7f},    {READ_DTS2, 0.3f},  {READ_MOD2, 4}};
    // Both rows share one table, so the second channel's values are compared only where the row
    // expects them to be sent.
    for (const auto& [byId, fValue] : kSent)
        if (ids.contains(byId))
            QCOMPARE(fx.line.Bus().Param(1, byId), fValue);
    QCOMPARE(fx.line.Bus().Param(1, READ_SLL), 0.0f); // read-only: never sent
    QCOMPARE(theAppData.m_fSetPoint1, 60.5f);
    QCOMPARE(theAppData.m_nPressUnit, 5);
    // "20.00" was typed into the locked lower limit field, yet the instrument keeps 0 and the
    // model keeps 10.
    QCOMPARE(theAppData.m_fRangeLow, 10.0f);
    QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("参数成功写入!")});
    QCOMPARE(int(fx.boxes.Records().front().nIcon), int(EMsgIcon::Information));
    QVERIFY(fx.dlg.Jobs().m_bStop);
}

// Codes the lists cannot show (display mode 5 and output mode 9 select no entry; float format 7
// and pressure unit 40 stand as ABCD and "K") are not written back until the user picks an entry,
// also after the page was shown again; the summary names them.
void TestParaSet::writeAllKeepsWhatThePageCannotShow() {
    auto pFx = OpenPage(ESimModel::PressureSwitch);
    CFixture& fx = *pFx;
    CSimBus& bus = fx.line.Bus();
    const std::pair<uint8_t, float> kUnshown[] = {
        {READ_DISI, 5}, {READ_FLT_FORMAT, 7}, {READ_DOUT_KPA, 40}, {READ_MOD2, 9}};
    for (const auto& [byId, fValue] : kUnshown)
        bus.SetParam(1, byId, fValue);
    Click(fx, P::IDC_BTN_READ);
    WAIT_FOR_JOB(fx);
    // Unlike the display mode, these two lists do show an entry for an unknown code. The shown
    // entry is therefore no proof of the instrument's value, and writing it back would silently
    // change the setting.
    QCOMPARE(Sel(fx, P::IDC_COMBO_FLOATFMT), 0);
    QCOMPARE(Sel(fx, P::IDC_COMBO_PRESSUNIT), 28);
    const QString strKept = QStringLiteral("参数写入完成，以下参数保持仪表原值未写入: ");

    // The second round repeats the write after a refresh from the model, which must not turn the
    // substituted entries into choices of the user.
    for (bool bShownAgain : {false, true}) {
        if (bShownAgain)
            ShowPageAgain(fx);
        // Requests and boxes are cleared per round, so each comparison sees one write and not the
        // sum of both.
        bus.ClearRequests();
        fx.boxes.Clear();
        Click(fx, P::IDC_BTN_WRITE);
        WAIT_FOR_JOB(fx);
        // Missing are the four unshown parameters (1, 29, 30, 26) and also the alarms (89, 90),
        // which do not apply without an analog output. The summary names just the first group.
        QCOMPARE(ParamIds(fx, 0x6E), (QList<int>{10, 15, 16, 18, 17, 19, 22, 23, 25, 24}));
        QCOMPARE(fx.boxes.Texts(),
                 QStringList{strKept + QStringLiteral("显示模式、浮点数据格式、压力输出单位、第二路输出方式")});
        for (const auto& [byId, fValue] : kUnshown)
            QCOMPARE(bus.Param(1, byId), fValue);
    }
    // Keeping the raw codes in the model is what lets the page recognise them again after it was
    // left and reopened.
    QCOMPARE(theAppData.m_nFloatFormat, 7); // the model keeps the instrument's code too
    QCOMPARE(theAppData.m_nPressUnit, 40);

    // The user's own choices are written, even where they match the entry shown.
    Pick(fx, P::IDC_COMBO_DISPLAY, 1);
    // Entry 0 is already selected, standing in for code 7. The pick turns it into a deliberate
    // choice, so 0 is now sent.
    Pick(fx, P::IDC_COMBO_FLOATFMT, 0);
    bus.ClearRequests();
    fx.boxes.Clear();
    Click(fx, P::IDC_BTN_WRITE);
    WAIT_FOR_JOB(fx);
    // Parameters 1 and 29 join the writing; 30 and 26 were not picked and remain protected.
    QCOMPARE(ParamIds(fx, 0x6E), (QList<int>{1, 29, 10, 15, 16, 18, 17, 19, 22, 23, 25, 24}));
    QCOMPARE(bus.Param(1, READ_DISI), 1.0f);
    QCOMPARE(bus.Param(1, READ_FLT_FORMAT), 0.0f);
    QCOMPARE(fx.boxes.Texts(), QStringList{strKept + QStringLiteral("压力输出单位、第二路输出方式")});
}

// The walk ends at the refused parameter, as before; the message also names everything not written.
void TestParaSet::writeAllFailureNamesWhatWasNotWritten() {
    auto pFx = OpenPage(ESimModel::PressureSwitch);
    CFixture& fx = *pFx;
    TypePassingValues(fx);
    // The write order is 1, 29, 30, 89, 90, 10, so the scaling factor is the sixth write and its
    // two retries are the seventh and eighth.
    fx.line.Bus().AddException(1, 0x6E, 4, {6, 7, 8}); // the scaling factor, all three tries
    Click(fx, P::IDC_BTN_WRITE);
    WAIT_FOR_JOB(fx);

    // Nothing follows the third try: one refused parameter ends the walk instead of being skipped.
    QCOMPARE(ParamIds(fx, 0x6E), (QList<int>{1, 29, 30, 89, 90, 10, 10, 10}));
    QCOMPARE(fx.boxes.Texts(),
             QStringList{QStringLiteral("显示比例迁移参数写入失败!\n 错误原因:产品端 数据超出范围\n以下参数未写入: 显示值比例迁移、"
                                        "第一路输出有效设定值、第一路输出复位设定值、第一路输出复位前延时、"
                                        "第一路输出有效前延时、第一路输出方式、第二路输出有效设定值、"
                                        "第二路输出复位设定值、第二路输出复位前延时、第二路输出有效前延时、"
                                        "第二路输出方式")});
    // The model follows the instrument parameter by parameter: the alarm value was accepted and
    // stored, while the refused 0.800 left the scale at its starting value 0.
    QCOMPARE(theAppData.m_fAlarmHigh, 22.0f); // what was written before stays done
    QCOMPARE(theAppData.m_fScale, 0.0f);
}

void TestParaSet::alarmFieldsEditableOnlyWhereSent_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("bSent");
    QTest::newRow("transmitter, 4~20mA") << int(ESimModel::Transmitter) << true;
    QTest::newRow("multi-parameter, read-only alarms") << int(ESimModel::MultiParamSensor) << false;
    // The switch turns out to have a digital output once it is read, so its alarm fields are
    // locked although they were editable before.
    QTest::newRow("switch, digital output") << int(ESimModel::PressureSwitch) << false;
}

// The alarm fields are editable exactly when write-all sends them: after read-all, after the page
// is shown again, and in what write-all then sends.
void TestParaSet::alarmFieldsEditableOnlyWhereSent() {
    QFETCH(int, model);
    QFETCH(bool, bSent);
    auto pFx = OpenPage(static_cast<ESimModel>(model));
    CFixture& fx = *pFx;
    Click(fx, P::IDC_BTN_READ);
    WAIT_FOR_JOB(fx);
    // The lock must survive leaving the page, so the state after the job and the state after a
    // refresh are checked alike.
    for (bool bShownAgain : {false, true}) {
        if (bShownAgain)
            ShowPageAgain(fx);
        QCOMPARE(fx.pPage->IsItemEnabled(P::IDC_EDIT_AOLC), bSent);
        QCOMPARE(fx.pPage->IsItemEnabled(P::IDC_EDIT_AOHC), bSent);
        QVERIFY(!fx.pPage->IsItemEnabled(P::IDC_COMBO_OUTTYPE));
        QVERIFY(!fx.pPage->IsItemEnabled(P::IDC_COMBO_REVERSE));
    }
    fx.line.Bus().ClearRequests();
    Click(fx, P::IDC_BTN_WRITE);
    WAIT_FOR_JOB(fx);
    const QList<int> sent = ParamIds(fx, 0x6E);
    QCOMPARE(sent.contains(READ_AOLC), bSent);
    QCOMPARE(sent.contains(READ_AOHC), bSent);
    // The output type and the reverse setting are shown but never sent, which fits their fields
    // being disabled above.
    QVERIFY(!sent.contains(READ_AMOD) && !sent.contains(READ_ATUR));
    // Parameters that do not apply to the model are not reported as kept; the plain success text
    // is expected for every row.
    QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("参数成功写入!")});
}

void TestParaSet::writeAllRefusals() {
    auto pFx = OpenPage(ESimModel::PressureSwitch);
    CFixture& fx = *pFx;
    // The alarm values are made valid so that the scaling factor is the first rule broken; an
    // empty alarm field would be reported before it.
    fx.Edit(P::IDC_EDIT_AOLC)->setText(QStringLiteral("3.500"));
    fx.Edit(P::IDC_EDIT_AOHC)->setText(QStringLiteral("21.000"));
    fx.Edit(P::IDC_EDIT_KK)->setText(QStringLiteral("2"));
    Click(fx, P::IDC_BTN_WRITE);
    QCOMPARE(fx.boxes.LastText(), QStringLiteral("显示值比例迁移的范围是0.000~1.999之间!"));
    // The input check runs before a job is started, so a refusal comes without waiting and leaves
    // the line free.
    QVERIFY(!fx.dlg.Jobs().m_bBusy);

    // While another job holds the line the buttons are disabled, and the handlers refuse.
    CHoldLine hold(fx.dlg.Jobs());
    // The page disables both buttons as soon as another job takes the line, even though that job
    // was not started here.
    QVERIFY(!fx.Button(P::IDC_BTN_READ)->isEnabled());
    QVERIFY(!fx.Button(P::IDC_BTN_WRITE)->isEnabled());
    // The handlers are called directly because a click on a disabled button would not reach them.
    // Their own refusal is the second barrier, and each has its own wording.
    fx.pPage->OnBnClickedRead();
    QCOMPARE(fx.boxes.LastText(), QStringLiteral("请先停止其他读写操作后再使用本功能!"));
    fx.pPage->OnBnClickedWrite();
    QCOMPARE(fx.boxes.LastText(), QStringLiteral("请先停止其他读写或采集操作后再使用本功能!"));
    hold.Release();
    QCOMPARE(Text(fx, P::IDC_EDIT_KK), QStringLiteral("2"));
    // Over the whole test nothing was sent, neither for the bad input nor while the line was held.
    QCOMPARE(fx.line.Bus().Requests().size(), size_t{0});
}

void TestParaSet::windowRunsWhileInstrumentIsSilent_data() {
    QTest::addColumn<bool>("bWrite");
    QTest::addColumn<QString>("strCaption");
    QTest::addColumn<QString>("strRefusal"); // the other operation, pressed meanwhile
    QTest::addColumn<QString>("strFailure");
    // The refusal text belongs to the other button: while the read runs, the write handler is
    // tried, and the reverse in the next row.
    QTest::newRow("read all") << false << QStringLiteral("读出参数")
                              << QStringLiteral("请先停止其他读写或采集操作后再使用本功能!")
                              << QStringLiteral("变送器下限参数读取失败！\n 错误原因:超时没有收到响应");
    QTest::newRow("write all") << true << QStringLiteral("写入参数")
                               << QStringLiteral("请先停止其他读写操作后再使用本功能!")
                               << QStringLiteral(
                                      "显示模式参数写入失败!\n 错误原因:超时没有收到响应\n以下参数未写入: 显示模式、浮点数据格式、"
                                      "压力输出单位、模拟输出下限报警值、模拟输出上限报警值、显示值比例迁移");
}

// Nobody answers: the reply waits run on the job's worker while the window keeps ticking, the
// status shows what runs, both buttons are disabled, and the other operation is refused without a
// request. The first parameter fails after its three tries.
void TestParaSet::windowRunsWhileInstrumentIsSilent() {
    QFETCH(bool, bWrite);
    QFETCH(QString, strCaption);
    QFETCH(QString, strRefusal);
    QFETCH(QString, strFailure);
    auto pFx = OpenPage(ESimModel::Transmitter);
    CFixture& fx = *pFx;
    // No request from station 1 gets a reply, so each try runs into its timeout. This is the
    // longest a single parameter can hold up the job here.
    fx.line.Bus().AddFault(1, {ESimFault::Silence});
    // A state write-all accepts; its first parameter is the display mode.
    fx.Edit(P::IDC_EDIT_AOLC)->setText(QStringLiteral("3.600"));
    fx.Edit(P::IDC_EDIT_AOHC)->setText(QStringLiteral("22.000"));
    fx.Edit(P::IDC_EDIT_KK)->setText(QStringLiteral("0.800"));
    const uint8_t byFc = bWrite ? 0x6E : 0x48;
    const uint8_t byOtherFc = bWrite ? 0x48 : 0x6E;

    // The heartbeat starts before the click, so a block inside the click handler itself is counted
    // too.
    CHeartbeat beat;
    Click(fx, bWrite ? P::IDC_BTN_WRITE : P::IDC_BTN_READ);
    // The job is marked busy before the click returns, so there is no gap in which a second job
    // could start.
    QVERIFY(fx.dlg.Jobs().m_bBusy);
    QCOMPARE(fx.dlg.GetStatusText(0), strCaption + QStringLiteral("…"));
    QVERIFY(!fx.Button(P::IDC_BTN_READ)->isEnabled());
    QVERIFY(!fx.Button(P::IDC_BTN_WRITE)->isEnabled());
    // Waiting for the first request makes sure the worker is really inside its reply wait when the
    // other operation is tried.
    QTRY_VERIFY(!fx.Requests(byFc).empty());
    bWrite ? fx.pPage->OnBnClickedRead() : fx.pPage->OnBnClickedWrite();
    QCOMPARE(fx.boxes.Texts(), QStringList{strRefusal});
    WAIT_FOR_JOB(fx);

    // The limit concerns single pauses of the window, not the length of the job: three timeouts
    // may take longer, as long as events are handled in between.
    QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
    // Three tries for the first parameter, and no second parameter, since its failure ends the
    // job.
    QCOMPARE(fx.Requests(byFc).size(), size_t{3});
    QVERIFY(fx.Requests(byOtherFc).empty());
    QCOMPARE(fx.boxes.Texts(), (QStringList{strRefusal, strFailure}));
    QVERIFY(fx.Button(P::IDC_BTN_READ)->isEnabled());
    QVERIFY(fx.Button(P::IDC_BTN_WRITE)->isEnabled());
}

// A failure's box comes once its job has ended: while it is open the line is free.
void TestParaSet::failureBoxShownWithTheLineFree() {
    auto pFx = OpenPage(ESimModel::Transmitter);
    CFixture& fx = *pFx;
    // No request positions are given, so the exceptions hit the first parameter on its three tries
    // in both directions.
    fx.line.Bus().AddException(1, 0x48, 2);
    fx.line.Bus().AddException(1, 0x6E, 4);
    fx.Edit(P::IDC_EDIT_AOLC)->setText(QStringLiteral("3.600"));
    fx.Edit(P::IDC_EDIT_AOHC)->setText(QStringLiteral("22.000"));
    fx.Edit(P::IDC_EDIT_KK)->setText(QStringLiteral("0.800"));
    QStringList texts;
    QList<bool> busy;
    // The hook is called at the moment a box would open and records the busy flag there. It refers
    // to local variables, so it must be replaced before this function returns.
    CMessageService::SetHook([&](const CMessageRecord& record) {
        texts << record.strText;
        busy << fx.dlg.Jobs().m_bBusy.load();
        return true;
    });

    // The write has to come first: a read empties the fields even when it fails, and the write
    // would then be refused by the input checks.
    for (int nButton : {P::IDC_BTN_WRITE, P::IDC_BTN_READ}) {
        Click(fx, nButton);
        WAIT_FOR_JOB(fx);
    }
    // Until the recorder goes, later boxes are answered OK, unseen.
    CMessageService::SetHook([](const CMessageRecord&) { return true; });

    QCOMPARE(texts, (QStringList{QStringLiteral("显示模式参数写入失败!\n 错误原因:产品端 数据超出范围\n以下参数未写入: 显示模式、浮点数据格式、"
                                                "压力输出单位、模拟输出下限报警值、模拟输出上限报警值、显示值比例迁移"),
                                 QStringLiteral("变送器下限参数读取失败！\n 错误原因:产品端 参数ID错误")}));
    // A flag that is true here would mean the box opened inside the job, keeping other operations
    // waiting until the user closed it.
    QCOMPARE(busy, (QList<bool>{false, false}));
}

void TestParaSet::readThenWriteNeverFailsCheck_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QList<float>>("values"); // SLL, SLH, output type, alarm low, alarm high, SM, RM
    // The set points lie just inside the widest range the checks accept, at 99998.5 and -19998.75,
    // where float precision and the shown decimals are coarsest.
    QTest::newRow("switch, extreme range")
        << int(ESimModel::PressureSwitch) << QList<float>{-19999, 99999, 2, 0, 0, 99998.5f, -19998.75f};
    // The upper limit 9.99995 sits between two display formats, close to both 9.9999 and 10.000,
    // so a wrong choice of decimals would break the digit rule.
    QTest::newRow("switch, small range") << int(ESimModel::PressureSwitch)
                                         << QList<float>{0.5f, 9.99995f, 2, 0, 0, 9.5f, 0.75f};
    // Both alarm values lie exactly on the limits 3.2 and 24. Formatting a float must not push
    // them outside.
    QTest::newRow("transmitter, 4~20mA") << int(ESimModel::Transmitter)
                                         << QList<float>{123.456f, 1234.56f, 0, 3.2f, 24, 0, 0};
    QTest::newRow("transmitter, 0~5V") << int(ESimModel::Transmitter)
                                       << QList<float>{-0.001f, 12345.6f, 1, 0.5f, 4.5f, 0, 0};
}

void TestParaSet::readThenWriteNeverFailsCheck() {
    QFETCH(int, model);
    QFETCH(QList<float>, values);
    auto pFx = OpenPage(static_cast<ESimModel>(model));
    CFixture& fx = *pFx;
    CSimBus& bus = fx.line.Bus();
    // These IDs pair with the first five entries of the row by position, so their order must
    // follow the column comment above.
    const uint8_t kIds[] = {READ_SLL, READ_SLH, READ_AMOD, READ_AOLC, READ_AOHC};
    for (int i = 0; i < 5; ++i)
        bus.SetParam(1, kIds[i], values[i]);
    for (uint8_t byId : {READ_SM1, READ_SM2})
        bus.SetParam(1, byId, values[5]);
    for (uint8_t byId : {READ_RM1, READ_RM2})
        bus.SetParam(1, byId, values[6]);
    // More limits: 1.999 is the largest scale accepted and 60 the longest delay.
    bus.SetParam(1, READ_KK, 1.999f);
    bus.SetParam(1, READ_DTS1, 60);
    // Half a tenth is finer than the checks allow. It passes because read-all shows delays with
    // one decimal, and the write starts from that text.
    bus.SetParam(1, READ_DTC1, 0.05f);

    Click(fx, P::IDC_BTN_READ);
    WAIT_FOR_JOB(fx);
    // Checked before the write, so a failed read is not mistaken for a problem of the write.
    QCOMPARE(fx.boxes.Count(), 0);
    Click(fx, P::IDC_BTN_WRITE);
    WAIT_FOR_JOB(fx);
    QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("参数成功写入!")});
}

void TestParaSet::factoryValuesReadAndWrittenBackUnchanged_data() {
    QTest::addColumn<int>("model");
    QTest::newRow("transmitter") << int(ESimModel::Transmitter);
    QTest::newRow("multi-parameter") << int(ESimModel::MultiParamSensor);
    QTest::newRow("switch") << int(ESimModel::PressureSwitch);
}

// A new user's first steps on the simulated line: read all, write all back. Nothing is refused,
// and the instrument ends as it began.
void TestParaSet::factoryValuesReadAndWrittenBackUnchanged() {
    QFETCH(int, model);
    auto pFx = OpenPage(static_cast<ESimModel>(model));
    CFixture& fx = *pFx;
    // The snapshot is taken from the simulator directly, so it adds no requests and does not
    // depend on the page's own reading.
    const std::map<int, float> before = InstrumentValues(fx);
    Click(fx, P::IDC_BTN_READ);
    WAIT_FOR_JOB(fx);
    QCOMPARE(fx.boxes.Count(), 0);
    Click(fx, P::IDC_BTN_WRITE);
    WAIT_FOR_JOB(fx);
    QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("参数成功写入!")});
    // Without this an empty write would pass, since an untouched instrument is unchanged as well.
    QVERIFY(!fx.Requests(0x6E).empty());
    // The floats are compared exactly. The written values went through text, so the shown decimals
    // must be enough to restore each factory value bit for bit.
    QCOMPARE(InstrumentValues(fx), before);
}

void TestParaSet::waveButtonShowsOneWindow() {
    auto pFx = OpenPage(ESimModel::PressureSwitch);
    // Top-level widgets include hidden ones, so a closed window that still exists is found too,
    // and a second window would raise the count.
    auto waveWindows = [] {
        QList<CDlg_WavePicture*> found;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pWave = qobject_cast<CDlg_WavePicture*>(pWidget))
                found << pWave;
        return found;
    };
    Click(*pFx, P::IDC_BTN_WAVE);
    const QList<CDlg_WavePicture*> first = waveWindows();
    QCOMPARE(first.size(), 1);
    QVERIFY(first.front()->isVisible());
    // Without a parent the window stands on its own and is not tied to the dialog's stacking.
    QVERIFY(first.front()->parentWidget() == nullptr);
    // Closing must hide the window and not destroy it. The next click has to bring back the same
    // object, which the pointer comparison below proves.
    first.front()->close();
    Click(*pFx, P::IDC_BTN_WAVE);
    QCOMPARE(waveWindows(), first);
    QVERIFY(first.front()->isVisible());

    // The diagram's story: the upper alarm holds through the dip above RP (hysteresis), the
    // window-inside mode is active while the pressure rests inside the window, mode 0 never is.
    const std::vector<bool> upper = CDlg_WavePicture::ModeOutput(1);
    const std::vector<bool> inside = CDlg_WavePicture::ModeOutput(3);
    const std::vector<bool> outside = CDlg_WavePicture::ModeOutput(4);
    // Time is given as a fraction of the diagram from 0 to 1, so 1.0 maps to the last sample,
    // kSamples - 1, and stays in bounds.
    auto at = [](const std::vector<bool>& output, double dTime) {
        return output[static_cast<size_t>(dTime * (CDlg_WavePicture::kSamples - 1))];
    };
    // The alarm is off at the start, on at 0.26 and off again by 0.6. Without hysteresis the dip
    // at 0.26 would already have switched it off.
    QVERIFY(!at(upper, 0.0) && at(upper, 0.26) && !at(upper, 0.6));
    // Modes 3 and 4 are opposites at both times tested: inside the window at 0.8, outside it at
    // 0.55.
    QVERIFY(at(inside, 0.8) && !at(outside, 0.8));
    QVERIFY(!at(inside, 0.55) && at(outside, 0.55));
    const std::vector<bool> never = CDlg_WavePicture::ModeOutput(0);
    QVERIFY(std::none_of(never.begin(), never.end(), [](bool b) { return b; }));
}

// This main creates a full application, which the dialog, the mouse clicks and the top-level
// widget search need.
QTEST_MAIN(TestParaSet)
#include "tst_paraset.moc"
