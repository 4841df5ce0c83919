/*
 * Handles the keys common to the pages and passes control updates on through PostToUi, with their
 * values captured by copy.
 */
#include "ui/dialogpage.h"

#include "ui/uithread.h"

#include <QKeyEvent>

CDialogPage::CDialogPage(QWidget* pParent) : QWidget(pParent), CDlgItemMap(this), CWindowTimers(this) {
    setAutoFillBackground(true);
}

void CDialogPage::keyPressEvent(QKeyEvent* pEvent) {
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        pEvent->accept();
        return;
    default:
        QWidget::keyPressEvent(pEvent);
    }
}

void CDialogPage::PostItemText(int nId, const QString& strText) {
    // Copying the QString normally would only share its buffer; building it from pointer and
    // length allocates a separate one.
    PostToUi(this, [this, nId, strCopy = QString(strText.constData(), strText.size())] { SetItemText(nId, strCopy); });
}

void CDialogPage::PostComboSel(int nId, int nIndex) {
    PostToUi(this, [this, nId, nIndex] { SetComboSel(nId, nIndex); });
}
