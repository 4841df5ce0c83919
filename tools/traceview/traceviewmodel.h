#pragma once
// The lines of the trace viewer window: receive time (milliseconds), sender, kind and text, a marker row
// where the sender dropped lines, a limit on the number of rows (the oldest go first) and a pause
// that holds new lines back until it ends.

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <deque>

class CTraceViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum EColumn { kTimeColumn, kSenderColumn, kKindColumn, kTextColumn, kColumnCount };
    // The kind of a row as a number (the marker's is kMarkerKind).
    static constexpr int KindRole = Qt::UserRole + 1;
    // "kind<TAB>sender" of a row, what the window's filter matches.
    static constexpr int FilterKeyRole = Qt::UserRole + 2;
    static constexpr int kMarkerKind = -1;
    static constexpr int kDefaultLineLimit = 20000;

    explicit CTraceViewModel(QObject* pParent = nullptr);

    // nDroppedBefore > 0 puts a marker row before the line. strSender names the program ("quorvel[4242]").
    void AddLine(qint64 nMsecs, int nKind, const QString& strText, quint32 nDroppedBefore = 0,
                 const QString& strSender = {});
    void SetPaused(bool bPaused);
    bool IsPaused() const { return m_bPaused; }
    int HeldBack() const { return static_cast<int>(m_held.size()); }
    void Clear();
    void SetLineLimit(int nLimit);
    int LineLimit() const { return m_nLimit; }

    // A row as "hh:mm:ss.zzz<TAB>sender<TAB>kind<TAB>text", a line of a saved file.
    QString RowText(int nRow) const;
    // The first row at or after nFrom (wrapping round) whose text contains strText; -1 when none.
    int FindRow(const QString& strText, int nFrom) const;

    // The name shown for a kind, and the colour of a row of that kind and text.
    static QString KindName(int nKind);
    // The kinds the tool sends, for the filter menu.
    static QList<int> KnownKinds();
    static QColor KindColor(int nKind, const QString& strText);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;

private:
    struct CRow {
        qint64 nMsecs;
        int nKind;
        QString strText;
        QString strSender;
    };

    void Append(CRow row);
    void Trim();

    std::deque<CRow> m_rows;
    std::deque<CRow> m_held; // arrived while paused
    bool m_bPaused = false;
    int m_nLimit = kDefaultLineLimit;
};
