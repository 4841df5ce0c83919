#pragma once
// A transparent bitmap push button: a mouse-over image and a normal image, and a text colour for
// each of the two states. Nothing but the image and the text is drawn, so the window behind shows
// through wherever the image is transparent. The image sits above the text (EAlign::Vertical), or
// the text is drawn over the image (EAlign::Overlap, for images that are the whole button).

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class CBitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class EAlign { Overlap, Vertical };

    explicit CBitmapButton(const QString& strText, QWidget* pParent = nullptr);

    void SetBitmaps(const QPixmap& pixOver, const QPixmap& pixNormal);
    void SetTextColors(const QColor& clrOverText, const QColor& clrNormalText);
    void SetAlign(EAlign nAlign);

    const QPixmap& OverBitmap() const { return m_pixOver; }
    const QPixmap& NormalBitmap() const { return m_pixNormal; }
    QColor OverTextColor() const { return m_clrOverText; }
    QColor NormalTextColor() const { return m_clrNormalText; }
    bool IsPointerOver() const { return m_bOver; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    QSize sizeHint() const override;

private:
    QPixmap m_pixOver;
    QPixmap m_pixNormal;
    QColor m_clrOverText{Qt::black};
    QColor m_clrNormalText{Qt::black};
    EAlign m_nAlign = EAlign::Overlap;
    bool m_bOver = false;
};
