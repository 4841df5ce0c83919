// Model fields a device job and the user-interface thread used to share without order: each case
// drives both sides at once, so the thread sanitizer sees any access that is not ordered.

#include "guitestsupport.h"
#include "pages/dlg_paraset.h"
#include "pages/dlg_productinfo.h"
#include "pages/dlg_serialpara.h"
#include "pages/dlg_watchmulti.h"
#include "ui/messagerecorder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QtTest>

#include <set>

class TestRaces : public QObject {
    Q_OBJECT
private slots:
    void productInfoReadWhileOpeningParameterFile();
    void readAllWhileMonitorPageShowsRanges();
    void maxStationChangedDuringSearch();
};

// The identification texts arrive while the user tries to open a parameter file: the file is
// refused until the read has ended, and then loads.
void TestRaces::productInfoReadWhileOpeningParameterFile() {
    CGuiTestBench bench({2});
    CQuorvelDlg& dlg = bench.MainDlg();
    theAppData.m_nMaxStation = 7;
    dlg.SaveParaFileAs(bench.Path("saved.cfg"));
    theAppData.m_nMaxStation = 12;
    CMessageRecorder boxes;
    dlg.ShowPage(IDC_BTN_PRODUCTINFO);
    auto* pPage = dlg.GetPage<CDlg_ProductInfo>(IDC_BTN_PRODUCTINFO);
    pPage->Item<QAbstractButton>(CDlg_ProductInfo::IDC_BTN_READ)->click();
    int nTries = 0;
    while (dlg.Jobs().m_bBusy) {
        dlg.OpenParaFile(bench.Path("saved.cfg"));
        ++nTries;
        QTest::qWait(1);
    }
    QVERIFY(nTries > 0);
    QCOMPARE(theAppData.m_nMaxStation, 12);
    QVERIFY(!theAppData.m_strVendor.empty());
    dlg.OpenParaFile(bench.Path("saved.cfg"));
    QCOMPARE(theAppData.m_nMaxStation, 7);
}

// Read-all sets the ranges while the monitor page is shown again and again, reading them.
void TestRaces::readAllWhileMonitorPageShowsRanges() {
    CGuiTestBench bench({2});
    CQuorvelDlg& dlg = bench.MainDlg();
    CMessageRecorder boxes;
    dlg.ShowPage(IDC_BTN_PARASET);
    auto* pPage = dlg.GetPage<CDlg_ParaSet>(IDC_BTN_PARASET);
    pPage->Item<QAbstractButton>(CDlg_ParaSet::IDC_BTN_READ)->click();
    QVERIFY(dlg.Jobs().m_bBusy);
    while (dlg.Jobs().m_bBusy) {
        dlg.ShowPage(IDC_BTN_WATCH);
        dlg.ShowPage(IDC_BTN_PARASET);
        QTest::qWait(1);
    }
    QVERIFY(theAppData.m_fRangeHigh > theAppData.m_fRangeLow);
}

// Both maximum-station lists change while a search runs: the search keeps the maximum it started
// with.
void TestRaces::maxStationChangedDuringSearch() {
    CGuiTestBench bench({1, 2});
    theAppData.m_nMaxStation = 2;
    CQuorvelDlg& dlg = bench.MainDlg();
    dlg.ShowPage(IDC_BTN_WATCHMULTI);
    auto* pMulti = dlg.GetPage<CDlg_WatchMulti>(IDC_BTN_WATCHMULTI);
    dlg.ShowPage(IDC_BTN_SERIAL);
    auto* pSerial = dlg.GetPage<CDlg_SerialPara>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    dlg.OnBnClickedSearch();
    int nIndex = 0;
    while (dlg.Jobs().m_bBusy) {
        for (CDialogPage* pPage : std::initializer_list<CDialogPage*>{pSerial, pMulti}) {
            auto* pCombo = pPage->Item<QComboBox>(CDlg_SerialPara::IDC_COMBO_MAXSTATION);
            pCombo->setCurrentIndex(nIndex++ % pCombo->count());
        }
        QTest::qWait(1);
    }
    std::set<int> probed;
    for (const auto& request : bench.m_bus.Requests())
        probed.insert(request.at(0));
    QCOMPARE(probed, (std::set<int>{1, 2}));
}

QTEST_MAIN(TestRaces)
#include "tst_races.moc"
