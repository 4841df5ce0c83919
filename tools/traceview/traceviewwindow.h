#pragma once
// The trace viewer window "调试信息管理器": the lines of the trace channel with time stamps and
// coloured kinds, pause/resume, clear, find, a filter by kind and saving to a UTF-8 text file.

#include "platform/tracelistener.h"

#include <QMainWindow>
#include <QSet>

class CTraceViewModel;
class QAction;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

class CTraceViewWindow : public QMainWindow {
    Q_OBJECT
public:
    // Reads lines from listener (already open) while the window lives.
    explicit CTraceViewWindow(CTraceListener& listener, QWidget* pParent = nullptr);

    CTraceViewModel& Model() const { return *m_pModel; }
    QTableView* View() const { return m_pView; }
    // Shows only the kinds not hidden (markers always); the filter menu calls it.
    void SetKindHidden(int nKind, bool bHidden);
    // Selects the next row containing the find text.
    void FindNext();
    bool SaveTo(const QString& strPath) const;

private:
    void CreateToolBar();
    void OnReadable();
    void OnSave();
    void ApplyKindFilter();

    CTraceListener& m_listener;
    CTraceViewModel* m_pModel;
    QSortFilterProxyModel* m_pFilter;
    QTableView* m_pView;
    QLineEdit* m_pFind = nullptr;
    QSet<int> m_hiddenKinds;
};
