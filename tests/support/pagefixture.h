#pragma once
// Test support for page tests: a simulated bus on theSCom, a message recorder and a main window
// (without its start-up sequence) showing one page through its page button, as the user would.
//
//     CPageFixture<CDlg_OutDebug> fx(IDC_BTN_OUTDEBUG);   // instrument at station 1
//     QTest::mouseClick(fx.Button(1192), Qt::LeftButton);
//     QCOMPARE(fx.boxes.Count(), 0);
//
// Members are destroyed in reverse order: the window (joining its workers) before the recorder
// and the line.

#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "ui/dialogpage.h"
#include "ui/messagerecorder.h"
#include "tests/support/simline.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <utility>
#include <vector>

template <class TPage> class CPageFixture {
public:
    explicit CPageFixture(int nButtonId, const std::vector<int>& stations = {1})
        : line(stations), nStation(stations.front()) {
        theSCom.SetStationAddress(static_cast<uint8_t>(stations.front()));
        dlg.show(); // pages see their hiding only inside a shown window
        dlg.ShowPage(nButtonId);
        pPage = dlg.GetPage<TPage>(nButtonId);
    }

    QAbstractButton* Button(int nId) const { return pPage->template Item<QAbstractButton>(nId); }
    QLineEdit* Edit(int nId) const { return pPage->template Item<QLineEdit>(nId); }
    // Frames the instrument received with this function code.
    std::vector<std::vector<uint8_t>> Requests(uint8_t byFc) {
        std::vector<std::vector<uint8_t>> found;
        for (auto& request : line.Bus().Requests())
            if (request.size() > 1 && request[1] == byFc)
                found.push_back(request);
        return found;
    }
    // What fn reads from the first instrument, under the bus lock.
    template <class Fn> auto Inspect(Fn fn) {
        decltype(fn(std::declval<CSimInstrument&>())) value{};
        line.Bus().Modify(nStation, [&](CSimInstrument& instrument) { value = fn(instrument); });
        return value;
    }

    CSimLine line;
    int nStation;
    CMessageRecorder boxes;
    CQuorvelDlg dlg;
    TPage* pPage = nullptr;
};
