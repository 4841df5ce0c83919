/*
 * Shows the trace lines in a table that can be paused, filtered, searched and saved. The
 * listener's socket wakes OnReadable, which moves the waiting lines into the model; from there
 * they reach the table through the filter proxy. The tool bar changes m_hiddenKinds and
 * m_strShownSender, and ApplyFilter turns both into the proxy's one pattern. Rows of the table are
 * proxy rows, so searching and saving have to map them to model rows before using the model. The
 * listener is not owned and must outlive the window.
 */
#include "tools/traceview/traceviewwindow.h"

#include "platform/gbk.h"
#include "tools/traceview/traceviewmodel.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

CTraceViewWindow::CTraceViewWindow(CTraceListener& listener, QWidget* pParent)
    : QMainWindow(pParent), m_listener(listener), m_pModel(new CTraceViewModel(this)),
      m_pFilter(new QSortFilterProxyModel(this)), m_pView(new QTableView(this)) {
    setWindowTitle(QStringLiteral("调试信息管理器"));
    m_pFilter->setSourceModel(m_pModel);
    m_pFilter->setFilterRole(CTraceViewModel::FilterKeyRole);
    m_pView->setModel(m_pFilter);
    m_pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pView->verticalHeader()->hide();
    m_pView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_pView->horizontalHeader()->setStretchLastSection(true);
    m_pView->setColumnWidth(CTraceViewModel::kTimeColumn, 110);
    m_pView->setColumnWidth(CTraceViewModel::kSenderColumn, 150);
    m_pView->setColumnWidth(CTraceViewModel::kKindColumn, 90);
    m_pView->setWordWrap(false);
    setCentralWidget(m_pView);
    CreateToolBar();
    resize(900, 600);

    // Without a descriptor there is nothing to watch; the listener therefore has to be open before
    // the window is made, or no lines arrive.
    if (m_listener.Fd() >= 0) {
        auto* pNotifier = new QSocketNotifier(m_listener.Fd(), QSocketNotifier::Read, this);
        connect(pNotifier, &QSocketNotifier::activated, this, &CTraceViewWindow::OnReadable);
    }
    // Follow new lines while the view is at its end; a user looking further up is not disturbed.
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this, [this] {
        QScrollBar* pBar = m_pView->verticalScrollBar();
        // With a maximum of 100, a position of 98 still counts as the end and 97 does not. The
        // scrolling is queued so that it runs after the view has taken in the new row; done at
        // once it could stop short of it.
        if (pBar->value() >= pBar->maximum() - 2)
            QMetaObject::invokeMethod(m_pView, &QTableView::scrollToBottom, Qt::QueuedConnection);
    });
}

void CTraceViewWindow::CreateToolBar() {
    QToolBar* pBar = addToolBar(QStringLiteral("工具"));
    pBar->setMovable(false);
    QAction* pPause = pBar->addAction(QStringLiteral("暂停"));
    pPause->setCheckable(true);
    connect(pPause, &QAction::toggled, this, [this, pPause](bool bPaused) {
        m_pModel->SetPaused(bPaused);
        pPause->setText(bPaused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    });
    connect(pBar->addAction(QStringLiteral("清除")), &QAction::triggered, m_pModel, &CTraceViewModel::Clear);
    connect(pBar->addAction(QStringLiteral("保存…")), &QAction::triggered, this, &CTraceViewWindow::OnSave);

    auto* pKinds = new QToolButton(pBar);
    pKinds->setText(QStringLiteral("类别"));
    pKinds->setPopupMode(QToolButton::InstantPopup);
    auto* pMenu = new QMenu(pKinds);
    for (int nKind : CTraceViewModel::KnownKinds()) {
        QAction* pKind = pMenu->addAction(CTraceViewModel::KindName(nKind));
        pKind->setCheckable(true);
        // Checked before the connection is made, so filling the menu does not run the filter. All
        // kinds start checked, which agrees with m_hiddenKinds being empty.
        pKind->setChecked(true);
        connect(pKind, &QAction::toggled, this, [this, nKind](bool bShown) { SetKindHidden(nKind, !bShown); });
    }
    pKinds->setMenu(pMenu);
    pBar->addWidget(pKinds);

    m_pSenders = new QComboBox(pBar);
    m_pSenders->setToolTip(QStringLiteral("来源"));
    m_pSenders->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The empty string stored with this entry is what SetSenderShown and ApplyFilter take as "no
    // sender chosen".
    m_pSenders->addItem(QStringLiteral("全部来源"), QString());
    pBar->addWidget(m_pSenders);
    // activated is sent only for a choice by the user, so the setCurrentIndex call in
    // SetSenderShown does not lead back here.
    connect(m_pSenders, &QComboBox::activated, this,
            [this](int nIndex) { SetSenderShown(m_pSenders->itemData(nIndex).toString()); });

    pBar->addSeparator();
    m_pFind = new QLineEdit(pBar);
    m_pFind->setPlaceholderText(QStringLiteral("查找"));
    m_pFind->setMaximumWidth(240);
    pBar->addWidget(m_pFind);
    connect(m_pFind, &QLineEdit::returnPressed, this, &CTraceViewWindow::FindNext);
    connect(pBar->addAction(QStringLiteral("查找下一个")), &QAction::triggered, this, &CTraceViewWindow::FindNext);
}

void CTraceViewWindow::OnReadable() {
    CTraceLine line;
    // Takes every line that is waiting, with a wait of 0 so that the window does not block when
    // none is left. The time of a row is the moment it is read here, not the moment it was sent.
    while (m_listener.Receive(line, 0) > 0) {
        const QString strSender = QString::fromStdString(line.SenderLabel());
        NoteSender(strSender);
        m_pModel->AddLine(QDateTime::currentMSecsSinceEpoch(), line.nKind,
                          QString::fromStdString(GbkToUtf8(line.strGbk)), line.nDroppedBefore, strSender);
    }
}

void CTraceViewWindow::NoteSender(const QString& strSender) {
    // Each sender is listed once, found by its stored data rather than by the text shown. A
    // restarted program has a new process number in its label and so gets an entry of its own.
    if (m_pSenders->findData(strSender) < 0)
        m_pSenders->addItem(strSender, strSender);
}

void CTraceViewWindow::SetSenderShown(const QString& strSender) {
    m_strShownSender = strSender;
    const int nIndex = m_pSenders->findData(strSender);
    // Keeps the box in step when the call does not come from the box itself. A sender not yet
    // listed still becomes the filter, and the box keeps its old entry.
    if (nIndex >= 0)
        m_pSenders->setCurrentIndex(nIndex);
    ApplyFilter();
}

void CTraceViewWindow::SetKindHidden(int nKind, bool bHidden) {
    if (bHidden)
        m_hiddenKinds.insert(nKind);
    else
        m_hiddenKinds.remove(nKind);
    ApplyFilter();
}

// One pattern on "kind<TAB>sender": hidden kinds are left out (markers never are), and with a sender
// chosen only its lines and markers stay.
void CTraceViewWindow::ApplyFilter() {
    QStringList hidden;
    for (int nKind : m_hiddenKinds)
        hidden.append(QString::number(nKind));
    QString strPattern = QStringLiteral("^");
    // With kinds 3 and 5 hidden and sender quorvel[4242] the whole pattern is
    // ^(?!(3|5)\t)[^\t]*\tquorvel\[4242\]$, where \t is a tab. The tab inside the lookahead makes
    // the number match as a whole: without it, hiding kind 1 would hide kind 12 too.
    if (!hidden.isEmpty())
        strPattern += QStringLiteral("(?!(%1)\t)").arg(hidden.join(u'|'));
    strPattern += QStringLiteral("[^\t]*\t");
    // The brackets of a sender label are special characters in a pattern, hence the escape. The
    // closing $ rejects labels that merely begin with the chosen one.
    if (!m_strShownSender.isEmpty())
        strPattern += QRegularExpression::escape(m_strShownSender) + u'$';
    m_pFilter->setFilterRegularExpression(strPattern);
}

// Searches from the row after the current one, or from the first when none is current, and wraps
// round. With row 4 current and matches in 7 (hidden) and 9, the first try finds 7, the second
// starts at 8 and selects 9.
void CTraceViewWindow::FindNext() {
    const QModelIndex current = m_pFilter->mapToSource(m_pView->currentIndex());
    int nRow = current.isValid() ? current.row() : -1;
    // Rows of hidden kinds match too; go on to the next one that is shown.
    for (int nTry = 0; nTry < m_pModel->rowCount(); ++nTry) {
        nRow = m_pModel->FindRow(m_pFind->text(), nRow + 1);
        const QModelIndex found = m_pFilter->mapFromSource(m_pModel->index(nRow, CTraceViewModel::kTextColumn));
        // An invalid index has two causes: no match at all, where nRow is -1 and the search ends,
        // or a match the filter hides, where it goes on.
        if (nRow < 0 || found.isValid()) {
            if (found.isValid()) {
                m_pView->setCurrentIndex(found);
                m_pView->scrollTo(found);
            }
            return;
        }
    }
}

// Writes the rows that pass the filter, in the order shown. Lines held back by a pause are not
// rows yet and are left out. An existing file is emptied as soon as it is opened, so its old text
// is gone even if the writing fails.
bool CTraceViewWindow::SaveTo(const QString& strPath) const {
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QString strText;
    for (int nRow = 0; nRow < m_pFilter->rowCount(); ++nRow)
        strText += m_pModel->RowText(m_pFilter->mapToSource(m_pFilter->index(nRow, 0)).row()) + u'\n';
    // write may only fill the buffer, so an error such as a full disk can first show in flush;
    // both have to succeed.
    return file.write(strText.toUtf8()) >= 0 && file.flush();
}

void CTraceViewWindow::OnSave() {
    // The title says what is saved: the lines shown, hidden kinds and other senders left out.
    QString strTitle = QStringLiteral("保存显示的调试信息（%1 行").arg(m_pFilter->rowCount());
    // With 120 rows in the model and 100 passing the filter, the title reports 100 lines to save
    // and 20 left out.
    if (const int nHidden = m_pModel->rowCount() - m_pFilter->rowCount(); nHidden > 0)
        strTitle += QStringLiteral("；筛选隐藏的 %1 行不保存").arg(nHidden);
    strTitle += u'）';
    const QString strPath =
        QFileDialog::getSaveFileName(this, strTitle, QStringLiteral("trace.txt"), QStringLiteral("文本文件 (*.txt)"));
    // An empty path means the dialog was cancelled, which is not an error and brings no message.
    if (!strPath.isEmpty() && !SaveTo(strPath))
        QMessageBox::warning(this, windowTitle(), QStringLiteral("无法写入 ") + strPath);
}
