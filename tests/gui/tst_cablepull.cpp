// The cable is pulled while a long operation runs: instrument search, the communication change,
// read-all and write-all of the parameter page, the product information read, the trim poller, the process monitor and
// the multi-instrument acquisition with files. Each ends with its failure message (the search finds what answered
// before), clears m_bBusy / m_bMonitoring / m_bSearching and sets m_bStop, drops the port, and works again once the
// cable is back and the port is reopened on demand. The acquisition alone rides the pull out, also when the system
// reports the USB converter removed: rows with empty values while the cable is out, the port opened again by the
// acquisition itself, every row whole, and the port probe of the removal once the acquisition has ended.

#include "model/myproductorpara.h"
#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "pages/dlg_paraset.h"
#include "pages/dlg_productinfo.h"
#include "pages/dlg_serialpara.h"
#include "pages/dlg_twopoint.h"
#include "pages/dlg_watch.h"
#include "pages/dlg_watchmulti.h"
#include "tests/support/pagefixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

namespace {

constexpr int kStation = 1;
// Every reply comes this long after its request, as from a slow instrument: each exchange spends
// most of its time waiting, where the pulls land.
constexpr int kReplyDelayMs = 100;
constexpr int kRunTimeoutMs = 10000;

// The state every operation leaves behind after the cable was pulled.
bool EndedAfterPull(CQuorvelDlg& dlg) {
    const CDeviceJobs& jobs = dlg.Jobs();
    return !jobs.m_bBusy && !jobs.m_bMonitoring && !jobs.m_bSearching && jobs.m_bStop && !theSCom.IsPortOpen();
}

// Descriptors of this process open on a file inside strFolder.
int OpenFilesIn(const QString& strFolder) {
    int nOpen = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().starts_with(strFolder.toStdString()))
            ++nOpen;
    }
    return nOpen;
}

QByteArray ReadAll(const QString& strFile) {
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The record numbers of the data rows of an acquisition file, in file order.
QList<int> RecordNumbersIn(const QString& strFile) {
    QList<int> numbers;
    for (const QByteArray& line : ReadAll(strFile).split('\n'))
        if (!line.isEmpty() && line[0] >= '0' && line[0] <= '9' && line.contains(" ,"))
            numbers.append(line.left(line.indexOf(' ')).toInt());
    return numbers;
}

// Whether each data row of an acquisition file has its four values (false: the fields are empty).
QList<bool> RowsWithValuesIn(const QString& strFile) {
    QList<bool> rows;
    for (const QByteArray& line : ReadAll(strFile).split('\n'))
        if (!line.isEmpty() && line[0] >= '0' && line[0] <= '9' && line.contains(" ,"))
            rows.append(!line.trimmed().endsWith(",,,,"));
    return rows;
}

// Marks the stations online before the page is first shown; returns the page button.
int OnlineFirst(int nButtonId, const std::vector<int>& stations) {
    theAppData.ClearStationCache();
    for (int nStation : stations)
        theAppData.SetStationOnline(nStation);
    return nButtonId;
}

template <class TPage> struct CPullFixture : CPageFixture<TPage> {
    explicit CPullFixture(int nButtonId, const std::vector<int>& stations = {kStation})
        : CPageFixture<TPage>(OnlineFirst(nButtonId, stations), stations) {
        this->line.Bus().SetParam(stations.front(), READ_CDLY, kReplyDelayMs);
    }
    void Click(int nId) { this->Button(nId)->click(); }
};

} // namespace

class TestCablePull : public QObject {
    Q_OBJECT
private slots:
    void init() { theAppData.SetChanPinName(SimModelName(ESimModel::Transmitter)); }
    void cleanup() { theAppData.m_nMaxStation = MAX_STATION; }

    // The search ends normally (m_bStop cleared) with the stations that answered before the pull.
    void searchEndsWithWhatAnsweredBefore() {
        CPullFixture<CDlg_SerialPara> fx(IDC_BTN_SERIAL);
        fx.line.Bus().SetParam(kStation, READ_CDLY, 0);
        theAppData.m_nMaxStation = 3;
        fx.line.PullAtRequest(2); // station 1 answered, silent station 2 is being asked
        fx.dlg.OnBnClickedSearch();
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.IsPulled(), kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QVERIFY(!fx.dlg.Jobs().m_bSearching);
        QVERIFY(!theSCom.IsPortOpen());
        QCOMPARE(theAppData.m_nFoundStation[1], kStation);
        QCOMPARE(theAppData.m_nFoundStation[2], 0);

        fx.line.Pull(false);
        theAppData.ClearStationCache();
        theAppData.m_nMaxStation = 1;
        fx.dlg.OnBnClickedSearch();
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QCOMPARE(theAppData.m_nFoundStation[1], kStation);
    }

    void communicationChangeEndsWithItsMessage() {
        CPullFixture<CDlg_SerialPara> fx(IDC_BTN_SERIAL);
        fx.Click(CDlg_SerialPara::IDC_BTN_STATION1 + kStation - 1); // the instrument to change
        fx.Click(CDlg_SerialPara::IDC_CHECK_CHANGEPARA);            // unlocks the change buttons
        const int nNewBaud = theSCom.GetBaudRate() == 9600 ? 19200 : 9600;
        fx.pPage->SetComboSel(CDlg_SerialPara::IDC_COMBO_BAUD, nNewBaud == 9600 ? 1 : 2);
        fx.line.PullAtRequest(2); // inside the parity write, after the baud rate was taken
        fx.Click(CDlg_SerialPara::IDC_BTN_WRITECOMM);
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.IsPulled(), kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(EndedAfterPull(fx.dlg), kRunTimeoutMs);
        QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("奇偶校验参数写入错误!\n 错误原因:发送失败")});
        // What the instrument took before the pull stays stored on the host too: it holds the new
        // speed for its next reset.
        QCOMPARE(theSCom.GetBaudRate(), nNewBaud);
        QCOMPARE(theAppData.m_nBaudRate, nNewBaud);

        fx.line.Pull(false);
        fx.boxes.Clear();
        if (!fx.pPage->IsChecked(CDlg_SerialPara::IDC_CHECK_CHANGEPARA))
            fx.Click(CDlg_SerialPara::IDC_CHECK_CHANGEPARA);
        fx.Click(CDlg_SerialPara::IDC_BTN_WRITECOMM);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("通讯参数修改成功,请继续使用!")});
    }

    void trimPollerEndsWithItsMessage() {
        CPullFixture<CDlg_TwoPoint> fx(IDC_BTN_TWOPOINT);
        fx.line.PullAtRequest(3);
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.IsPulled(), kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(EndedAfterPull(fx.dlg), kRunTimeoutMs);
        QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("压力和压力AD读取错误!")});

        // The page keeps its running look until "停止" is pressed, as after any failed poll.
        fx.line.Pull(false);
        fx.boxes.Clear();
        fx.Click(CDlg_TwoPoint::IDC_BTN_STOP);
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        const auto nRequests = fx.line.Bus().Requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.Bus().Requests().size() > nRequests + 4, kRunTimeoutMs);
        fx.Click(CDlg_TwoPoint::IDC_BTN_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QCOMPARE(fx.boxes.Count(), 0);
    }

    void readAllAndWriteAllEndWithTheirMessage() {
        CPullFixture<CDlg_ParaSet> fx(IDC_BTN_PARASET);
        fx.line.PullAtRequest(3);
        fx.Click(CDlg_ParaSet::IDC_BTN_READ);
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.IsPulled(), kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(EndedAfterPull(fx.dlg), kRunTimeoutMs);
        QCOMPARE(fx.boxes.Count(), 1);
        QVERIFY2(fx.boxes.LastText().contains(QStringLiteral("失败")), qPrintable(fx.boxes.LastText()));

        // Back again: read-all runs to its end, then write-all is pulled in its turn.
        fx.line.Pull(false);
        fx.boxes.Clear();
        fx.line.Bus().SetParam(kStation, READ_CDLY, 0);
        fx.line.Bus().SetParam(kStation, READ_AOLC, 3.6f); // alarm currents the page accepts for writing
        fx.line.Bus().SetParam(kStation, READ_AOHC, 22.0f);
        fx.Click(CDlg_ParaSet::IDC_BTN_READ);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QCOMPARE(fx.boxes.Count(), 0);
        fx.line.Bus().SetParam(kStation, READ_CDLY, kReplyDelayMs);
        fx.line.PullAtRequest(2);
        fx.Click(CDlg_ParaSet::IDC_BTN_WRITE);
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.IsPulled(), kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(EndedAfterPull(fx.dlg), kRunTimeoutMs);
        QCOMPARE(fx.boxes.Count(), 1);
        QVERIFY2(!fx.boxes.LastText().contains(QStringLiteral("成功")), qPrintable(fx.boxes.LastText()));

        fx.line.Pull(false);
        fx.boxes.Clear();
        fx.Click(CDlg_ParaSet::IDC_BTN_WRITE);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("参数成功写入!")});
    }

    void productInformationReadEndsWithItsMessage() {
        CPullFixture<CDlg_ProductInfo> fx(IDC_BTN_PRODUCTINFO);
        fx.line.PullAtRequest(2); // inside the second block read
        fx.Click(CDlg_ProductInfo::IDC_BTN_READ);
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.IsPulled(), kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(EndedAfterPull(fx.dlg), kRunTimeoutMs);
        QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("读出厂商名称错误!")});

        fx.line.Pull(false);
        fx.boxes.Clear();
        fx.Click(CDlg_ProductInfo::IDC_BTN_READ);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QCOMPARE(fx.boxes.Count(), 0);
        QVERIFY(!fx.pPage->GetItemText(CDlg_ProductInfo::IDC_EDIT_VENDOR).isEmpty());
    }

    void monitorEndsWithItsMessage() {
        CPullFixture<CDlg_Watch> fx(IDC_BTN_WATCH);
        fx.line.PullAtRequest(4);
        fx.Click(CDlg_Watch::IDC_BTN_START);
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.IsPulled(), kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(EndedAfterPull(fx.dlg), kRunTimeoutMs);
        QVERIFY(fx.boxes.Count() >= 1);
        for (const QString& strText : fx.boxes.Texts())
            QVERIFY2(strText.startsWith(QStringLiteral("读取")) && strText.endsWith(QStringLiteral("错误!")),
                     qPrintable(strText));

        fx.line.Pull(false);
        QTRY_VERIFY(fx.pPage->IsItemEnabled(CDlg_Watch::IDC_BTN_START));
        fx.Click(CDlg_Watch::IDC_BTN_START);
        QTRY_VERIFY_WITH_TIMEOUT(fx.dlg.Jobs().m_bMonitoring, kRunTimeoutMs);
        const auto nRequests = fx.line.Bus().Requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.Bus().Requests().size() > nRequests + 4, kRunTimeoutMs);
        fx.Click(CDlg_Watch::IDC_BTN_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring);
    }

    // The acquisition goes on through the pull: its rows keep their time stamps with empty values, the
    // port is opened again every few seconds until the cable is back, and rows carry values again. A pull
    // the system reports as a device removal (and the arrival after it) does not end it either; the
    // ports are probed once it has ended.
    void acquisitionRidesOutThePullWithEveryRowWhole_data() {
        QTest::addColumn<bool>("bDeviceEvents");
        QTest::newRow("cable pulled") << false;
        QTest::newRow("converter removed and plugged in again") << true;
    }
    void acquisitionRidesOutThePullWithEveryRowWhole() {
        QFETCH(bool, bDeviceEvents);
        QTemporaryDir folder;
        const QString strFile = folder.filePath(QStringLiteral("pull_01#.CSV"));
        CPullFixture<CDlg_WatchMulti> fx(IDC_BTN_WATCHMULTI);
        theAppData.m_nRecordNo = 0;
        theAppData.SetParaFilePath(folder.filePath(QStringLiteral("set.cfg")).toStdString());
        fx.dlg.ShowPage(IDC_BTN_WATCHMULTI); // the list shows the station now online
        fx.Click(CDlg_WatchMulti::IDC_CHECK_SAVE);
        fx.pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_FOLDER, folder.path());
        fx.pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_FILENAME, QStringLiteral("pull"));
        fx.pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_SAVEPERIOD, QStringLiteral("100"));
        QSignalSpy probes(&fx.dlg.Jobs(), &CDeviceJobs::PortsChanged);
        fx.line.PullAtRequest(8);
        fx.Click(CDlg_WatchMulti::IDC_BTN_START);
        QTRY_VERIFY_WITH_TIMEOUT(fx.line.IsPulled(), kRunTimeoutMs);
        if (bDeviceEvents)
            fx.dlg.OnDeviceChange(false);
        QTRY_VERIFY_WITH_TIMEOUT(RowsWithValuesIn(strFile).count(false) >= 2, kRunTimeoutMs);
        QVERIFY(fx.dlg.Jobs().m_bMonitoring);
        QVERIFY(!theSCom.IsPortOpen());
        QVERIFY(RowsWithValuesIn(strFile).first()); // the rows before the pull
        // The drop-out is said whole in pane 0 while the port is away.
        QCOMPARE(fx.dlg.GetStatusText(0), QStringLiteral("串口已断开,正在重新打开"));

        fx.line.Pull(false);
        if (bDeviceEvents)
            fx.dlg.OnDeviceChange(true);
        const auto nRowsBack = RowsWithValuesIn(strFile).size();
        QTRY_VERIFY_WITH_TIMEOUT(RowsWithValuesIn(strFile).mid(nRowsBack).count(true) >= 2, kRunTimeoutMs);
        QVERIFY(fx.pPage->IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
        QCOMPARE(probes.count(), 0); // the port belongs to the acquisition meanwhile
        fx.Click(CDlg_WatchMulti::IDC_BTN_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        if (bDeviceEvents) {
            // One probe for both events, as after a removal: the port is closed.
            QTRY_COMPARE_WITH_TIMEOUT(probes.count(), 1, kRunTimeoutMs);
            QCOMPARE(probes.first().first().toBool(), true);
            QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
            QVERIFY(!theSCom.IsPortOpen());
        }
        QVERIFY(fx.pPage->IsItemEnabled(CDlg_WatchMulti::IDC_BTN_START));
        QVERIFY(!fx.pPage->IsItemEnabled(CDlg_WatchMulti::IDC_BTN_STOP));
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring);
        QCOMPARE(OpenFilesIn(folder.path()), 0);
        QCOMPARE(fx.boxes.Count(), 0);

        // Every row ends its line and carries the record number that follows the one before.
        QVERIFY(ReadAll(strFile).endsWith("\r\n"));
        const QList<int> numbers = RecordNumbersIn(strFile);
        const int nRows = static_cast<int>(numbers.size());
        for (int n = 0; n < nRows; ++n)
            QCOMPARE(numbers[n], n);
        QCOMPARE(theAppData.m_nRecordNo, nRows);

        // The next run appends to the same file.
        fx.Click(CDlg_WatchMulti::IDC_BTN_START);
        QTRY_VERIFY_WITH_TIMEOUT(fx.dlg.Jobs().m_bMonitoring, kRunTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(RecordNumbersIn(strFile).size() >= nRows + 2, kRunTimeoutMs);
        fx.Click(CDlg_WatchMulti::IDC_BTN_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, kRunTimeoutMs);
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring);
        QCOMPARE(fx.boxes.Count(), 0);
        QCOMPARE(OpenFilesIn(folder.path()), 0);
    }
};

QTEST_MAIN(TestCablePull)
#include "tst_cablepull.moc"
