#pragma once
// The trace viewer window "调试信息管理器": the lines of the trace channel with time stamps and
// coloured kinds and the program that sent each, pause/resume, clear, find, a filter by kind and by
// sender, and saving what the filter shows to a UTF-8 text file.

#include "platform/tracelistener.h"

#include <QMainWindow>
#include <QSet>

class CTraceViewModel;
class QAction;
class QComboBox;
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
    // Shows only the lines of one sender ("quorvel[4242]"); empty shows every sender. The sender box
    // calls it; it lists every sender seen so far.
    void SetSenderShown(const QString& strSender);
    // Selects the next row containing the find text.
    void FindNext();
    // The lines the filter shows (the kinds and the sender chosen), as a UTF-8 text file.
    bool SaveTo(const QString& strPath) const;

private:
    void CreateToolBar();
    void OnReadable();
    void OnSave();
    void NoteSender(const QString& strSender);
    void ApplyFilter();

    CTraceListener& m_listener;
    CTraceViewModel* m_pModel;
    QSortFilterProxyModel* m_pFilter;
    QTableView* m_pView;
    QLineEdit* m_pFind = nullptr;
    QComboBox* m_pSenders = nullptr;
    QSet<int> m_hiddenKinds;
    QString m_strShownSender;
};
