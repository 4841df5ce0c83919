/*
 * Paints a push button by hand from a pair of colours per state. The enter and leave events keep
 * the pointer flag, CurrentState derives the state from it and the focus, and paintEvent picks its
 * colours by that state. Pressing and clicking are left to QAbstractButton, and the setters only
 * store their values and request a repaint.
 */
#include "ui/flatcolorbutton.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

CFlatColorButton::CFlatColorButton(const QString& strText, QWidget* pParent) : QAbstractButton(pParent) {
    setText(strText);
    setFocusPolicy(Qt::StrongFocus);
    // The palette is read once here, so a later palette change does not reach the button until its
    // colours are set again.
    SetAllColors(QColor(80, 80, 80), ButtonFace());
}

QColor CFlatColorButton::ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}

void CFlatColorButton::SetColors(EState nState, const QColor& clrText, const QColor& clrBack) {
    m_text[nState] = clrText;
    m_back[nState] = clrBack;
    update();
}

void CFlatColorButton::SetAllColors(const QColor& clrText, const QColor& clrBack) {
    for (EState nState : {BTNST_OVER, BTNST_AWAY, BTNST_FOCUS})
        SetColors(nState, clrText, clrBack);
}

void CFlatColorButton::SetFontHeight(int nPixels) {
    m_nFontHeight = nPixels;
    update();
}

// The pointer takes precedence over focus: a focused button under the pointer uses the "over"
// colours, though paintEvent still draws its dotted focus frame.
CFlatColorButton::EState CFlatColorButton::CurrentState() const {
    if (m_bOver)
        return BTNST_OVER;
    return hasFocus() ? BTNST_FOCUS : BTNST_AWAY;
}

void CFlatColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const EState nState = CurrentState();
    const QRect rc = rect();
    painter.fillRect(rc, m_back[nState]);
    // Flat: a thin frame, raised under the pointer and sunk while pressed.
    const QColor clrLight = m_back[nState].lighter(140);
    // darker divides the brightness: a grey of 240 gives 160 at 150, and 133 while pressed at 180.
    const QColor clrDark = m_back[nState].darker(isDown() ? 180 : 150);
    const bool bRaised = !isDown();
    painter.setPen(bRaised ? clrLight : clrDark);
    painter.drawLine(rc.topLeft(), rc.topRight());
    painter.drawLine(rc.topLeft(), rc.bottomLeft());
    painter.setPen(bRaised ? clrDark : clrLight);
    painter.drawLine(rc.bottomLeft(), rc.bottomRight());
    painter.drawLine(rc.topRight(), rc.bottomRight());
    if (m_bOver && !isDown()) {
        painter.setPen(clrDark);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so without
        // the -1 the right and bottom edges would fall outside the button.
        painter.drawRect(rc.adjusted(0, 0, -1, -1));
    }

    QFont font = this->font();
    font.setPixelSize(m_nFontHeight);
    painter.setFont(font);
    painter.setPen(isEnabled() ? m_text[nState] : QColor(160, 160, 160));
    const QRect rcText = isDown() ? rc.translated(1, 1) : rc;
    painter.drawText(rcText, Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(m_text[nState], 1, Qt::DotLine));
        painter.drawRect(rc.adjusted(2, 2, -3, -3));
    }
}

void CFlatColorButton::enterEvent(QEnterEvent* pEvent) {
    m_bOver = true;
    update();
    QAbstractButton::enterEvent(pEvent);
}

void CFlatColorButton::leaveEvent(QEvent* pEvent) {
    m_bOver = false;
    update();
    QAbstractButton::leaveEvent(pEvent);
}

QSize CFlatColorButton::sizeHint() const {
    return QSize(40, 30);
}
