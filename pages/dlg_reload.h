#pragma once
// The factory data recovery page: the instrument recovers its factory data after the user has
// typed the confirmation word into the input field and confirmed a question box. The command is a
// device job. The text taken from the field at the last "恢复" also serves the main window's logo
// button (the system configuration page's access text).

#include "ui/dialogpage.h"

#include <QString>

class CPageHost;

class CDlg_Reload : public CDialogPage {
    Q_OBJECT
public:
    enum : int {
        IDC_EDIT_INPUT = 1003,
        IDC_BTN_RECOVER = 1033,
    };
    // Compared with the input after the input has been turned to lower case.
    static constexpr const char* kConfirmWord = "wipeall";

    explicit CDlg_Reload(CPageHost* pHost);

    // Empties the input field; the text taken last is kept.
    void RefreshPage() override;
    void OnBnClickedRecover();
    // The text taken from the input field at the last "恢复".
    QString GetInputText() const { return m_strInput; }

private:
    void CreateControls();

    CPageHost* m_pHost;
    QString m_strInput;
};
