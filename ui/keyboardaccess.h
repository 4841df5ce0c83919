#pragma once
// Keyboard access to a window of bitmap buttons: the page buttons take focus with Tab (Space
// presses them), Ctrl+1 .. Ctrl+9 press them in order, and F12 runs a command anywhere in the window.

#include <QList>

#include <functional>

class QAbstractButton;
class QWidget;

class CKeyboardAccess {
public:
    static void Install(QWidget* pWindow, const QList<QAbstractButton*>& pageButtons, std::function<void()> fnF12);
};
