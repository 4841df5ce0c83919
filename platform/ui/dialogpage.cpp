/*
 * Swallows Return, Enter and Escape, so that they do not travel on to the parent widget, where a
 * dialog would press its default button or close.
 */
#include "platform/ui/dialogpage.h"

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
