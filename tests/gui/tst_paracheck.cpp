// The input checks of write-all: a table of cases over every rule, each starting from a page state
// that passes and changing the fields the case names.

#include "model/myproductorpara.h"
#include "model/parainputcheck.h"

#include <QtTest>

namespace {
// The tests hand these model names to theAppData, and the name decides which rules apply: a bad
// SM1 is refused for the switch but ignored for the transmitter. Channel rows therefore use
// kSwitch.
const QString kSwitch = QStringLiteral("压力开关");
const QString kTransmitter = QStringLiteral("温度/液位/压力变送器");

// A page state that passes for every model: model range 0..100, 4~20mA, level outputs.
CParaInputCheck PassingInput() {
    // The values are tied to each other, so changing one here can turn rows red that never mention
    // it. The alarm texts fit selection 0: 3.500 lies in 3.2~3.8 and 21.000 in 20.8~24.
    CParaInputCheck check;
    check.strRangeLow = "0.0000";
    check.strRangeHigh = "100.00";
    check.strAlarmLow = "3.500";
    check.strAlarmHigh = "21.000";
    check.strScale = "1.000";
    check.nOutputTypeSel = 0;
    // Selection 0 means level outputs, which brings channel 2 under the checks as well as channel
    // 1.
    check.nSwitchTypeSel = 0;
    // Both points lie strictly between the model limits 0 and 100, and the reset point 70 does not
    // exceed the set point 80, so a row can break one relation at a time.
    for (auto& channel : check.channels) {
        channel.strSetPoint = "80.000";
        channel.strResetPoint = "70.000";
        channel.strSetDelay = "0.5";
        channel.strResetDelay = "0.5";
        channel.nModeSel = 1;
    }
    // The set points are compared with these two numbers and not with the range texts above, so a
    // row can move either pair without the other.
    check.fModelLow = 0;
    check.fModelHigh = 100;
    return check;
}

// Applies "FIELD=text;FIELD=text" to the input.
void Apply(CParaInputCheck& check, const QString& strChanges) {
    // Skipping empty parts lets a row pass "" to keep the passing state untouched.
    for (const QString& strChange : strChanges.split(u';', Qt::SkipEmptyParts)) {
        const QString strField = strChange.section(u'=', 0, 0);
        // Taking the rest of the text after the first '=' gives an empty string for "KK=", which
        // is how a row empties a field. Blanks are kept, as in "SLL= 20.00 ".
        const QString strText = strChange.section(u'=', 1);
        // A null result covers two groups, the numeric fields and the channel fields, which the
        // branches below tell apart.
        std::string* pText = strField == "SLL"    ? &check.strRangeLow
                             : strField == "SLH"  ? &check.strRangeHigh
                             : strField == "AOLC" ? &check.strAlarmLow
                             : strField == "AOHC" ? &check.strAlarmHigh
                             : strField == "KK"   ? &check.strScale
                                                  : nullptr;
        // The numeric fields must be tested before the null check, because they leave pText null
        // too and would otherwise be taken for channel fields.
        if (strField == "TYPE")
            check.nOutputTypeSel = strText.toInt();
        else if (strField == "SWITCH")
            check.nSwitchTypeSel = strText.toInt();
        else if (strField == "LOW")
            check.fModelLow = strText.toFloat();
        else if (strField == "HIGH")
            check.fModelHigh = strText.toFloat();
        else if (pText == nullptr) {
            // The last character is the channel number counted from 1, so "SM2" changes
            // channels[1]. A field name that reaches this branch must end in a valid channel
            // digit.
            auto& channel = check.channels[strField.right(1).toInt() - 1];
            const QString strName = strField.chopped(1);
            // The last alternative is the fallback: DTC, and also a misspelled channel name, lands
            // in the reset delay.
            std::string* pChannelText = strName == "SM"    ? &channel.strSetPoint
                                        : strName == "RM"  ? &channel.strResetPoint
                                        : strName == "DTS" ? &channel.strSetDelay
                                                           : &channel.strResetDelay;
            *pChannelText = strText.toStdString();
        } else {
            *pText = strText.toStdString();
        }
    }
}
} // namespace

// Each test slot runs once per row of the function with the same name plus "_data"; Qt Test pairs
// them by that name, so rename them together.
class TestParaCheck : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void textToNumberTakesOneWholeNumber_data();
    void textToNumberTakesOneWholeNumber();
};

void TestParaCheck::check_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("message");
    // Check() answers an accepted input with an empty text, and QCOMPARE treats a null and an
    // empty QString as equal.
    const QString strPass;
    const QString strNumber = QStringLiteral("请输入一个数字。");
    const QString strLowDigits = QStringLiteral("变送器下限参数的有效位数为5位,如-19999和9.9999!");
    const QString strHighDigits = QStringLiteral("变送器上限参数的有效位数为5位,如-19999和99999!");
    // The changes go through fromUtf8 because one row holds a character outside ASCII, the "³" in
    // "m³/h".
    auto row = [](const char* pszName, const QString& strModel, const char* pszChanges, const QString& strMessage) {
        QTest::newRow(pszName) << strModel << QString::fromUtf8(pszChanges) << strMessage;
    };

    row("passing state, switch", kSwitch, "", strPass);
    row("passing state, transmitter", kTransmitter, "", strPass);
    // Significant digits of the range limits.
    row("1234.5 passes", kSwitch, "SLL=1234.5;SLH=2000", strPass);
    // As a number this is 12345 and within range, so the refusal shows that the digits are judged
    // on the typed text and not on the value.
    row("012345 has no decimal point", kSwitch, "SLL=012345;SLH=20000", strLowDigits);
    row("123456 is out of range first", kSwitch, "SLL=123456", QStringLiteral("变送器下限范围为-19999~99999!"));
    row("1.23456 too fine", kSwitch, "SLL=1.23456", strLowDigits);
    // This text has six digits and seven characters, just like the refused 1.23456, so the rule is
    // not a plain length count. SLH is raised to keep the range in order.
    row("12345.0 passes", kSwitch, "SLL=12345.0;SLH=20000", strPass);
    // Negative texts skip the digit rule. Read-all needs this, since it shows -12.5 as "-12.5000".
    row("-1.23456 exempt", kSwitch, "SLL=-1.23456", strPass);
    row("-12.5000 exempt", kSwitch, "SLL=-12.5000", strPass);
    row("high 100000 no point", kSwitch, "SLH=100000", QStringLiteral("变送器上限范围为-19999~99999!"));
    row("high 9999.99 too fine", kSwitch, "SLH=9999.99", strHighDigits);
    row("low below -19999", kSwitch, "SLL=-19999.5", QStringLiteral("变送器下限范围为-19999~99999!"));
    // Values as read-all formats them.
    row("formatted 100.00", kSwitch, "SLL=100.00;SLH=1000.0", strPass);
    row("formatted 10000", kSwitch, "SLL=-19999.0000;SLH=10000", strPass);
    row("formatted 99999", kSwitch, "SLL=9.9999;SLH=99999", strPass);
    // The relation is strict: equal limits are refused like reversed ones.
    row("SLL equal SLH", kSwitch, "SLL=100.00;SLH=100.00", QStringLiteral("请检查SLL<SLH的关系是否正确!"));
    row("SLL above SLH", kSwitch, "SLL=200.00;SLH=100.00", QStringLiteral("请检查SLL<SLH的关系是否正确!"));
    // Alarm values, 4~20mA.
    const QString strLow420 = QStringLiteral("模拟输出下限报警值参数范围为3.2~3.8mA!");
    const QString strHigh420 = QStringLiteral("模拟输出上限报警值参数范围为20.8~24mA!");
    // The alarm limits belong to the accepted range, so each end is tested on the limit itself and
    // 0.01 beyond it.
    row("4~20mA low 3.2", kTransmitter, "AOLC=3.2", strPass);
    row("4~20mA low 3.8", kTransmitter, "AOLC=3.8", strPass);
    row("4~20mA low 3.19", kTransmitter, "AOLC=3.19", strLow420);
    row("4~20mA low 3.81", kTransmitter, "AOLC=3.81", strLow420);
    row("4~20mA high 20.8", kTransmitter, "AOHC=20.8", strPass);
    row("4~20mA high 24", kTransmitter, "AOHC=24", strPass);
    row("4~20mA high 20.79", kTransmitter, "AOHC=20.79", strHigh420);
    row("4~20mA high 24.01", kTransmitter, "AOHC=24.01", strHigh420);
    // Alarm values, 0~5V, and without analog output.
    const QString strLow05 = QStringLiteral("模拟输出下限报警值参数范围为0~0.5V!");
    const QString strHigh05 = QStringLiteral("模拟输出上限报警值参数范围为4.5~5.5!");
    // A voltage row must replace both alarm texts, because the passing state's 3.500 and 21.000
    // lie outside 0~0.5 and 4.5~5.5.
    row("0~5V low 0 high 4.5", kTransmitter, "TYPE=1;AOLC=0;AOHC=4.5", strPass);
    row("0~5V low 0.5 high 5.5", kTransmitter, "TYPE=1;AOLC=0.5;AOHC=5.5", strPass);
    row("0~5V low 0.51", kTransmitter, "TYPE=1;AOLC=0.51;AOHC=5", strLow05);
    row("0~5V low -0.01", kTransmitter, "TYPE=1;AOLC=-0.01;AOHC=5", strLow05);
    row("0~5V high 4.49", kTransmitter, "TYPE=1;AOLC=0.2;AOHC=4.49", strHigh05);
    // Both alarm values are wrong here, and the message for the lower one comes out because it is
    // checked first.
    row("0~5V 4~20mA values", kTransmitter, "TYPE=1", strLow05);
    // With selection 2 the alarm texts are not even parsed, so "abc" does no harm.
    row("digital output unchecked", kTransmitter, "TYPE=2;AOLC=abc;AOHC=99", strPass);
    row("no output type", kTransmitter, "TYPE=-1", QStringLiteral("请选择正确的模拟输出类型!"));
    // Scaling factor.
    const QString strScale = QStringLiteral("显示值比例迁移的范围是0.000~1.999之间!");
    // Zero is refused while 0.001 passes, so the lower end is exclusive.
    row("scale 0", kTransmitter, "KK=0", strScale);
    row("scale 2", kTransmitter, "KK=2", strScale);
    row("scale empty", kTransmitter, "KK=", strNumber);
    row("scale 1.999", kTransmitter, "KK=1.999", strPass);
    row("scale 0.001", kTransmitter, "KK=0.001", strPass);
    // Set points against the model range limits, not the texts.
    row("set point at lower limit", kSwitch, "SM1=0",
        QStringLiteral("第一路晶体管/继电器的有效设定值应当在变送器上下限之间"));
    row("set point at upper limit", kSwitch, "SM1=100",
        QStringLiteral("第一路晶体管/继电器的有效设定值应当在变送器上下限之间"));
    row("reset point at limit", kSwitch, "RM1=0",
        QStringLiteral("第一路晶体管/继电器的复位设定值应当在变送器上下限之间"));
    // Equality is allowed here, unlike between the set points and the model limits.
    row("reset equal set point", kSwitch, "RM1=80.000", strPass);
    row("reset above set point", kSwitch, "RM1=90",
        QStringLiteral("第一路晶体管/继电器的复位设定值应当小于等于有效设定值"));
    // The set point 80 lies above the typed 50.00 but below the model limit 100, and the model
    // limit decides. The next row lowers that limit instead and is refused.
    row("old model limits count", kSwitch, "SLH=50.00", strPass);
    row("new model limits count", kSwitch, "HIGH=50",
        QStringLiteral("第一路晶体管/继电器的有效设定值应当在变送器上下限之间"));
    row("transmitter has no channels", kTransmitter, "SM1=abc;DTS1=99", strPass);
    // Delays.
    row("delay 60", kSwitch, "DTS1=60", strPass);
    row("delay 60.0", kSwitch, "DTS1=60.0", strPass);
    row("delay 60.1", kSwitch, "DTS1=60.1", QStringLiteral("第一路晶体管/继电器的有效延时范围为0.0~60.0秒!"));
    row("delay -0.1", kSwitch, "DTS1=-0.1", QStringLiteral("第一路晶体管/继电器的有效延时范围为0.0~60.0秒!"));
    // The value lies within 0~60 but is finer than a tenth, so the precision message appears
    // rather than the range message.
    row("delay 1.25", kSwitch, "DTS1=1.25", QStringLiteral("第一路晶体管/继电器的有效延时精度为0.1秒!"));
    row("delay 5.", kSwitch, "DTS1=5.", strPass);
    row("reset delay 1.25", kSwitch, "DTC1=1.25", QStringLiteral("第一路晶体管/继电器的复位延时精度为0.1秒!"));
    row("reset delay 61", kSwitch, "DTC1=61", QStringLiteral("第一路晶体管/继电器的复位延时范围为0.0~60.0秒!"));
    // Channel 2 only with level outputs.
    row("channel 2 set point", kSwitch, "SM2=100",
        QStringLiteral("第二路晶体管/继电器的有效设定值应当在变送器上下限之间"));
    row("channel 2 reset delay", kSwitch, "DTC2=0.55", QStringLiteral("第二路晶体管/继电器的复位延时精度为0.1秒!"));
    row("channel 2 unchecked in digital", kSwitch, "SWITCH=1;SM2=abc;RM2=999;DTS2=99;DTC2=0.55", strPass);
    // A checked field must hold one whole number; blanks around it do not count.
    row("low with letters after it", kSwitch, "SLL=12a", strNumber);
    row("high empty", kSwitch, "SLH=", strNumber);
    row("high letters only", kTransmitter, "SLH=abc", strNumber);
    row("low within blanks", kSwitch, "SLL= 20.00 ", strPass);
    row("alarm low nan", kTransmitter, "AOLC=nan", strNumber);
    row("alarm high inf", kTransmitter, "AOHC=inf", strNumber);
    row("alarm high with unit", kTransmitter, "AOHC=21mA", strNumber);
    row("scale with decimal comma", kTransmitter, "KK=0,5", strNumber);
    row("set point empty", kSwitch, "SM1=", strNumber);
    row("reset point with letters", kSwitch, "RM1=70abc", strNumber);
    row("delay with unit", kSwitch, "DTS1=2s", strNumber);
    row("reset delay nan", kSwitch, "DTC1=nan", strNumber);
    row("channel 2 set point letters", kSwitch, "SM2=m³/h", strNumber);
    // Each field is taken where its checks begin: an earlier field's problem is told first.
    row("set point range before reset text", kSwitch, "SM1=0;RM1=abc",
        QStringLiteral("第一路晶体管/继电器的有效设定值应当在变送器上下限之间"));
    row("range order before alarm text", kTransmitter, "SLL=200.00;AOLC=abc",
        QStringLiteral("请检查SLL<SLH的关系是否正确!"));
}

void TestParaCheck::check() {
    QFETCH(QString, model);
    QFETCH(QString, changes);
    QFETCH(QString, message);
    // The model is not part of the input built here; it reaches the check through the global
    // theAppData, so it must be set before Check() runs.
    theAppData.SetChanPinName(model.toStdString());
    CParaInputCheck check = PassingInput();
    Apply(check, changes);
    // Check() returns one message, so a row with several faults pins which of them is told first.
    QCOMPARE(QString::fromStdString(check.Check()), message);
}

void TestParaCheck::textToNumberTakesOneWholeNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bNumber");
    QTest::addColumn<double>("dValue");
    // The last value is above the range of a 64-bit integer, so parsing through an integer type
    // would fail this row.
    const std::pair<const char*, double> kNumbers[] = {
        {"  -3e2 ", -300}, {"5.", 5}, {".5", 0.5}, {"+7", 7}, {"1e308", 1e308}, {"99999999999999999999", 1e20}};
    for (const auto& [pszText, dValue] : kNumbers)
        QTest::newRow(pszText) << QString::fromUtf8(pszText) << true << dValue;
    // The decimal point is always '.'; a number must fill the text and be finite.
    for (const char* pszText : {"12.5abc", "abc", "", "  ", "1,5", "nan", "inf", "-inf", "1e400", "0x10", "1 2", "😀"})
        QTest::newRow(pszText) << QString::fromUtf8(pszText) << false << 0.0;
}

void TestParaCheck::textToNumberTakesOneWholeNumber() {
    QFETCH(QString, text);
    QFETCH(bool, bNumber);
    QFETCH(double, dValue);
    const std::optional<double> value = ParaTextToNumber(text.toStdString());
    QCOMPARE(value.has_value(), bNumber);
    // The value is read only when present, because dereferencing an empty optional is undefined.
    // The 0.0 in the refused rows is a placeholder and is not compared.
    if (bNumber)
        QCOMPARE(*value, dValue);
}

// The checks need no widgets, so this main creates a core application without a GUI.
QTEST_GUILESS_MAIN(TestParaCheck)
#include "tst_paracheck.moc"
