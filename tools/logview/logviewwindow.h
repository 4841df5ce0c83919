#pragma once
// The log viewer window "采集数据曲线": the acquisition files of a night as curves, a side panel per
// station with its header, the cursor panel and the problems found in the files. Files are read on a
// worker (progress bar, "取消"), and followed while acquisition still writes them.

#include "model/acquirelogset.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class CCursorPanel;
class CLogLoader;
class CLogPlot;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;

class CLogViewWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kFollowMs = 1000;

    explicit CLogViewWindow(QWidget* pParent = nullptr);

    // Reads the files paths stand for (files, folders) on the worker; loaded() tells the end.
    void Open(std::vector<std::string> vecPaths);
    void CancelLoading();
    bool Loading() const;
    bool ExportPng(const QString& strPath);
    // The rows of the shown stations between the cursors as slices beside strOut (see ExportSlices),
    // each from the row cursor 1 stands on; messages into the list. False when no station is shown.
    bool ExportCsv(const QString& strOut);
    // The name "导出图片" writes to for the name typed: ".png" added unless it ends so (the file is a
    // PNG whatever its name).
    static QString PngPath(const QString& strTyped);

    CLogPlot* Plot() const { return m_pPlot; }
    CCursorPanel* CursorPanel() const { return m_pCursors; }
    QListWidget* Problems() const { return m_pProblems; }
    QTreeWidget* Stations() const { return m_pStations; }
    QCheckBox* QuantityBox(int nQuantity) const { return m_quantityBoxes[nQuantity]; }
    const CAcquireLogSet* LogSet() const { return m_pSet.get(); }

signals:
    void loaded();
    // The cursor panel shows the figures of the cursors and curves as they stand now. It follows
    // them a moment later (a dragged cursor moves faster than the panel is filled), so what set the
    // cursors waits for this before reading the panel.
    void cursorPanelShown();

private:
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void OnLoaded(std::shared_ptr<CAcquireLogSet> pSet, bool bCancelled);
    void OnFollow();
    void ShowStations();
    // Files and rows shown, in the status bar.
    void ShowSummary();
    // Whether a header block differs from the one the side panel shows.
    bool HeadersChanged() const;
    void AddProblems(const std::vector<SLogMessage>& messages);
    void ShowProgress();
    void ScheduleCursorPanel();
    void OnOpenFiles();
    void OnOpenFolder();
    // The folder of the files shown, where both exports start; empty before any file is read.
    QString DataFolder() const;
    // The logs of the stations shown.
    std::vector<const CAcquireLog*> ShownLogs() const;
    void OnExportPng();
    void OnExportCsv();

    std::shared_ptr<CAcquireLogSet> m_pSet; // the logs shown; replaced whole by the next reading
    CLogLoader* m_pLoader;
    CLogPlot* m_pPlot;
    CCursorPanel* m_pCursors;
    QListWidget* m_pProblems;
    QTreeWidget* m_pStations;
    QTabWidget* m_pTabs;
    std::array<QCheckBox*, 4> m_quantityBoxes{};
    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_pCancel = nullptr;
    QLabel* m_pSummary = nullptr;
    QTimer* m_pProgressTimer;
    QTimer* m_pFollowTimer;
    QTimer* m_pCursorTimer;
    std::vector<std::string> m_shownHeaders; // per log, the header block the side panel shows
};
