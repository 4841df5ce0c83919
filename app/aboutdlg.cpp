/*
 * Lays out the icon, the title text and one default button that accepts the dialog, all with the
 * dialog as parent so that Qt frees them together with it.
 */
#include "app/aboutdlg.h"

#include "ui/artwork.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("用户版软件"));
    auto* pIcon = new QLabel(this);
    pIcon->setPixmap(CArtwork::ProgramIcon().pixmap(48, 48));
    auto* pTitle = new QLabel(QStringLiteral("Quorvel 仪表配置与标定工具  版本 5.0.0"), this);
    auto* pOk = new QPushButton(QStringLiteral("确定"), this);
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* pRow = new QHBoxLayout;
    pRow->addWidget(pIcon);
    pRow->addSpacing(12);
    pRow->addWidget(pTitle, 1);
    pRow->addWidget(pOk, 0, Qt::AlignTop);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pRow);
    pLayout->setContentsMargins(16, 16, 16, 16);
    // Taken last, when the layout already holds every widget, so the hint covers the title in the
    // font now in use.
    setFixedSize(sizeHint());
}
