// The windows as a whole program: the windows beside the main window are
// built when first opened and go with it, EXIT ends the program whatever is
// open, keys typed during an exchange never end it, and the chosen port and
// the main window's place come back as they were left. The real windows
// offscreen (boxes recorded), the real link, the simulator on a real
// pseudo-terminal.

#include "app/PlanWork.h"
#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "editor/StatusLine.h"
#include "link/ChosenPort.h"
#include "link/DataCom.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "records/Settings.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

constexpr int BoundMs = 10000; // only reached when something is broken

const QString StartText = QStringLiteral("                 Intet modul tilsluttet              ");

// The ticked items of the port menu, by name.
QStringList Ticked(const TPDin& W) {
    QStringList Names;
    for (QAction* Item : W.COMPort->actions() + W.SimuleretModul->actions())
        if (Item->isChecked())
            Names << (Item->objectName().isEmpty() ? Item->text() : Item->objectName());
    return Names;
}

// Whether a library is mapped into this process.
bool Loaded(const char* Library) {
    QFile Maps(QStringLiteral("/proc/self/maps"));
    return Maps.open(QIODevice::ReadOnly) && Maps.readAll().contains(Library);
}

// Runs the program's message loop as main does until it ends by itself;
// false when it was still running at the bound.
bool RunsToItsEnd() {
    bool Ended = true;
    QTimer Bound;
    Bound.setSingleShot(true);
    QObject::connect(&Bound, &QTimer::timeout, [&] {
        Ended = false;
        QApplication::exit(1);
    });
    Bound.start(BoundMs);
    return QApplication::exec() == 0 && Ended;
}

} // namespace

class TWindowsTest : public QObject, TProgramRig<TDinProgram> {
    Q_OBJECT

    // The program ends (and keeps what it remembers); Meanwhile changes the
    // settings before it starts again.
    void Restart(const std::function<void()>& Meanwhile = {}) {
        P.reset();
        Application().SetTerminated(false);
        if (Meanwhile)
            Meanwhile();
        P = std::make_unique<TDinProgram>();
    }

private slots:
    void init() {
        QFile::remove(Settings().FileName()); // nothing remembered from the test before
        StartProgram();
    }
    void cleanup() { EndProgram(); }

    // Start-up builds the main window and the test window only; each other
    // window is built the first time it is opened.
    void WindowsBesideAreBuiltWhenFirstOpened() {
        QVERIFY(!P->TrafficView && !P->ModuleLogView && !P->LiveValues && !P->SimModuleWindow);
        for (const QWidget* W : QApplication::topLevelWidgets())
            QVERIFY2(W == &P->PDin || W == P->ModulTest.get() || W->inherits("QMenu"),
                     W->metaObject()->className());
        // A value the tests read before "Måleværdier" was opened is on its curve.
        P->PDin.SimCountIn->trigger();
        P->PDin.ReadMOD->click();
        P->PDin.Test->click();
        P->ModulTest->Single->click();
        QVERIFY(!P->LiveValues);
        // Its plot's libraries come with it, not with the program.
        QVERIFY(!Loaded("libQt6Charts"));
        P->Maalevaerdier->trigger();
        QVERIFY(P->LiveValues && P->LiveValues->isVisible());
        QVERIFY(Loaded("libQt6Charts"));
        QCOMPARE(P->LiveValues->Data.Points(lvCounter).size(), 1);
        P->ModulTest->Single->click();
        QCOMPARE(P->LiveValues->Data.Points(lvCounter).size(), 2);
        P->Trafik->trigger();
        P->Modullog->trigger();
        P->PDin.findChild<QAction*>(QStringLiteral("SimVindue"))->trigger();
        QVERIFY(P->TrafficView && P->ModuleLogView && P->SimModuleWindow);
    }

    // EXIT ends the program whatever else is open, quietly: every window
    // beside the main window goes with it and the message loop ends.
    void ExitEndsTheProgramWhateverIsOpen_data() {
        QTest::addColumn<QStringList>("Items");
        QTest::newRow("Modullog") << QStringList{"Modullog"};
        QTest::newRow("Måleværdier") << QStringList{"Maalevaerdier"};
        QTest::newRow("Trafik") << QStringList{"Trafik"};
        QTest::newRow("Ind- og udgange...") << QStringList{"SimVindue"};
        QTest::newRow("all of them")
            << QStringList{"Modullog", "Maalevaerdier", "Trafik", "SimVindue"};
    }
    void ExitEndsTheProgramWhateverIsOpen() {
        QFETCH(QStringList, Items);
        TPDin& W = P->PDin;
        W.show();
        W.SimDigInp->trigger();
        W.ReadMOD->click(); // the port is open as the program ends
        Boxes->Clear();
        for (const QString& Name : Items)
            W.findChild<QAction*>(Name)->trigger();
        QTimer::singleShot(0, W.ExitBut, &QPushButton::click);
        QVERIFY(RunsToItsEnd());
        for (const QWidget* Window : QApplication::topLevelWidgets())
            QVERIFY2(!Window->isVisible(), qPrintable(Window->objectName()));
        QVERIFY(!P->ComUnit->PortOpen());
        QCOMPARE(Boxes->Boxes.size(), size_t(0));
    }

    // Buttons disabled during an exchange passed the focus on to "EXIT", the
    // only live one: a Space typed while waiting, or meant for a box inside
    // the exchange, ended the program. Keys of every kind, then the focus is
    // back on the button that started the exchange.
    void KeysDuringAnExchangeNeverEndTheProgram_data() {
        QTest::addColumn<bool>("AtTheBox");
        QTest::addColumn<QList<int>>("Keys");
        const QList<int> Space{Qt::Key_Space}, TabSpace{Qt::Key_Tab, Qt::Key_Space},
            BackTabSpace{Qt::Key_Backtab, Qt::Key_Space};
        QTest::newRow("Space during a read") << false << Space;
        QTest::newRow("Tab, Space during a read") << false << TabSpace;
        QTest::newRow("Shift+Tab, Space during a read") << false << BackTabSpace;
        // Programming a digital output into a digital input module.
        QTest::newRow("Space at MODULVALG FEJL") << true << Space;
        QTest::newRow("Tab, Space at MODULVALG FEJL") << true << TabSpace;
    }
    void KeysDuringAnExchangeNeverEndTheProgram() {
        QFETCH(bool, AtTheBox);
        QFETCH(QList<int>, Keys);
        TPDin& W = P->PDin;
        W.show();
        W.SimDigInp->trigger();
        W.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&W));
        const auto Type = [&] {
            QVERIFY(P->ComUnit->Busy());
            for (int Key : Keys) {
                QWidget* Focus = QApplication::focusWidget();
                QTest::keyClick(Focus ? Focus : &W, Qt::Key(Key));
            }
        };
        QPushButton* Starter = W.ReadMOD;
        if (AtTheBox) {
            W.modID->setText(QStringLiteral("ABC"));
            W.DigOut->setChecked(true);
            Starter = W.ProgMOD;
            Boxes->OnMessageBox = [&](const TRecordedBox&) { Type(); };
        } else {
            QObject::connect(P->ComUnit.get(), &TComUnit::BusyChanged, &W, [&](bool Busy) {
                if (Busy)
                    QTimer::singleShot(0, &W, Type);
            });
        }
        Starter->setFocus();
        QTest::keyClick(Starter, Qt::Key_Space);
        QVERIFY(!P->ComUnit->Busy());
        QVERIFY(W.isVisible());
        QVERIFY(!Application().Terminated());
        QCOMPARE(W.focusWidget(), Starter);
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Caption,
                 AtTheBox ? QStringLiteral(" MODULVALG FEJL") : QStringLiteral(" Setup OK"));
    }

    // A remembered port is chosen quietly: the menu ticks it and the status
    // line names it, while "Version :" shows its start text as always.
    void ARememberedPortKeepsTheStartText() {
        Restart([] { Settings().SetPortName(QStringLiteral("COM3")); });
        QCOMPARE(P->PDin.ModulNavn->text(), StartText);
        QCOMPARE(P->PDin.PortName(), QStringLiteral("COM3"));
        QCOMPARE(Ticked(P->PDin), QStringList{"COM3"});
        QVERIFY2(P->PDin.StatusLine->StatusPort->toolTip().contains(QStringLiteral("valgt: COM3")),
                 qPrintable(P->PDin.StatusLine->StatusPort->toolTip()));
        // Choosing in the menu is a choice of now, and shows.
        P->PDin.COM2->trigger();
        QCOMPARE(P->PDin.ModulNavn->text(), QStringLiteral("COM2"));
    }

    // Started with --port, the menu ticks the port given, whatever was
    // remembered.
    void ThePortGivenIsTicked_data() {
        QTest::addColumn<QString>("Remembered");
        QTest::addColumn<QString>("Given");
        QTest::addColumn<QStringList>("Ticks");
        const QString Adapter =
            QStringLiteral("/dev/serial/by-id/usb-DinProg_Test_Adapter-if00-port0");
        QTest::newRow("COM3, then com2") << "COM3"
                                         << "com2" << QStringList{"COM2"};
        QTest::newRow("an absent adapter, then COM1") << Adapter << "COM1" << QStringList{"COM1"};
        QTest::newRow("COM3, then the device of COM4") << "COM3"
                                                       << "/dev/ttyS3" << QStringList{"COM4"};
        // A pseudo-terminal is no device the menu lists: no item claims it.
        QTest::newRow("COM3, then an unlisted device") << "COM3"
                                                       << "/dev/pts/dinprog-test" << QStringList{};
        QTest::newRow("an absent adapter, then an unlisted device")
            << Adapter << "/dev/pts/dinprog-test" << QStringList{};
    }
    void ThePortGivenIsTicked() {
        QFETCH(QString, Remembered);
        QFETCH(QString, Given);
        QFETCH(QStringList, Ticks);
        Restart([&] { Settings().SetPortName(Remembered); });
        StartOnPort(P->PDin, Given);
        QCOMPARE(Ticked(P->PDin), Ticks);
        P->PDin.RefreshPortMenu(); // as the menu opens
        QCOMPARE(Ticked(P->PDin), Ticks);
        QCOMPARE(P->PDin.PortName().compare(Given, Qt::CaseInsensitive), 0);
    }

    // Only a real port is remembered: after the simulated module, the
    // simulated installation or a pseudo-terminal given, the next start is
    // on the port chosen before them.
    void OnlyARealPortIsRemembered_data() {
        QTest::addColumn<QString>("Remembered"); // at the start
        QTest::addColumn<bool>("ChooseCom2");    // in the menu then
        QTest::addColumn<QString>("Then");
        QTest::addColumn<QString>("Next");
        QTest::newRow("remembered, then the simulated module") << "COM3" << false << "module"
                                                               << "COM3";
        QTest::newRow("chosen, then the simulated module") << "COM3" << true << "module"
                                                           << "COM2";
        QTest::newRow("remembered, then the simulated installation")
            << "COM3" << false << "installation"
            << "COM3";
        QTest::newRow("chosen, then the simulated installation") << "COM3" << true << "installation"
                                                                 << "COM2";
        QTest::newRow("remembered, then a pseudo-terminal given") << "COM3" << false << "given"
                                                                  << "COM3";
    }
    void OnlyARealPortIsRemembered() {
        QFETCH(QString, Remembered);
        QFETCH(bool, ChooseCom2);
        QFETCH(QString, Then);
        QFETCH(QString, Next);
        QTemporaryDir Dir;
        const QString Plan = Dir.filePath(QStringLiteral("K3.csv"));
        QFile File(Plan);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("Placering;Modultype;Modul ID;Modul nr.\nK1;diginput;D01;2\n");
        File.close();
        TModuleSimulator Given(mdDigInp);
        Restart([&] { Settings().SetPortName(Remembered); });
        if (ChooseCom2)
            P->PDin.COM2->trigger();
        if (Then == "module") {
            P->PDin.SimDigInp->trigger();
        } else if (Then == "installation") {
            Boxes->AnswerFileDialog(Plan);
            P->PlanWork->SimuleretAnlaeg->trigger();
            QVERIFY(P->PlanWork->SimulatedBench());
        } else {
            StartOnPort(P->PDin, QString::fromStdString(Given.SlavePath()));
        }
        QVERIFY(IsPseudoTerminal(P->PDin.PortName()));
        Restart();
        QCOMPARE(Settings().PortName(), Next);
        QCOMPARE(P->PDin.PortName(), Next);
        QCOMPARE(Ticked(P->PDin), QStringList{Next});
    }

    // A pseudo-terminal remembered (as earlier runs kept the simulated
    // installation's) is dropped at start: the program starts on COM1 and
    // keeps nothing of it.
    void ARememberedPseudoTerminalIsDropped_data() {
        QTest::addColumn<QString>("Remembered"); // "sim": a link to a live one
        QTest::newRow("/dev/pts/15, gone") << "/dev/pts/15";
        QTest::newRow("the multiplexer") << "/dev/ptmx";
        QTest::newRow("a stable name of a live one") << "sim";
    }
    void ARememberedPseudoTerminalIsDropped() {
        QFETCH(QString, Remembered);
        TModuleSimulator Sim(mdDigInp);
        QTemporaryDir Dir;
        if (Remembered == "sim") {
            Remembered = Dir.filePath(QStringLiteral("ttyV0"));
            QVERIFY(QFile::link(QString::fromStdString(Sim.SlavePath()), Remembered));
        }
        Restart([&] { Settings().SetPortName(Remembered); });
        QCOMPARE(Settings().PortName(), QString());
        QCOMPARE(P->PDin.PortName(), QStringLiteral("COM1"));
        QCOMPARE(Ticked(P->PDin), QStringList{"COM1"});
        QVERIFY2(P->PDin.StatusLine->StatusPort->toolTip().contains(QStringLiteral("valgt: COM1")),
                 qPrintable(P->PDin.StatusLine->StatusPort->toolTip()));
    }

    // Moved, EXIT, started again: the main window is back where it was left.
    void TheMainWindowComesBackWhereItWasLeft() {
        TPDin& W = P->PDin;
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W));
        W.move(140, 120);
        const QPoint Left = W.pos();
        const QRect Client = W.geometry();
        QTimer::singleShot(0, W.ExitBut, &QPushButton::click);
        QVERIFY(RunsToItsEnd());
        Restart();
        const std::optional<QRect> Kept = Settings().WindowRect(QStringLiteral("PDin"));
        QVERIFY(Kept);
        // Kept as its client area, in the terms it is placed in at start.
        QCOMPARE(*Kept, Client);
        P->PDin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&P->PDin));
        QCOMPARE(P->PDin.pos(), Left);
    }
};

QTEST_MAIN(TWindowsTest)
#include "Windows_test.moc"
