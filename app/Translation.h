#pragma once
// Qt's own texts - the buttons of the standard boxes, the file dialogs - in
// the language of the system, from the translations Debian ships with Qt
// (qt6-translations-l10n). The program's own texts are Danish whatever the
// language; an English system keeps Qt's texts English.

#include <QLocale>

class QTranslator;

// Loads Qt's translation for Locale into Translator; false when there is none
// (the C locale, a language Qt has no translation for, the package missing).
bool LoadQtTranslation(QTranslator& Translator, const QLocale& Locale);

// Installs Qt's translation for the system's language in the application,
// when there is one. Call once, after the application object exists.
void InstallQtTranslation();
