// Both windows on screens of several sizes and scale factors: each run of the
// program is a child process, since a process has one screen set-up. A
// window is moved inside the screen's available area only when its design
// place would put part of it off the screen.

#include "app/Program.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "testwin/ModTest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

const char* const Probe = "--probe-places";

// The child's part: the program shown as start-up shows it, then the test
// window; prints both frames and the screen's available area, in logical
// pixels.
int PrintPlaces(int argc, char** argv) {
    QApplication App(argc, argv);
    TScopedRecordingDialogs Boxes;
    TDinProgram Program;
    Program.PDin.show();
    QApplication::processEvents();
    const QRect Main = Program.PDin.frameGeometry();
    Program.PDin.Test->show();
    Program.PDin.Test->click();
    QApplication::processEvents();
    const QRect Test = Program.ModulTest->frameGeometry();
    const QRect Exit = QRect(Program.ModulTest->Exit_test->mapToGlobal(QPoint(0, 0)),
                             Program.ModulTest->Exit_test->size());
    const QRect Available = Program.PDin.screen()->availableGeometry();
    const auto Text = [](const QRect& R) {
        return QStringLiteral("%1,%2 %3x%4").arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height());
    };
    const QStringList Places = {Text(Main), Text(Test), Text(Exit), Text(Available)};
    fputs(qPrintable(Places.join('|')), stdout);
    Application().SetTerminated(true);
    return 0;
}

QRect ParseRect(const QString& Text) {
    const QStringList Parts = Text.split(QRegularExpression(QStringLiteral("[, x]")));
    return Parts.size() == 4
               ? QRect(Parts[0].toInt(), Parts[1].toInt(), Parts[2].toInt(), Parts[3].toInt())
               : QRect();
}

} // namespace

class TScreenPlaceTest : public QObject {
    Q_OBJECT
    QTemporaryDir Scratch;

private slots:
    void WindowsOnTheScreen_data() {
        QTest::addColumn<int>("Width");
        QTest::addColumn<int>("Height");
        QTest::addColumn<QString>("Scale");
        QTest::addColumn<bool>("MainAtItsPlace");
        QTest::addColumn<bool>("TestAtItsPlace");
        QTest::newRow("1280 x 1024: both at their places") << 1280 << 1024 << "1" << true << true;
        // 640 x 512 logical pixels: "EXIT" and "EXIT TEST" were off the screen.
        QTest::newRow("1280 x 1024 at scale 2: both moved in")
            << 1280 << 1024 << "2" << false << false;
        QTest::newRow("800 x 600: the main window moved in, the test window fits")
            << 800 << 600 << "1" << false << true;
    }
    void WindowsOnTheScreen() {
        QFETCH(int, Width);
        QFETCH(int, Height);
        QFETCH(QString, Scale);
        QFETCH(bool, MainAtItsPlace);
        QFETCH(bool, TestAtItsPlace);
        const QString Config =
            Scratch.filePath(QStringLiteral("screen-%1x%2.json").arg(Width).arg(Height));
        QFile File(Config);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(QStringLiteral(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1,
                   "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(Width)
                       .arg(Height)
                       .toUtf8());
        File.close();
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), "offscreen:configfile=" + Config);
        Env.insert(QStringLiteral("QT_SCALE_FACTOR"), Scale);
        // Each run starts as on a new machine: no window places remembered
        // from the run before.
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   Scratch.filePath(QStringLiteral("config-%1x%2-%3").arg(Width).arg(Height).arg(Scale)));
        QProcess Child;
        Child.setProcessEnvironment(Env);
        Child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(Probe)});
        QVERIFY(Child.waitForFinished(30000));
        const QStringList Rects = QString::fromUtf8(Child.readAllStandardOutput()).split('|');
        QCOMPARE(Rects.size(), 4);
        const QRect Main = ParseRect(Rects[0]), Test = ParseRect(Rects[1]),
                    Exit = ParseRect(Rects[2]), Available = ParseRect(Rects[3]);
        QCOMPARE(Available.size(), QSize(Width, Height) / Scale.toInt());
        QVERIFY2(Available.contains(Main), qPrintable(Rects.join(' ')));
        QVERIFY2(Available.contains(Test), qPrintable(Rects.join(' ')));
        QVERIFY2(Available.contains(Exit), qPrintable(Rects.join(' ')));
        QCOMPARE(Main.topLeft() == QPoint(356, 129), MainAtItsPlace);
        QCOMPARE(Test.topLeft() == QPoint(269, 108), TestAtItsPlace);
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], Probe) == 0)
        return PrintPlaces(argc, argv);
    QCoreApplication App(argc, argv);
    TScreenPlaceTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "ScreenPlace_test.moc"
