// The trace viewer window: lines from the real trace channel with time stamps and kinds, the drop
// marker, the line limit, pause, the kind and sender filters, find and saving; and why the main
// window's launcher could not start a viewer.

#include "platform/gbk.h"
#include "platform/tracechannel.h"
#include "platform/tracelistener.h"
#include "tools/traceview/traceviewmodel.h"
#include "tools/traceview/traceviewwindow.h"
#include "ui/traceviewerlauncher.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Reads the rows from top to bottom; marker rows for dropped lines count as rows and appear in the
// list.
QStringList Texts(const QAbstractItemModel& model) {
    QStringList texts;
    for (int nRow = 0; nRow < model.rowCount(); ++nRow)
        texts.append(model.index(nRow, CTraceViewModel::kTextColumn).data().toString());
    return texts;
}

// One line as another program (name, process id) sends it.
void SendAs(const QByteArray& socket, const char* szProgram, uint32_t nPid, const char* szText) {
    // A datagram socket keeps message borders, so one sendto is one trace line: the header, the
    // text with its NUL, then the program name with its NUL.
    const int nFd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // qstrncpy ends the path with a NUL and cuts one that is too long for sun_path, so the socket
    // path has to stay short.
    qstrncpy(addr.sun_path, socket.constData(), sizeof addr.sun_path);
    // Only the process id varies. Lines sent this way arrive as kind 0, which the filter tests
    // rely on.
    const CTraceHeader header{0, nPid, 0};
    QByteArray message(reinterpret_cast<const char*>(&header), sizeof header);
    message.append(szText).append('\0').append(szProgram).append('\0');
    ::sendto(nFd, message.constData(), message.size(), 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::close(nFd);
}

// "window 1" and "window 2" from the window (pid 100), "cli 1" between them from the command line (pid 200).
void SendFromTwoPrograms(const QByteArray& socket) {
    // Each call uses a socket of its own, but the messages queue at the one receiver in the order
    // sent, so row 1 is the command line's.
    SendAs(socket, "quorvel", 100, "window 1");
    SendAs(socket, "quorvel-cli", 200, "cli 1");
    SendAs(socket, "quorvel", 100, "window 2");
}

} // namespace

class TestTraceView : public QObject {
    Q_OBJECT
private slots:
    void linesCarryTimeKindAndColour();
    void droppedLinesLeaveAMarker();
    void lineLimitDropsTheOldest_data();
    void lineLimitDropsTheOldest();
    void pauseHoldsLinesBackUntilResumed();
    void windowShowsFiltersFindsAndSavesChannelLines();
    void windowTellsAndFiltersSenders();
    void savingKeepsWhatTheFilterShows_data();
    void savingKeepsWhatTheFilterShows();
    void optionsAreAnsweredWithoutADisplay_data();
    void optionsAreAnsweredWithoutADisplay();
    void launcherSaysWhyNoViewerStarted_data();
    void launcherSaysWhyNoViewerStarted();
};

void TestTraceView::linesCarryTimeKindAndColour() {
    CTraceViewModel model;
    // Built as local time and shown as local time, so the expected text holds in any time zone.
    // The 42 ms must appear padded, as ".042".
    const QDateTime at(QDate(2026, 3, 4), QTime(13, 5, 7, 42));
    model.AddLine(at.toMSecsSinceEpoch(), 0, QStringLiteral("●发:01 48 54 04"));
    model.AddLine(at.toMSecsSinceEpoch(), 4, QStringLiteral("Continue"));
    model.AddLine(at.toMSecsSinceEpoch(), 4, QStringLiteral("超时,重试"));
    // Kind 77 has no name, so its column shows the bare number, where kind 0 shows number and
    // name.
    model.AddLine(at.toMSecsSinceEpoch(), 77, QStringLiteral("?"));
    QCOMPARE(model.index(0, CTraceViewModel::kTimeColumn).data().toString(), QStringLiteral("13:05:07.042"));
    QCOMPARE(model.index(0, CTraceViewModel::kKindColumn).data().toString(), QStringLiteral("0 发送"));
    QCOMPARE(model.index(3, CTraceViewModel::kKindColumn).data().toString(), QStringLiteral("77"));
    // Reads the text colour of a row the way a view would, through the foreground role.
    const auto color = [&](int nRow) {
        return model.index(nRow, CTraceViewModel::kTextColumn).data(Qt::ForegroundRole).value<QColor>();
    };
    QVERIFY(color(0) != color(1));
    // Both rows are kind 4, so the colour has to depend on the text as well as on the kind.
    QVERIFY2(color(1) != color(2), "a time-out must stand out from receive progress of the same kind");
}

void TestTraceView::droppedLinesLeaveAMarker() {
    CTraceViewModel model;
    model.AddLine(1000, 0, QStringLiteral("a"));
    // The last argument counts the lines lost before this one. The model turns it into a row of
    // its own ahead of "b", so two calls give three rows: "a", the marker, "b".
    model.AddLine(2000, 1, QStringLiteral("b"), 7);
    QCOMPARE(model.rowCount(), 3);
    // The marker has its own kind, so code can tell it from a real line without looking at its
    // text.
    QCOMPARE(model.index(1, 0).data(CTraceViewModel::KindRole).toInt(), CTraceViewModel::kMarkerKind);
    QCOMPARE(model.index(1, CTraceViewModel::kTextColumn).data().toString(),
             QStringLiteral("…… 丢失 7 行：查看器来不及接收"));
    QCOMPARE(model.index(2, CTraceViewModel::kTextColumn).data().toString(), QStringLiteral("b"));
}

void TestTraceView::lineLimitDropsTheOldest_data() {
    QTest::addColumn<int>("nLimit");
    QTest::addColumn<int>("nLines");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("under the limit") << 5 << 3 << QStringList{"0", "1", "2"};
    // Six lines, "0" to "5", with a limit of 3: each line after the third pushes out the oldest,
    // which leaves "3", "4" and "5".
    QTest::newRow("over the limit") << 3 << 6 << QStringList{"3", "4", "5"};
    QTest::newRow("limit of one") << 1 << 4 << QStringList{"3"};
}

void TestTraceView::lineLimitDropsTheOldest() {
    QFETCH(int, nLimit);
    QFETCH(int, nLines);
    QFETCH(QStringList, kept);
    CTraceViewModel model;
    // Set before any line is added, so the loop below tests trimming during AddLine; the second
    // call at the end tests trimming of lines already held.
    model.SetLineLimit(nLimit);
    for (int i = 0; i < nLines; ++i)
        model.AddLine(i, 0, QString::number(i));
    QCOMPARE(Texts(model), kept);
    // Lowering the limit later trims at once.
    model.SetLineLimit(1);
    // The newest line is the one that stays: "0", "1", "2" becomes "2".
    QCOMPARE(Texts(model), QStringList{kept.last()});
}

void TestTraceView::pauseHoldsLinesBackUntilResumed() {
    CTraceViewModel model;
    model.AddLine(0, 0, QStringLiteral("before"));
    model.SetPaused(true);
    model.AddLine(1, 1, QStringLiteral("while 1"));
    // The drop count has to be held back together with its line. Were it lost during the pause,
    // the resumed view would hide that 3 lines are missing.
    model.AddLine(2, 1, QStringLiteral("while 2"), 3);
    // Neither the held lines nor their marker may show while paused.
    QCOMPARE(Texts(model), QStringList{QStringLiteral("before")});
    model.SetPaused(false);
    // Resuming adds the held lines in their order of arrival, with the marker directly before the
    // line that reported the loss.
    QCOMPARE(Texts(model), (QStringList{QStringLiteral("before"), QStringLiteral("while 1"),
                                        QStringLiteral("…… 丢失 3 行：查看器来不及接收"), QStringLiteral("while 2")}));
}

void TestTraceView::windowShowsFiltersFindsAndSavesChannelLines() {
    QTemporaryDir dir;
    const QByteArray socket = dir.filePath(QStringLiteral("trace.sock")).toLocal8Bit();
    // TraceChannelSend takes no path, so the variable leads it to the socket that the listener
    // opens below.
    qputenv("QUORVEL_TRACE_SOCKET", socket);
    CTraceListener listener;
    QVERIFY(listener.Open(socket.toStdString()));
    CTraceViewWindow window(listener);
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("调试信息管理器"));

    const qint64 nBefore = QDateTime::currentMSecsSinceEpoch();
    // The channel carries GBK bytes, as the program sends them; the checks below compare decoded
    // text, so the conversion on the receiving side is tested too.
    QVERIFY(TraceChannelSend(0, Utf8ToGbk("●发:03 48 54 04")));
    QVERIFY(TraceChannelSend(4, Utf8ToGbk("超时,重试")));
    QVERIFY(TraceChannelSend(1, Utf8ToGbk("收:03 48 54 04 42 C8 00 00")));
    // The lines reach the model through the event loop, so the row count has to be waited for. The
    // later checks need all three rows.
    QTRY_COMPARE(window.Model().rowCount(), 3);
    QCOMPARE(window.Model().index(1, CTraceViewModel::kTextColumn).data().toString(), QStringLiteral("超时,重试"));
    const QTime shown = QTime::fromString(window.Model().index(0, 0).data().toString(), QStringLiteral("hh:mm:ss.zzz"));
    QVERIFY(shown.isValid());
    // The column shows no date, so only the time of day is compared. The 5 s leave room for a slow
    // machine and still catch a wrong time zone or a wrong unit.
    QVERIFY(qAbs(shown.msecsSinceStartOfDay() - QDateTime::fromMSecsSinceEpoch(nBefore).time().msecsSinceStartOfDay()) <
            5000);

    // The view's model is the filtered one. Hiding a kind changes its row count, while
    // window.Model() keeps every line.
    QAbstractItemModel* pShown = window.View()->model();
    window.SetKindHidden(4, true);
    // The three lines have kinds 0, 4 and 1, so hiding kind 4 leaves two.
    QCOMPARE(pShown->rowCount(), 2);
    window.SetKindHidden(4, false);
    QCOMPARE(pShown->rowCount(), 3);

    // Typed in lower case although the line holds "42 C8": the search must ignore case. The match
    // is in the third line, row 2 of the view.
    window.findChild<QLineEdit*>()->setText(QStringLiteral("42 c8"));
    window.FindNext();
    QCOMPARE(window.View()->currentIndex().row(), 2);

    const QString strFile = dir.filePath(QStringLiteral("saved.txt"));
    QVERIFY(window.SaveTo(strFile));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The last line ends in a line feed too; skipping empty parts keeps that from counting as a
    // fourth line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // Fields are separated by tabs, with the kind directly before the text, written as the window
    // shows it: number and name.
    QVERIFY2(lines[1].endsWith(QStringLiteral("\t4 等待\t超时,重试")), qPrintable(lines[1]));
    qunsetenv("QUORVEL_TRACE_SOCKET");
}

void TestTraceView::windowTellsAndFiltersSenders() {
    QTemporaryDir dir;
    const QByteArray socket = dir.filePath(QStringLiteral("trace.sock")).toLocal8Bit();
    CTraceListener listener;
    QVERIFY(listener.Open(socket.toStdString()));
    CTraceViewWindow window(listener);
    // The lines go straight to the socket here, since TraceChannelSend could only send as this one
    // process and the test needs two senders.
    SendFromTwoPrograms(socket);
    QTRY_COMPARE(window.Model().rowCount(), 3);
    // A sender is named by program and process id, so two runs of the same program stay apart.
    QCOMPARE(window.Model().index(1, CTraceViewModel::kSenderColumn).data().toString(),
             QStringLiteral("quorvel-cli[200]"));
    auto* pSenders = window.findChild<QComboBox*>();
    QCOMPARE(pSenders->count(), 3); // every sender, and one entry for all

    QAbstractItemModel* pShown = window.View()->model();
    // Reads through the view's model, so the list holds what the user sees after both filters.
    const auto shownTexts = [&] {
        QStringList texts;
        for (int nRow = 0; nRow < pShown->rowCount(); ++nRow)
            texts.append(pShown->index(nRow, CTraceViewModel::kTextColumn).data().toString());
        return texts;
    };
    window.SetSenderShown(QStringLiteral("quorvel[100]"));
    // The two lines were not neighbours in the model; filtering keeps their order and closes the
    // gap.
    QCOMPARE(shownTexts(), (QStringList{"window 1", "window 2"}));
    window.SetKindHidden(0, true);
    // The filters combine: the sender is still selected, but all its lines are kind 0, so nothing
    // is left.
    QCOMPARE(shownTexts(), QStringList{});
    window.SetKindHidden(0, false);
    window.SetSenderShown(QStringLiteral("quorvel-cli[200]"));
    QCOMPARE(shownTexts(), QStringList{"cli 1"});
    // Choosing the sender from code must move the combo box along, or it would name another sender
    // than the one shown.
    QCOMPARE(pSenders->currentText(), QStringLiteral("quorvel-cli[200]"));
    // A default-constructed name lifts the sender filter, and all three lines come back.
    window.SetSenderShown({});
    QCOMPARE(pShown->rowCount(), 3);
}

void TestTraceView::savingKeepsWhatTheFilterShows_data() {
    QTest::addColumn<QString>("sender"); // shown; empty: every sender
    QTest::addColumn<int>("hiddenKind"); // -2: none
    QTest::addColumn<QStringList>("saved");
    QTest::newRow("everything") << QString() << -2 << QStringList{"window 1", "cli 1", "window 2", "cli 2"};
    QTest::newRow("a kind hidden") << QString() << 4 << QStringList{"window 1", "cli 1", "window 2"};
    QTest::newRow("one sender") << QStringLiteral("quorvel[100]") << -2 << QStringList{"window 1", "window 2"};
    // Of the four lines, "cli 1" and "cli 2" have this sender. "cli 2" is the only line of kind 4,
    // so "cli 1" is left.
    QTest::newRow("one sender, a kind hidden") << QStringLiteral("quorvel-cli[200]") << 4 << QStringList{"cli 1"};
}

// "保存…" writes the lines the window shows, not the ones the filter hides.
void TestTraceView::savingKeepsWhatTheFilterShows() {
    QFETCH(QString, sender);
    QFETCH(int, hiddenKind);
    QFETCH(QStringList, saved);
    QTemporaryDir dir;
    const QByteArray socket = dir.filePath(QStringLiteral("trace.sock")).toLocal8Bit();
    CTraceListener listener;
    QVERIFY(listener.Open(socket.toStdString()));
    CTraceViewWindow window(listener);
    SendFromTwoPrograms(socket);
    QTRY_COMPARE(window.Model().rowCount(), 3);
    // Added to the model directly, because SendAs only produces kind 0 and the kind filter needs a
    // line of another kind. It comes after the wait above, so it is surely the last row.
    window.Model().AddLine(0, 4, QStringLiteral("cli 2"), 0, QStringLiteral("quorvel-cli[200]"));
    window.SetSenderShown(sender);
    if (hiddenKind != -2)
        window.SetKindHidden(hiddenKind, true);

    const QString strFile = dir.filePath(QStringLiteral("saved.txt"));
    QVERIFY(window.SaveTo(strFile));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList texts;
    // The text is the fourth field. Taking everything from there on keeps a text whole even if it
    // contains tabs itself.
    for (const QString& strLine : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        texts << strLine.section(u'\t', 3);
    QCOMPARE(texts, saved);
}

void TestTraceView::optionsAreAnsweredWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output for 0, on standard error otherwise
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("--max-lines");
    QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringLiteral("--max-lines");
    // A wrong command line ends with 2 and names the culprit: the option, or the value that could
    // not be read.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QStringLiteral("bogus");
    QTest::newRow("missing value") << QStringList{"--max-lines"} << 2 << QStringLiteral("max-lines");
    QTest::newRow("not a number") << QStringList{"--max-lines", "many"} << 2 << QStringLiteral("many");
    // "0" is a number but still refused, as a viewer has to keep at least one line.
    QTest::newRow("zero lines") << QStringList{"--max-lines", "0"} << 2 << QStringLiteral("--max-lines");
}

// On a terminal without a display (a service laptop over ssh) the program still tells its options.
void TestTraceView::optionsAreAnsweredWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well. A test run often sets it to a platform such as offscreen;
    // inherited, it would let the program start its window system without a display and hide the
    // failure looked for here.
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(pszName));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel-traceview"), arguments);
    // This also fails when the program could not be started, so a missing binary is not mistaken
    // for a wrong answer.
    QVERIFY(process.waitForFinished(30000));
    // Qt aborts the process when it finds no usable display. That would be a crash exit, which the
    // exit code alone does not show clearly.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // Only the stream that belongs to the exit code is read, so help on standard error or a
    // complaint on standard output fails.
    const QString strOut =
        QString::fromUtf8(exitCode == 0 ? process.readAllStandardOutput() : process.readAllStandardError());
    QVERIFY2(strOut.contains(said), qPrintable(strOut));
}

void TestTraceView::launcherSaysWhyNoViewerStarted_data() {
    QTest::addColumn<bool>("bViewerListening");
    QTest::addColumn<QString>("strWhy");
    QTest::newRow("another viewer holds the channel")
        << true << QStringLiteral("已有一个查看器在接收调试信息（已打开的调试信息管理器，或终端里的 quorvel-trace）");
    // The tests' folder holds no viewer program.
    QTest::newRow("no viewer program") << false
                                       << QStringLiteral("调试信息窗口无法启动: ") +
                                              CTraceViewerLauncher::ProgramPath();
}

void TestTraceView::launcherSaysWhyNoViewerStarted() {
    QFETCH(bool, bViewerListening);
    QFETCH(QString, strWhy);
    QTemporaryDir dir;
    const QByteArray socket = dir.filePath(QStringLiteral("trace.sock")).toLocal8Bit();
    // The launcher gets a private socket, so a viewer that happens to run on the same machine
    // cannot change the result.
    qputenv("QUORVEL_TRACE_SOCKET", socket);
    CTraceListener listener;
    // An open listener plays the other viewer. In the second row it stays closed, the channel is
    // free, and the launcher gets as far as looking for the program.
    if (bViewerListening)
        QVERIFY(listener.Open(socket.toStdString()));
    // Start returns the reason as text for the user. Only the decisive part is compared, so more
    // text around it is allowed.
    const QString strGot = CTraceViewerLauncher::Start();
    QVERIFY2(strGot.contains(strWhy), qPrintable(strGot));
    qunsetenv("QUORVEL_TRACE_SOCKET");
}

QTEST_MAIN(TestTraceView)
#include "tst_traceview.moc"
