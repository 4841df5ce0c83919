// The multi-instrument acquisition page against the simulated bus: the list, the save period limits,
// reading the instruments' parameters, acquisition with data files, what a failed reading, a stop
// or a refused file does, a held line and a silent instrument, the rows' schedule and the record
// number kept in the parameter file.

#include "model/myproductorpara.h"
#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "pages/dlg_serialpara.h"
#include "pages/dlg_watchmulti.h"
#include "platform/gbk.h"
#include "ui/flatcolorbutton.h"
#include "ui/messagerecorder.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"
#include "tests/support/simline.h"
#include "tests/core/mqtttestkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <numeric>
#include <filesystem>
#include <optional>

namespace {

constexpr uint8_t kFcLiveCurrent = 0x43;
const QString kRunningStatus = QStringLiteral("多机采集…");

// The data rows of a data file (lines that begin with a record number), split into their fields.
QList<QStringList> DataRowFields(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty() && line[0] >= '0' && line[0] <= '9' && line.contains(" ,"))
            rows.append(QString::fromLatin1(line.trimmed()).split(u','));
    return rows;
}

int DataRows(const QString& strPath) {
    return static_cast<int>(DataRowFields(strPath).size());
}

// The four values of a data row: pressure, current, static pressure, temperature.
QStringList Values(const QStringList& fields) {
    return fields.mid(3);
}

// The record number the parameter file keeps for the next run.
int SavedRecordNo() {
    CmyProductorPara stored;
    stored.SetParaFilePath(theAppData.m_strParaFile);
    stored.ReadFileInfo();
    return stored.m_nRecordNo;
}

// The main window with the acquisition page shown, on a simulated bus whose stations are online.
class CPageRig {
public:
    explicit CPageRig(const std::vector<int>& stations, ESimModel eModel = ESimModel::Transmitter)
        : m_line(stations, eModel) {
        theAppData.SetChanPinName(SimModelName(eModel));
        theAppData.ClearStationCache();
        theAppData.m_strSavePath.clear();
        theAppData.m_nRecordNo = 0;
        theAppData.SetParaFilePath(m_paraFolder.filePath(QStringLiteral("set.cfg")).toStdString());
        for (int n : stations)
            theAppData.SetStationOnline(n);
        m_dlg.ShowPage(IDC_BTN_WATCHMULTI);
        m_pPage = m_dlg.GetPage<CDlg_WatchMulti>(IDC_BTN_WATCHMULTI);
    }
    ~CPageRig() {
        if (m_pPage->m_bRunning)
            Click(CDlg_WatchMulti::IDC_BTN_STOP);
    }

    CDlg_WatchMulti& Page() { return *m_pPage; }
    CQuorvelDlg& Dlg() { return m_dlg; }
    CSimBus& Bus() { return m_line.Bus(); }
    CSimLine& Line() { return m_line; }
    // Near the left edge, where a check box's indicator is.
    void Click(int nId) {
        auto* pButton = m_pPage->Item<QAbstractButton>(nId);
        QTest::mouseClick(pButton, Qt::LeftButton, {}, QPoint(8, pButton->height() / 2));
    }
    // Files into folder strFolder under strName, a row at every cycle.
    void SaveTo(const QString& strFolder, const QString& strName) {
        Click(CDlg_WatchMulti::IDC_CHECK_SAVE);
        m_pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_FOLDER, strFolder);
        m_pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_FILENAME, strName);
        m_pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_SAVEPERIOD, QStringLiteral("100"));
    }
    QString ListText(int nRow, int nColumn) const {
        const QTableWidgetItem* pItem = m_pPage->List()->item(nRow, nColumn);
        return pItem ? pItem->text() : QString();
    }

private:
    QTemporaryDir m_paraFolder;
    CSimLine m_line;
    CQuorvelDlg m_dlg;
    CDlg_WatchMulti* m_pPage = nullptr;
};

} // namespace

class TestWatchMulti : public QObject {
    Q_OBJECT
private slots:
    void savePeriodIsLimited_data();
    void savePeriodIsLimited();
    void listShowsOnlineStationsInOrder();
    void startNeedsFoundInstruments_data();
    void startNeedsFoundInstruments();
    void currentStationIsShownAgainAfterAcquisition();
    void silentCycleLeavesEmptyFieldsAndAcquisitionGoesOn();
    void refusedFilesAreReportedOnce();
    void heldLineStartsNothing_data();
    void heldLineStartsNothing();
    void closedPortStartsNothing_data();
    void closedPortStartsNothing();
    void silentInstrumentKeepsTheWindowRunning_data();
    void silentInstrumentKeepsTheWindowRunning();
    void absentStationIsMarkedAndTheOthersGoOn();
    void stopMidCycleWritesNoRow();
    void rowsKeepToTheSavePeriod();
    void recordNumberIsKeptAtFileSwitchAndStop();
    void refusedStartKeepsTheNewFileTick_data();
    void refusedStartKeepsTheNewFileTick();
    void failedParameterReadsAreMarked();
    void startChecksTheFolder();
    void publishingIsCheckedShownAndKept();
    void mqttFilesAreChosenWithBrowse();
    void failureCountShowsWithoutScrolling();
    void searchRefreshAndMaxStation();
    void fullRunWritesFilesThatCsvReadersRead();
    void viewCurvesStartsTheViewerOnTheShownFiles();
};

void TestWatchMulti::savePeriodIsLimited_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("period");
    QTest::newRow("below") << "50"
                           << "100" << 100.0f;
    QTest::newRow("above") << "40000"
                           << "30000" << 30000.0f;
    QTest::newRow("not a number") << "x"
                                  << "100" << 100.0f;
    QTest::newRow("inside") << "2500"
                            << "2500" << 2500.0f;
}

void TestWatchMulti::savePeriodIsLimited() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(float, period);
    CMessageRecorder boxes;
    CPageRig rig({3});
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_SAVEPERIOD, typed);
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QCOMPARE(rig.Page().GetItemText(CDlg_WatchMulti::IDC_EDIT_SAVEPERIOD), shown);
    QCOMPARE(rig.Page().m_fSavePeriod, period);
    QVERIFY(rig.Page().m_bRunning);
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
    QTRY_VERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP)); // once the port is open
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START)); // once the job has ended
}

void TestWatchMulti::listShowsOnlineStationsInOrder() {
    CMessageRecorder boxes;
    CPageRig rig({3, 5});
    rig.Bus().Modify(3, [](CSimInstrument& inst) { inst.HoldPressure(7.25f); });
    rig.Bus().Modify(5, [](CSimInstrument& inst) { inst.HoldPressure(42.5f); });
    float fCurrent5 = 0;
    rig.Bus().Modify(5, [&](CSimInstrument& inst) { fCurrent5 = inst.LoopCurrent(); });
    QCOMPARE(rig.Page().List()->rowCount(), 2);
    QCOMPARE(rig.ListText(0, 0), QStringLiteral("3"));
    QCOMPARE(rig.ListText(1, 0), QStringLiteral("5"));
    QVERIFY(rig.Page().StateButton(5)->FontHeight() > rig.Page().StateButton(4)->FontHeight());

    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ListText(1, 1), QStringLiteral("42.500"), 5000);
    QCOMPARE(rig.ListText(1, 2), QString::asprintf("%0.3f", fCurrent5));
    QCOMPARE(rig.ListText(0, 1), QStringLiteral("7.250"));
    // Acquisition goes on behind another page, which finds the line busy.
    rig.Dlg().ShowPage(IDC_BTN_SERIAL);
    rig.Bus().Modify(5, [](CSimInstrument& inst) { inst.HoldPressure(43.0f); });
    QTRY_COMPARE_WITH_TIMEOUT(rig.ListText(1, 1), QStringLiteral("43.000"), 5000);
    QVERIFY(rig.Dlg().Jobs().m_bBusy);
    QCOMPARE(boxes.Count(), 0);
}

// With no instrument found there is nothing to acquire: the start says so and does not run.
void TestWatchMulti::startNeedsFoundInstruments_data() {
    QTest::addColumn<std::vector<int>>("found");
    QTest::addColumn<QStringList>("boxTexts");
    QTest::newRow("no search yet") << std::vector<int>{} << QStringList{QStringLiteral("没有在线仪表，请先搜索仪表。")};
    QTest::newRow("station 3 found") << std::vector<int>{3} << QStringList{};
}

void TestWatchMulti::startNeedsFoundInstruments() {
    QFETCH(std::vector<int>, found);
    QFETCH(QStringList, boxTexts);
    CMessageRecorder boxes;
    CPageRig rig({3});
    theAppData.ClearStationCache();
    for (int n : found)
        theAppData.SetStationOnline(n);
    rig.Page().RefreshPage();
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QCOMPARE(boxes.Texts(), boxTexts);
    QCOMPARE(rig.Page().m_bRunning, !found.empty());
    QCOMPARE(rig.Dlg().Jobs().m_bBusy.load(), !found.empty());
    if (found.empty()) {
        QCOMPARE(rig.Dlg().GetStatusText(0) == kRunningStatus, false);
        QVERIFY(rig.Bus().Requests().empty());
    }
}

// Acquiring 1 and 5 while talking to 3: afterwards the engine addresses 3 again, and the
// communication page (looked at while the run went on), the panel and status pane 2 all show 3.
void TestWatchMulti::currentStationIsShownAgainAfterAcquisition() {
    const QColor kGreen(0, 255, 0);
    CMessageRecorder boxes;
    CPageRig rig({1, 5});
    rig.Dlg().ShowPage(IDC_BTN_SERIAL);
    auto* pSerial = rig.Dlg().GetPage<CDlg_SerialPara>(IDC_BTN_SERIAL);
    pSerial->Item<QAbstractButton>(CDlg_SerialPara::IDC_BTN_STATION1 + 2)->click();
    rig.Dlg().ShowPage(IDC_BTN_WATCHMULTI);
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_COMPARE_WITH_TIMEOUT(rig.Dlg().GetStatusText(2), QStringLiteral("从机地址:5"), 5000);
    rig.Dlg().ShowPage(IDC_BTN_SERIAL);
    rig.Dlg().ShowPage(IDC_BTN_WATCHMULTI);
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 5000);

    QCOMPARE(int(theSCom.GetStationAddress()), 3);
    QCOMPARE(rig.Dlg().GetStatusText(0), QStringLiteral("已停止"));
    QCOMPARE(rig.Dlg().GetStatusText(2), QStringLiteral("从机地址:3"));
    for (int n : {1, 3, 5}) {
        QCOMPARE(pSerial->StationButton(n)->BackColor() == kGreen, n == 3);
        QCOMPARE(rig.Page().StateButton(n)->BackColor() == kGreen, n == 3);
    }
    QCOMPARE(boxes.Count(), 0);
}

// A station silent for one cycle: its row of that cycle has the time stamp and empty value fields,
// the failure is counted in the list and named in the status bar, and the acquisition goes on.
void TestWatchMulti::silentCycleLeavesEmptyFieldsAndAcquisitionGoesOn() {
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({3, 5});
    rig.Bus().Modify(3, [](CSimInstrument& inst) { inst.HoldPressure(7.25f); });
    // The first read of station 3's first cycle goes unanswered, every try (the second read, of an
    // instrument that heard nothing, is not sent).
    rig.Bus().AddFault(3, CSimFault{ESimFault::Silence, 3});
    const QString strFile3 = folder.filePath(QStringLiteral("glitch_03#.CSV"));
    const QString strFile5 = folder.filePath(QStringLiteral("glitch_05#.CSV"));
    rig.SaveTo(folder.path(), QStringLiteral("glitch"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    // The failure shows until the next good cycle, which on a quick line follows within milliseconds.
    const QString strFailure = QStringLiteral("工位号3读取失败:读取电流和百分比参数错误! 错误原因:超时没有收到响应");
    QElapsedTimer clock;
    clock.start();
    while (rig.Dlg().GetStatusText(0) != strFailure && clock.elapsed() < 20000)
        QTest::qWait(1);
    QCOMPARE(rig.Dlg().GetStatusText(0), strFailure);
    QTRY_VERIFY_WITH_TIMEOUT(DataRows(strFile3) >= 3, 10000);
    QTRY_COMPARE(rig.Dlg().GetStatusText(0), kRunningStatus); // the next good cycle
    QCOMPARE(rig.ListText(0, 5), QStringLiteral("1"));
    QCOMPARE(rig.ListText(1, 5), QStringLiteral("0"));
    QCOMPARE(rig.ListText(0, 1), QStringLiteral("7.250"));
    QVERIFY(rig.Dlg().Jobs().m_bMonitoring);
    QCOMPARE(boxes.Count(), 0);

    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 5000);
    QVERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
    const QList<QStringList> rows3 = DataRowFields(strFile3);
    const QList<QStringList> rows5 = DataRowFields(strFile5);
    QCOMPARE(rows3.size(), rows5.size());
    QCOMPARE(Values(rows3[0]), QStringList(4));
    QVERIFY(!rows3[0][1].isEmpty() && !rows3[0][2].isEmpty()); // date and time
    for (const QString& strValue : Values(rows5[0]))
        QVERIFY(!strValue.isEmpty());
    for (int i = 1; i < rows3.size(); ++i) {
        QCOMPARE(rows3[i][0], rows5[i][0]); // one number serves all stations
        QCOMPARE(rows3[i][3], QStringLiteral("     7.250"));
    }
    QCOMPARE(theAppData.m_nRecordNo, static_cast<int>(rows3.size()));
}

// A refused row and a file that cannot be opened each end the acquisition with one box, shown once
// the line is free.
void TestWatchMulti::refusedFilesAreReportedOnce() {
    QTemporaryDir folder;
    CPageRig rig({1, 2});
    // Each box with whether the line was claimed when it was shown.
    QStringList texts;
    QList<bool> busyAtBox;
    CMessageService::SetHook([&](const CMessageRecord& record) {
        texts << record.strText;
        busyAtBox << rig.Dlg().Jobs().m_bBusy.load();
        return true;
    });
    const auto unhook = qScopeGuard([] { CMessageService::SetHook(nullptr); });
    // Station 2's file lies on a full disk: every row it is given is refused.
    std::filesystem::create_symlink("/dev/full", folder.filePath(QStringLiteral("full_02#.CSV")).toStdString());
    QFile(folder.filePath(QStringLiteral("full_01#.CSV"))).open(QIODevice::WriteOnly);
    rig.SaveTo(folder.path(), QStringLiteral("full"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 1, 5000);
    QVERIFY(texts.last().startsWith(QStringLiteral("写入数据文件出现异常,数据保存已停止!\n错误内容: ")));
    const int nRows = DataRows(folder.filePath(QStringLiteral("full_01#.CSV")));
    QCOMPARE(nRows, 1);
    // A disk that refuses rows ends the acquisition, and the page is back in the stopped state.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 5000);
    QVERIFY(!rig.Dlg().Jobs().m_bMonitoring);
    QVERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
    QCOMPARE(texts.size(), 1);
    QCOMPARE(DataRows(folder.filePath(QStringLiteral("full_01#.CSV"))), nRows);

    // A file that cannot be opened at all stops the acquisition at once.
    std::filesystem::remove(folder.filePath(QStringLiteral("full_02#.CSV")).toStdString());
    std::filesystem::create_directory(folder.filePath(QStringLiteral("full_02#.CSV")).toStdString());
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 2, 5000);
    QVERIFY(texts.last().startsWith(
        QStringLiteral("打开文件出现异常,\n请确认该文件没有被其他程序打开后再执行保存操作!\n错误内容: ")));
    QTRY_VERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
    QTRY_VERIFY(!rig.Dlg().Jobs().m_bBusy);
    QVERIFY(!rig.Dlg().Jobs().m_bMonitoring);
    QCOMPARE(busyAtBox, (QList<bool>{false, false})); // never while the line is held
}

void TestWatchMulti::heldLineStartsNothing_data() {
    QTest::addColumn<int>("nButton");
    QTest::newRow("read parameters") << int(CDlg_WatchMulti::IDC_BTN_READPARA);
    QTest::newRow("acquire") << int(CDlg_WatchMulti::IDC_BTN_START);
}

void TestWatchMulti::heldLineStartsNothing() {
    QFETCH(int, nButton);
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.Click(CDlg_WatchMulti::IDC_CHECK_SAVE);
    CHoldLine hold(rig.Dlg().Jobs());
    QVERIFY(hold.Held());
    // The buttons that start a device operation, and the maximum station the search reads, wait
    // for the line.
    for (int nId : {nButton, int(CDlg_WatchMulti::IDC_COMBO_MAXSTATION)})
        QVERIFY(!rig.Page().IsItemEnabled(nId));
    rig.Click(nButton);
    QCOMPARE(boxes.Count(), 0);
    // The handlers themselves refuse with the page's busy message.
    nButton == CDlg_WatchMulti::IDC_BTN_START ? rig.Page().OnStartAcquire() : rig.Page().OnReadOnlinePara();
    QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("请先停止其他读写或采集操作后再使用本功能!")});
    QCOMPARE(rig.Page().GetItemText(CDlg_WatchMulti::IDC_BTN_READPARA), QStringLiteral("读取在线从机参数"));
    QVERIFY(!rig.Page().m_bRunning);
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
    QVERIFY(!rig.Dlg().Jobs().m_bStop); // the other operation goes on
    QVERIFY(!rig.Dlg().Jobs().m_bMonitoring);
    hold.Release();
    QVERIFY(rig.Bus().Requests().empty());
    QVERIFY(rig.Page().IsItemEnabled(nButton));
}

// A port that cannot be opened: the user is told, and the page stays idle.
void TestWatchMulti::closedPortStartsNothing_data() {
    QTest::addColumn<int>("nButton");
    QTest::newRow("read parameters") << int(CDlg_WatchMulti::IDC_BTN_READPARA);
    QTest::newRow("acquire") << int(CDlg_WatchMulti::IDC_BTN_START);
}

void TestWatchMulti::closedPortStartsNothing() {
    QFETCH(int, nButton);
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.Click(CDlg_WatchMulti::IDC_CHECK_SAVE);
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_FOLDER, QDir::currentPath());
    rig.Line().Pull(true);
    rig.Click(nButton);
    QTRY_VERIFY(!rig.Dlg().Jobs().m_bBusy);
    QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("串口打开失败,请检查!")});
    QVERIFY(!rig.Page().m_bRunning);
    QVERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
    QCOMPARE(rig.Page().GetItemText(CDlg_WatchMulti::IDC_BTN_READPARA), QStringLiteral("读取在线从机参数"));
    QVERIFY(rig.Bus().Requests().empty());
}

// A silent instrument: the window keeps running through the reply waits. The reading is stopped
// in its second read and tells of the first one's failure in a box once it has ended; the
// acquisition counts the failure, names the station in the status bar and goes on until it is
// stopped.
void TestWatchMulti::silentInstrumentKeepsTheWindowRunning_data() {
    QTest::addColumn<int>("nButton");
    QTest::addColumn<int>("nStopButton");
    QTest::addColumn<QStringList>("boxTexts");
    QTest::addColumn<QString>("strStatus");
    QTest::newRow("read parameters") << int(CDlg_WatchMulti::IDC_BTN_READPARA) << int(CDlg_WatchMulti::IDC_BTN_READPARA)
                                     << QStringList{QStringLiteral("读出产品类型代码错误!")}
                                     << QStringLiteral("读取工位号:2仪表相关参数");
    QTest::newRow("acquire") << int(CDlg_WatchMulti::IDC_BTN_START) << int(CDlg_WatchMulti::IDC_BTN_STOP)
                             << QStringList{}
                             << QStringLiteral("工位号2读取失败:读取电流和百分比参数错误! 错误原因:超时没有收到响应");
}

void TestWatchMulti::silentInstrumentKeepsTheWindowRunning() {
    QFETCH(int, nButton);
    QFETCH(int, nStopButton);
    QFETCH(QStringList, boxTexts);
    QFETCH(QString, strStatus);
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.Bus().AddFault(2, CSimFault{ESimFault::Silence});
    rig.Click(CDlg_WatchMulti::IDC_CHECK_SAVE);
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_FOLDER, folder.path());
    CHeartbeat beat;
    rig.Click(nButton);
    QVERIFY(rig.Dlg().Jobs().m_bBusy);
    // The fourth request follows the first read's three tries.
    QTRY_VERIFY_WITH_TIMEOUT(rig.Bus().Requests().size() > 3 && rig.Dlg().GetStatusText(0) == strStatus, 10000);
    QCOMPARE(boxes.Count(), 0); // never while the line is held
    rig.Click(nStopButton);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 10000);
    QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
    QCOMPARE(boxes.Texts(), boxTexts);
    QCOMPARE(rig.Dlg().GetStatusText(0), QStringLiteral("已停止")); // how it ended, not its last step
    QVERIFY(!rig.Dlg().Jobs().m_bMonitoring);
    QVERIFY(!rig.Page().m_bRunning);
    QCOMPARE(rig.Page().GetItemText(CDlg_WatchMulti::IDC_BTN_READPARA), QStringLiteral("读取在线从机参数"));
    QVERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
}

// An instrument that stays silent is absent after three cycles: its state button and its failure
// count say so, pane 0 names it, and the others' values go on every cycle.
void TestWatchMulti::absentStationIsMarkedAndTheOthersGoOn() {
    CMessageRecorder boxes;
    CPageRig rig({2, 3});
    rig.Bus().AddFault(3, CSimFault{ESimFault::Silence});
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_VERIFY_WITH_TIMEOUT(rig.ListText(1, 5).endsWith(QStringLiteral(" 离线")), 20000);
    QCOMPARE(rig.Page().StateButton(3)->BackColor(), QColor(255, 180, 180));
    QCOMPARE(rig.Page().StateButton(2)->BackColor(), QColor(0, 240, 240));
    QTRY_VERIFY(rig.Dlg().GetStatusText(0).startsWith(QStringLiteral("工位号3离线")));
    const std::size_t nAsked = rig.Bus().Requests().size();
    QTest::qWait(2000);
    const auto requests = rig.Bus().Requests();
    const auto nToAbsent = std::count_if(requests.begin() + static_cast<long>(nAsked), requests.end(),
                                         [](const auto& request) { return request[0] == 3; });
    QCOMPARE(nToAbsent, 0);                 // its probe comes every ten seconds
    QVERIFY(requests.size() - nAsked >= 6); // station 2's two reads every half second
    QCOMPARE(boxes.Count(), 0);
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 5000);
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QVERIFY(rig.Page().StateButton(3)->BackColor() != QColor(255, 180, 180)); // a new start forgets it
}

// A stop while a cycle's exchange is on the line ends the acquisition there: that cycle writes
// no row and shows no message.
void TestWatchMulti::stopMidCycleWritesNoRow() {
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.Bus().SetParam(2, READ_CDLY, 100); // each reply keeps the exchange on the line a while
    const QString strFile = folder.filePath(QStringLiteral("stop_02#.CSV"));
    rig.SaveTo(folder.path(), QStringLiteral("stop"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_VERIFY_WITH_TIMEOUT(DataRows(strFile) >= 2, 8000);
    const auto currentReads = [&] {
        const auto requests = rig.Bus().Requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r[1] == kFcLiveCurrent; });
    };
    const auto nReads = currentReads();
    QTRY_VERIFY_WITH_TIMEOUT(currentReads() > nReads, 5000); // the next cycle's first exchange
    const int nRows = DataRows(strFile);
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 5000);
    QCOMPARE(DataRows(strFile), nRows);
    QCOMPARE(theAppData.m_nRecordNo, nRows);
    QCOMPARE(boxes.Count(), 0);
    QVERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
}

// Rows are due at start + k x period. With a period of 600 ms and cycles of 500 ms that is a row in
// five of six cycles; a save timer restarted whenever it fires waits two cycles for every row.
void TestWatchMulti::rowsKeepToTheSavePeriod() {
    QTemporaryDir folder;
    CPageRig rig({2});
    const QString strFile = folder.filePath(QStringLiteral("sched_02#.CSV"));
    rig.SaveTo(folder.path(), QStringLiteral("sched"));
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_SAVEPERIOD, QStringLiteral("600"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_VERIFY_WITH_TIMEOUT(DataRows(strFile) >= 10, 20000);
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 5000);
    const auto requests = rig.Bus().Requests();
    const auto nCycles =
        std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r[1] == kFcLiveCurrent; });
    const int nRows = DataRows(strFile);
    QVERIFY2(3 * nRows > 2 * nCycles, qPrintable(QStringLiteral("%1 rows in %2 cycles").arg(nRows).arg(nCycles)));
}

// The record number reaches the parameter file when the files are switched at the start (new files
// start again at 0) and when the acquisition stops, not only when the window closes.
void TestWatchMulti::recordNumberIsKeptAtFileSwitchAndStop() {
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({2});
    theAppData.m_nRecordNo = 41;
    QVERIFY(theAppData.SaveFileInfo().Ok());
    const QString strFile = folder.filePath(QStringLiteral("no_02#.CSV"));
    rig.SaveTo(folder.path(), QStringLiteral("no"));
    rig.Click(CDlg_WatchMulti::IDC_CHECK_NEWFILE);
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_VERIFY_WITH_TIMEOUT(DataRows(strFile) >= 2, 5000);
    QCOMPARE(SavedRecordNo(), 0);
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 5000);
    QCOMPARE(SavedRecordNo(), DataRows(strFile));
    QCOMPARE(boxes.Count(), 0);
}

// A start refused after the checks (the line is held, the port cannot be opened) keeps the new-file
// tick for the start that goes ahead.
void TestWatchMulti::refusedStartKeepsTheNewFileTick_data() {
    QTest::addColumn<bool>("bHoldLine");
    QTest::addColumn<QString>("strBox");
    QTest::newRow("line held") << true << QStringLiteral("请先停止其他读写或采集操作后再使用本功能!");
    QTest::newRow("port cannot be opened") << false << QStringLiteral("串口打开失败,请检查!");
}

void TestWatchMulti::refusedStartKeepsTheNewFileTick() {
    QFETCH(bool, bHoldLine);
    QFETCH(QString, strBox);
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.SaveTo(folder.path(), QStringLiteral("tick"));
    rig.Click(CDlg_WatchMulti::IDC_CHECK_NEWFILE);
    std::optional<CHoldLine> hold;
    if (bHoldLine)
        hold.emplace(rig.Dlg().Jobs());
    else
        rig.Line().Pull(true);
    rig.Page().OnStartAcquire(); // the start button waits for a held line
    QTRY_VERIFY(!rig.Dlg().Jobs().m_bBusy || hold.has_value());
    QCOMPARE(boxes.Texts(), QStringList{strBox});
    QVERIFY(!rig.Page().m_bRunning);
    QVERIFY(rig.Page().IsChecked(CDlg_WatchMulti::IDC_CHECK_NEWFILE));
    QVERIFY(rig.Bus().Requests().empty());
}

void TestWatchMulti::failedParameterReadsAreMarked() {
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.Page().m_para[2].m_strProductNo = "old";
    rig.Bus().AddException(2, 0x47, 2);
    rig.Bus().AddException(2, 0x48, 2);
    rig.Click(CDlg_WatchMulti::IDC_CHECK_SAVE);
    rig.Click(CDlg_WatchMulti::IDC_BTN_READPARA);
    QTRY_COMPARE_WITH_TIMEOUT(rig.Page().GetItemText(CDlg_WatchMulti::IDC_BTN_READPARA),
                              QStringLiteral("读取在线从机参数"), 15000);
    const QStringList texts = boxes.Texts();
    QCOMPARE(texts.size(), 6);
    QCOMPARE(texts[0], QStringLiteral("读出产品类型代码错误!"));
    QCOMPARE(texts[1], QStringLiteral("读出产品编号错误!"));
    // Each parameter's box names its code and ends with the result text.
    const int codes[] = {114, 113, 85, 84};
    for (int i = 0; i < 4; ++i) {
        const QString strPrefix = QString::asprintf("读取参数%d错误.\n ", codes[i]);
        QVERIFY2(texts[2 + i].startsWith(strPrefix) && texts[2 + i].size() > strPrefix.size(),
                 qPrintable(texts[2 + i]));
    }
    const CmyProductorPara& para = rig.Page().m_para[2];
    QCOMPARE(para.m_strTypeCode, std::string("ERROR"));
    QCOMPARE(para.m_strProductNo, std::string("ERROR"));
    QCOMPARE(para.m_fSensorHigh, -1.0f);
    QCOMPARE(para.m_fRangeLow, -1.0f);
    QVERIFY(!rig.Dlg().Jobs().m_bBusy);
}

void TestWatchMulti::startChecksTheFolder() {
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.Click(CDlg_WatchMulti::IDC_CHECK_SAVE);
    rig.Click(CDlg_WatchMulti::IDC_CHECK_NEWFILE);
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_FOLDER, QStringLiteral("/"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QCOMPARE(boxes.LastText(), QStringLiteral("请先选择保存路径!"));
    QVERIFY(!rig.Page().m_bRunning);
    QVERIFY(rig.Bus().Requests().empty());
    // A refused start keeps the new-file choice for the next one.
    QVERIFY(rig.Page().IsChecked(CDlg_WatchMulti::IDC_CHECK_NEWFILE));
}

// A broker address that cannot work refuses the start with the reason, before anything goes on the
// line; a good one publishes while the label says how it goes, and the fields (no password) are
// kept in the parameter file's acquisition section.
void TestWatchMulti::publishingIsCheckedShownAndKept() {
    if (!HaveMosquitto())
        QSKIP("mosquitto is not installed");
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.SaveTo(folder.path(), QStringLiteral("run"));
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_EDIT_MQTT_URL));
    rig.Click(CDlg_WatchMulti::IDC_CHECK_MQTT);
    QVERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_EDIT_MQTT_URL));
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_MQTT_URL, QStringLiteral("tcp://broker"));
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_MQTT_TOPIC, QStringLiteral("plant"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QVERIFY(boxes.LastText().contains(QStringLiteral("mqtt://主机[:端口]")));
    QVERIFY(!rig.Page().m_bRunning);
    QVERIFY(rig.Bus().Requests().empty());

    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), QStringLiteral("plant").toStdString());
    QVERIFY(collector.WaitSubscribed());
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_MQTT_URL, QString::fromStdString(broker.Url()));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    // The status line says from which row on the run publishes.
    QTRY_VERIFY(QRegularExpression(QStringLiteral("^从编号 \\d+ 起发布，MQTT 已连接$"))
                    .match(rig.Page().GetItemText(CDlg_WatchMulti::IDC_STATIC_MQTT_STATUS))
                    .hasMatch());
    QTRY_VERIFY(collector.On("plant/2/reading").size() >= 2);
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));

    theAppData.m_strMqttUrl.clear();
    theAppData.m_nMqttPublish = 0;
    theAppData.ReadFileInfo();
    QCOMPARE(QString::fromStdString(theAppData.m_strMqttUrl), QString::fromStdString(broker.Url()));
    QCOMPARE(theAppData.m_strMqttTopicBase, std::string("plant"));
    QCOMPARE(theAppData.m_nMqttPublish, 1);
}

// The password and CA files are picked in a file dialog as well as typed; the buttons go with the
// fields they fill.
void TestWatchMulti::mqttFilesAreChosenWithBrowse() {
    QTemporaryDir folder;
    const QString strFile = folder.filePath(QStringLiteral("broker.pw"));
    QFile(strFile).open(QIODevice::WriteOnly);
    CPageRig rig({2});
    CDlg_WatchMulti& page = rig.Page();
    const int kButtons[] = {CDlg_WatchMulti::IDC_BTN_MQTT_PASSWORD_FILE, CDlg_WatchMulti::IDC_BTN_MQTT_CAFILE};
    for (int nId : kButtons) {
        QCOMPARE(page.GetItemText(nId), QStringLiteral("浏览…"));
        QVERIFY(!page.IsItemEnabled(nId));
    }
    rig.SaveTo(folder.path(), QStringLiteral("run"));
    if (!page.IsChecked(CDlg_WatchMulti::IDC_CHECK_MQTT)) // kept ticked from an earlier run
        rig.Click(CDlg_WatchMulti::IDC_CHECK_MQTT);
    for (int nId : kButtons)
        QVERIFY(page.IsItemEnabled(nId));
    page.SetItemText(CDlg_WatchMulti::IDC_EDIT_MQTT_PASSWORD_FILE, folder.filePath(QStringLiteral("old.pw")));
    QString strStartFolder;
    QTimer::singleShot(0, [&] {
        auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(pDialog);
        strStartFolder = pDialog->directory().absolutePath();
        pDialog->selectFile(strFile);
        static_cast<QDialog*>(pDialog)->accept(); // the file dialog's own accept takes the file
    });
    page.Item<QAbstractButton>(CDlg_WatchMulti::IDC_BTN_MQTT_PASSWORD_FILE)->click();
    QCOMPARE(page.GetItemText(CDlg_WatchMulti::IDC_EDIT_MQTT_PASSWORD_FILE), strFile);
    QCOMPARE(strStartFolder, QDir(folder.path()).absolutePath()); // where the field's file is
}

// All columns, "失败次数" the last, fit the list's width, also with a row for every station.
void TestWatchMulti::failureCountShowsWithoutScrolling() {
    std::vector<int> stations(MAX_STATION);
    std::iota(stations.begin(), stations.end(), 1);
    CPageRig rig(stations);
    rig.Dlg().show();
    QTableWidget* pList = rig.Page().List();
    QTRY_VERIFY(pList->isVisible());
    QCOMPARE(pList->rowCount(), MAX_STATION);
    QHeaderView* pHeader = pList->horizontalHeader();
    const int nLast = pList->columnCount() - 1;
    QCOMPARE(pList->horizontalHeaderItem(nLast)->text(), QStringLiteral("失败次数"));
    QCOMPARE(pList->horizontalScrollBar()->maximum(), 0);
    QVERIFY(pHeader->sectionViewportPosition(nLast) + pHeader->sectionSize(nLast) <= pList->viewport()->width());
    QVERIFY(pHeader->sectionSize(nLast) > pHeader->fontMetrics().horizontalAdvance(QStringLiteral("失败次数")));
}

void TestWatchMulti::searchRefreshAndMaxStation() {
    CPageRig rig({});
    rig.Dlg().Jobs().m_bSearching = true;
    rig.Page().StartStationRefresh();
    theAppData.SetStationOnline(7);
    QTRY_COMPARE(rig.Page().List()->rowCount(), 1);
    QCOMPARE(rig.ListText(0, 0), QStringLiteral("7"));
    QCOMPARE(rig.Page().StateButton(7)->FontHeight(), 30);
    rig.Dlg().Jobs().m_bSearching = false;
    theAppData.SetStationOnline(9);
    QTRY_COMPARE(rig.Page().List()->rowCount(), 2); // the tick after the search still refreshes
    QTRY_VERIFY(!rig.Page().IsTimerRunning(CDlg_WatchMulti::TIMER_STATION_REFRESH));

    auto* pCombo = rig.Page().Item<QComboBox>(CDlg_WatchMulti::IDC_COMBO_MAXSTATION);
    pCombo->lineEdit()->clear();
    QTest::keyClicks(pCombo->lineEdit(), QStringLiteral("40"));
    QCOMPARE(pCombo->currentText(), QStringLiteral("32"));
    QCOMPARE(theAppData.m_nMaxStation, 32);
    pCombo->lineEdit()->clear();
    QTest::keyClicks(pCombo->lineEdit(), QStringLiteral("5"));
    QCOMPARE(theAppData.m_nMaxStation, 5);
    theAppData.m_nMaxStation = 32;
}

void TestWatchMulti::fullRunWritesFilesThatCsvReadersRead() {
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({1, 2, 3}, ESimModel::PressureSwitch);
    rig.Bus().Modify(2, [](CSimInstrument& inst) { inst.SetIdentText(1, "PS-2型开关"); });
    rig.Bus().SetParam(2, READ_MOD1, 3);
    rig.SaveTo(folder.path(), QStringLiteral("run"));

    rig.Click(CDlg_WatchMulti::IDC_BTN_READPARA);
    QCOMPARE(rig.Page().GetItemText(CDlg_WatchMulti::IDC_BTN_READPARA), QStringLiteral("停止读取"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Page().GetItemText(CDlg_WatchMulti::IDC_BTN_READPARA),
                              QStringLiteral("读取在线从机参数"), 15000);
    QCOMPARE(boxes.Count(), 0);
    QCOMPARE(rig.Page().m_para[2].m_strTypeCode, std::string("PS-2型开关"));
    QCOMPARE(rig.Page().m_para[3].m_fSensorHigh, rig.Bus().Param(3, READ_SENH));
    QCOMPARE(rig.Page().m_para[2].m_nOutMode1, 3);
    QCOMPARE(rig.Dlg().GetStatusText(0), QStringLiteral("在线仪表相关参数读取完毕!"));

    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    const QStringList files = {folder.filePath(QStringLiteral("run_01#.CSV")),
                               folder.filePath(QStringLiteral("run_02#.CSV")),
                               folder.filePath(QStringLiteral("run_03#.CSV"))};
    QTRY_VERIFY_WITH_TIMEOUT(DataRows(files[2]) >= 3, 8000);
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY(!rig.Dlg().Jobs().m_bBusy);
    QCOMPARE(boxes.Count(), 0);

    // Python's csv module reads every file back as GBK: the header's model, the mode name, and
    // the record numbers 0, 1, 2, ... in the first column of the data rows.
    const char* const kScript = R"(
import csv, sys
for path in sys.argv[1:]:
    with open(path, encoding="gbk", newline="") as f:
        rows = list(csv.reader(f))
    title = next(i for i, r in enumerate(rows) if r and r[0].strip() == "编号")
    numbers = [int(r[0]) for r in rows[title + 1:]]
    assert numbers == list(range(len(numbers))), numbers
    mode = rows[9][4] if len(rows[9]) > 4 else ""  # first output channel
    print(rows[0][0], rows[0][1], mode, len(numbers), len(rows[title + 1]))
)";
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    python.setProcessEnvironment(env);
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(kScript)} + files);
    QVERIFY(python.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(python.readAllStandardError()), QString());
    QCOMPARE(python.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(u'\n');
    QCOMPARE(lines.size(), 3);
    const int nRows = DataRows(files[0]);
    for (int i = 0; i < 3; ++i) {
        const QStringList fields = lines[i].split(u' ');
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields[0], QStringLiteral("产品型号"));
        QCOMPARE(fields[1], QString::fromStdString(rig.Page().m_para[i + 1].m_strTypeCode));
        QCOMPARE(fields[3].toInt(), nRows); // one number serves all stations
        QCOMPARE(fields[4], QStringLiteral("7"));
    }
    QCOMPARE(lines[1].split(u' ')[2], QStringLiteral("窗口内报警，带延时"));
    QCOMPARE(theAppData.m_nRecordNo, nRows);
}

void TestWatchMulti::viewCurvesStartsTheViewerOnTheShownFiles() {
    CMessageRecorder boxes;
    CPageRig rig({2});
    QTemporaryDir folder;
    QStringList started;
    bool bStarts = true;
    rig.Page().SetLogViewLauncher(CLogViewLauncher([&](const QString& strProgram, const QStringList& arguments) {
        started = QStringList{strProgram} + arguments;
        return bStarts;
    }));
    rig.SaveTo(folder.path(), QStringLiteral("20200322"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_VERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
    // While acquisition writes the files, the viewer follows them.
    rig.Click(CDlg_WatchMulti::IDC_BTN_VIEWCURVES);
    const QString strProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-logview");
    QCOMPARE(started, (QStringList{strProgram, folder.filePath(QStringLiteral("20200322"))}));
    QCOMPARE(boxes.Count(), 0);

    bStarts = false;
    rig.Click(CDlg_WatchMulti::IDC_BTN_VIEWCURVES);
    QCOMPARE(boxes.LastText(), QStringLiteral("曲线查看程序无法启动: ") + strProgram);
}

QTEST_MAIN(TestWatchMulti)
#include "tst_watchmulti.moc"
