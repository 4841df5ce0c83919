#include "ui/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

bool CQtTranslation::Install() {
    const QString strName = QStringLiteral("qtbase_zh_CN");
    if (QCoreApplication::instance()->findChild<QTranslator*>(strName, Qt::FindDirectChildrenOnly))
        return true; // installed by an earlier set-up of the application
    auto pTranslator = std::make_unique<QTranslator>();
    pTranslator->setObjectName(strName);
    if (!pTranslator->load(strName, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    pTranslator->setParent(QCoreApplication::instance()); // the application owns it from here
    return QCoreApplication::installTranslator(pTranslator.release());
}
