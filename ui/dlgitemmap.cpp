/*
 * Builds a window's child controls and then reads, writes and connects them through integer ids.
 * The Add functions create a widget under the owner and pass it to AddItem, which places it and
 * enters it in one map; the access functions look the id up there and cast to the control kind
 * they need. When the id is unknown, the widget destroyed or the kind wrong, a write does nothing
 * and a read gives a neutral value (empty text, 0, false or -1). Connecting a handler is skipped
 * just as silently, so a control has to be added before its handler.
 */
#include "ui/dlgitemmap.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

CDlgItemMap::CDlgItemMap(QWidget* pOwner) : m_pOwner(pOwner) {}

// A widget that already has a parent keeps it, and rc then counts from that parent's corner, not
// the owner's. Registering an id again points it at the new widget; the earlier one stays in the
// window but can no longer be reached by id.
QWidget* CDlgItemMap::AddItem(int nId, QWidget* pWidget, const QRect& rc) {
    if (pWidget->parentWidget() == nullptr)
        pWidget->setParent(m_pOwner);
    if (!rc.isNull())
        pWidget->setGeometry(rc);
    if (nId != 0)
        m_items[nId] = pWidget;
    return pWidget;
}

QPushButton* CDlgItemMap::AddButton(int nId, const QString& strCaption, const QRect& rc) {
    auto* pButton = new QPushButton(strCaption, m_pOwner);
    pButton->setAutoDefault(false); // Enter never presses a button of a page
    AddItem(nId, pButton, rc);
    return pButton;
}

QCheckBox* CDlgItemMap::AddCheckBox(int nId, const QString& strCaption, const QRect& rc) {
    auto* pCheck = new QCheckBox(strCaption, m_pOwner);
    AddItem(nId, pCheck, rc);
    return pCheck;
}

QLabel* CDlgItemMap::AddLabel(int nId, const QString& strText, const QRect& rc) {
    auto* pLabel = new QLabel(strText, m_pOwner);
    AddItem(nId, pLabel, rc);
    return pLabel;
}

// The frame is registered under id 0, so its caption can later be changed only through the
// returned pointer.
QGroupBox* CDlgItemMap::AddGroupBox(const QString& strCaption, const QRect& rc) {
    auto* pGroup = new QGroupBox(strCaption, m_pOwner);
    AddItem(0, pGroup, rc);
    pGroup->lower(); // a group frame stays behind the controls drawn over it
    return pGroup;
}

QComboBox* CDlgItemMap::AddComboBox(int nId, const QStringList& items, const QRect& rc, bool bEditable) {
    auto* pCombo = new QComboBox(m_pOwner);
    pCombo->setEditable(bEditable);
    // By default Qt appends a typed text to the list on Enter, which would change the entry count
    // behind the page's back.
    if (bEditable)
        pCombo->setInsertPolicy(QComboBox::NoInsert);
    pCombo->addItems(items);
    // Qt makes the first entry current when an empty combo is filled; -1 keeps "nothing chosen"
    // distinct from a choice of entry 0.
    pCombo->setCurrentIndex(-1);
    pCombo->setMaxVisibleItems(12);
    AddItem(nId, pCombo, rc);
    return pCombo;
}

QLineEdit* CDlgItemMap::AddEdit(int nId, const QRect& rc, bool bReadOnly) {
    auto* pEdit = new QLineEdit(m_pOwner);
    pEdit->setReadOnly(bReadOnly);
    AddItem(nId, pEdit, rc);
    return pEdit;
}

QPlainTextEdit* CDlgItemMap::AddHelpBox(int nId, const QRect& rc, const QStringList& pieces) {
    auto* pBox = new QPlainTextEdit(m_pOwner);
    pBox->setReadOnly(true);
    // The line ends are replaced after joining, so a "\r\n" split between two pieces also becomes
    // one line break.
    pBox->setPlainText(pieces.join(QString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    AddItem(nId, pBox, rc);
    return pBox;
}

// QPointer turns null when its widget is destroyed, so a stale id gives nullptr just as an unknown
// one does.
QWidget* CDlgItemMap::GetDlgItem(int nId) const {
    auto it = m_items.find(nId);
    return it == m_items.end() ? nullptr : it->second.data();
}

void CDlgItemMap::EnableItem(int nId, bool bEnable) {
    if (QWidget* p = GetDlgItem(nId))
        p->setEnabled(bEnable);
}

// False also when the control itself is enabled but a parent of it is disabled, since Qt's
// isEnabled takes the parents into account.
bool CDlgItemMap::IsItemEnabled(int nId) const {
    const QWidget* p = GetDlgItem(nId);
    return p != nullptr && p->isEnabled();
}

void CDlgItemMap::ShowItem(int nId, bool bShow) {
    if (QWidget* p = GetDlgItem(nId))
        p->setVisible(bShow);
}

// The kinds tested here exclude one another, so at most one branch applies. A combo without an
// edit field is left alone: its text follows its selection, which SetComboSel changes.
void CDlgItemMap::SetItemText(int nId, const QString& strText) {
    QWidget* p = GetDlgItem(nId);
    if (auto* pLabel = qobject_cast<QLabel*>(p))
        pLabel->setText(strText);
    else if (auto* pButton = qobject_cast<QAbstractButton*>(p))
        pButton->setText(strText);
    else if (auto* pEdit = qobject_cast<QLineEdit*>(p))
        pEdit->setText(strText);
    else if (auto* pCombo = qobject_cast<QComboBox*>(p); pCombo != nullptr && pCombo->isEditable())
        pCombo->setEditText(strText);
    else if (auto* pText = qobject_cast<QPlainTextEdit*>(p))
        pText->setPlainText(strText);
    else if (auto* pGroup = qobject_cast<QGroupBox*>(p))
        pGroup->setTitle(strText);
}

// Unlike SetItemText, this accepts both kinds of combo: an editable one gives what stands in its
// edit field, a plain list its selected entry.
QString CDlgItemMap::GetItemText(int nId) const {
    QWidget* p = GetDlgItem(nId);
    if (auto* pLabel = qobject_cast<QLabel*>(p))
        return pLabel->text();
    if (auto* pButton = qobject_cast<QAbstractButton*>(p))
        return pButton->text();
    if (auto* pEdit = qobject_cast<QLineEdit*>(p))
        return pEdit->text();
    if (auto* pCombo = qobject_cast<QComboBox*>(p))
        return pCombo->currentText();
    if (auto* pText = qobject_cast<QPlainTextEdit*>(p))
        return pText->toPlainText();
    if (auto* pGroup = qobject_cast<QGroupBox*>(p))
        return pGroup->title();
    return QString();
}

// Takes an optional sign and the digits after it, and ignores the rest: " -12.5V" is trimmed, the
// scan stops at the point with nEnd = 3, and "-12" gives -12. A lone sign, a text without leading
// digits or a number too large for int fails the conversion and gives 0, so only pOk tells these
// from a real 0.
int CDlgItemMap::GetItemInt(int nId, bool* pOk) const {
    const QString strText = GetItemText(nId).trimmed();
    qsizetype nEnd = 0;
    if (nEnd < strText.size() && (strText[0] == u'-' || strText[0] == u'+'))
        ++nEnd;
    while (nEnd < strText.size() && strText[nEnd].isDigit())
        ++nEnd;
    bool bOk = false;
    const int nValue = strText.left(nEnd).toInt(&bOk);
    if (pOk != nullptr)
        *pOk = bOk;
    return bOk ? nValue : 0;
}

void CDlgItemMap::SetItemInt(int nId, int nValue) {
    SetItemText(nId, QString::number(nValue));
}

int CDlgItemMap::GetComboSel(int nId) const {
    auto* pCombo = Item<QComboBox>(nId);
    if (pCombo == nullptr)
        return -1;
    // A typed text that matches no entry leaves no entry selected.
    if (pCombo->isEditable() && pCombo->currentIndex() >= 0 &&
        pCombo->currentText() != pCombo->itemText(pCombo->currentIndex()))
        return -1;
    return pCombo->currentIndex();
}

// An index outside the list clears the selection. Qt emits activated only for user choices, so a
// handler connected by OnSelChange does not run.
void CDlgItemMap::SetComboSel(int nId, int nIndex) {
    if (auto* pCombo = Item<QComboBox>(nId))
        pCombo->setCurrentIndex(nIndex >= 0 && nIndex < pCombo->count() ? nIndex : -1);
}

int CDlgItemMap::GetComboCount(int nId) const {
    auto* pCombo = Item<QComboBox>(nId);
    return pCombo == nullptr ? 0 : pCombo->count();
}

QString CDlgItemMap::GetComboItemText(int nId, int nIndex) const {
    auto* pCombo = Item<QComboBox>(nId);
    return pCombo == nullptr ? QString() : pCombo->itemText(nIndex);
}

void CDlgItemMap::ResetCombo(int nId) {
    if (auto* pCombo = Item<QComboBox>(nId))
        pCombo->clear();
}

void CDlgItemMap::AddComboItem(int nId, const QString& strItem) {
    if (auto* pCombo = Item<QComboBox>(nId)) {
        const QSignalBlocker block(pCombo); // adding to an empty list must not look like a selection
        const int nBefore = pCombo->currentIndex();
        pCombo->addItem(strItem);
        // The first entry added to an empty list moves the index from -1 to 0; this puts it back.
        // An existing selection is left as it is.
        if (nBefore < 0)
            pCombo->setCurrentIndex(-1);
    }
}

bool CDlgItemMap::IsChecked(int nId) const {
    auto* pButton = Item<QAbstractButton>(nId);
    return pButton != nullptr && pButton->isChecked();
}

// Qt ignores this for a button that is not checkable. Handlers from OnClicked do not run, because
// setChecked emits toggled and not clicked.
void CDlgItemMap::SetCheck(int nId, bool bChecked) {
    if (auto* pButton = Item<QAbstractButton>(nId))
        pButton->setChecked(bChecked);
}

// The owner is the connection's context, so the handler is dropped with the owner and may capture
// it. Each call adds a connection: registering twice runs both handlers on one click. The handler
// must not be empty, as calling an empty std::function throws.
void CDlgItemMap::OnClicked(int nId, std::function<void()> fnHandler) {
    if (auto* pButton = Item<QAbstractButton>(nId))
        QObject::connect(pButton, &QAbstractButton::clicked, m_pOwner, [fn = std::move(fnHandler)] { fn(); });
}

// activated also fires when the user picks the entry that is already selected, so the handler must
// not assume a change.
void CDlgItemMap::OnSelChange(int nId, std::function<void()> fnHandler) {
    if (auto* pCombo = Item<QComboBox>(nId))
        QObject::connect(pCombo, &QComboBox::activated, m_pOwner, [fn = std::move(fnHandler)](int) { fn(); });
}

// Serves edits and editable combos; lineEdit() is null for a plain list, which therefore gets no
// connection. textEdited is used because textChanged would also report texts set through
// SetItemText.
void CDlgItemMap::OnEditChange(int nId, std::function<void()> fnHandler) {
    QWidget* p = GetDlgItem(nId);
    QLineEdit* pEdit = qobject_cast<QLineEdit*>(p);
    if (auto* pCombo = qobject_cast<QComboBox*>(p))
        pEdit = pCombo->lineEdit();
    if (pEdit != nullptr)
        QObject::connect(pEdit, &QLineEdit::textEdited, m_pOwner,
                         [fn = std::move(fnHandler)](const QString&) { fn(); });
}
