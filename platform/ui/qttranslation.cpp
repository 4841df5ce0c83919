/*
 * Loads Qt's own Chinese texts from the Qt translations folder and installs them in the
 * application object, which has to exist before the call; false means that the texts stay
 * untranslated.
 */
#include "platform/ui/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

bool CQtTranslation::Install() {
    auto pTranslator = std::make_unique<QTranslator>();
    if (!pTranslator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    pTranslator->setParent(QCoreApplication::instance()); // the application owns it from here
    return QCoreApplication::installTranslator(pTranslator.release());
}
