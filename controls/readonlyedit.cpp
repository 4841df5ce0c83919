/*
 * A read-only line edit that starts in the palette's button colour; its background is kept in the
 * Base role of its palette.
 */
#include "controls/readonlyedit.h"

CReadOnlyEdit::CReadOnlyEdit(QWidget* pParent) : QLineEdit(pParent) {
    setReadOnly(true);
    SetBackColor(palette().color(QPalette::Button));
}

// Changes a copy of the palette and sets it back, so the other colour roles keep their values.
void CReadOnlyEdit::SetBackColor(const QColor& clrBack) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, clrBack);
    setPalette(pal);
}

QColor CReadOnlyEdit::BackColor() const {
    return palette().color(QPalette::Base);
}
