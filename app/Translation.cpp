#include "app/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool LoadQtTranslation(QTranslator& Translator, const QLocale& Locale) {
    // "qtbase" holds the standard dialogs' and buttons' texts; QTranslator
    // tries da_DK, then da, for a Danish locale.
    return Translator.load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void InstallQtTranslation() {
    auto* Translator = new QTranslator(QCoreApplication::instance());
    if (LoadQtTranslation(*Translator, QLocale::system()))
        QCoreApplication::installTranslator(Translator);
    else
        delete Translator;
}
