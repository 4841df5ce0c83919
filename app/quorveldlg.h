#pragma once
// The main window: banner with title and live values, command and page buttons, the page area,
// progress bar and status bar. It owns the pages and the flags with which all long device
// operations exclude each other.
//
// Pages see the window only through CPageHost (jobs/pagehost.h) and create nothing here: the
// page table (pages/pagetable.h) builds them. Every device operation, the window's own search,
// reset and port probe included, is a job on the device-job service (Jobs()).
//
// Tests may construct the window and pages without the start-up sequence; OnInitDialog runs it.

#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "ops/stationsearch.h"
#include "pages/pagetable.h"
#include "ui/devicemonitor.h"
#include "ui/dlgitemmap.h"
#include "ui/windowtimers.h"

#include <QDialog>
#include <QFont>
#include <QPixmap>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class CBitmapButton;
class CDialogPage;
class QLabel;
class QProgressBar;
class QStatusBar;

// Controls and timers of the main window besides the buttons of the page table.
enum : int {
    IDC_PROGRESS = 1015,
    IDC_BTN_ABOUT = 1017,
    IDC_BTN_MIN = 1018,
    IDC_BTN_CLOSE = 1019,
    TIMER_BANNER = 1,
    TIMER_FILL_STATIONS = 1010,
};

class CQuorvelDlg : public QDialog, public CDlgItemMap, public CWindowTimers, public CPageHost {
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
    // The end of the window: saves the model into the current parameter file (a failure is told,
    // unless the user already chose to close despite it).
    void OnDestroy();

    // The page host.
    CDeviceJobs& Jobs() override { return m_jobs; }
    QWidget* PageParent() override { return this; }
    void SetStatusText(int nPane, const QString& strText) override;
    // The stored text of a pane (0..7); GetStatusBarText: the text the bar shows now (0..5).
    QString GetStatusText(int nPane) const override;
    QString GetStatusBarText(int nPane) const;
    void ShowStationStatus(int nStation) override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    void SetLivePressure(double dValue) override {
        m_dPressure = dValue;
        m_bBannerLive = true;
    }
    void SetLiveStaticPressure(double dValue) override {
        m_dStaticPressure = dValue;
        m_bBannerLive = true;
    }
    void SetLiveCurrent(double dValue) override {
        m_dCurrent = dValue;
        m_bBannerLive = true;
    }
    // Temperatures above 1000 or below -100 are shown as 0.
    void SetLiveTemperature(double dValue) override;
    void ShowWavePicture() override;
    void RequestPortProbe() override { StartPortProbe(false); }

    QProgressBar* m_progress = nullptr;
    // The four banner texts as the next redraw shows them: pressure, current, temperature, static.
    std::array<QString, 4> BannerTexts() const;
    // The banner values come from a running monitor; once it has ended they are old and shown greyed.
    bool BannerLive() const { return m_bBannerLive && m_jobs.m_bMonitoring; }
    QString BannerTitle() const;
    // A banner number: "%0.4f" below 10000 down to "%0.0f" from 10000000 on.
    static QString FormatBannerNumber(double dValue);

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
    // The file commands after the file dialog: load or save the parameter file at strPath. Opening
    // is refused while a job runs (jobs read the model).
    void OpenParaFile(const QString& strPath);
    void SaveParaFileAs(QString strPath);

    // A serial device arrived (true) or was removed (false): a removal stops the running job unless
    // it outlives removals; the ports are probed again (and on a removal the port is closed) as a
    // job, after the running one has ended.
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
    // Tab to the page buttons, Ctrl+1 .. Ctrl+9 for the pages, F12 for the trace viewer.
    void InstallKeyboardAccess();
    void ShowPageWidget(CDialogPage* pPage, int nButtonId);
    void RefreshAfterOpen();
    void OnStatusUpdate(int nPane);
    static CStationSearchOutcome SearchOnWorker(CDeviceJob& job, const CStationSearchSettings& settings);
    void EndSearch(const CStationSearchOutcome& outcome);
    void StartPortProbe(bool bRemoved);
    void BringPageToFront(QWidget* pPage);
    void OnBnClickedClose();
    // Closing saves first; when that fails the user is asked whether to close anyway (false: stay).
    bool SaveBeforeClosing();
    static void ProbePorts();

    std::atomic<bool> m_bBannerLive{false};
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
    CDeviceMonitor* m_pDeviceMonitor = nullptr;
    bool m_bClosing = false;
    bool m_bClosingDespiteSave = false; // the user chose to close although the save failed
    bool m_bProbePending = false;
    bool m_bProbeRemoved = false;
    CDeviceJobs m_jobs{*this, theSCom};
};
