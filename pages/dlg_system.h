#pragma once
// The system configuration page, a service page reached only through the main window's logo
// button: the host wait delay (the wait of every exchange, until the program ends) and the
// instrument's response delay, read and written by device jobs.

#include "ui/dialogpage.h"

class CPageHost;
struct CProductDelayOutcome;

class CDlg_System : public CDialogPage {
    Q_OBJECT
public:
    enum : int {
        IDC_EDIT_PRODUCTDELAY = 1001,
        IDC_EDIT_HOSTDELAY = 1005,
        IDC_BTN_WRITEDELAY = 1033,
        IDC_BTN_READDELAY = 1035,
        IDC_BTN_SETHOSTDELAY = 1125,
        IDC_EDIT_HELP = 1303,
    };
    static constexpr unsigned kHostDelayMax = 1000;
    static constexpr unsigned kProductDelayMax = 10000;

    explicit CDlg_System(CPageHost* pHost);

    // Handlers.
    void OnBnClickedSetHostDelay();
    void OnBnClickedWriteDelay();
    void OnBnClickedReadDelay();

    unsigned m_nProductDelay = 0;
    unsigned m_nHostDelay = 0;

private:
    void CreateControls();
    // The busy refusal: true when a job holds the line (the user has been told).
    bool RefuseWhenBusy();
    // The delay read: the field shows what the instrument sent.
    void ApplyReadDelay(const CProductDelayOutcome& outcome);

    CPageHost* m_pHost;
};
