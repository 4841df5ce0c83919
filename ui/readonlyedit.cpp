#include "ui/readonlyedit.h"

CReadOnlyEdit::CReadOnlyEdit(QWidget* pParent) : QLineEdit(pParent) {
    setReadOnly(true);
    SetBackColor(palette().color(QPalette::Button));
}

void CReadOnlyEdit::SetBackColor(const QColor& clrBack) {
    // Styles paint a read-only field with either role; both carry the colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, clrBack);
    pal.setColor(QPalette::Window, clrBack);
    setPalette(pal);
}

QColor CReadOnlyEdit::BackColor() const {
    return palette().color(QPalette::Base);
}
