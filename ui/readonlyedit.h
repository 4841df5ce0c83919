#pragma once
// A read-only edit field whose background colour can be set (the steadiness colour of a live
// reading); otherwise a plain read-only edit.

#include <QColor>
#include <QLineEdit>

class CReadOnlyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CReadOnlyEdit(QWidget* pParent = nullptr);

    void SetBackColor(const QColor& clrBack);
    QColor BackColor() const;
};
