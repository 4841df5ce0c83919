#pragma once
// A page that shows the found stations while an instrument search runs: the communication settings
// page and the multi-instrument acquisition page. The main window calls StartStationRefresh when a
// search starts with the page shown and StopStationRefresh when the search worker ends.

#include "ui/dialogpage.h"

class CStationRefreshPage : public CDialogPage {
public:
    using CDialogPage::CDialogPage;

    virtual void StartStationRefresh() = 0;
    virtual void StopStationRefresh() = 0;
};
