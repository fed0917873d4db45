// Qt's standard texts follow the system's language: Danish for a Danish
// locale, Qt's own English for the C locale.

#include "app/Translation.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

class TTranslationTest : public QObject {
    Q_OBJECT
private slots:
    void LoadsForTheLocale_data() {
        QTest::addColumn<QString>("Locale");
        QTest::addColumn<bool>("Loaded");
        QTest::newRow("Danish, Denmark") << "da_DK" << true;
        QTest::newRow("Danish") << "da" << true;
        QTest::newRow("C") << "C" << false;
    }
    void LoadsForTheLocale() {
        QFETCH(QString, Locale);
        QFETCH(bool, Loaded);
        QTranslator Translator;
        QCOMPARE(LoadQtTranslation(Translator, QLocale(Locale)), Loaded);
        QCOMPARE(Translator.isEmpty(), !Loaded);
    }

    // The Danish file gives the standard buttons Danish texts.
    void DanishButtons() {
        QTranslator Translator;
        QVERIFY(LoadQtTranslation(Translator, QLocale(QStringLiteral("da_DK"))));
        QCOMPARE(Translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuller"));
    }
};

QTEST_GUILESS_MAIN(TTranslationTest)
#include "Translation_test.moc"
