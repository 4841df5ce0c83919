/*
 * Holds the received trace lines as rows of a Qt table model. AddLine passes each line to Append,
 * which puts it in m_rows or, during a pause, in m_held; ending the pause moves the held rows over
 * in one insertion. Trim then drops the oldest rows beyond m_nLimit. Changes to m_rows stand
 * between the begin and end calls of the base class, which keep the attached filter and view in
 * step, so a new change needs its pair too.
 */
#include "tools/traceview/traceviewmodel.h"

#include "platform/tracekinds.h"

#include <QDateTime>

namespace {

const QColor kTimeoutColor(220, 110, 0);
const QColor kMarkerColor(200, 0, 200);

QString TimeText(qint64 nMsecs) {
    return QDateTime::fromMSecsSinceEpoch(nMsecs).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

CTraceViewModel::CTraceViewModel(QObject* pParent) : QAbstractTableModel(pParent) {}

void CTraceViewModel::AddLine(qint64 nMsecs, int nKind, const QString& strText, quint32 nDroppedBefore,
                              const QString& strSender) {
    // The marker goes in first, with the time and sender of the line it precedes, so it stays next
    // to that line and passes the same sender filter.
    if (nDroppedBefore > 0)
        Append({nMsecs, kMarkerKind, QStringLiteral("…… 丢失 %1 行：查看器来不及接收").arg(nDroppedBefore), strSender});
    Append({nMsecs, nKind, strText, strSender});
}

void CTraceViewModel::Append(CRow row) {
    // A held row sends no model signal, so the view stands still during the pause. When more rows
    // are held than the limit allows, the oldest held one is lost.
    if (m_bPaused) {
        m_held.push_back(std::move(row));
        if (static_cast<int>(m_held.size()) > m_nLimit)
            m_held.pop_front();
        return;
    }
    const int nRow = static_cast<int>(m_rows.size());
    beginInsertRows({}, nRow, nRow);
    m_rows.push_back(std::move(row));
    endInsertRows();
    Trim();
}

void CTraceViewModel::Trim() {
    const int nExcess = static_cast<int>(m_rows.size()) - m_nLimit;
    if (nExcess <= 0)
        return;
    // The last row is inclusive: with 5 rows and a limit of 3 the excess is 2, and rows 0 to 1 go.
    beginRemoveRows({}, 0, nExcess - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + nExcess);
    endRemoveRows();
}

void CTraceViewModel::SetPaused(bool bPaused) {
    m_bPaused = bPaused;
    if (bPaused || m_held.empty())
        return;
    // With 10 rows and 4 held ones the new rows are 10 to 13. The return above matters here,
    // because with nothing held the range would end before it begins.
    const int nFirst = static_cast<int>(m_rows.size());
    beginInsertRows({}, nFirst, nFirst + static_cast<int>(m_held.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(m_held.begin()), std::make_move_iterator(m_held.end()));
    endInsertRows();
    m_held.clear();
    Trim();
}

void CTraceViewModel::Clear() {
    beginResetModel();
    m_rows.clear();
    m_held.clear();
    endResetModel();
}

void CTraceViewModel::SetLineLimit(int nLimit) {
    // A limit of at least 1 keeps zero or a negative number from emptying the table at each new
    // line.
    m_nLimit = std::max(1, nLimit);
    Trim();
}

QString CTraceViewModel::RowText(int nRow) const {
    const CRow& row = m_rows.at(static_cast<std::size_t>(nRow));
    return TimeText(row.nMsecs) + u'\t' + row.strSender + u'\t' + KindName(row.nKind) + u'\t' + row.strText;
}

int CTraceViewModel::FindRow(const QString& strText, int nFrom) const {
    const int nCount = static_cast<int>(m_rows.size());
    for (int i = 0; i < nCount && !strText.isEmpty(); ++i) {
        // With 5 rows and nFrom 4 the order is 4, 0, 1, 2, 3; nFrom 5 starts at 0. Without rows
        // the loop does not run, so there is no division by zero.
        const int nRow = (std::max(0, nFrom) + i) % nCount;
        if (m_rows[nRow].strText.contains(strText, Qt::CaseInsensitive))
            return nRow;
    }
    return -1;
}

QString CTraceViewModel::KindName(int nKind) {
    if (nKind == kMarkerKind)
        return QStringLiteral("丢失");
    return QString::fromStdString(TraceKindLabel(nKind));
}

QList<int> CTraceViewModel::KnownKinds() {
    QList<int> kinds;
    for (const CTraceKind& kind : TraceKinds())
        kinds.append(TraceKindNumber(kind.eKind));
    return kinds;
}

// The wait kind carries both receive progress and time-outs; the time-outs are the lines to spot.
QColor CTraceViewModel::KindColor(int nKind, const QString& strText) {
    if (nKind == kMarkerKind)
        return kMarkerColor;
    if (nKind == TraceKindNumber(ETraceKind::Wait) && strText.startsWith(QStringLiteral("超时")))
        return kTimeoutColor;
    const CTraceKind* pKind = FindTraceKind(nKind);
    return pKind ? QColor(QRgb(pKind->uRgb)) : QColor(Qt::black);
}

int CTraceViewModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CTraceViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CTraceViewModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const CRow& row = m_rows[index.row()];
    switch (nRole) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case kTimeColumn:
            return TimeText(row.nMsecs);
        case kSenderColumn:
            return row.strSender;
        case kKindColumn:
            return KindName(row.nKind);
        default:
            return row.strText;
        }
    case Qt::ForegroundRole:
        return KindColor(row.nKind, row.strText);
    case KindRole:
        return row.nKind;
    case FilterKeyRole:
        // CTraceViewWindow::ApplyFilter builds its pattern for exactly this form, so the two must
        // change together.
        return QString::number(row.nKind) + u'\t' + row.strSender;
    default:
        return {};
    }
}

QVariant CTraceViewModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return {};
    static const char* const kHeaders[] = {"时间", "来源", "类别", "内容"};
    return nSection >= 0 && nSection < kColumnCount ? QString::fromUtf8(kHeaders[nSection]) : QVariant();
}
