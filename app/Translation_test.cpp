// Qt's standard texts follow the system's language: Danish for a Danish
// locale, Qt's own English for the C locale and an English one.

#include "app/Translation.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTranslator>
#include <cstdio>

namespace {

// The child's part: the program's start-up step, then a standard button's text.
const char* const Probe = "--probe-cancel";

int PrintCancel(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    InstallQtTranslation();
    fputs(qPrintable(QCoreApplication::translate("QPlatformTheme", "Cancel")), stdout);
    return 0;
}

} // namespace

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

    // The program's start-up under the system's language, as the
    // environment gives it; no generated system locale is needed for Qt to
    // read it.
    void StartUpFollowsTheSystemLanguage_data() {
        QTest::addColumn<QString>("Lang");
        QTest::addColumn<QString>("Cancel");
        QTest::newRow("LANG=da_DK.UTF-8") << "da_DK.UTF-8"
                                          << "Annuller";
        QTest::newRow("LANG=C") << "C"
                                << "Cancel";
        QTest::newRow("LANG=en_US.UTF-8") << "en_US.UTF-8"
                                          << "Cancel";
    }
    void StartUpFollowsTheSystemLanguage() {
        QFETCH(QString, Lang);
        QFETCH(QString, Cancel);
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            Env.remove(QString::fromLatin1(Name));
        Env.insert(QStringLiteral("LANG"), Lang);
        QProcess Child;
        Child.setProcessEnvironment(Env);
        Child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(Probe)});
        QVERIFY(Child.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(Child.readAllStandardOutput()), Cancel);
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], Probe) == 0)
        return PrintCancel(argc, argv);
    QCoreApplication App(argc, argv);
    TTranslationTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "Translation_test.moc"
