#pragma once
// A flat push button painted in plain colours: a text colour and a background colour for each of
// its three states (pointer over, pointer away, focused) and a settable character height. The
// station buttons of the communication settings page are of this kind.

#include <QAbstractButton>
#include <QColor>

#include <array>

class CFlatColorButton : public QAbstractButton {
    Q_OBJECT
public:
    enum EState { BTNST_OVER = 0, BTNST_AWAY = 1, BTNST_FOCUS = 2 };

    explicit CFlatColorButton(const QString& strText, QWidget* pParent = nullptr);

    void SetColors(EState nState, const QColor& clrText, const QColor& clrBack);
    // The same text and background colour in all three states.
    void SetAllColors(const QColor& clrText, const QColor& clrBack);
    QColor TextColor(EState nState = BTNST_AWAY) const { return m_text[nState]; }
    QColor BackColor(EState nState = BTNST_AWAY) const { return m_back[nState]; }
    // Character height in pixels.
    void SetFontHeight(int nPixels);
    int FontHeight() const { return m_nFontHeight; }

    // The system button-face colour.
    static QColor ButtonFace();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    QSize sizeHint() const override;

private:
    EState CurrentState() const;

    std::array<QColor, 3> m_text;
    std::array<QColor, 3> m_back;
    int m_nFontHeight = 20;
    bool m_bOver = false;
};
