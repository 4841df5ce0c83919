/*
 * Paints a button from one of two pixmaps, chosen by a hover flag that the enter and leave events
 * maintain. The setters only store a value and request a repaint, and paintEvent works everything
 * out afresh, so they may be called in any order.
 */
#include "ui/bitmapbutton.h"

#include <QPainter>

CBitmapButton::CBitmapButton(const QString& strText, QWidget* pParent) : QAbstractButton(pParent) {
    setText(strText);
    // Clicking the button leaves the keyboard focus where it was. The dotted frame in paintEvent
    // therefore needs an owner that sets another policy or focuses the button explicitly.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void CBitmapButton::SetBitmaps(const QPixmap& pixOver, const QPixmap& pixNormal) {
    m_pixOver = pixOver;
    m_pixNormal = pixNormal;
    update();
}

void CBitmapButton::SetTextColors(const QColor& clrOverText, const QColor& clrNormalText) {
    m_clrOverText = clrOverText;
    m_clrNormalText = clrNormalText;
    update();
}

void CBitmapButton::SetAlign(EAlign nAlign) {
    m_nAlign = nAlign;
    update();
}

void CBitmapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap& pix = m_bOver ? m_pixOver : m_pixNormal;
    const QPoint ptPressed = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    QRect rcText = rect();
    if (!pix.isNull()) {
        // Layout uses logical pixels: a 72-pixel image with a device pixel ratio of 2 counts as
        // 36.
        const QSize size = pix.deviceIndependentSize().toSize();
        int nTop = (height() - size.height()) / 2;
        if (m_nAlign == EAlign::Vertical && !text().isEmpty()) {
            const int nTextHeight = fontMetrics().height();
            // Image, 2-pixel gap and text are centred as one block: height 60, image 36 and text
            // 14 give nTop 4 and text at 42. In a button too low for both, the image stays at the
            // top edge and the text is cut off.
            nTop = qMax(0, (height() - size.height() - nTextHeight - 2) / 2);
            rcText = QRect(0, nTop + size.height() + 2, width(), nTextHeight);
        }
        painter.drawPixmap(QPoint((width() - size.width()) / 2, nTop) + ptPressed, pix);
    }
    if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? (m_bOver ? m_clrOverText : m_clrNormalText) : QColor(128, 128, 128));
        painter.drawText(rcText.translated(ptPressed), Qt::AlignCenter, text());
    }
    // A button reached with Tab shows it: a dotted frame, as the classic buttons had.
    if (hasFocus()) {
        painter.setPen(QPen(m_clrOverText, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void CBitmapButton::enterEvent(QEnterEvent* pEvent) {
    m_bOver = true;
    update();
    QAbstractButton::enterEvent(pEvent);
}

void CBitmapButton::leaveEvent(QEvent* pEvent) {
    m_bOver = false;
    update();
    QAbstractButton::leaveEvent(pEvent);
}

QSize CBitmapButton::sizeHint() const {
    return m_pixNormal.isNull() ? QSize(80, 30) : m_pixNormal.deviceIndependentSize().toSize();
}
