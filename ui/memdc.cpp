/*
 * Wraps a pixmap that is painted off screen and then copied or drawn in one piece, starting from
 * its top left corner.
 */
#include "ui/memdc.h"

#include <QPainter>

CmyMemDC::CmyMemDC(int nWidth, int nHeight) : m_bitmap(nWidth, nHeight) {
    // A new QPixmap holds undefined pixels until it is filled.
    m_bitmap.fill(Qt::black);
}

void CmyMemDC::Resize(int nWidth, int nHeight) {
    if (m_bitmap.width() != nWidth || m_bitmap.height() != nHeight)
        m_bitmap = QPixmap(nWidth, nHeight);
}

QPixmap CmyMemDC::Copy(int nWidth, int nHeight) const {
    return m_bitmap.copy(0, 0, nWidth, nHeight);
}

void CmyMemDC::BitBlt(QPainter& dc, int nX, int nY, int nWidth, int nHeight) const {
    dc.drawPixmap(nX, nY, m_bitmap, 0, 0, nWidth, nHeight);
}
