// The multi-instrument acquisition page against the simulated bus: the list, the save period limits,
// reading the instruments' parameters, acquisition with data files, what a failed reading, a stop
// or a refused file does, a held line and a silent instrument.

#include "model/myproductorpara.h"
#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "pages/dlg_watchmulti.h"
#include "platform/gbk.h"
#include "platform/ui/flatcolorbutton.h"
#include "platform/ui/messagerecorder.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"
#include "tests/support/simline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <mutex>

namespace {

constexpr uint8_t kFcLiveCurrent = 0x43;

// The data rows of a data file: lines that begin with a record number.
int DataRows(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int nRows = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty() && line[0] >= '0' && line[0] <= '9' && line.contains(" ,"))
            ++nRows;
    return nRows;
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
    void failedReadingEndsAfterTheRowsOfItsCycle();
    void refusedFilesAreReportedOnce();
    void heldLineStartsNothing_data();
    void heldLineStartsNothing();
    void closedPortStartsNothing_data();
    void closedPortStartsNothing();
    void silentInstrumentKeepsTheWindowRunning_data();
    void silentInstrumentKeepsTheWindowRunning();
    void stopMidCycleWritesNoRow();
    void failedParameterReadsAreMarked();
    void startChecksTheFolder();
    void searchRefreshAndMaxStation();
    void fullRunWritesFilesThatCsvReadersRead();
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
    CPageRig rig({});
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

void TestWatchMulti::failedReadingEndsAfterTheRowsOfItsCycle() {
    QTemporaryDir folder;
    CPageRig rig({3, 5});
    const QString strFile3 = folder.filePath(QStringLiteral("fail_03#.CSV"));
    const QString strFile5 = folder.filePath(QStringLiteral("fail_05#.CSV"));
    // What the files hold when the user is told.
    std::mutex mutex;
    QStringList texts;
    int nRows3AtBox = -1;
    int nRows5AtBox = -1;
    CMessageService::SetHook([&](const CMessageRecord& record) {
        std::lock_guard lock(mutex);
        texts << record.strText;
        nRows3AtBox = DataRows(strFile3);
        nRows5AtBox = DataRows(strFile5);
        return true;
    });
    rig.SaveTo(folder.path(), QStringLiteral("fail"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_VERIFY_WITH_TIMEOUT(DataRows(strFile5) >= 2, 5000);

    rig.Bus().AddException(3, kFcLiveCurrent, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 8000);
    CMessageService::SetHook(nullptr);
    QCOMPARE(texts, QStringList{QStringLiteral("读取电流和百分比参数错误!")});
    // The failing cycle still read station 5 and wrote both rows before the box.
    QCOMPARE(nRows3AtBox, nRows5AtBox);
    QCOMPARE(DataRows(strFile3), nRows3AtBox);
    QCOMPARE(DataRows(strFile5), nRows5AtBox);
    QVERIFY(!rig.Dlg().Jobs().m_bMonitoring);
    QVERIFY(!rig.Page().m_bRunning);
    QCOMPARE(theAppData.m_nRecordNo, nRows5AtBox);
    // The buttons stay as they were until "停止采集".
    QVERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QVERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
}

void TestWatchMulti::refusedFilesAreReportedOnce() {
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({1, 2});
    // Station 2's file lies on a full disk: every row it is given is refused.
    std::filesystem::create_symlink("/dev/full", folder.filePath(QStringLiteral("full_02#.CSV")).toStdString());
    QFile(folder.filePath(QStringLiteral("full_01#.CSV"))).open(QIODevice::WriteOnly);
    rig.SaveTo(folder.path(), QStringLiteral("full"));
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 1, 5000);
    QVERIFY(boxes.LastText().startsWith(QStringLiteral("写入数据文件出现异常,数据保存已停止!\n错误内容: ")));
    const int nRows = DataRows(folder.filePath(QStringLiteral("full_01#.CSV")));
    QCOMPARE(nRows, 1);
    // Acquisition goes on without files.
    const int nRequests = static_cast<int>(rig.Bus().Requests().size());
    QTRY_VERIFY_WITH_TIMEOUT(static_cast<int>(rig.Bus().Requests().size()) > nRequests + 4, 5000);
    QVERIFY(rig.Dlg().Jobs().m_bMonitoring);
    QCOMPARE(boxes.Count(), 1);
    QCOMPARE(DataRows(folder.filePath(QStringLiteral("full_01#.CSV"))), nRows);
    rig.Click(CDlg_WatchMulti::IDC_BTN_STOP);
    QTRY_VERIFY(!rig.Dlg().Jobs().m_bBusy);

    // A file that cannot be opened at all stops the acquisition at once.
    std::filesystem::remove(folder.filePath(QStringLiteral("full_02#.CSV")).toStdString());
    std::filesystem::create_directory(folder.filePath(QStringLiteral("full_02#.CSV")).toStdString());
    rig.Click(CDlg_WatchMulti::IDC_BTN_START);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 2, 5000);
    QVERIFY(boxes.LastText().startsWith(
        QStringLiteral("打开文件出现异常,\n请确认该文件没有被其他程序打开后再执行保存操作!\n错误内容: ")));
    QTRY_VERIFY(rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
    QVERIFY(!rig.Page().IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
    QTRY_VERIFY(!rig.Dlg().Jobs().m_bBusy);
    QVERIFY(!rig.Dlg().Jobs().m_bMonitoring);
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

// A silent instrument: the window keeps running through the reply waits; the acquisition ends
// after its failed cycle, the reading when it is stopped after its first failure.
void TestWatchMulti::silentInstrumentKeepsTheWindowRunning_data() {
    QTest::addColumn<int>("nButton");
    QTest::addColumn<QString>("strFirstBox");
    QTest::newRow("read parameters") << int(CDlg_WatchMulti::IDC_BTN_READPARA)
                                     << QStringLiteral("读出产品类型代码错误!");
    QTest::newRow("acquire") << int(CDlg_WatchMulti::IDC_BTN_START) << QStringLiteral("读取电流和百分比参数错误!");
}

void TestWatchMulti::silentInstrumentKeepsTheWindowRunning() {
    QFETCH(int, nButton);
    QFETCH(QString, strFirstBox);
    QTemporaryDir folder;
    CMessageRecorder boxes;
    CPageRig rig({2});
    rig.Bus().AddFault(2, CSimFault{ESimFault::Silence});
    rig.Click(CDlg_WatchMulti::IDC_CHECK_SAVE);
    rig.Page().SetItemText(CDlg_WatchMulti::IDC_EDIT_FOLDER, folder.path());
    CHeartbeat beat;
    rig.Click(nButton);
    QVERIFY(rig.Dlg().Jobs().m_bBusy);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Count() >= 1, 10000);
    if (nButton == CDlg_WatchMulti::IDC_BTN_READPARA)
        rig.Click(nButton); // "停止读取"
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Dlg().Jobs().m_bBusy, 10000);
    QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
    QCOMPARE(boxes.Texts(), QStringList{strFirstBox});
    QVERIFY(!rig.Dlg().Jobs().m_bMonitoring);
    QVERIFY(!rig.Page().m_bRunning);
    QCOMPARE(rig.Page().GetItemText(CDlg_WatchMulti::IDC_BTN_READPARA), QStringLiteral("读取在线从机参数"));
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

QTEST_MAIN(TestWatchMulti)
#include "tst_watchmulti.moc"
