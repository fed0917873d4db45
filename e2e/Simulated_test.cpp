// The simulated module offered in the port menu, through the whole program:
// start-up's wiring, the real main window and test window (offscreen, boxes
// recorded), the real link and serial port component, and the simulator on a
// real pseudo-terminal inside the program.

#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "link/Protocol.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto Bound = 5000ms; // only reached when something is broken

const QString SetupOk = QStringLiteral(" Setup OK");

} // namespace

Q_DECLARE_METATYPE(TModuleType)

class TSimulatedTest : public QObject, TProgramRig<> {
    Q_OBJECT

private slots:
    void init() { StartProgram(); }
    void cleanup() { EndProgram(); }

    void EachTypeReadProgrammedAndTested_data() {
        QTest::addColumn<TModuleType>("Type");
        for (TModuleType Type : AllModuleTypes)
            QTest::newRow(TypeFacts(Type).CliName) << Type;
    }
    void EachTypeReadProgrammedAndTested() {
        QFETCH(TModuleType, Type);
        const TModuleTypeFacts& F = TypeFacts(Type);
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        W.RefreshPortMenu(); // as the menu opens
        QVERIFY(W.SimuleretModul->menuAction()->isVisible());
        W.SimulatedItem(Type)->trigger();
        QVERIFY(P->SimulatedModule.Simulator());
        const QString Path = QString::fromStdString(P->Sim().SlavePath());
        QCOMPARE(W.PortName(), Path);
        QCOMPARE(W.ModulNavn->text(), Path);
        TModuleSimulator& Sim = P->Sim();
        Sim.SetInputs(0x5);
        Sim.SetAnalogIn(200); // 1 mA
        Sim.SetCounter(41);

        // Reading sets the type and the fields from the module's setup.
        W.ReadMOD->click();
        QCOMPARE(BoxTexts(), QStringList{QString::fromUtf8("Modul er læst  | Setup OK")});
        QVERIFY(W.TypeOption(Type)->isChecked());
        QCOMPARE(W.modID->text(), QStringLiteral("ABC"));
        QVERIFY(W.Test->isVisible());

        // Programming a changed number reaches the module.
        W.MODnr->setCurrentText(QStringLiteral("7"));
        Boxes->Clear();
        Sim.ClearReceived();
        W.ProgMOD->click();
        QCOMPARE(BoxTexts(), QStringList{"Modul programmeret  | Setup OK"});
        // Every byte of the request in (11 setup characters, 14 for in/out),
        // so the simulator's thread is done with what it received.
        QVERIFY(Sim.WaitReceived(int(strlen("***0***2=")) + F.SetupLength + 2, Bound));
        QVERIFY2(Sim.Received().startsWith("***0***2=ABC7"), Sim.Received().constData());

        // Every section of the test window against it.
        Boxes->Clear();
        // The window still shows number 7: the module answers only its own
        // address, the one just programmed.
        T.CDigOut2->setChecked(true);
        T.CDigOI1->setChecked(true);
        T.V195ma->setChecked(true);
        W.Test->click();
        QVERIFY(T.isVisible());
        QVERIFY(!W.isVisible());
        T.Single->click();
        QCOMPARE(BoxTexts(), QStringList{});
        switch (F.TestFamily) {
        case tfAnalogIn:
            QCOMPARE(T.VAnaIn->text(), QStringLiteral("1.000"));
            break;
        case tfAnalogOut:
            QCOMPARE(Sim.AnalogOut(), 0xF3C);
            break;
        case tfCounter:
            QCOMPARE(T.CountVal->text(), QStringLiteral("00041"));
            break;
        case tfDigitalIn:
            QCOMPARE((QList<bool>{T.CDigIn1->isChecked(), T.CDigIn2->isChecked(),
                                  T.CDigIn3->isChecked(), T.CDigIn4->isChecked()}),
                     (QList<bool>{true, false, true, false}));
            break;
        case tfDigitalInOut:
            QCOMPARE(Sim.Outputs(), 1);
            QCOMPARE((QList<bool>{T.CDigIO1->isChecked(), T.CDigIO2->isChecked()}),
                     (QList<bool>{true, false}));
            break;
        case tfDigitalOut:
            QCOMPARE(Sim.Outputs(), 2);
            break;
        }

        // A continuous run, stopped after its second exchange. Requests are
        // counted on the simulator's thread, so no byte array it still fills
        // is shared with this one.
        std::atomic<int> Requests = 0;
        Sim.SetOnTraffic([&](const QByteArray&, const QByteArray&) { ++Requests; });
        QTimer Stopper;
        connect(&Stopper, &QTimer::timeout, this, [&] {
            if (Requests >= 2)
                T.Stop->click();
        });
        Stopper.start(5);
        T.Cont->click();
        Stopper.stop();
        Sim.SetOnTraffic(nullptr);
        QCOMPARE(BoxTexts(), QStringList{});
        QVERIFY(T.Single->isEnabled());

        T.Exit_test->click();
        QVERIFY(W.isVisible());
        QVERIFY(P->ComUnit->PortOpen());
    }

    // The port stays on the module it was opened on; a replaced module takes
    // its device with it, so the port is closed and the next exchange opens
    // the new one, without a box for the old one's hang-up.
    void AnotherTypeReplacesTheModule() {
        TPDin& W = P->PDin;
        W.SimDigInp->trigger();
        W.ReadMOD->click();
        QVERIFY(W.DigInp->isChecked());
        QVERIFY(P->ComUnit->PortOpen());

        W.SimAnaOut->trigger();
        QVERIFY(!P->ComUnit->PortOpen());
        QCOMPARE(P->Sim().Type(), mdAnaOut);
        Boxes->Clear();
        W.ReadMOD->click();
        // Its waits served whatever the old module's hang-up could have caused.
        QCOMPARE(BoxTexts(), QStringList{QString::fromUtf8("Modul er læst  | Setup OK")});
        QVERIFY(W.AnaOut->isChecked());
        QCOMPARE(P->ComUnit->PortName, QString::fromStdString(P->Sim().SlavePath()));

        // Chosen away to a COM port and back to the same type: the port goes
        // with the choice, and the next exchange finds the same module.
        W.COM2->trigger();
        QVERIFY(!P->ComUnit->PortOpen());
        W.SimAnaOut->trigger();
        QCOMPARE(W.PortName(), QString::fromStdString(P->Sim().SlavePath()));
        Boxes->Clear();
        W.ReadMOD->click();
        QCOMPARE(BoxTexts(), QStringList{QString::fromUtf8("Modul er læst  | Setup OK")});
        QCOMPARE(W.PortName(), P->ComUnit->PortName);
    }

    // Keyboard only: each button of both windows does its work on Space.
    void SpaceWorksEveryButton() {
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        W.SimDigOut->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&W));
        const auto Press = [](QWidget* Button) {
            Button->setFocus();
            QTest::keyClick(Button, Qt::Key_Space);
        };
        Press(W.ReadMOD);
        Press(W.ProgMOD);
        QCOMPARE(BoxTexts(), (QStringList{QString::fromUtf8("Modul er læst  | Setup OK"),
                                          "Modul programmeret  | Setup OK"}));
        Press(W.Test);
        QVERIFY(T.isVisible());
        Boxes->Clear();
        Press(T.Single);
        // The programming is read back ("***1") before the test's request.
        QVERIFY(P->Sim().Received().endsWith("***2=ABC10000000\r\n***1ABCD10\r\n"));
        // "STOP" is pressed from inside the run, as a technician's key would be.
        QTimer::singleShot(0, this, [&] { Press(T.Stop); });
        Press(T.Cont);
        QVERIFY(!T.Running());
        Press(T.Exit_test);
        QVERIFY(W.isVisible() && !T.isVisible());
        QCOMPARE(BoxTexts(), QStringList{});
        Press(W.ExitBut);
        QVERIFY(!W.isVisible());
        QVERIFY(!P->ComUnit->PortOpen());
    }

    // The buttons an exchange disables pass the focus on along the tab chain,
    // to "EXIT" or "EXIT TEST": one Space after the box ended the program.
    void FocusGoesBackToTheStartingButton() {
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        W.SimDigInp->trigger();
        W.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&W));
        for (QPushButton* Button : {W.ReadMOD, W.ProgMOD}) {
            Button->setFocus();
            QTest::keyClick(Button, Qt::Key_Space);
            QCOMPARE(W.focusWidget(), Button);
        }
        W.Test->setFocus();
        QTest::keyClick(W.Test, Qt::Key_Space);
        QVERIFY(QTest::qWaitForWindowActive(&T));
        T.Single->setFocus();
        QTest::keyClick(T.Single, Qt::Key_Space);
        QCOMPARE(T.focusWidget(), T.Single);
        QTimer::singleShot(0, this, [&] { T.Stop->click(); });
        T.Cont->setFocus();
        QTest::keyClick(T.Cont, Qt::Key_Space);
        QVERIFY(!T.Running());
        QCOMPARE(T.focusWidget(), T.Cont);
        QCOMPARE(BoxTexts(), (QStringList{QString::fromUtf8("Modul er læst  | Setup OK"),
                                          "Modul programmeret  | Setup OK"}));
    }

    // A module that vanishes while the test window waits for its reply is
    // reported once, by the port component, and the wait ends there.
    void ModuleVanishingDuringATest() {
        TPDin& W = P->PDin;
        auto Sim = std::make_unique<TModuleSimulator>(mdDigInp);
        Sim->SetFault(sfSilent);
        std::atomic<bool> Asked = false; // set on the simulator's thread
        Sim->SetOnTraffic([&](const QByteArray&, const QByteArray&) { Asked = true; });
        W.ChosenPort().Choose(QString::fromStdString(Sim->SlavePath()));
        W.modID->setText(QStringLiteral("ABC"));
        W.DigInp->setChecked(true);
        P->ComUnit->ReplyTimeoutMs = 60000; // only the vanishing may end the wait
        QTimer Unplug;
        connect(&Unplug, &QTimer::timeout, this, [&] {
            if (Sim && Asked) {
                Unplug.stop();
                Sim.reset();
            }
        });
        Unplug.start(1);

        P->ModulTest->Single->click();

        QVERIFY(!Sim);
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QVERIFY2(Boxes->Boxes[0].Text.startsWith(
                     QStringLiteral("Error accessing specified device (Error: ")),
                 qPrintable(Boxes->Boxes[0].Text));
        QVERIFY(!P->ComUnit->PortOpen());
        QVERIFY(!P->ComUnit->Busy());
        QVERIFY(P->ModulTest->Single->isEnabled());
    }
};

QTEST_MAIN(TSimulatedTest)
#include "Simulated_test.moc"
