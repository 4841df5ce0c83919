// Auxiliary calculation page: the unit conversion (pure and through the radio buttons) and the
// loop current calculation, with their refusals.

#include "pages/dlg_caculate.h"
#include "tests/support/pagefixture.h"

#include <QtTest>

#include <cmath>

namespace {
using C = CDlg_Caculate;

// Drives the auxiliary calculation page as a user would, by typing into fields and clicking
// buttons, and compares the texts it then shows. The fixture finds controls by id and unit buttons
// by caption, so a test can name a unit as the page displays it. Conversions and refused equal
// pressures are also checked on the static functions, which separates an arithmetic error from one
// in the page. Message boxes are recorded by the fixture, and tests compare their count or exact
// texts.
struct CCaculateFixture : CPageFixture<CDlg_Caculate> {
    CCaculateFixture() : CPageFixture(IDC_BTN_CACULATE) {}
    // At the left end, where a radio button's indicator is.
    void Click(int nId) {
        QAbstractButton* pButton = Button(nId);
        // A radio button may react only over its indicator and label, so a click in the middle of
        // a wide button could miss. Eight pixels in from the left stays on the indicator.
        QTest::mouseClick(pButton, Qt::LeftButton, {}, QPoint(8, pButton->height() / 2));
    }
    void SetText(int nId, const QString& strText) { Edit(nId)->setText(strText); }
    QString Text(int nId) const { return pPage->GetItemText(nId); }
    // The radio button of a column with this caption.
    int UnitId(const std::array<int, C::kUnits>& ids, const QString& strUnit) const {
        for (int nId : ids)
            if (pPage->GetItemText(nId) == strUnit)
                return nId;
        // 0 means that no caption matched. Callers hand the result on unchecked, so unit names in
        // the test rows must equal the captions exactly.
        return 0;
    }
};
} // namespace

// Each test, and each data row, builds its own fixture, so field texts, checked units and recorded
// boxes do not carry over.
class TestCaculate : public QObject {
    Q_OBJECT
private slots:
    void conversions_data() {
        QTest::addColumn<double>("dValue");
        QTest::addColumn<QString>("strFrom");
        QTest::addColumn<QString>("strTo");
        QTest::addColumn<QString>("strResult");
        QTest::newRow("1 Bar in KPa") << 1.0 << "Bar"
                                      << "KPa"
                                      << "100.000000";
        // The expected figures follow the page's own factors to six decimals. The standard
        // atmosphere is 101325 Pa, so putting exact factors into the conversion would fail this
        // row.
        QTest::newRow("1 atm in Pa") << 1.0 << "atm"
                                     << "Pa"
                                     << "101324.823649";
        QTest::newRow("10 mmH2O_4 in Pa") << 10.0 << "mmH2O_4"
                                          << "Pa"
                                          << "97.890550";
        QTest::newRow("1 Kgf/cm2 in Pa") << 1.0 << "Kgf/cm2"
                                         << "Pa"
                                         << "98066.220198";
        QTest::newRow("1 PSI in KPa") << 1.0 << "PSI"
                                      << "KPa"
                                      << "6.894752";
        QTest::newRow("1 MPa in uBar") << 1.0 << "MPa"
                                       << "uBar"
                                       << "10000000.000000";
    }
    void conversions() {
        QFETCH(double, dValue);
        QFETCH(QString, strFrom);
        QFETCH(QString, strTo);
        QFETCH(QString, strResult);
        const auto dPure = C::ConvertPressure(dValue, strFrom, strTo);
        // QVERIFY leaves the function on failure, so the empty optional is not dereferenced below.
        QVERIFY(dPure.has_value());
        QCOMPARE(QString::asprintf("%0.6f", *dPure), strResult);

        // The same through the page: value, units by click (each click converts), then "换算".
        CCaculateFixture fx;
        fx.SetText(C::IDC_EDIT_VALUEBEFORE, QString::number(dValue));
        fx.Click(fx.UnitId(C::kBeforeIds, strFrom));
        // The click on the first unit already converted, with the target unit still at its
        // starting choice. Only after this second click does the result belong to both units of
        // the row.
        fx.Click(fx.UnitId(C::kAfterIds, strTo));
        QCOMPARE(fx.Text(C::IDC_EDIT_VALUEAFTER), strResult);
        QCOMPARE(fx.Text(C::IDC_STATIC_UNITBEFORE), strFrom);
        QCOMPARE(fx.Text(C::IDC_STATIC_UNITAFTER), strTo);
        // Overwrites the right answer left by the clicks. Without this the next comparison would
        // pass even if the button did nothing.
        fx.SetText(C::IDC_EDIT_VALUEAFTER, "0");
        fx.Click(C::IDC_BTN_CONVERT);
        QCOMPARE(fx.Text(C::IDC_EDIT_VALUEAFTER), strResult);
        QCOMPARE(fx.boxes.Count(), 0);
    }

    // The unit needs its suffix: "mmH2O_4" is known, plain "mmH2O" is not, and the result is empty
    // rather than zero.
    void unknownUnitHasNoFactor() { QVERIFY(!C::ConvertPressure(1.0, "Pa", "mmH2O").has_value()); }

    void currents_data() {
        QTest::addColumn<QString>("strPress4mA");
        QTest::addColumn<QString>("strPress20mA");
        QTest::addColumn<QString>("strInput");
        QTest::addColumn<QString>("strCurrent");
        QTest::newRow("middle") << "0"
                                << "100"
                                << "50"
                                << "12";
        QTest::newRow("lower end") << "0"
                                   << "100"
                                   << "0"
                                   << "4";
        QTest::newRow("upper end") << "0"
                                   << "100"
                                   << "100"
                                   << "20";
        // The line through both ends is continued, not clamped at 4 mA: 4 + 16 * (-10 - 0) / (100
        // - 0) = 2.4.
        QTest::newRow("below range") << "0"
                                     << "100"
                                     << "-10"
                                     << "2.4";
        // The 4 mA pressure may be the higher one: 4 + 16 * (25 - 100) / (0 - 100) = 4 + 12 = 16.
        QTest::newRow("reversed range") << "100"
                                        << "0"
                                        << "25"
                                        << "16";
    }
    void currents() {
        QFETCH(QString, strPress4mA);
        QFETCH(QString, strPress20mA);
        QFETCH(QString, strInput);
        QFETCH(QString, strCurrent);
        CCaculateFixture fx;
        fx.SetText(C::IDC_EDIT_PRESS4MA, strPress4mA);
        fx.SetText(C::IDC_EDIT_PRESS20MA, strPress20mA);
        fx.SetText(C::IDC_EDIT_PRESSINPUT, strInput);
        fx.Click(C::IDC_BTN_CALCCURRENT);
        QCOMPARE(fx.Text(C::IDC_EDIT_CURRENTOUT), strCurrent);
        QCOMPARE(fx.boxes.Count(), 0);
    }

    // 4 + 16 * 1 / 3 does not end, so the text shows where the output is cut: one digit before the
    // point and fourteen after.
    void fifteenSignificantDigits() {
        CCaculateFixture fx;
        fx.SetText(C::IDC_EDIT_PRESS4MA, "0");
        fx.SetText(C::IDC_EDIT_PRESS20MA, "3");
        fx.SetText(C::IDC_EDIT_PRESSINPUT, "1");
        fx.SetText(C::IDC_EDIT_VALUEBEFORE, " 2.50 ");
        fx.Click(C::IDC_BTN_CALCCURRENT);
        QCOMPARE(fx.Text(C::IDC_EDIT_CURRENTOUT), QString("9.33333333333333"));
        QCOMPARE(fx.Text(C::IDC_EDIT_VALUEBEFORE), QString("2.5")); // every field is shown again
    }

    void equalPressuresAreRefused() {
        // Equal pressures leave a span of zero to divide by, so there is no current to return.
        QVERIFY(!C::LoopCurrent(50, 50, 10).has_value());
        CCaculateFixture fx;
        fx.SetText(C::IDC_EDIT_PRESS4MA, "50");
        fx.SetText(C::IDC_EDIT_PRESS20MA, "50");
        fx.SetText(C::IDC_EDIT_PRESSINPUT, "10");
        // A marker: it must still be there afterwards, which shows that a refusal leaves the old
        // output alone.
        fx.SetText(C::IDC_EDIT_CURRENTOUT, "7");
        fx.Click(C::IDC_BTN_CALCCURRENT);
        QCOMPARE(fx.boxes.Texts(), QStringList{"4mA压力与20mA压力相同,无法计算电流,请检查输入!"});
        QCOMPARE(fx.Text(C::IDC_EDIT_CURRENTOUT), QString("7"));
    }

    void fieldThatIsNotANumber() {
        CCaculateFixture fx;
        fx.SetText(C::IDC_EDIT_PRESSINPUT, "5 kPa");
        fx.Click(C::IDC_BTN_CALCCURRENT);
        // The conversion does not use the input pressure, yet it is refused too, because one
        // unreadable field stops either button. Hence two identical boxes, and both outputs keep
        // the texts they had.
        fx.Click(C::IDC_BTN_CONVERT);
        QCOMPARE(fx.boxes.Texts(), QStringList(2, "请输入一个数字。"));
        QCOMPARE(fx.Text(C::IDC_EDIT_CURRENTOUT), QString("0"));
        QCOMPARE(fx.Text(C::IDC_EDIT_VALUEAFTER), QString("1"));
    }

    void refreshChecksPaAndFirstCheckedWins() {
        CCaculateFixture fx;
        QCOMPARE(fx.pPage->GetUnitBefore(), int(C::IDC_RADIO_BEFORE_PA));
        const int nBar = fx.UnitId(C::kBeforeIds, "Bar");
        const int nAtm = fx.UnitId(C::kAfterIds, "atm");
        fx.Click(nBar);
        fx.Click(nAtm);
        QVERIFY(!fx.pPage->IsChecked(C::IDC_RADIO_BEFORE_PA)); // one per column while clicking
        QCOMPARE(fx.pPage->GetUnitBefore(), nBar);

        // Leaving the page and coming back refreshes it. That checks Pa without clearing Bar and
        // atm, so two buttons per column are checked and the getters report Pa.
        fx.dlg.ShowPage(IDC_BTN_SERIAL);
        fx.dlg.ShowPage(IDC_BTN_CACULATE);
        QVERIFY(fx.pPage->IsChecked(nBar));
        QVERIFY(fx.pPage->IsChecked(nAtm));
        QCOMPARE(fx.pPage->GetUnitBefore(), int(C::IDC_RADIO_BEFORE_PA));
        QCOMPARE(fx.pPage->GetUnitAfter(), int(C::IDC_RADIO_AFTER_PA));
        QCOMPARE(fx.Text(C::IDC_STATIC_UNITAFTER), QString("Pa"));
        QVERIFY(fx.Text(C::IDC_EDIT_HELP).startsWith("◆ 压力单位换算\n   1.选择换算前压力单位   2.选择"));
    }

    void noUnitChecked() {
        CCaculateFixture fx;
        // Unchecked from code, since clicking a checked radio button does not clear it.
        fx.pPage->SetCheck(C::IDC_RADIO_AFTER_PA, false);
        fx.Click(C::IDC_BTN_CONVERT);
        // Now neither column has a unit, but only the message about the unit before conversion
        // appears, so that column is examined first.
        fx.pPage->SetCheck(C::IDC_RADIO_BEFORE_PA, false);
        fx.Click(C::IDC_BTN_CONVERT);
        QCOMPARE(fx.boxes.Texts(), (QStringList{"请选择换算后的压力单位!", "请选择换算前的压力单位!"}));
    }
};

QTEST_MAIN(TestCaculate)
#include "tst_caculate.moc"
