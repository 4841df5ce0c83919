// The longest stall of the user-interface thread during each device operation of every page, against
// a silent simulated instrument (nobody at the station) and an answering one.
//
// A 5 ms timer on the user-interface thread records the longest gap between its ticks from the click
// until the operation has ended; continuous operations (monitor, acquisition, trim) run for a
// second and are then stopped with their stop button. Prints one line per operation; goal <= 50 ms.

#include "app/quorvel.h"
#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "pages/dlg_outdebug.h"
#include "pages/dlg_paraset.h"
#include "pages/dlg_productinfo.h"
#include "pages/dlg_reload.h"
#include "pages/dlg_serialpara.h"
#include "pages/dlg_system.h"
#include "pages/dlg_twopoint.h"
#include "pages/dlg_watch.h"
#include "pages/dlg_watchmulti.h"
#include "ui/messagerecorder.h"
#include "tests/support/simline.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// An operation is started either by nControl or by fnAct, and fnAct wins when it is set. The
// defaults describe an operation that ends by itself and needs no preparation.
struct COperation {
    const char* pszName;
    int nPage;     // page button, or IDC_BTN_LOGO for the system page
    int nControl;  // the button pressed; 0: fnAct does it
    int nStop = 0; // stop button of a continuous operation
    // Runs on the opened page before the measurement begins, so its time is not counted.
    std::function<void(CQuorvelDlg&, CDialogPage&)> fnPrepare = {};
    std::function<void(CQuorvelDlg&)> fnAct = {};
};

void Click(CDialogPage& page, int nId) {
    // click() does nothing on a disabled button, so a control has to be enabled by the time it is
    // pressed, if need be through fnPrepare.
    page.Item<QAbstractButton>(nId)->click();
}

CDialogPage* OpenPage(CQuorvelDlg& dlg, int nPage) {
    if (nPage != IDC_BTN_LOGO) {
        dlg.ShowPage(nPage);
        return dlg.GetPage(nPage);
    }
    // The system page is reached through the recovery page: fill in its input, press recover, wait
    // until the job has ended, then call the logo handler. All this happens before the clock of
    // LongestStall starts.
    dlg.ShowPage(IDC_BTN_RELOAD);
    auto* pReload = dlg.GetPage(IDC_BTN_RELOAD);
    pReload->SetItemText(CDlg_Reload::IDC_EDIT_INPUT, QStringLiteral("MARVOTIK"));
    Click(*pReload, CDlg_Reload::IDC_BTN_RECOVER);
    while (dlg.Jobs().m_bBusy)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    dlg.OnBnClickedLogo();
    return dlg.GetPage(IDC_BTN_LOGO);
}

// The longest gap of a 5 ms timer while fn runs and until the line is free again.
qint64 LongestStall(CQuorvelDlg& dlg, const std::function<void()>& fn, int nStop, CDialogPage& page) {
    QElapsedTimer clock;
    clock.start();
    qint64 nLast = 0;
    qint64 nLongest = 0;
    // Each tick closes the gap since the previous one. With ticks at 10 ms and 72 ms the gap is 62
    // ms, and it replaces a smaller nLongest. An idle thread already shows about 5 ms, the timer's
    // own period.
    auto tick = [&] {
        const qint64 nNow = clock.elapsed();
        nLongest = std::max(nLongest, nNow - nLast);
        nLast = nNow;
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start(5);
    // Queued so that fn runs from the event loop, as a real click does. The tick before fn keeps
    // earlier waiting out of its gap; the tick after it records the time fn blocked, even if the
    // timer has not fired yet.
    QTimer::singleShot(0, [&] {
        tick();
        fn();
        tick();
    });
    // Keeps handling events for nMs instead of sleeping, since a sleep would hold up the timer and
    // be recorded as a stall.
    const auto spin = [](int nMs) {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < nMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // Lets the queued call run and start its job. Without this the busy check below could find the
    // line idle and end the measurement before the operation had begun.
    spin(50);
    if (nStop != 0) {
        // A continuous operation does not end by itself, so it gets a second to run and is then
        // stopped; the stop is measured too.
        spin(1000);
        // A trim command starts the poller without offering its stop button: leaving the page stops it.
        if (page.Item<QAbstractButton>(nStop)->isEnabled())
            Click(page, nStop);
        else
            dlg.ShowPage(IDC_BTN_SERIAL);
    }
    // The timer goes on firing in this loop, so stalls up to the end of the job are counted.
    while (dlg.Jobs().m_bBusy)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Events still queued when the job ends, such as updates of the page, fall within the
    // measurement as well.
    spin(20);
    // Closes the last gap, which the timer may not have reported yet.
    tick();
    return nLongest;
}

// Measure builds a new dialog and resets the data for each entry, so the rows do not depend on
// their order. A continuous operation names its stop button as the fourth value.
const COperation kOperations[] = {
    {"output: preset 4 mA", IDC_BTN_OUTDEBUG, CDlg_OutDebug::IDC_BTN_PRESET1 + 1},
    {"output: mA output", IDC_BTN_OUTDEBUG, CDlg_OutDebug::IDC_BTN_CUSTOM},
    {"output: leave fixed output", IDC_BTN_OUTDEBUG, CDlg_OutDebug::IDC_BTN_EXITFIXED},
    {"output: channel 1 valid", IDC_BTN_OUTDEBUG, CDlg_OutDebug::IDC_BTN_VALID1},
    {"output: leave debugging", IDC_BTN_OUTDEBUG, CDlg_OutDebug::IDC_BTN_EXITDEBUG},
    {"recovery: recover", IDC_BTN_RELOAD, CDlg_Reload::IDC_BTN_RECOVER, 0,
     [](CQuorvelDlg&, CDialogPage& page) { page.SetItemText(CDlg_Reload::IDC_EDIT_INPUT, QStringLiteral("wipeall")); }},
    {"top row: instrument reset", IDC_BTN_SERIAL, 0, 0, {}, [](CQuorvelDlg& dlg) { dlg.OnBnClickedReset(); }},
    {"top row: search (2 stations)", IDC_BTN_SERIAL, 0, 0, {}, [](CQuorvelDlg& dlg) { dlg.OnBnClickedSearch(); }},
    {"comm: open port", IDC_BTN_SERIAL, CDlg_SerialPara::IDC_BTN_OPENPORT},
    {"comm: close port", IDC_BTN_SERIAL, CDlg_SerialPara::IDC_BTN_CLOSEPORT},
    {"comm: default settings", IDC_BTN_SERIAL, CDlg_SerialPara::IDC_BTN_DEFAULT},
    {"comm: write communication settings", IDC_BTN_SERIAL, CDlg_SerialPara::IDC_BTN_WRITECOMM, 0,
     [](CQuorvelDlg&, CDialogPage& page) { page.Item<QCheckBox>(CDlg_SerialPara::IDC_CHECK_CHANGEPARA)->click(); }},
    {"product information: read", IDC_BTN_PRODUCTINFO, CDlg_ProductInfo::IDC_BTN_READ},
    {"parameters: read all", IDC_BTN_PARASET, CDlg_ParaSet::IDC_BTN_READ},
    {"parameters: write all", IDC_BTN_PARASET, CDlg_ParaSet::IDC_BTN_WRITE},
    {"trim: poll", IDC_BTN_TWOPOINT, CDlg_TwoPoint::IDC_BTN_START, CDlg_TwoPoint::IDC_BTN_STOP},
    {"trim: PV clear", IDC_BTN_TWOPOINT, CDlg_TwoPoint::IDC_BTN_PVCLEAR, CDlg_TwoPoint::IDC_BTN_STOP},
    {"monitor: run", IDC_BTN_WATCH, CDlg_Watch::IDC_BTN_START, CDlg_Watch::IDC_BTN_STOP},
    {"acquisition: online parameters", IDC_BTN_WATCHMULTI, CDlg_WatchMulti::IDC_BTN_READPARA, 0,
     [](CQuorvelDlg&, CDialogPage& page) { page.Item<QCheckBox>(CDlg_WatchMulti::IDC_CHECK_SAVE)->click(); }},
    {"acquisition: run", IDC_BTN_WATCHMULTI, CDlg_WatchMulti::IDC_BTN_START, CDlg_WatchMulti::IDC_BTN_STOP},
    {"system: read delay", IDC_BTN_LOGO, CDlg_System::IDC_BTN_READDELAY},
    {"system: write delay", IDC_BTN_LOGO, CDlg_System::IDC_BTN_WRITEDELAY},
};

qint64 Measure(const COperation& op, bool bAnswering) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    // theAppData is global and would otherwise carry settings and found stations over from the
    // previous measurement.
    theAppData = CmyProductorPara();
    theAppData.SetChanPinName("温度/液位/压力变送器");
    // Limits the search to the two stations its row in the table speaks of.
    theAppData.m_nMaxStation = 2;
    // Without stations the line stays silent. Station 1 is still entered as found below in both
    // cases, so the two runs start from the same state and differ in the replies alone.
    CSimLine line(bAnswering ? std::vector<int>{1} : std::vector<int>{});
    theSCom.SetStationAddress(1);
    theAppData.ClearStationCache();
    theAppData.AddFoundStation(1, 1);
    // Created before the dialog and destroyed after it, so the recorder is there for the dialog's
    // whole life.
    CMessageRecorder boxes;
    CQuorvelDlg dlg;
    dlg.show();
    CDialogPage* pPage = OpenPage(dlg, op.nPage);
    if (op.fnPrepare)
        op.fnPrepare(dlg, *pPage);
    return LongestStall(
        dlg,
        [&] {
            if (op.fnAct)
                op.fnAct(dlg);
            else
                Click(*pPage, op.nControl);
        },
        op.nStop, *pPage);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CQuorvelApp::SetupApplication();
    std::printf("%-40s %12s %12s\n", "operation", "silent_ms", "answering_ms");
    qint64 nWorst = 0;
    for (const COperation& op : kOperations) {
        const qint64 nSilent = Measure(op, false);
        const qint64 nAnswering = Measure(op, true);
        // Takes in both columns, so the last line gives the worst case of the whole table. The
        // goal is printed beside it and does not affect the exit status.
        nWorst = std::max({nWorst, nSilent, nAnswering});
        std::printf("%-40s %12lld %12lld\n", op.pszName, static_cast<long long>(nSilent),
                    static_cast<long long>(nAnswering));
        // Shows each row as soon as it is measured, also when the output goes to a pipe or a file.
        std::fflush(stdout);
    }
    std::printf("longest_stall_ms %lld (goal <= 50)\n", static_cast<long long>(nWorst));
    return 0;
}
