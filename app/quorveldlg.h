#pragma once
// The main window: banner with title and live values, command and page buttons, the page area,
// progress bar and status bar. It owns the pages and the flags with which all long device
// operations exclude each other.
//
// Services for pages and their workers (pages reach the main window through their constructor
// argument, workers through their thread argument):
//   - Flags m_bBusy, m_bStop, m_bMonitoring, m_bSearching: atomics, used directly. The pattern of a
//     long operation: on the UI thread refuse when m_bBusy, open the port on demand, set m_bBusy,
//     clear m_bStop, StartWorker; the worker polls m_bStop between steps and at every exit clears
//     m_bBusy (and sets m_bStop).
//   - StartWorker(fn): runs fn(this) on a new thread. A worker never touches a widget: it uses the
//     thread-safe setters below, CMessageService for its boxes, and PostToUi(this, ...) for anything
//     else that must reach the screen.
//   - SetStatusText(pane, text), ShowStationStatus(station): any thread; the bar is updated on the
//     UI thread.
//   - SetProgressRange / SetProgressPos: any thread; positions outside the range are clamped.
//   - SetLivePressure / SetLiveStaticPressure / SetLiveCurrent / SetLiveTemperature: any thread;
//     the banner shows them at its next one-second redraw.
//   - ShowWavePicture(): the output waveform picture window (UI thread).
//   - OpenPortOnDemand(): the first step of every device command on the UI thread.
//   - GetPage<T>(buttonId): the page behind a page button once it exists (pages/pagetable.h).
//
// Tests may construct the window and pages without the start-up sequence; OnInitDialog runs it.

#include "platform/ui/devicemonitor.h"
#include "platform/ui/dlgitemmap.h"
#include "platform/ui/windowtimers.h"
#include "platform/ui/workerthreads.h"

#include <QDialog>
#include <QFont>
#include <QPixmap>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class CBitmapButton;
class CDialogPage;
class QLabel;
class QProgressBar;
class QStatusBar;

// Control and timer ids of the main window.
enum : int {
    IDC_BTN_OPEN = 1000,
    IDC_BTN_SAVE = 1001,
    IDC_BTN_RESET = 1002,
    IDC_BTN_SEARCH = 1003,
    IDC_BTN_LOGO = 1004,
    IDC_BTN_WAVE = 1005,
    IDC_BTN_SERIAL = 1006,
    IDC_BTN_PRODUCTINFO = 1007,
    IDC_BTN_PARASET = 1008,
    IDC_BTN_OUTDEBUG = 1009,
    IDC_BTN_TWOPOINT = 1010,
    IDC_BTN_WATCH = 1011,
    IDC_BTN_WATCHMULTI = 1012,
    IDC_BTN_CACULATE = 1013,
    IDC_BTN_RELOAD = 1014,
    IDC_PROGRESS = 1015,
    IDC_BTN_ABOUT = 1017,
    IDC_BTN_MIN = 1018,
    IDC_BTN_CLOSE = 1019,
    TIMER_BANNER = 1,
    TIMER_FILL_STATIONS = 1010,
};

class CQuorvelDlg : public QDialog, public CDlgItemMap, public CWindowTimers {
    Q_OBJECT
public:
    static constexpr int kStatusPanes = 8;
    static constexpr int kWindowWidth = 1024;
    static constexpr int kWindowHeight = 729;

    explicit CQuorvelDlg(QWidget* pParent = nullptr);
    ~CQuorvelDlg() override;

    // Start-up: port probe, buttons, status bar, banner timer, first page, logo, texts.
    void OnInitDialog();
    // OnInitDialog, the modal loop, then OnDestroy. Returns the dialog result.
    int DoModal();
    // The end of the window: saves the model into the current parameter file.
    void OnDestroy();

    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bStop{true};
    std::atomic<bool> m_bMonitoring{false};
    std::atomic<bool> m_bSearching{false};

    void SetStatusText(int nPane, const QString& strText);
    // The stored text of a pane (0..7) and the text the bar shows now (0..5).
    QString GetStatusText(int nPane) const;
    QString GetStatusBarText(int nPane) const;
    void ShowStationStatus(int nStation);

    void SetProgressRange(int nLow, int nHigh);
    void SetProgressPos(int nPos);
    QProgressBar* m_progress = nullptr;

    void SetLivePressure(double dValue) { m_dPressure = dValue; }
    void SetLiveStaticPressure(double dValue) { m_dStaticPressure = dValue; }
    void SetLiveCurrent(double dValue) { m_dCurrent = dValue; }
    // Temperatures above 1000 or below -100 are shown as 0.
    void SetLiveTemperature(double dValue);
    // The four banner texts as the next redraw shows them: pressure, current, temperature, static.
    std::array<QString, 4> BannerTexts() const;
    QString BannerTitle() const;
    // A banner number: "%0.4f" below 10000 down to "%0.0f" from 10000000 on.
    static QString FormatBannerNumber(double dValue);

    void ShowWavePicture();

    void StartWorker(std::function<int(CQuorvelDlg*)> fnThread);
    // Waits until every worker started so far has ended (closing; tests).
    void JoinWorkers();

    // Pages: ShowPage does what the page button does (1006..1014).
    void ShowPage(int nButtonId);
    CDialogPage* GetPage(int nButtonId) const;
    template <class T> T* GetPage(int nButtonId) const { return dynamic_cast<T*>(GetPage(nButtonId)); }
    CDialogPage* m_pCurPage = nullptr;

    // Commands of the top row.
    void OnBnClickedOpen();
    void OnBnClickedSave();
    void OnBnClickedReset();
    void OnBnClickedSearch();
    void OnBnClickedLogo();
    // The file commands after the file dialog: load or save the parameter file at strPath.
    void OpenParaFile(const QString& strPath);
    void SaveParaFileAs(QString strPath);
    static int ThreadSearch(CQuorvelDlg* pDlg);

    // Opens the port when it is closed (a 100 ms pause after opening); on failure tells the user
    // "串口打开失败,请检查!" and returns false. UI thread.
    bool OpenPortOnDemand();

    // A serial device arrived (true) or was removed (false).
    void OnDeviceChange(bool bArrival);

    // The text that opens the system page through the logo button (a setting in Confige.cfg).
    QString m_strSystemAccessText;

protected:
    void OnTimer(int nTimerId) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void done(int nResult) override;

private:
    void CreateControls();
    CBitmapButton* AddBitmapButton(int nId, const QString& strCaption, const QRect& rc);
    void ConfigureButtons();
    void SetPageButtonLooks(int nActiveId);
    void CreateStatusBar();
    void LoadLogo();
    void ShowPageWidget(CDialogPage* pPage, int nButtonId);
    void RefreshAfterOpen();
    void OnStatusUpdate(int nPane);
    void FillStationList();
    void OnBnClickedClose();
    void ProbePorts();
    void StartStationRefreshOnPage();
    void StopStationRefreshOnPage();

    std::atomic<double> m_dTemperature{0};
    std::atomic<double> m_dCurrent{0};
    std::atomic<double> m_dPressure{0};
    std::atomic<double> m_dStaticPressure{0};

    QStatusBar* m_wndStatusBar = nullptr;
    std::array<QLabel*, 6> m_statusPanes{};
    mutable std::mutex m_statusMutex;
    std::array<QString, kStatusPanes> m_strStatus;

    std::map<int, CDialogPage*> m_pages; // children of this window
    std::unique_ptr<QWidget> m_pWavePicture;
    QPixmap m_hLogo;
    QFont m_fontBanner;
    CWorkerThreads m_workers;
    CDeviceMonitor* m_pDeviceMonitor = nullptr;
    bool m_bClosing = false;
};
