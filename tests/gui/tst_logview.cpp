// The log viewer window against a generated night of three stations across midnight: what it shows,
// hiding a station, zooming, the cursor panel, the PNG export, following a file being written, bad
// input, and the headless exports of the program.

#include "model/acquirefile.h"
#include "model/acquirelogset.h"
#include "model/logtime.h"
#include "platform/gbk.h"
#include "tools/logview/core/nightgenerator.h"
#include "tools/logview/cursorpanel.h"
#include "tools/logview/logplot.h"
#include "tools/logview/logviewwindow.h"

#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <optional>

namespace {

constexpr int kRows = 1200;
constexpr int kSpikeRow = 600;

// 23:50:00 .. 00:09:59, a failed reading now and then, a one-second spike at station 1's pressure.
SNightPlan Night(const QString& strFolder) {
    SNightPlan plan;
    plan.strFolder = strFolder.toStdString();
    plan.vecStations = {1, 2, 3};
    plan.nRows = kRows;
    plan.tmStart.tm_year = 2020 - 1900;
    plan.tmStart.tm_mon = 2;
    plan.tmStart.tm_mday = 22;
    plan.tmStart.tm_hour = 23;
    plan.tmStart.tm_min = 50;
    plan.nGapEvery = 97;
    plan.nSpikeRow = kSpikeRow;
    return plan;
}

QString FileOf(const SNightPlan& plan, int nStation) {
    return QString::fromStdString(CAcquireFile::DataFileName(plan.strFolder, plan.strName, nStation));
}

double RowTime(const SNightPlan& plan, int nRow) {
    return LogTime(NightRowTime(plan, nRow));
}

// A window that has read paths.
void OpenAndWait(CLogViewWindow& window, const std::vector<std::string>& paths) {
    QSignalSpy loaded(&window, &CLogViewWindow::loaded);
    window.Open(paths);
    QVERIFY(loaded.wait(10000));
}

bool GraphHolds(const QCPGraph* pGraph, double dValue) {
    for (auto it = pGraph->data()->constBegin(); it != pGraph->data()->constEnd(); ++it)
        if (it->value == dValue)
            return true;
    return false;
}

bool GraphHasGap(const QCPGraph* pGraph) {
    for (auto it = pGraph->data()->constBegin(); it != pGraph->data()->constEnd(); ++it)
        if (std::isnan(it->value))
            return true;
    return false;
}

QStringList PanelRow(const CCursorPanel& panel, const QString& strStation, const QString& strQuantity) {
    for (int nRow = 0; nRow < panel.rowCount(); ++nRow)
        if (panel.item(nRow, CCursorPanel::Station)->text() == strStation &&
            panel.item(nRow, CCursorPanel::Quantity)->text() == strQuantity) {
            QStringList cells;
            for (int c = 0; c < CCursorPanel::kColumns; ++c)
                cells << panel.item(nRow, c)->text();
            return cells;
        }
    return {};
}

// Answers the next file dialog the window opens: what it showed goes into pDirectory and pTitle, strName
// is typed into it and it is accepted.
void AnswerFileDialog(const QString& strName, QString* pDirectory, QString* pTitle) {
    auto* pTimer = new QTimer;
    pTimer->setInterval(10);
    QObject::connect(pTimer, &QTimer::timeout, pTimer, [=] {
        auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!pDialog)
            return;
        *pDirectory = pDialog->directory().absolutePath();
        *pTitle = pDialog->windowTitle();
        pDialog->selectFile(strName);
        static_cast<QDialog*>(pDialog)->accept(); // as the dialog's button does
        pTimer->deleteLater();
    });
    pTimer->start();
}

QAction* MenuAction(const QWidget& window, const QString& strText) {
    for (QAction* pAction : window.findChildren<QAction*>())
        if (pAction->text() == strText)
            return pAction;
    return nullptr;
}

void Wheel(QWidget* pWidget, QPoint pos, int nDelta) {
    QWheelEvent event(pos, pWidget->mapToGlobal(pos), QPoint(), QPoint(0, nDelta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(pWidget, &event);
}

} // namespace

class TestLogView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void windowShowsHidesZoomsAndExports();
    void aDragIsDrawnCoarserUntilTheInputRests();
    void cursorPanelShowsTheFiguresBetweenTheCursors();
    void exportTakesTheShownStationsFromCursor1sRow();
    void exportDialogsStartInTheDataFolder();
    void pngNameGetsItsSuffix_data();
    void pngNameGetsItsSuffix();
    void aStopBetweenTwoRunsBreaksTheLine();
    void followsAFileBeingWritten();
    void aStationFileCreatedLaterJoins();
    void problemsNameTheFileAndTheRestIsShown();
    void headlessExport_data();
    void headlessExport();

private:
    QString Path(const QString& strName) const { return m_folder->filePath(strName); }

    std::optional<QTemporaryDir> m_folder; // a fresh one for every test
    SNightPlan m_plan;
};

void TestLogView::init() {
    m_folder.emplace();
    m_plan = Night(m_folder->path());
    std::string strError;
    QVERIFY2(GenerateNight(m_plan, strError), strError.c_str());
}

void TestLogView::windowShowsHidesZoomsAndExports() {
    CLogViewWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CLogPlot& plot = *window.Plot();
    plot.ShowWholeNight(); // before anything is open: nothing to do
    OpenAndWait(window, {m_folder->path().toStdString()});
    QCOMPARE(window.LogSet()->Logs().size(), std::size_t(3));
    QCOMPARE(window.Stations()->topLevelItemCount(), 3);
    QCOMPARE(window.Stations()->topLevelItem(0)->text(0), QStringLiteral("1#"));
    QVERIFY(window.Stations()->topLevelItem(0)->childCount() > 0); // the header fields
    QCOMPARE(window.Problems()->count(), 0);
    QCOMPARE(plot.legend->itemCount(), 3);

    // The whole night: from the first row to the last, across midnight; the spike and the gaps are drawn.
    QCOMPARE(plot.xAxis->range().lower, RowTime(m_plan, 0));
    QCOMPARE(plot.xAxis->range().upper, RowTime(m_plan, kRows - 1));
    const QCPGraph* pPressure1 = plot.Graph(0, ELogQuantity::Pressure);
    QVERIFY(pPressure1->data()->size() < kRows); // reduced, not every row
    QVERIFY(GraphHolds(pPressure1, m_plan.fSpike));
    QVERIFY(!plot.Graph(0, ELogQuantity::Current)->visible()); // the pressure first
    window.QuantityBox(static_cast<int>(ELogQuantity::Current))->setChecked(true);
    QVERIFY(plot.ValueAxis(ELogQuantity::Current)->visible());
    QVERIFY(GraphHasGap(plot.Graph(0, ELogQuantity::Current)));

    // A click on the legend hides station 2, in the plot, the side panel and the cursor panel.
    QCoreApplication::processEvents(); // the plot laid out again with the current's axis
    QCPAbstractLegendItem* pItem = plot.legend->itemWithPlottable(plot.Graph(1, ELogQuantity::Pressure));
    QTest::mouseClick(&plot, Qt::LeftButton, {}, pItem->rect().center());
    QVERIFY(!plot.LogShown(1));
    QVERIFY(!plot.Graph(1, ELogQuantity::Temperature)->visible());
    QCOMPARE(window.Stations()->topLevelItem(1)->checkState(0), Qt::Unchecked);
    QTRY_COMPARE(window.CursorPanel()->rowCount(), 2 * 2); // stations 1 and 3, pressure and current
    window.QuantityBox(static_cast<int>(ELogQuantity::Current))->setChecked(false);
    QVERIFY(!plot.ValueAxis(ELogQuantity::Current)->visible());
    QTRY_COMPARE(window.CursorPanel()->rowCount(), 2);

    // The wheel zooms the time axis in around the mouse; the spike stays drawn while in view.
    const QPoint centre(static_cast<int>(plot.xAxis->coordToPixel(RowTime(m_plan, kSpikeRow))),
                        plot.axisRect()->center().y());
    const double dWhole = plot.xAxis->range().size();
    Wheel(&plot, centre, 120 * 5);
    QVERIFY(plot.xAxis->range().size() < dWhole / 2);
    QVERIFY(plot.xAxis->range().contains(RowTime(m_plan, kSpikeRow)));
    QVERIFY(GraphHolds(plot.Graph(0, ELogQuantity::Pressure), m_plan.fSpike));
    // Ctrl + drag zooms into the span dragged over.
    const int nLeft = plot.axisRect()->left() + 40;
    const int nRight = plot.axisRect()->left() + 140;
    const double dFrom = plot.xAxis->pixelToCoord(nLeft);
    const double dTo = plot.xAxis->pixelToCoord(nRight);
    QTest::mousePress(&plot, Qt::LeftButton, Qt::ControlModifier, QPoint(nLeft, centre.y()));
    QTest::mouseMove(&plot, QPoint(nRight, centre.y() + 30));
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::ControlModifier, QPoint(nRight, centre.y() + 30));
    QVERIFY(std::abs(plot.xAxis->range().lower - dFrom) < 1);
    QVERIFY(std::abs(plot.xAxis->range().upper - dTo) < 1);
    plot.ShowWholeNight();
    QCOMPARE(plot.xAxis->range().size(), dWhole);

    // A cursor is dragged along; the view stays where it is.
    const int nCursor1 = static_cast<int>(plot.xAxis->coordToPixel(plot.CursorTime(0)));
    QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(nCursor1 + 2, centre.y()));
    QTest::mouseMove(&plot, QPoint(nCursor1 + 100, centre.y()));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(nCursor1 + 100, centre.y()));
    QVERIFY(std::abs(plot.CursorTime(0) - plot.xAxis->pixelToCoord(nCursor1 + 100)) < 1);
    QCOMPARE(plot.xAxis->range().size(), dWhole);
    QCOMPARE(plot.xAxis->range().lower, RowTime(m_plan, 0));
    // The right button fetches the nearer cursor.
    const int nFar = plot.axisRect()->right() - 10;
    QTest::mouseClick(&plot, Qt::RightButton, {}, QPoint(nFar, centre.y()));
    QVERIFY(std::abs(plot.CursorTime(1) - plot.xAxis->pixelToCoord(nFar)) < 1);

    const QString strPng = Path(QStringLiteral("view.png"));
    QVERIFY(window.ExportPng(strPng));
    QCOMPARE(QImage(strPng).size(), plot.size());
}

void TestLogView::aDragIsDrawnCoarserUntilTheInputRests() {
    CLogViewWindow window;
    window.resize(700, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OpenAndWait(window, {FileOf(m_plan, 1).toStdString()});
    CLogPlot& plot = *window.Plot();
    QCoreApplication::processEvents(); // laid out at the window's size
    const int nWidth = plot.axisRect()->width();
    QVERIFY(2 * nWidth < kRows); // more rows than pixel columns: the rows are reduced
    const QCPGraph* pPressure = plot.Graph(0, ELogQuantity::Pressure);
    // A column holds its minimum and its maximum, now and then a gap as well.
    const auto DrawnPerPixel = [&] {
        const auto nPoints = static_cast<int>(pPressure->data()->size());
        return nPoints > 3 * nWidth / 2 && nPoints <= 3 * nWidth + 2;
    };
    QVERIFY(DrawnPerPixel());
    const QPoint from = plot.axisRect()->center();
    QTest::mousePress(&plot, Qt::LeftButton, {}, from);
    QTest::mouseMove(&plot, from + QPoint(20, 0));
    QVERIFY(plot.xAxis->range().lower < RowTime(m_plan, 0)); // dragged
    QVERIFY(!DrawnPerPixel());                               // a column per two pixels
    QVERIFY(GraphHolds(pPressure, m_plan.fSpike));
    QTRY_VERIFY(DrawnPerPixel()); // the drag rests, the button still held
    QVERIFY(GraphHolds(pPressure, m_plan.fSpike));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, from + QPoint(20, 0));
}

void TestLogView::cursorPanelShowsTheFiguresBetweenTheCursors() {
    CLogViewWindow window;
    OpenAndWait(window, {FileOf(m_plan, 1).toStdString()});
    OpenAndWait(window, {FileOf(m_plan, 1).toStdString()}); // opened again: the same view, drawn anew
    QVERIFY(GraphHolds(window.Plot()->Graph(0, ELogQuantity::Pressure), m_plan.fSpike));
    constexpr int kRow1 = 100;
    constexpr int kRow2 = 700;
    // The panel of the first opening may still be pending, or already shown at that opening's cursors:
    // only a panel shown after these cursors were set tells their figures.
    QSignalSpy panelShown(&window, &CLogViewWindow::cursorPanelShown);
    window.Plot()->SetCursorTime(0, RowTime(m_plan, kRow1));
    window.Plot()->SetCursorTime(1, RowTime(m_plan, kRow2));
    int nFailed = 0;
    float fMin = 1e9f;
    for (int nRow = kRow1; nRow <= kRow2; ++nRow) {
        const auto fPressure = NightReading(m_plan, 1, nRow).fPressure;
        nFailed += !fPressure;
        if (fPressure)
            fMin = std::min(fMin, *fPressure);
    }
    const auto Value = [&](int nRow) { return QString::asprintf("%.3f", *NightReading(m_plan, 1, nRow).fPressure); };
    QVERIFY(panelShown.wait());
    QCOMPARE(window.CursorPanel()->rowCount(), 1); // the pressure
    const QStringList row = PanelRow(*window.CursorPanel(), QStringLiteral("1#"), QStringLiteral("差压"));
    QCOMPARE(row[CCursorPanel::Value1], Value(kRow1));
    QCOMPARE(row[CCursorPanel::Value2], Value(kRow2));
    QCOMPARE(row[CCursorPanel::DeltaT], QStringLiteral("00:10:00"));
    QCOMPARE(row[CCursorPanel::Min], QString::asprintf("%.3f", fMin));
    QCOMPARE(row[CCursorPanel::Max], QStringLiteral("1000.000")); // the spike
    QCOMPARE(row[CCursorPanel::Failed], QString::number(nFailed));
    QVERIFY(nFailed > 0);

    // The rows between the cursors, exported and read back.
    const QString strSlice = Path(QStringLiteral("slice.CSV"));
    QVERIFY(window.ExportCsv(strSlice));
    CAcquireLogSet slice;
    slice.Load({strSlice.toStdString()});
    QCOMPARE(slice.Logs().at(0).Rows(), std::size_t(kRow2 - kRow1 + 1));
    QCOMPARE(slice.Logs().at(0).Times().front(), RowTime(m_plan, kRow1));
}

// The rows of the stations shown, from the row whose value cursor 1 shows to the one of cursor 2, even
// with the cursors between two rows; a hidden station is not written.
void TestLogView::exportTakesTheShownStationsFromCursor1sRow() {
    CLogViewWindow window;
    OpenAndWait(window, {m_folder->path().toStdString()});
    window.Plot()->SetLogShown(1, false);
    constexpr int kRow1 = 100;
    constexpr int kRow2 = 700;
    window.Plot()->SetCursorTime(0, RowTime(m_plan, kRow1) + 0.6);
    window.Plot()->SetCursorTime(1, RowTime(m_plan, kRow2) + 0.6);
    QString strDirectory, strTitle;
    AnswerFileDialog(QStringLiteral("slice"), &strDirectory, &strTitle);
    MenuAction(window, QStringLiteral("导出光标间数据"))->trigger();
    QCOMPARE(strDirectory, m_folder->path());
    QVERIFY2(strTitle.contains(QStringLiteral("显示的 2 个工位（1#、3#）")), qPrintable(strTitle));
    QVERIFY2(strTitle.contains(QStringLiteral("隐藏的 1 个工位不导出")), qPrintable(strTitle));
    QCOMPARE(window.Problems()->count(), 0);
    for (int nStation : {1, 3}) {
        CAcquireLogSet slice;
        slice.Load({Path(QStringLiteral("slice_%1#.CSV").arg(nStation, 2, 10, QLatin1Char('0'))).toStdString()});
        QCOMPARE(slice.Logs().at(0).Rows(), std::size_t(kRow2 - kRow1 + 1));
        QCOMPARE(slice.Logs().at(0).Times().front(), RowTime(m_plan, kRow1));
    }
    QVERIFY(!QFile::exists(Path(QStringLiteral("slice_02#.CSV"))));

    // Nothing shown: nothing written, and the reason in the problems.
    for (std::size_t i : {0u, 2u})
        window.Plot()->SetLogShown(i, false);
    QVERIFY(!window.ExportCsv(Path(QStringLiteral("none"))));
    QCOMPARE(window.Problems()->count(), 1);
    QCOMPARE(QDir(m_folder->path()).entryList({QStringLiteral("none*")}), QStringList());
}

// "导出图片" proposes the night's name in the data folder; a name typed without ".png" gets it.
void TestLogView::exportDialogsStartInTheDataFolder() {
    CLogViewWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OpenAndWait(window, {FileOf(m_plan, 2).toStdString()});
    QString strDirectory, strTitle;
    AnswerFileDialog(QStringLiteral("view"), &strDirectory, &strTitle);
    MenuAction(window, QStringLiteral("导出图片"))->trigger();
    QCOMPARE(strDirectory, m_folder->path());
    QCOMPARE(QImage(Path(QStringLiteral("view.png"))).size(), window.Plot()->size());
    QVERIFY(!QFile::exists(Path(QStringLiteral("view"))));
}

void TestLogView::pngNameGetsItsSuffix_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "/d/night"
                               << "/d/night.png";
    QTest::newRow("png") << "/d/night.png"
                         << "/d/night.png";
    QTest::newRow("PNG") << "/d/night.PNG"
                         << "/d/night.PNG";
    QTest::newRow("a date in the name") << "/d/night.03.22"
                                        << "/d/night.03.22.png";
    QTest::newRow("a dot in the folder") << "/d.1/night"
                                         << "/d.1/night.png";
    QTest::newRow("another picture type") << "/d/night.jpg"
                                          << "/d/night.jpg.png";
}

void TestLogView::pngNameGetsItsSuffix() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QCOMPARE(CLogViewWindow::PngPath(typed), written);
}

// Two runs of acquisition appended to one file, the second 139 s after the first ended: the plot
// leaves the time without rows empty instead of joining the runs with a line.
void TestLogView::aStopBetweenTwoRunsBreaksTheLine() {
    const QString strFile = FileOf(m_plan, 1);
    const double tLastBefore = RowTime(m_plan, kRows - 1);
    const double tFirstAfter = tLastBefore + 139;
    {
        std::ofstream file(strFile.toStdString(), std::ios::binary | std::ios::app);
        for (int nRow = 0; nRow < kRows; ++nRow)
            file << Utf8ToGbk(
                CAcquireFile::DataRow(nRow, LogTimeToTm(tFirstAfter + nRow), NightReading(m_plan, 1, kRows + nRow)));
    }
    CLogViewWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OpenAndWait(window, {strFile.toStdString()});
    QCOMPARE(window.LogSet()->Logs().at(0).Rows(), std::size_t(2 * kRows));
    CLogPlot& plot = *window.Plot();
    const auto Joined = [&] {
        const auto pData = plot.Graph(0, ELogQuantity::Pressure)->data();
        for (int k = 1; k < pData->size(); ++k) {
            const QCPGraphData& a = *pData->at(k - 1);
            const QCPGraphData& b = *pData->at(k);
            if (!std::isnan(a.value) && !std::isnan(b.value) && a.key <= tLastBefore && b.key >= tFirstAfter)
                return true;
        }
        return false;
    };
    QVERIFY(!Joined()); // the whole of both runs
    plot.xAxis->setRange(tLastBefore - 60, tFirstAfter + 60);
    QVERIFY(!Joined()); // row by row
}

void TestLogView::followsAFileBeingWritten() {
    CLogViewWindow window;
    const QString strFile = FileOf(m_plan, 2);
    OpenAndWait(window, {strFile.toStdString()});
    const CAcquireLog& log = window.LogSet()->Logs().front();
    const auto Row = [&](int nRow) {
        return Utf8ToGbk(CAcquireFile::DataRow(nRow, NightRowTime(m_plan, nRow), NightReading(m_plan, 2, nRow)));
    };
    std::ofstream file(strFile.toStdString(), std::ios::binary | std::ios::app);
    const std::string strHalf = Row(kRows + 1);
    file << Row(kRows) << strHalf.substr(0, 20) << std::flush;
    QTRY_COMPARE_WITH_TIMEOUT(log.Rows(), std::size_t(kRows + 1), 3000); // the half line waits
    QTest::qWait(CLogViewWindow::kFollowMs + 200);
    QCOMPARE(log.Rows(), std::size_t(kRows + 1));
    file << strHalf.substr(20) << std::flush;
    QTRY_COMPARE_WITH_TIMEOUT(log.Rows(), std::size_t(kRows + 2), 3000);
    // The view showed the end: it keeps showing it, with the new rows drawn.
    QCOMPARE(window.Plot()->xAxis->range().upper, RowTime(m_plan, kRows + 1));
    const auto pDrawn = window.Plot()->Graph(0, ELogQuantity::Pressure)->data();
    QCOMPARE(pDrawn->at(pDrawn->size() - 1)->key, RowTime(m_plan, kRows + 1));
}

void TestLogView::aStationFileCreatedLaterJoins() {
    CLogViewWindow window;
    // As the acquisition page starts the viewer: the folder and the name.
    OpenAndWait(window, {Path(QString::fromStdString(m_plan.strName)).toStdString()});
    QCOMPARE(window.Stations()->topLevelItemCount(), 3);
    QVERIFY(QFile::copy(FileOf(m_plan, 3), FileOf(m_plan, 4)));
    QTRY_COMPARE_WITH_TIMEOUT(window.Stations()->topLevelItemCount(), 4, 3000);
    QCOMPARE(window.Stations()->topLevelItem(3)->text(0), QStringLiteral("4#"));
    QCOMPARE(window.Plot()->legend->itemCount(), 4);
    QVERIFY(window.Plot()->Graph(3, ELogQuantity::Pressure)->data()->size() > 0);
}

void TestLogView::problemsNameTheFileAndTheRestIsShown() {
    const QString strBad = Path(QStringLiteral("notes_05#.CSV"));
    QFile bad(strBad);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("hello\r\n");
    bad.close();
    CLogViewWindow window;
    OpenAndWait(window, {FileOf(m_plan, 1).toStdString(), strBad.toStdString(),
                         Path(QStringLiteral("missing_07#.CSV")).toStdString()});
    QCOMPARE(window.LogSet()->Logs().size(), std::size_t(1));
    QCOMPARE(window.Problems()->count(), 2);
    const QString strProblems = window.Problems()->item(0)->text() + window.Problems()->item(1)->text();
    QVERIFY(strProblems.contains(QStringLiteral("notes_05#.CSV 第1行")));
    QVERIFY(strProblems.contains(QStringLiteral("missing_07#.CSV")));
}

void TestLogView::headlessExport_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("input"); // in the night's folder; empty: the folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QSize>("png");
    const QSize page(1600, 900);
    const QSize none(0, 0);
    QTest::newRow("whole night") << QStringList{} << QString() << 0 << page;
    QTest::newRow("across midnight") << QStringList{QStringLiteral("--from"), QStringLiteral("23:55"),
                                                    QStringLiteral("--to"), QStringLiteral("00:05")}
                                     << QStringLiteral("20200322_03#.CSV") << 0 << page;
    QTest::newRow("bad clock time") << QStringList{QStringLiteral("--from"), QStringLiteral("25:00")} << QString() << 2
                                    << none;
    QTest::newRow("no such file") << QStringList{} << QStringLiteral("20200323_01#.CSV") << 1 << none;
}

void TestLogView::headlessExport() {
    QFETCH(QStringList, options);
    QFETCH(QString, input);
    QFETCH(int, exitCode);
    QFETCH(QSize, png);
    const QString strPng = Path(QStringLiteral("night.png"));
    QProcess process;
    // No display at all: the program finds its way without one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(pszName));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel-logview"),
                  QStringList{QStringLiteral("--export-png"), strPng} + options +
                      QStringList{input.isEmpty() ? m_folder->path() : Path(input)});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(QImage(strPng).size(), png);
    if (exitCode != 0)
        QVERIFY(!process.readAllStandardError().isEmpty());
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
