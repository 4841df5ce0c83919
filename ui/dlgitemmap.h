#pragma once
// Controls addressed by their resource ids, as dialog code knows them. A window that hosts
// controls (the main window, every page) owns one map: it builds its controls through the Add...
// helpers (pixel geometry inside the owner), which register them under their id, and then reads and
// writes them by id. Id 0 is the anonymous static id: such controls are built but not registered.
//
// Handlers are connected by id too. OnSelChange and OnEditChange fire only for what the user does
// (like CBN_SELCHANGE / EN_CHANGE from the keyboard), never for a selection set by code.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CDlgItemMap {
public:
    explicit CDlgItemMap(QWidget* pOwner);

    // Registers any widget as control nId (child of the owner, placed at rc unless rc is null).
    QWidget* AddItem(int nId, QWidget* pWidget, const QRect& rc = QRect());
    QPushButton* AddButton(int nId, const QString& strCaption, const QRect& rc);
    // A push-like or plain check box (BS_AUTOCHECKBOX).
    QCheckBox* AddCheckBox(int nId, const QString& strCaption, const QRect& rc);
    QLabel* AddLabel(int nId, const QString& strText, const QRect& rc);
    QGroupBox* AddGroupBox(const QString& strCaption, const QRect& rc);
    // A drop-down list; bEditable adds the edit field (CBS_DROPDOWN), otherwise CBS_DROPDOWNLIST.
    QComboBox* AddComboBox(int nId, const QStringList& items, const QRect& rc, bool bEditable = false);
    QLineEdit* AddEdit(int nId, const QRect& rc, bool bReadOnly = false);
    // The read-only help box: pieces are joined without separators ("◆ " items ending in "\r\n").
    QPlainTextEdit* AddHelpBox(int nId, const QRect& rc, const QStringList& pieces);

    // The control with this id, or nullptr (GetDlgItem).
    QWidget* GetDlgItem(int nId) const;
    template <class T> T* Item(int nId) const { return qobject_cast<T*>(GetDlgItem(nId)); }

    void EnableItem(int nId, bool bEnable);
    bool IsItemEnabled(int nId) const;
    void ShowItem(int nId, bool bShow);
    // Texts of labels, buttons, edits, editable combos (the edit field) and the help box.
    void SetItemText(int nId, const QString& strText);
    QString GetItemText(int nId) const;
    // The leading decimal number of the text (0 without one); pOk says whether there was one.
    int GetItemInt(int nId, bool* pOk = nullptr) const;
    void SetItemInt(int nId, int nValue);
    // Combo boxes: selection index, -1 for none.
    int GetComboSel(int nId) const;
    void SetComboSel(int nId, int nIndex);
    int GetComboCount(int nId) const;
    QString GetComboItemText(int nId, int nIndex) const;
    void ResetCombo(int nId);
    void AddComboItem(int nId, const QString& strItem);
    // Check boxes and checkable buttons.
    bool IsChecked(int nId) const;
    void SetCheck(int nId, bool bChecked);

    void OnClicked(int nId, std::function<void()> fnHandler);
    void OnSelChange(int nId, std::function<void()> fnHandler);
    void OnEditChange(int nId, std::function<void()> fnHandler);

private:
    QWidget* m_pOwner;
    std::map<int, QPointer<QWidget>> m_items;
};
