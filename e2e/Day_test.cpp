// A technician's day through the whole program: the status line, the keys
// and tips, boxes and windows that fit, the simulated module's window and its
// address rule, and the outputs switched off on leaving the test. The real
// windows offscreen, boxes recorded, the simulated module on a real
// pseudo-terminal inside the program.

#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "editor/StatusLine.h"
#include "link/DataCom.h"
#include "platform/QtDialogs.h"
#include "records/Settings.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto Bound = 5000ms; // only reached when something is broken

// The program with the status line's tips, as a technician reads them.
struct TDayProgram : TProgram {
    QString Port() const { return PDin.StatusLine->StatusPort->toolTip(); }
    QString Last() const { return PDin.StatusLine->StatusLast->toolTip(); }
    QString File() const { return PDin.StatusLine->StatusFile->toolTip(); }
};

// The controls a tooltip belongs on: every button, list and field.
QList<QWidget*> TippedControls(QWidget* Window) {
    QList<QWidget*> Controls;
    for (QWidget* W : Window->findChildren<QWidget*>())
        if (!W->objectName().startsWith(
                QLatin1String("qt_")) && // Qt's own, e.g. the menu bar's extension
            (qobject_cast<QAbstractButton*>(W) || qobject_cast<QComboBox*>(W) ||
             qobject_cast<QLineEdit*>(W) || qobject_cast<QAbstractSpinBox*>(W)))
            // A spin box's own editor is the spin box.
            if (!qobject_cast<QLineEdit*>(W) || !qobject_cast<QAbstractSpinBox*>(W->parent()))
                Controls << W;
    return Controls;
}

} // namespace

class TDayTest : public QObject, TProgramRig<TDayProgram> {
    Q_OBJECT

    QTemporaryDir Scratch;

    // Reads the simulated module so the window's address is the module's.
    void ReadModule() {
        P->PDin.ReadMOD->click();
        QCOMPARE(BoxTexts(), QStringList{QString::fromUtf8("Modul er læst  | Setup OK")});
        Boxes->Clear();
    }

private slots:
    void init() {
        // Each test starts as on a new machine: no port or window place
        // remembered from the test before.
        MakeScratchFolder({.Settings = "dinprog.conf"});
        Settings().SetOutputsOffAtExit(false);
        StartProgram();
    }
    void cleanup() { EndProgram(); }

    void StatusLineThroughTheDay() {
        TPDin& W = P->PDin;
        // The window grows by the status line; the controls keep their place.
        QCOMPARE(W.centralWidget()->geometry().topLeft(), QPoint(0, W.menuBar()->height()));
        QVERIFY(W.statusBar()->geometry().top() >= W.centralWidget()->geometry().bottom());
        QCOMPARE(P->Port(), QStringLiteral("Port lukket  ·  valgt: COM1 (/dev/ttyS0)"));
        QCOMPARE(P->File(), QStringLiteral("Fil: ingen"));

        P->Simulate("SimDigInp");
        const QString Sim = P->SimPath();
        QCOMPARE(P->Port(), "Port lukket  ·  valgt: " + Sim + " (simuleret)");

        // Reading opens the port.
        ReadModule();
        QCOMPARE(P->Port(), "Port åben: " + Sim + " (simuleret)");
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  Læs modul: OK$"))
                     .match(P->Last())
                     .hasMatch(),
                 qPrintable(P->Last()));

        // A module that does not answer.
        P->Sim().SetFault(sfSilent);
        P->ComUnit->ReplyTimeoutMs = 200;
        W.ReadMOD->click();
        QCOMPARE(BoxTexts(),
                 QStringList{QString::fromUtf8("Kan ikke læse modul |     MODUL FEJL")});
        Boxes->Clear();
        QVERIFY2(P->Last().endsWith(QStringLiteral("  Læs modul: intet svar")),
                 qPrintable(P->Last()));

        // Another port chosen: the port closes, the next exchange opens the choice.
        W.COM2->trigger();
        QCOMPARE(P->Port(), QStringLiteral("Port lukket  ·  valgt: COM2 (/dev/ttyS1)"));

        // Saving and loading name the file.
        const QString File = Scratch.filePath(QStringLiteral("ABCD1I.eep"));
        Boxes->AnswerFileDialog(File);
        W.WriteFile->click();
        QVERIFY2(P->Last().endsWith(QStringLiteral("  Skriv fil: OK")), qPrintable(P->Last()));
        QCOMPARE(P->File(), "Fil: " + File);
        const QString Other = Scratch.filePath(QStringLiteral("copy.eep"));
        QVERIFY(QFile::copy(File, Other));
        Boxes->AnswerFileDialog(Other);
        W.ReadFile->click();
        QVERIFY2(P->Last().endsWith(QStringLiteral("  Læs fil: OK")), qPrintable(P->Last()));
        QCOMPARE(P->File(), "Fil: " + Other);

        // A file refused leaves the file line on the one last loaded.
        const QString Bad = Scratch.filePath(QStringLiteral("bad.eep"));
        QFile F(Bad);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write("12345");
        F.close();
        Boxes->AnswerFileDialog(Bad);
        W.ReadFile->click();
        Boxes->Clear();
        QVERIFY2(P->Last().contains(QStringLiteral("Læs fil: afvist")), qPrintable(P->Last()));
        QCOMPARE(P->File(), "Fil: " + Other);
    }

    void StatusTexts_data() {
        QTest::addColumn<bool>("Open");
        QTest::addColumn<QString>("OpenPort");
        QTest::addColumn<QString>("Chosen");
        QTest::addColumn<QString>("Simulated");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("open on the chosen COM name") << true << "COM1"
                                                     << "COM1"
                                                     << ""
                                                     << "Port åben: COM1 (/dev/ttyS0)";
        QTest::newRow("COM name and its device are one port") << true << "/dev/ttyS0"
                                                              << "COM1"
                                                              << ""
                                                              << "Port åben: /dev/ttyS0";
        QTest::newRow("open elsewhere than chosen")
            << true << "/dev/ttyUSB0"
            << "COM2"
            << ""
            << "Port åben: /dev/ttyUSB0  ·  valgt: COM2 (/dev/ttyS1)";
        QTest::newRow("simulated chosen, a real port still open")
            << true << "/dev/ttyUSB0"
            << "/dev/pts/4"
            << "/dev/pts/4"
            << "Port åben: /dev/ttyUSB0  ·  valgt: /dev/pts/4 (simuleret)";
        QTest::newRow("closed") << false << ""
                                << "/dev/ttyUSB0"
                                << "/dev/pts/4"
                                << "Port lukket  ·  valgt: /dev/ttyUSB0";
    }
    void StatusTexts() {
        QFETCH(bool, Open);
        QFETCH(QString, OpenPort);
        QFETCH(QString, Chosen);
        QFETCH(QString, Simulated);
        QFETCH(QString, Expected);
        QCOMPARE(PortStatusText({Open, OpenPort, Chosen, Simulated}), Expected);
    }

    // A failure other than silence says what it was; the full text stays in
    // the tooltip when the line is cut.
    void FailureTextAndLongNames() {
        TModuleRecord R;
        R.Time = QDateTime(QDate(2026, 1, 2), QTime(7, 8, 9));
        R.Operation = roProgram;
        R.Result = rrError;
        R.Message = QStringLiteral("Adgang nægtet");
        QCOMPARE(OperationStatusText(R),
                 QStringLiteral("07:08:09  Prog. modul: fejl (Adgang nægtet)"));
        R.Result = rrNoReply;
        R.Message = QStringLiteral("Kan ikke læse modul");
        QCOMPARE(OperationStatusText(R), QStringLiteral("07:08:09  Prog. modul: intet svar"));

        TModuleRecord Saved;
        Saved.Operation = roFileSave;
        Saved.File = "/home/tekniker/" + QString(200, QLatin1Char('x')) + ".eep";
        P->PDin.StatusLine->ShowRecord(Saved);
        QLabel* Line = P->PDin.StatusLine->StatusFile;
        QCOMPARE(Line->toolTip(), "Fil: " + Saved.File);
        QVERIFY(Line->text().contains(QChar(0x2026)));
        QVERIFY(Line->sizeHint().width() <= P->PDin.centralWidget()->width());
    }

    void EveryControlHasATip() {
        P->Simulate("SimDigInp");
        P->PDin.findChild<QAction*>("SimVindue")->trigger();
        QVERIFY(P->SimModuleWindow);
        for (QWidget* Window :
             {static_cast<QWidget*>(&P->PDin), static_cast<QWidget*>(P->ModulTest.get()),
              static_cast<QWidget*>(P->SimModuleWindow.get())}) {
            const QList<QWidget*> Controls = TippedControls(Window);
            QVERIFY(Controls.size() >= 6);
            for (QWidget* C : Controls)
                QVERIFY2(!C->toolTip().isEmpty(), qPrintable(C->objectName()));
        }
        // A digital in/out module's record has no delay, so what the lists show is not sent.
        for (QComboBox* List : {P->PDin.HourB, P->PDin.MinB, P->PDin.SekB})
            QVERIFY(List->toolTip().contains(QStringLiteral("ingen forsinkelse")));
        // The new window's controls are named as they read.
        for (QWidget* C : TippedControls(P->SimModuleWindow.get()))
            QVERIFY2(!C->accessibleName().isEmpty(), qPrintable(C->objectName()));
        QCOMPARE(P->SimModuleWindow->SimAddressRule->accessibleName(),
                 P->SimModuleWindow->SimAddressRule->text());
    }

    void ShortcutsCollideWithNoStandardKey() {
        QList<QKeySequence> Ours;
        for (QWidget* Window :
             {static_cast<QWidget*>(&P->PDin), static_cast<QWidget*>(P->ModulTest.get())})
            for (QAbstractButton* B : Window->findChildren<QAbstractButton*>())
                if (!B->shortcut().isEmpty()) {
                    Ours << B->shortcut();
                    // Said in the tip.
                    QVERIFY2(
                        B->toolTip().contains(B->shortcut().toString(QKeySequence::NativeText)),
                        qPrintable(B->objectName()));
                }
        QCOMPARE(Ours.size(), 8);
        for (int Key = QKeySequence::HelpContents; Key <= QKeySequence::Cancel; ++Key)
            for (const QKeySequence& Standard :
                 QKeySequence::keyBindings(QKeySequence::StandardKey(Key)))
                if (Standard != QKeySequence(Qt::Key_Escape)) // Cancel: Esc leaves the test
                    QVERIFY2(!Ours.contains(Standard), qPrintable(Standard.toString()));
    }

    void EachShortcutRunsItsAction() {
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        P->Simulate("SimDigInp");
        QSignalSpy Done(&W, &TPDin::OperationDone);
        const auto Key = [](QWidget* Window, Qt::Key K) {
            Window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Window));
            QTest::keyClick(Window, K);
        };
        const auto LastOperation = [&Done] {
            return Done.last().at(0).value<TModuleRecord>().Operation;
        };

        Key(&W, Qt::Key_F6);
        QTRY_COMPARE(Done.size(), 1);
        QCOMPARE(LastOperation(), roRead);
        Key(&W, Qt::Key_F7);
        QTRY_COMPARE(Done.size(), 2);
        QCOMPARE(LastOperation(), roProgram);
        Key(&W, Qt::Key_F8); // the open dialog, cancelled
        QTRY_COMPARE(Boxes->FileDialogs.size(), size_t(1));
        QVERIFY(!Boxes->FileDialogs.back().Save);
        Key(&W, Qt::Key_F9); // the save dialog, cancelled
        QTRY_COMPARE(Boxes->FileDialogs.size(), size_t(2));
        QVERIFY(Boxes->FileDialogs.back().Save);

        W.Test->click();
        QVERIFY(T.isVisible());
        P->Sim().ClearReceived();
        Key(&T, Qt::Key_F6);
        QTRY_COMPARE(P->Sim().Received(), QByteArray("ABCD1\r\n"));
        QTRY_VERIFY(T.Single->isEnabled());
        // F7 starts a continuous run, F8 (its STOP, shown while it runs) ends
        // it. The run goes on inside the wait below, so it is watched from a
        // timer.
        bool SawRunning = false;
        QTimer Stopper;
        connect(&Stopper, &QTimer::timeout, this, [&] {
            if (T.Running() && T.Stop->isVisible()) {
                SawRunning = true;
                QTest::keyClick(&T, Qt::Key_F8);
            }
        });
        Stopper.start(20);
        Key(&T, Qt::Key_F7);
        QTRY_VERIFY(SawRunning && !T.Running());
        Stopper.stop();
        Key(&T, Qt::Key_Escape);
        QTRY_VERIFY(!T.isVisible());
        QVERIFY(W.isVisible());
        QCOMPARE(BoxTexts().filter("FEJL"), QStringList{});
    }

    // The box is wide enough for the window manager to show its whole caption.
    void BoxFitsItsCaption_data() {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QString>("Caption");
        QTest::newRow("short text, spaced caption") << "Kan ikke læse modul"
                                                    << "     MODUL FEJL";
        QTest::newRow("long caption") << "OK"
                                      << " MODULVALG FEJL MED EN MEGET LANG OVERSKRIFT";
        QTest::newRow("custom box") << QString::fromUtf8("Modul er læst ") << " Setup OK";
    }
    void BoxFitsItsCaption() {
        QFETCH(QString, Text);
        QFETCH(QString, Caption);
        TQtDialogService Service;
        int Width = 0, Needed = 0;
        QTimer::singleShot(0, this, [&] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(Box);
            Width = Box->width();
            Needed = QFontMetrics(CaptionFont()).horizontalAdvance(Box->windowTitle());
            Box->accept();
        });
        Service.MessageBox(Text, Caption, TMsgDlgType::mtWarning);
        QVERIFY(Needed > 0);
        QVERIFY2(Width >= Needed + 100,
                 qPrintable(QStringLiteral("%1 < %2").arg(Width).arg(Needed)));
    }

    // What a module, a file or a server said reaches a box and the status
    // line as text: no bold, no link, no escape sequence.
    void BoxesAndTheStatusLineShowTextAsText() {
        const QString Hostile = QString::fromUtf8("<b>fed</b> <a href=\"http://x\">her</a>\x1B[2J");
        TQtDialogService Service;
        QString Shown;
        Qt::TextFormat Format = Qt::AutoText;
        QTimer::singleShot(0, this, [&] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(Box);
            Shown = Box->text();
            Format = Box->textFormat();
            Box->accept();
        });
        Service.MessageBox(Hostile, QStringLiteral("DinProg"), TMsgDlgType::mtWarning);
        QCOMPARE(Format, Qt::PlainText);
        QCOMPARE(Shown, QString::fromUtf8("<b>fed</b> <a href=\"http://x\">her</a><1B>[2J"));

        TModuleRecord R;
        R.Time = QDateTime(QDate(2026, 1, 2), QTime(7, 8, 9));
        R.Operation = roRead;
        R.Result = rrError;
        R.Message = Hostile;
        P->PDin.StatusLine->ShowRecord(R);
        const QLabel* Line = P->PDin.StatusLine->StatusLast;
        QCOMPARE(Line->textFormat(), Qt::PlainText);
        QVERIFY2(Line->text().contains(QStringLiteral("<1B>[2J")), qPrintable(Line->text()));
        QVERIFY2(Line->toolTip().contains(QStringLiteral("&lt;b&gt;fed")),
                 qPrintable(Line->toolTip()));
    }

    // The offscreen screen is 800 x 600: the main window's place would put
    // its right edge off it, the test window's fits.
    void WindowsKeptOnTheScreen() {
        TPDin& W = P->PDin;
        const QRect Available = W.screen()->availableGeometry();
        QVERIFY(356 + W.frameGeometry().width() > Available.right());
        QTRY_VERIFY(Available.contains(W.frameGeometry()));
        QCOMPARE(W.frameGeometry().top(), 129); // only as far as needed
        W.Test->show();
        W.Test->click();
        TModulTest& T = *P->ModulTest;
        QVERIFY(T.isVisible());
        QApplication::processEvents();
        QCOMPARE(T.pos(), QPoint(269, 108));
    }

    void SimulatedModuleWindow() {
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        P->Simulate("SimDigInp");
        W.findChild<QAction*>("SimVindue")->trigger();
        TSimModuleWindow& S = *P->SimModuleWindow;
        QVERIFY(S.isVisible());
        QCOMPARE(S.SimType->text(), QStringLiteral("diginput ver 1"));
        QVERIFY(S.SimAddressRule->isChecked());
        QCOMPARE(S.SimSetup->text(), QStringLiteral("ABC10000000"));

        // What the window sets, a test reads.
        S.SimIn2->click();
        S.SimIn4->click();
        ReadModule();
        W.Test->click();
        T.Single->click();
        QCOMPARE((QList<bool>{T.CDigIn1->isChecked(), T.CDigIn2->isChecked(),
                              T.CDigIn3->isChecked(), T.CDigIn4->isChecked()}),
                 (QList<bool>{false, true, false, true}));
        T.Exit_test->click();

        // What a test sets, the window shows.
        P->Simulate("SimDigOut");
        S.Poll();
        QCOMPARE(S.SimType->text(), QStringLiteral("digoutput ver 1"));
        QCOMPARE(S.SimOutputs->text(), QStringLiteral("ingen endnu"));
        ReadModule();
        W.Test->click();
        T.CDigOut1->setChecked(true);
        T.CDigOut3->setChecked(true);
        T.Single->click();
        QTRY_COMPARE(S.SimOutputs->text(), QStringLiteral("1 til, 2 fra, 3 til, 4 fra"));
        T.Exit_test->click();

        P->Simulate("SimAnaOut");
        ReadModule();
        W.Test->click();
        T.V195ma->setChecked(true);
        T.Single->click();
        QTRY_COMPARE(S.SimAnalogOut->text(), QStringLiteral("19.500 mA"));
        T.Exit_test->click();

        P->Simulate("SimAnaIn");
        S.Poll();
        S.SimAnalogIn->setValue(7.25);
        ReadModule();
        W.Test->click();
        T.Single->click();
        QCOMPARE(T.VAnaIn->text(), QStringLiteral("7.250"));
        T.Exit_test->click();

        P->Simulate("SimCountIn");
        S.Poll();
        S.SimCounter->setValue(1234);
        ReadModule();
        W.Test->click();
        T.Single->click();
        QCOMPARE(T.CountVal->text(), QStringLiteral("01234"));
        // The counter counts on after the read, and the window follows it.
        QTRY_COMPARE(S.SimCounter->value(), 1235);
        T.Exit_test->click();
        QCOMPARE(BoxTexts(), QStringList{});
    }

    // The simulated module answers only its own address, as a real one.
    void WrongAddressGetsNoAnswer_data() {
        QTest::addColumn<QString>("Id");
        QTest::addColumn<QString>("Number");
        QTest::newRow("another ID") << "12B"
                                    << "1";
        QTest::newRow("another number") << "ABC"
                                        << "2";
    }
    void WrongAddressGetsNoAnswer() {
        QFETCH(QString, Id);
        QFETCH(QString, Number);
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        P->Simulate("SimDigInp");
        ReadModule();
        P->ComUnit->ReplyTimeoutMs = 200;
        W.modID->setText(Id);
        W.MODnr->setCurrentText(Number);
        W.Test->click();
        T.Single->click();
        QCOMPARE(BoxTexts(),
                 QStringList{QString::fromUtf8("Kan ikke læse modul |     MODUL FEJL")});
        T.Exit_test->click();
    }

    // "EXIT TEST" with the setting on switches the outputs off with the
    // test's own requests; with it off it sends nothing.
    void OutputsOffAtExit_data() {
        QTest::addColumn<QString>("Item");
        QTest::addColumn<bool>("On");
        QTest::addColumn<QByteArray>("Sent");
        QTest::newRow("digital output, on") << "SimDigOut" << true << QByteArray("ABCD10\r\n");
        QTest::newRow("analog output, on") << "SimAnaOut" << true << QByteArray("ABCA1$320\r\n");
        QTest::newRow("digital in/out, on")
            << "SimDigInOut" << true << QByteArray("XYZD10\r\nABCD1\r\n");
        QTest::newRow("digital input, on: no outputs") << "SimDigInp" << true << QByteArray();
        QTest::newRow("digital output, off") << "SimDigOut" << false << QByteArray();
        QTest::newRow("analog output, off") << "SimAnaOut" << false << QByteArray();
    }
    void OutputsOffAtExit() {
        QFETCH(QString, Item);
        QFETCH(bool, On);
        QFETCH(QByteArray, Sent);
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        W.SlukUdgange->setChecked(On);
        QCOMPARE(Settings().OutputsOffAtExit(), On);
        P->Simulate(Item.toLatin1().constData());
        ReadModule();
        W.Test->click();
        T.CDigOut2->setChecked(true);
        T.CDigOI1->setChecked(true);
        T.V195ma->setChecked(true);
        T.Single->click();
        P->Sim().ClearReceived();
        T.Exit_test->click();
        QVERIFY(W.isVisible());
        QCOMPARE(BoxTexts(), QStringList{});
        if (Sent.isEmpty()) {
            // A test's request after the exit comes first at the module.
            W.ReadMOD->click();
            Boxes->Clear();
            QVERIFY(P->Sim().WaitReceived(int(strlen("***0***1")), Bound));
            QCOMPARE(P->Sim().Received(), QByteArray("***0***1"));
            QVERIFY(!P->Last().contains(QStringLiteral("Udgange")));
            return;
        }
        QVERIFY(P->Sim().WaitReceived(Sent.size(), Bound));
        QCOMPARE(P->Sim().Received(), Sent);
        if (Item == "SimAnaOut")
            QCOMPARE(P->Sim().AnalogOut(), 0x320);
        else
            QCOMPARE(P->Sim().Outputs(), 0);
        QVERIFY2(P->Last().endsWith(QStringLiteral("Udgange slukket ved EXIT TEST")),
                 qPrintable(P->Last()));
        // The window shows what the module has now, so the next test keeps them off.
        QVERIFY(!T.CDigOut2->isChecked());
        QVERIFY(!T.CDigOI1->isChecked());
        QVERIFY(T.V40ma->isChecked());
    }

    // Leaving a continuous run: the outputs go off after the exchange in
    // progress, never inside it.
    void OutputsOffAfterAContinuousRun() {
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        W.SlukUdgange->setChecked(true);
        P->Simulate("SimDigOut");
        ReadModule();
        W.Test->click();
        T.CDigOut1->setChecked(true);
        std::atomic<int> Requests = 0;
        P->Sim().SetOnTraffic([&](const QByteArray&, const QByteArray&) { ++Requests; });
        QTimer Leaver;
        connect(&Leaver, &QTimer::timeout, this, [&] {
            if (Requests >= 2 && T.isVisible())
                T.Exit_test->click();
        });
        Leaver.start(5);
        T.Cont->click();
        Leaver.stop();
        P->Sim().SetOnTraffic(nullptr);
        QCOMPARE(BoxTexts(), QStringList{});
        QVERIFY(P->Sim().Received().endsWith("ABCD11\r\nABCD10\r\n"));
        QCOMPARE(P->Sim().Outputs(), 0);
        QCOMPARE(P->Sim().Overlaps(), 0);
    }
};

QTEST_MAIN(TDayTest)
#include "Day_test.moc"
