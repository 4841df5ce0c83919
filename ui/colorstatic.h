#pragma once
// A status text in a settable text colour on a settable background colour. While the text colour
// is pure red (RGB 255, 0, 0) the control blinks: it is hidden and shown again every second, so an
// active condition catches the eye; with any other text colour it stays shown.

#include <QColor>
#include <QLabel>

class QTimer;

class CColorStatic : public QLabel {
    Q_OBJECT
public:
    static constexpr int kBlinkMs = 1000;

    explicit CColorStatic(const QString& strText = QString(), QWidget* pParent = nullptr);

    void SetTextColor(const QColor& clrText);
    void SetBackColor(const QColor& clrBack);
    QColor TextColor() const { return m_clrText; }
    QColor BackColor() const { return m_clrBack; }

    bool IsBlinking() const;
    // False during the hidden half of a blink.
    bool IsTextShown() const { return m_bShown; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void OnBlink();

    QColor m_clrText;
    QColor m_clrBack;
    QTimer* m_pBlinkTimer;
    bool m_bShown = true;
};
