#pragma once
// The product model selection at start-up: a simple combo box (edit field above an open list) with
// the three models, item 0 preselected; Enter or "确定" takes the selection, "取消" ends the program.

#include <QDialog>

class QComboBox;

class CDlg_SelectChanPin : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_COMBO_CHANPIN = 1093;

    explicit CDlg_SelectChanPin(QWidget* pParent = nullptr);

    QComboBox* ModelList() const { return m_pList; }
    // "确定" and Enter: applies the selected model, if any, and closes.
    void accept() override;

private:
    // The list entry the edit field names, or -1 when the typed text matches none.
    int SelectedItem() const;

    QComboBox* m_pList;
};
