/*
 * Draws the label itself, background first and then text, and skips both while m_bShown is false.
 * A repeating timer flips that flag, and SetTextColor alone starts and stops the timer.
 */
#include "ui/colorstatic.h"

#include <QPainter>
#include <QTimer>

CColorStatic::CColorStatic(const QString& strText, QWidget* pParent)
    : QLabel(strText, pParent), m_clrText(palette().color(QPalette::ButtonText)),
      m_clrBack(palette().color(QPalette::Window)), m_pBlinkTimer(new QTimer(this)) {
    m_pBlinkTimer->setInterval(kBlinkMs);
    connect(m_pBlinkTimer, &QTimer::timeout, this, &CColorStatic::OnBlink);
}

void CColorStatic::SetTextColor(const QColor& clrText) {
    m_clrText = clrText;
    if (clrText == QColor(255, 0, 0)) {
        // Setting red again must not restart a running timer: updates arriving faster than
        // kBlinkMs would keep postponing the timeout and the text would never blink.
        if (!m_pBlinkTimer->isActive())
            m_pBlinkTimer->start();
    } else {
        m_pBlinkTimer->stop();
        // The timer may stop during the hidden half; without this the text would stay invisible.
        m_bShown = true;
    }
    update();
}

void CColorStatic::SetBackColor(const QColor& clrBack) {
    m_clrBack = clrBack;
    update();
}

bool CColorStatic::IsBlinking() const {
    return m_pBlinkTimer->isActive();
}

void CColorStatic::OnBlink() {
    m_bShown = !m_bShown;
    update();
}

void CColorStatic::paintEvent(QPaintEvent*) {
    // The hidden half of a blink leaves the parent's background, as a hidden window would.
    if (!m_bShown)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_clrBack);
    painter.setPen(m_clrText);
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
}
