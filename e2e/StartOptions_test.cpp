// dinprog --port and --simulate: the program starts with the port chosen as
// the port menu would choose it, and the first read goes there.

#include "app/Program.h"
#include "editor/PrDin.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QTest>

// Three tests build a TDinProgram in this process, choose its port through StartSimulated or
// StartOnPort and inspect the window. The command-line test instead runs the built program as a
// child process and judges it by exit code and output alone.
class TStartOptionsTest : public QObject {
    Q_OBJECT

    static QStringList Checked(TPDin& W) {
        // Callers compare the whole list, so a second ticked item fails a test just as a missing
        // one does.
        QStringList Names;
        for (QAction* Item : {W.COM1, W.COM2, W.COM3, W.COM4, W.SimDigInp, W.SimDigOut, W.SimAnaIn,
                              W.SimAnaOut, W.SimDigInOut, W.SimCountIn})
            if (Item->isChecked())
                Names << Item->objectName();
        return Names;
    }

private slots:
    // Runs before each test function, so a terminated flag left by one program does not reach the
    // next.
    void init() { Application().SetTerminated(false); }

    void simulateStartsAndChoosesTheModule() {
        // Declared before the program and so destroyed after it: boxes are recorded for the
        // program's whole life.
        TScopedRecordingDialogs Boxes;
        TDinProgram P;
        StartSimulated(P.PDin, mdDigInOut);
        QVERIFY(P.SimulatedModule.Simulator());
        QCOMPARE(P.PDin.PortName(),
                 QString::fromStdString(P.SimulatedModule.Simulator()->SlavePath()));
        QCOMPARE(Checked(P.PDin), QStringList{"SimDigInOut"});
        P.PDin.ReadMODClick();
        QVERIFY(P.PDin.DigInOut->isChecked());
        // Exactly one box: the read succeeded and nothing else was reported on the way.
        QCOMPARE(Boxes.Boxes.size(), qsizetype(1));
        QCOMPARE(Boxes.Boxes[0].Caption, QStringLiteral(" Setup OK"));
    }

    void portNamesACOMItemInAnyCase() {
        TDinProgram P;
        StartOnPort(P.PDin, QStringLiteral("com3"));
        QCOMPARE(P.PDin.PortName(), QStringLiteral("COM3"));
        QCOMPARE(Checked(P.PDin), QStringList{"COM3"});
    }

    // A pseudo-terminal is no device the scan lists: it is used as it stands
    // and no item claims to be the choice.
    void portTakesADeviceTheMenuDoesNotList() {
        TScopedRecordingDialogs Boxes;
        // Started by the test, not by the program, and declared first so that its pseudo-terminal
        // outlives the program using it.
        TModuleSimulator Sim(mdCountIn);
        TDinProgram P;
        const QString Path = QString::fromStdString(Sim.SlavePath());
        StartOnPort(P.PDin, Path);
        QCOMPARE(P.PDin.PortName(), Path);
        QCOMPARE(P.PDin.ModulNavn->text(), Path);
        QVERIFY(Checked(P.PDin).isEmpty());
        P.PDin.ReadMODClick();
        QVERIFY(P.PDin.CountIn->isChecked());
        // Both requests back to back: ***0 asks for the identification, ***1 for the setup.
        QCOMPARE(Sim.Received(), QByteArray("***0***1"));
    }

    // The command line is read before the application exists: help and
    // mistakes need no display and start no window.
    void commandLineWithoutADisplay_data() {
        QTest::addColumn<QStringList>("Arguments");
        QTest::addColumn<int>("Status");
        QTest::addColumn<QString>("Says");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--simulate <TYPE>";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "dinprog 0.1.0";
        QTest::newRow("a type dinmodsim does not name")
            << QStringList{"--simulate", "analog"} << 2 << "Ukendt modultype: analog";
        QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << "Ukendt tilvalg: --fast";
        QTest::newRow("a stray argument") << QStringList{"COM1"} << 2 << "Uventet argument: COM1";
    }
    void commandLineWithoutADisplay() {
        QFETCH(QStringList, Arguments);
        QFETCH(int, Status);
        QFETCH(QString, Says);
        QProcess P;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        // The child would inherit these. With a platform such as offscreen still set, an
        // application object created too early would go unnoticed.
        Env.remove(QStringLiteral("DISPLAY"));
        Env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        P.setProcessEnvironment(Env);
        P.start(QStringLiteral(DINPROG_PATH), Arguments);
        // Also false when the program cannot be started; one that stays running fails here after
        // ten seconds.
        QVERIFY(P.waitForFinished(10000));
        QCOMPARE(P.exitCode(), Status);
        // Both streams are joined, so a row need not say which one carries its text.
        const QString Said =
            QString::fromUtf8(P.readAllStandardOutput() + P.readAllStandardError());
        QVERIFY2(Said.contains(Says), qPrintable(Said));
    }
};

QTEST_MAIN(TStartOptionsTest)
#include "StartOptions_test.moc"
