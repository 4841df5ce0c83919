#pragma once
// An off-screen drawing surface: a picture is painted into it completely and then handed to the
// screen in one transfer, so that nobody ever sees it half drawn.
//
//     CmyMemDC memDC(1000, 1000);
//     { QPainter dc(&memDC.Surface()); ... }        // draw at the origin
//     pPane->setPixmap(memDC.Copy(nWidth, nHeight));  // one block transfer to the pane

#include <QPixmap>

class QPainter;

class CmyMemDC {
public:
    CmyMemDC(int nWidth, int nHeight);

    QPixmap& Surface() { return m_bitmap; }
    int Width() const { return m_bitmap.width(); }
    int Height() const { return m_bitmap.height(); }
    // Gives the surface a new size when it differs (its content is then undefined).
    void Resize(int nWidth, int nHeight);

    // The rectangle (0, 0, nWidth, nHeight), clipped to the surface, as one picture.
    QPixmap Copy(int nWidth, int nHeight) const;
    // Draws the rectangle (0, 0, nWidth, nHeight) of the surface at (nX, nY) of dc.
    void BitBlt(QPainter& dc, int nX, int nY, int nWidth, int nHeight) const;

private:
    QPixmap m_bitmap;
};
