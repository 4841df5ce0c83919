#include "tools/traceview/traceviewmodel.h"

#include <QDateTime>

namespace {

struct CKindLook {
    int nKind;
    const char* szName;
    QColor color;
};

// Sent frames, received frames, the length summary, receive snapshots, waits, errors.
const CKindLook kKindLooks[] = {
    {0, "发送", QColor(0, 70, 200)},       {1, "接收", QColor(0, 130, 0)},       {2, "长度", QColor(90, 90, 90)},
    {3, "接收快照", QColor(120, 90, 0)},   {4, "等待", QColor(110, 110, 110)},   {5, "错误", QColor(200, 0, 0)},
    {10, "输出测试", QColor(120, 0, 160)}, {111, "异常数值", QColor(200, 0, 0)},
};
const QColor kTimeoutColor(220, 110, 0);
const QColor kMarkerColor(200, 0, 200);

const CKindLook* LookOf(int nKind) {
    for (const CKindLook& look : kKindLooks)
        if (look.nKind == nKind)
            return &look;
    return nullptr;
}

QString TimeText(qint64 nMsecs) {
    return QDateTime::fromMSecsSinceEpoch(nMsecs).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

CTraceViewModel::CTraceViewModel(QObject* pParent) : QAbstractTableModel(pParent) {}

void CTraceViewModel::AddLine(qint64 nMsecs, int nKind, const QString& strText, quint32 nDroppedBefore) {
    if (nDroppedBefore > 0)
        Append({nMsecs, kMarkerKind, QStringLiteral("…… 丢失 %1 行：查看器来不及接收").arg(nDroppedBefore)});
    Append({nMsecs, nKind, strText});
}

void CTraceViewModel::Append(CRow row) {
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
    beginRemoveRows({}, 0, nExcess - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + nExcess);
    endRemoveRows();
}

void CTraceViewModel::SetPaused(bool bPaused) {
    m_bPaused = bPaused;
    if (bPaused || m_held.empty())
        return;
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
    m_nLimit = std::max(1, nLimit);
    Trim();
}

QString CTraceViewModel::ToText() const {
    QString strText;
    for (const CRow& row : m_rows)
        strText += TimeText(row.nMsecs) + u'\t' + KindName(row.nKind) + u'\t' + row.strText + u'\n';
    return strText;
}

int CTraceViewModel::FindRow(const QString& strText, int nFrom) const {
    const int nCount = static_cast<int>(m_rows.size());
    for (int i = 0; i < nCount && !strText.isEmpty(); ++i) {
        const int nRow = (std::max(0, nFrom) + i) % nCount;
        if (m_rows[nRow].strText.contains(strText, Qt::CaseInsensitive))
            return nRow;
    }
    return -1;
}

QString CTraceViewModel::KindName(int nKind) {
    if (nKind == kMarkerKind)
        return QStringLiteral("丢失");
    const CKindLook* pLook = LookOf(nKind);
    return pLook ? QStringLiteral("%1 %2").arg(nKind).arg(QString::fromUtf8(pLook->szName)) : QString::number(nKind);
}

QList<int> CTraceViewModel::KnownKinds() {
    QList<int> kinds;
    for (const CKindLook& look : kKindLooks)
        kinds.append(look.nKind);
    return kinds;
}

// Kind 4 carries both receive progress and time-outs; the time-outs are the lines to spot.
QColor CTraceViewModel::KindColor(int nKind, const QString& strText) {
    if (nKind == kMarkerKind)
        return kMarkerColor;
    if (nKind == 4 && strText.startsWith(QStringLiteral("超时")))
        return kTimeoutColor;
    const CKindLook* pLook = LookOf(nKind);
    return pLook ? pLook->color : QColor(Qt::black);
}

int CTraceViewModel::rowCount(const QModelIndex& parent) const {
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
        if (index.column() == kTimeColumn)
            return TimeText(row.nMsecs);
        return index.column() == kKindColumn ? KindName(row.nKind) : row.strText;
    case Qt::ForegroundRole:
        return KindColor(row.nKind, row.strText);
    case KindRole:
        return row.nKind;
    default:
        return {};
    }
}

QVariant CTraceViewModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return {};
    static const char* const kHeaders[] = {"时间", "类别", "内容"};
    return nSection >= 0 && nSection < kColumnCount ? QString::fromUtf8(kHeaders[nSection]) : QVariant();
}
