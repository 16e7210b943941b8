/*
 * Installs Qt's Persian translator on the application at most once, remembering it in a
 * function-local static.
 */
#include "platform/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translations {

bool LoadQtPersian()
{
    static QTranslator* installed = nullptr;
    // After a success, later calls return true at once; after a failure, the next call tries
    // again.
    if (installed)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt_fa" gathers the Persian catalogues of every Qt module that has one.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Persian, QLocale::Iran), QStringLiteral("qt"), QStringLiteral("_"), folder)
        || !QCoreApplication::installTranslator(translator)) {
        // On failure the translator is deleted, so nothing stays parented to the application.
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

} // namespace Translations
