/*
 * Gives a window's buttons their keys in a single call; the shortcuts are children of the window
 * and are destroyed with it.
 */
#include "ui/keyboardaccess.h"

#include <QAbstractButton>
#include <QShortcut>

void CKeyboardAccess::Install(QWidget* pWindow, const QList<QAbstractButton*>& pageButtons,
                              std::function<void()> fnF12) {
    for (int i = 0; i < pageButtons.size(); ++i) {
        QAbstractButton* pButton = pageButtons[i];
        pButton->setFocusPolicy(Qt::TabFocus);
        // Index 0 gets Ctrl+1 and index 8 Ctrl+9; there is no further digit key in that run, so
        // later buttons have Tab only.
        if (i < 9) {
            auto* pShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), pWindow);
            QObject::connect(pShortcut, &QShortcut::activated, pButton, &QAbstractButton::click);
        }
    }
    auto* pTrace = new QShortcut(QKeySequence(Qt::Key_F12), pWindow);
    QObject::connect(pTrace, &QShortcut::activated, pWindow, std::move(fnF12));
}
