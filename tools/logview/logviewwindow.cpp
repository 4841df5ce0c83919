/*
 * Builds the main window and wires its widgets together: a tree of stations, a plot, a tabbed
 * panel below it, and the timers that keep them current. Open hands paths to the loader, and
 * OnLoaded takes the finished set, gives its logs to the plot and fills the tree, the problem list
 * and the summary from it. After an uncancelled reading a timer polls the set for new rows. The
 * tree and the plot refer to a station by its index in the set's logs, so the order of the
 * top-level rows must match the order of the logs.
 */
#include "tools/logview/logviewwindow.h"

#include "tools/logview/core/sliceexport.h"
#include "tools/logview/cursorpanel.h"
#include "tools/logview/logloader.h"
#include "tools/logview/logplot.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

namespace {
constexpr int kProgressMs = 100;
constexpr int kCursorPanelMs = 50;
const QString kTitle = QStringLiteral("采集数据曲线");

QString Utf8(const std::string& str) {
    return QString::fromStdString(str);
}
} // namespace

// The loader and the timers belong to the window from the start; the widgets made without a parent
// get one when the splitters and the tab widget take them in. The plot must exist before
// CreateToolBar, which reads its shown quantities and connects to it.
CLogViewWindow::CLogViewWindow(QWidget* pParent)
    : QMainWindow(pParent), m_pLoader(new CLogLoader(this)), m_pPlot(new CLogPlot), m_pCursors(new CCursorPanel),
      m_pProblems(new QListWidget), m_pStations(new QTreeWidget), m_pTabs(new QTabWidget),
      m_pProgressTimer(new QTimer(this)), m_pFollowTimer(new QTimer(this)), m_pCursorTimer(new QTimer(this)) {
    setWindowTitle(kTitle);
    m_pStations->setHeaderLabels({QStringLiteral("工位"), QStringLiteral("内容")});
    m_pTabs->addTab(m_pCursors, QStringLiteral("光标"));
    m_pTabs->addTab(m_pProblems, QStringLiteral("问题"));
    auto* pRight = new QSplitter(Qt::Vertical);
    pRight->addWidget(m_pPlot);
    pRight->addWidget(m_pTabs);
    pRight->setStretchFactor(0, 3);
    pRight->setStretchFactor(1, 1);
    pRight->setSizes({600, 200});
    auto* pMain = new QSplitter(Qt::Horizontal);
    pMain->addWidget(m_pStations);
    pMain->addWidget(pRight);
    pMain->setStretchFactor(1, 4);
    pMain->setSizes({260, 1020});
    setCentralWidget(pMain);
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    resize(1280, 820);

    m_pProgressTimer->setInterval(kProgressMs);
    connect(m_pProgressTimer, &QTimer::timeout, this, &CLogViewWindow::ShowProgress);
    m_pFollowTimer->setInterval(kFollowMs);
    connect(m_pFollowTimer, &QTimer::timeout, this, &CLogViewWindow::OnFollow);
    // Dragging a cursor moves it many times a second; the panel follows at most 20 times.
    m_pCursorTimer->setSingleShot(true);
    m_pCursorTimer->setInterval(kCursorPanelMs);
    connect(m_pCursorTimer, &QTimer::timeout, this, [this] {
        // Before the first reading has ended there is no set to take figures from, so the panel
        // stays as it is.
        if (!m_pSet)
            return;
        m_pCursors->Show(m_pSet->Logs(), *m_pPlot);
        emit cursorPanelShown();
    });
    connect(m_pLoader, &CLogLoader::loaded, this, &CLogViewWindow::OnLoaded);
    connect(m_pPlot, &CLogPlot::cursorsMoved, this, &CLogViewWindow::ScheduleCursorPanel);
    // A station hidden through the legend is unchecked in the tree too. That raises itemChanged,
    // which hands the same state back to the plot; setting a check state that is already there
    // raises nothing, so the exchange ends.
    connect(m_pPlot, &CLogPlot::logShownChanged, this, [this](std::size_t iLog, bool bShown) {
        if (QTreeWidgetItem* pItem = m_pStations->topLevelItem(static_cast<int>(iLog)))
            pItem->setCheckState(0, bShown ? Qt::Checked : Qt::Unchecked);
        ScheduleCursorPanel();
    });
    connect(m_pStations, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* pItem, int nColumn) {
        // Header rows below a station give -1 here and are passed over; the check box sits in
        // column 0, so changes to the other column don't matter either.
        const int iLog = m_pStations->indexOfTopLevelItem(pItem);
        if (iLog >= 0 && nColumn == 0)
            m_pPlot->SetLogShown(static_cast<std::size_t>(iLog), pItem->checkState(0) == Qt::Checked);
    });
}

void CLogViewWindow::CreateMenus() {
    QMenu* pFile = menuBar()->addMenu(QStringLiteral("文件"));
    pFile->addAction(QStringLiteral("打开文件…"), QKeySequence::Open, this, &CLogViewWindow::OnOpenFiles);
    pFile->addAction(QStringLiteral("打开文件夹…"), this, &CLogViewWindow::OnOpenFolder);
    pFile->addSeparator();
    pFile->addAction(QStringLiteral("导出图片"), this, &CLogViewWindow::OnExportPng);
    pFile->addAction(QStringLiteral("导出光标间数据"), this, &CLogViewWindow::OnExportCsv);
    pFile->addSeparator();
    pFile->addAction(QStringLiteral("退出"), QKeySequence::Quit, this, &QWidget::close);
}

void CLogViewWindow::CreateToolBar() {
    QToolBar* pBar = addToolBar(QStringLiteral("视图"));
    pBar->setMovable(false);
    pBar->addAction(QStringLiteral("整夜"), m_pPlot, &CLogPlot::ShowWholeNight);
    pBar->addSeparator();
    // q serves as the enum value, the index of the name and the index of the box. m_quantityBoxes
    // has room for 4, so kLogQuantityCount must not grow past that without it.
    for (int q = 0; q < kLogQuantityCount; ++q) {
        auto* pBox = new QCheckBox(QString::fromUtf8(kLogQuantityNames[q]));
        // Set before the connect below, so that taking over the plot's state does not call back
        // into the plot.
        pBox->setChecked(m_pPlot->QuantityShown(static_cast<ELogQuantity>(q)));
        connect(pBox, &QCheckBox::toggled, this, [this, q](bool bChecked) {
            m_pPlot->SetQuantityShown(static_cast<ELogQuantity>(q), bChecked);
            ScheduleCursorPanel();
        });
        pBar->addWidget(pBox);
        m_quantityBoxes[q] = pBox;
    }
    pBar->addSeparator();
    pBar->addWidget(new QLabel(QStringLiteral("滚轮缩放 · 拖动平移 · Ctrl+拖动框选放大 · 拖动光标线移动光标 · "
                                              "右键把较近的光标移到此处 · 点击图例隐藏工位")));
}

void CLogViewWindow::CreateStatusBar() {
    m_pSummary = new QLabel;
    statusBar()->addWidget(m_pSummary, 1);
    m_pProgress = new QProgressBar;
    // Thousandths of the bytes to read, as ShowProgress computes them.
    m_pProgress->setRange(0, 1000);
    m_pProgress->setMaximumWidth(300);
    m_pCancel = new QPushButton(QStringLiteral("取消"));
    connect(m_pCancel, &QPushButton::clicked, this, &CLogViewWindow::CancelLoading);
    statusBar()->addPermanentWidget(m_pProgress);
    statusBar()->addPermanentWidget(m_pCancel);
    m_pProgress->hide();
    m_pCancel->hide();
}

// ---- reading ----

void CLogViewWindow::Open(std::vector<std::string> vecPaths) {
    // The set read before stays on show until OnLoaded replaces it, but it is no longer followed.
    m_pFollowTimer->stop();
    m_pLoader->Start(std::move(vecPaths));
    m_pSummary->setText(QStringLiteral("正在读取…"));
    m_pProgress->setValue(0);
    m_pProgress->show();
    m_pCancel->show();
    m_pProgressTimer->start();
}

void CLogViewWindow::CancelLoading() {
    // Only passes the request on: the progress bar and the button go away in OnLoaded, which also
    // receives what was read up to then.
    m_pLoader->Cancel();
}

bool CLogViewWindow::Loading() const {
    return m_pLoader->Running();
}

void CLogViewWindow::ShowProgress() {
    // The total is 0 as long as no size is known, and dividing by it must be avoided. The
    // multiplication comes first because the division drops fractions: 3,000,000 of 12,000,000
    // bytes gives 250, whereas dividing first would give 0.
    const std::uint64_t nTotal = m_pLoader->BytesTotal();
    if (nTotal > 0)
        m_pProgress->setValue(static_cast<int>(m_pLoader->BytesDone() * 1000 / nTotal));
}

void CLogViewWindow::OnLoaded(std::shared_ptr<CAcquireLogSet> pSet, bool bCancelled) {
    m_pProgressTimer->stop();
    m_pProgress->hide();
    m_pCancel->hide();
    // This may free the previous set while the plot still points at its logs, so SetLogs has to
    // follow at once, with no redraw between. ShowStations comes after SetLogs because it takes
    // colours and check states from the plot.
    m_pSet = std::move(pSet);
    m_pPlot->SetLogs(&m_pSet->Logs());
    ShowStations();
    m_pProblems->clear();
    if (bCancelled)
        m_pProblems->addItem(QStringLiteral("读取已取消：只显示取消前读到的数据。"));
    // Called even when there are no messages: it also renews the count in the tab's title, which
    // the clearing and the line about cancelling have changed.
    AddProblems(m_pSet->Messages());
    ShowSummary();
    if (!m_pSet->Logs().empty())
        setWindowTitle(kTitle + QStringLiteral(" - ") + Utf8(m_pSet->Logs().front().m_strName));
    // Nothing to draw: the reasons are what there is to see.
    if (m_pSet->Logs().empty() && m_pProblems->count() > 0)
        m_pTabs->setCurrentWidget(m_pProblems);
    ScheduleCursorPanel();
    // A set cut short by cancelling is shown as it stands; Open has stopped the timer and it is
    // not started again.
    if (!bCancelled)
        m_pFollowTimer->start();
    // The cursor panel is not filled yet at this point, since its timer has only just been
    // started; cursorPanelShown tells when it is.
    emit loaded();
}

void CLogViewWindow::OnFollow() {
    if (!m_pSet || Loading())
        return;
    double dFirst = 0;
    double dLast = 0;
    // A view that reaches the last row keeps reaching it as rows come in.
    const bool bAtEnd = m_pSet->TimeSpan(dFirst, dLast) && m_pPlot->xAxis->range().upper >= dLast;
    std::vector<SLogMessage> news;
    // Follow moves the last row on, so bAtEnd had to be settled before it. With the last row at
    // 100, a view ending at 100 is at the end and one ending at 90 is not.
    const std::vector<std::size_t> changed = m_pSet->Follow(&news);
    // Messages are listed even when no log has changed, hence before the return below.
    AddProblems(news);
    if (changed.empty())
        return;
    m_pPlot->LogsChanged();
    ShowSummary();
    if (HeadersChanged())
        ShowStations(); // a file read anew has brought the instrument's header
    // Only the upper end moves, so the view widens and does not scroll. If the last row goes from
    // 100 to 101, a view ending at 100 now ends at 101, while one ending at 110 already has room
    // and stays.
    if (bAtEnd && m_pSet->TimeSpan(dFirst, dLast) && dLast > m_pPlot->xAxis->range().upper) {
        m_pPlot->xAxis->setRangeUpper(dLast);
        m_pPlot->replot(QCustomPlot::rpQueuedReplot);
    }
    ScheduleCursorPanel();
}

void CLogViewWindow::ShowSummary() {
    // Hidden stations are counted as well.
    std::size_t nRows = 0;
    for (const CAcquireLog& log : m_pSet->Logs())
        nRows += log.Rows();
    m_pSummary->setText(QStringLiteral("%1 个文件，%2 行").arg(m_pSet->Logs().size()).arg(nRows));
}

bool CLogViewWindow::HeadersChanged() const {
    const auto& logs = m_pSet->Logs();
    // Compared position by position; a log beyond the headers noted so far counts as a change.
    // Rebuilding the tree loses its selection and folding, so OnFollow does it only when this
    // returns true.
    for (std::size_t i = 0; i < logs.size(); ++i)
        if (i >= m_shownHeaders.size() || logs[i].m_strHeaderGbk != m_shownHeaders[i])
            return true;
    return false;
}

void CLogViewWindow::ShowStations() {
    // The items are in the tree from their construction, so setting their check state and colour
    // would raise itemChanged and call SetLogShown for each station during the filling.
    const QSignalBlocker blocker(m_pStations);
    m_pStations->clear();
    const auto& logs = m_pSet->Logs();
    m_shownHeaders.clear();
    for (const CAcquireLog& log : logs)
        m_shownHeaders.push_back(log.m_strHeaderGbk);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const CAcquireLog& log = logs[i];
        auto* pStation =
            new QTreeWidgetItem(m_pStations, {Utf8(log.StationLabel()), QFileInfo(Utf8(log.m_strPath)).fileName()});
        pStation->setCheckState(0, m_pPlot->LogShown(i) ? Qt::Checked : Qt::Unchecked);
        // The station's name takes the colour of its pressure curve. This needs a graph for every
        // log, so the plot must already know the logs.
        pStation->setForeground(0, m_pPlot->Graph(i, ELogQuantity::Pressure)->pen().color());
        QTreeWidgetItem* pSection = pStation;
        std::string strSection;
        for (const SHeaderField& field : log.m_vecHeader) {
            // A new node starts whenever the section differs from that of the field before. Fields
            // of sections A, A, B give one node A with two rows and a node B with one; a field
            // without a section goes directly under the station. A section that comes back after
            // another gets a second node.
            if (field.strSection != strSection) {
                strSection = field.strSection;
                pSection = strSection.empty() ? pStation : new QTreeWidgetItem(pStation, {Utf8(strSection)});
            }
            new QTreeWidgetItem(pSection, {Utf8(field.strLabel), Utf8(field.strValue)});
        }
    }
    // Expanded first, so that the column width takes the header rows into account.
    m_pStations->expandAll();
    m_pStations->resizeColumnToContents(0);
}

void CLogViewWindow::AddProblems(const std::vector<SLogMessage>& messages) {
    for (const SLogMessage& message : messages)
        m_pProblems->addItem(Utf8(message.Describe()));
    m_pTabs->setTabText(m_pTabs->indexOf(m_pProblems), m_pProblems->count()
                                                           ? QStringLiteral("问题 (%1)").arg(m_pProblems->count())
                                                           : QStringLiteral("问题"));
}

void CLogViewWindow::ScheduleCursorPanel() {
    // Starting a running timer begins its 50 ms again, so a burst of calls fills the panel once,
    // after the last of them.
    m_pCursorTimer->start();
}

// ---- files ----

void CLogViewWindow::OnOpenFiles() {
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("打开采集数据文件"), QString(),
                                                            QStringLiteral("采集数据文件 (*.CSV *.csv)"));
    std::vector<std::string> paths;
    for (const QString& strFile : files)
        paths.push_back(strFile.toStdString());
    if (!paths.empty())
        Open(std::move(paths));
}

void CLogViewWindow::OnOpenFolder() {
    const QString strFolder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择文件夹"));
    if (!strFolder.isEmpty())
        Open({strFolder.toStdString()});
}

bool CLogViewWindow::ExportPng(const QString& strPath) {
    return m_pPlot->ExportPng(strPath);
}

QString CLogViewWindow::PngPath(const QString& strTyped) {
    return strTyped.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? strTyped
                                                                          : strTyped + QStringLiteral(".png");
}

QString CLogViewWindow::DataFolder() const {
    if (!m_pSet || m_pSet->Logs().empty())
        return {};
    // Where the files come from several folders, the folder of the first log decides.
    return QFileInfo(Utf8(m_pSet->Logs().front().m_strPath)).absolutePath();
}

std::vector<const CAcquireLog*> CLogViewWindow::ShownLogs() const {
    // The pointers lead into the set's own vector: use them at once and don't keep them across a
    // new reading or a follow step.
    std::vector<const CAcquireLog*> logs;
    if (m_pSet)
        for (std::size_t i = 0; i < m_pSet->Logs().size(); ++i)
            if (m_pPlot->LogShown(i))
                logs.push_back(&m_pSet->Logs()[i]);
    return logs;
}

bool CLogViewWindow::ExportCsv(const QString& strOut) {
    const std::vector<const CAcquireLog*> logs = ShownLogs();
    if (logs.empty()) {
        AddProblems({{strOut.toStdString(), 0, "没有显示的工位，未导出光标间数据"}});
        return false;
    }
    // Either cursor may have been dragged past the other: with cursor 0 at 300 and cursor 1 at
    // 200, the span is 200 to 300.
    const double dFrom = std::min(m_pPlot->CursorTime(0), m_pPlot->CursorTime(1));
    const double dTo = std::max(m_pPlot->CursorTime(0), m_pPlot->CursorTime(1));
    const SSliceOutcome outcome = ExportSlices(logs, dFrom, dTo, strOut.toStdString(), ESliceStart::AtCursorRow);
    // Listed whether or not the export succeeded.
    AddProblems(outcome.vecMessages);
    return outcome.bOk;
}

void CLogViewWindow::OnExportPng() {
    QString strStart; // in the data folder, under the night's name
    if (m_pSet && !m_pSet->Logs().empty())
        strStart = QDir(DataFolder()).filePath(Utf8(m_pSet->Logs().front().m_strName) + QStringLiteral(".png"));
    const QString strTyped =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出图片"), strStart, QStringLiteral("PNG 图片 (*.png)"));
    if (strTyped.isEmpty())
        return;
    const QString strPath = PngPath(strTyped);
    if (!ExportPng(strPath))
        QMessageBox::warning(this, kTitle, QStringLiteral("图片无法保存: ") + strPath);
}

void CLogViewWindow::OnExportCsv() {
    const std::vector<const CAcquireLog*> logs = ShownLogs();
    if (logs.empty()) {
        QMessageBox::information(this, kTitle, QStringLiteral("没有显示的工位：请先在左侧勾选要导出的工位。"));
        return;
    }
    // The title says what is written: only the stations shown, one file each.
    QStringList labels;
    for (const CAcquireLog* pLog : logs)
        labels << Utf8(pLog->StationLabel());
    QString strTitle =
        logs.size() == 1
            ? QStringLiteral("导出光标间数据 — 显示的工位 %1").arg(labels.front())
            : QStringLiteral("导出光标间数据 — 显示的 %1 个工位（%2），每个工位一个文件，文件名后加 _NN#.CSV")
                  .arg(logs.size())
                  .arg(labels.join(QStringLiteral("、")));
    // A shown log implies a set, so m_pSet is not null here. With 32 logs of which 30 are shown,
    // the title adds that 2 are left out.
    if (const std::size_t nHidden = m_pSet->Logs().size() - logs.size(); nHidden > 0)
        strTitle += QStringLiteral("；隐藏的 %1 个工位不导出").arg(nHidden);
    const QString strOut = QFileDialog::getSaveFileName(this, strTitle, DataFolder());
    if (strOut.isEmpty())
        return;
    // ExportCsv collects the shown logs anew. The dialog above runs an event loop in which rows
    // may arrive or a reading may end, so the pointers gathered before it are not used after it.
    if (!ExportCsv(strOut)) {
        // Brought to the front before the message box, which refers to the reasons listed there.
        m_pTabs->setCurrentWidget(m_pProblems);
        QMessageBox::warning(this, kTitle, QStringLiteral("光标间数据未能全部导出，原因见“问题”。"));
    }
}
