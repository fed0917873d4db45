// A cabinet's plan through the whole program: the "Anlæg" menu, the plan
// window, "Programmér næste" against the simulated bench through the real
// main window, link and serial port component, the progress read back from
// the module log after a restart, and the whole-line test on the simulated
// line.

#include "app/PlanWork.h"
#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "records/SharedLog.h"
#include "sim/ModuleSimulator.h"
#include "views/LineTestView.h"
#include "views/LoopCheckView.h"
#include "views/PlanView.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QByteArray PlanText = "Placering;Modultype;Modul ID;Modul nr.;Ændring på;Modul ID output\n"
                            "K1;anain;T01;1;0,500;\n"
                            "K2;diginput;D01;2;;\n"
                            "K3;diginout;B01;3;;S01\n";

} // namespace

class TPlanTest : public QObject, TProgramRig<> {
    Q_OBJECT

    QString PlanFile;

    QString State(int Row) const { return P->PlanWork->PlanView->Rows->item(Row, 3)->text(); }

    // "Programmér næste" as the technician presses it, waited for until the
    // link is free again.
    void ProgramNext() {
        TPlanView& View = *P->PlanWork->PlanView;
        View.ProgrammerNaeste->click();
        QTRY_VERIFY(!P->ComUnit->Busy());
    }

private slots:
    void init() {
        MakeScratchFolder({.Log = "", .Settings = "dinprog.conf"});
        PlanFile = Dir->filePath("K3.csv");
        QFile File(PlanFile);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(PlanText);
        File.close();
        StartProgram();
    }
    void cleanup() { EndProgram(); }

    void MenuComesAfterTheOriginalOnes() {
        const QList<QAction*> Menus = P->PDin.menuBar()->actions();
        QCOMPARE(Menus.first()->text(), QStringLiteral("COM port"));
        QCOMPARE(Menus.last()->text(), QString::fromUtf8("&Anlæg"));
        QVERIFY(!P->PlanWork->VisAnlaeg->isEnabled());
        QVERIFY(!P->PlanWork->Sloejfetest->isEnabled());
    }

    void LoopCheckFromTheMenuKeepsEachPointInTheLog() {
        const QString SignalFile = Dir->filePath("K3-signaler.csv");
        QFile File(SignalFile);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("Placering;Kanal;Tag\nK2;Ind 1;PS-1\nK2;Ind 2;PS-2\n");
        File.close();
        // The check runs on the simulated plant's line.
        Boxes->AnswerFileDialog(PlanFile);
        P->PlanWork->SimuleretAnlaeg->trigger();
        QVERIFY(P->PlanWork->Sloejfetest->isEnabled());
        Boxes->AnswerFileDialog(SignalFile);
        P->PlanWork->Sloejfetest->trigger();
        TLoopCheckView& View = *P->PlanWork->LoopCheckView;
        QVERIFY(View.isVisible());
        QCOMPARE(View.Fremdrift->text(), QStringLiteral("0 af 2 punkter godkendt"));
        // Skipped: nothing switched, the record in the module log.
        View.SpringOver->click();
        const TModuleLogContents Log = ReadModuleLog();
        QVERIFY(!Log.Records.isEmpty());
        QCOMPARE(Log.Records.first().Operation, roLoopCheck);
        QCOMPARE(Log.Records.first().Place, QStringLiteral("K2"));
        QCOMPARE(BoxTexts(), QStringList());
        QCOMPARE(View.CurrentPoint(), 1);
        // Opened again, the states come back from the log.
        Boxes->AnswerFileDialog(SignalFile);
        P->PlanWork->Sloejfetest->trigger();
        QCOMPARE(View.States().value(0), lpSkipped);
        QCOMPARE(View.CurrentPoint(), 1);
    }

    void ABadPlanIsToldAndLoadsNothing() {
        QFile File(PlanFile);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("Placering;Modultype;Modul ID;Modul nr.\nK1;anain;T1;1\n");
        File.close();
        Boxes->AnswerFileDialog(PlanFile);
        P->PlanWork->AabnAnlaeg->trigger();
        QCOMPARE(BoxTexts(), QStringList{QString::fromUtf8(
                                 "Række 2, kolonne \"Modul ID\": Modul ID skal være på 3 tegn | "
                                 "ANLÆG FEJL")});
        QVERIFY(!P->PlanWork->Plan());
        QVERIFY(!P->PlanWork->PlanView);
    }

    void ProgramNextWorksThroughTheRowsAndARestartGoesOn() {
        Boxes->AnswerFileDialog(PlanFile);
        P->PlanWork->SimuleretAnlaeg->trigger();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join('\n')));
        QVERIFY(P->PlanWork->SimulatedBench());
        TPlanView& View = *P->PlanWork->PlanView;
        QVERIFY(View.isVisible());
        QCOMPARE(View.Fremdrift->text(), QStringLiteral("0 af 3 programmeret"));
        // The first row is chosen and its setup is in the main window.
        QCOMPARE(View.CurrentRow(), 0);
        QVERIFY(P->PDin.AnaIn->isChecked());
        QCOMPARE(P->PDin.modID->text(), QStringLiteral("T01"));

        ProgramNext();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join('\n')));
        QCOMPARE(State(0), QStringLiteral("programmeret og kontrolleret"));
        QCOMPARE(View.Fremdrift->text(), QStringLiteral("1 af 3 programmeret"));
        QCOMPARE(View.CurrentRow(), 1);
        QVERIFY(P->PDin.DigInp->isChecked());
        QCOMPARE(P->PlanWork->SimulatedBench()->Type(), mdDigInp); // a new module offered

        // A module of another type on the adapter is refused, as the main
        // window refuses it, and the row says why.
        P->PlanWork->SimulatedBench()->SetType(mdAnaOut);
        ProgramNext();
        QCOMPARE(BoxTexts(), QStringList{"Anden type modul tilsluttet  | MODULVALG FEJL"});
        QVERIFY(State(1).startsWith(QStringLiteral("fejl: ")));
        QCOMPARE(View.CurrentRow(), 1);
        Boxes->Clear();
        P->PlanWork->SimulatedBench()->SetType(mdDigInp);
        ProgramNext();
        QCOMPARE(State(1), QStringLiteral("programmeret og kontrolleret"));
        QCOMPARE(View.Fremdrift->text(), QStringLiteral("2 af 3 programmeret"));

        // The next day: a new program run, the same plan from the recent list.
        P.reset();
        P = std::make_unique<TProgram>();
        QCOMPARE(TPlanWork::RecentPlans(), QStringList{QFileInfo(PlanFile).absoluteFilePath()});
        P->PlanWork->OpenPlan(TPlanWork::RecentPlans().first());
        TPlanView& Again = *P->PlanWork->PlanView;
        QCOMPARE(Again.Fremdrift->text(), QStringLiteral("2 af 3 programmeret"));
        QCOMPARE(State(0), QStringLiteral("programmeret og kontrolleret"));
        QCOMPARE(State(2), QStringLiteral("ikke programmeret"));
        QCOMPARE(Again.CurrentRow(), 2); // where the work stopped
        QVERIFY(P->PDin.DigInOut->isChecked());
        QCOMPARE(P->PDin.ModIDout->text(), QStringLiteral("S01"));
    }

    // A module that stores otherwise than it was told: F12 shows the main
    // window's " KONTROL FEJL" box naming the field, as "Prog. MODUL" does,
    // and the row says when and where it failed.
    void AVerifyFailureShowsTheMainWindowsBox() {
        Boxes->AnswerFileDialog(PlanFile);
        P->PlanWork->SimuleretAnlaeg->trigger();
        P->PlanWork->SimulatedBench()->SetFault(sfStoresOther);
        P->PDin.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&P->PDin));
        QTest::keyClick(&P->PDin, Qt::Key_F12);
        QTRY_VERIFY(!BoxTexts().isEmpty());
        QTRY_VERIFY(!P->ComUnit->Busy());
        QCOMPARE(BoxTexts(), QStringList{QString::fromUtf8(
                                 "Modulet svarer ikke til det programmerede\nModul nr.: sendt 1, "
                                 "læst 2 | KONTROL FEJL")});
        QCOMPARE(State(0), QStringLiteral("fejl: kontrol fejlede"));
        const QTableWidget* Rows = P->PlanWork->PlanView->Rows;
        QVERIFY(!Rows->item(0, 4)->text().isEmpty());
        QCOMPARE(Rows->item(0, 5)->text(), StationName());
        QCOMPARE(P->PlanWork->PlanView->CurrentRow(), 0); // it waits for a module that keeps it
    }

    // The program started again with the first row's module still on the
    // adapter: "Programmér næste" says whose it is and writes nothing; the
    // row waits for its own module. The records name the station as set.
    void ARestartLeavesTheModuleInPlaceAlone() {
        const QString Station = QString::fromUtf8("Værksted 7");
        SetStationName(Station);
        const QString SameType = Dir->filePath("K4.csv");
        QFile File(SameType);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("Placering;Modultype;Modul ID;Modul nr.\nA-01;anain;T01;1\nA-02;anain;T01;2\n");
        File.close();
        Boxes->AnswerFileDialog(SameType);
        P->PlanWork->SimuleretAnlaeg->trigger();
        ProgramNext();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join('\n')));
        QCOMPARE(State(0), QStringLiteral("programmeret og kontrolleret"));
        const TPlan Plan = *P->PlanWork->Plan();
        const QByteArray Row1(Plan.Rows[0].Setup.data(), 11), Row2(Plan.Rows[1].Setup.data(), 11);
        QCOMPARE(ReadModuleLog().Records.first().Station, Station);

        P.reset();
        P = std::make_unique<TProgram>();
        Boxes->AnswerFileDialog(SameType);
        P->PlanWork->SimuleretAnlaeg->trigger();
        TModuleSimulator& Bench = *P->PlanWork->SimulatedBench();
        Bench.SetSetup(Row1); // the module left on the adapter
        Bench.ClearReceived();
        ProgramNext();
        QCOMPARE(BoxTexts(), QStringList{QString::fromUtf8(
                                 "Modulet er allerede programmeret som række 2 (A-01) | "
                                 "MODULVALG FEJL")});
        QCOMPARE(Bench.Setup(), Row1);
        QVERIFY(!Bench.Received().contains("***2="));
        QCOMPARE(State(1), QStringLiteral("ikke programmeret"));
        QCOMPARE(P->PlanWork->PlanView->CurrentRow(), 1);
        QCOMPARE(ReadModuleLog().Records.size(), 1);

        // Swapped for a new module, the row is programmed.
        Boxes->Clear();
        Bench.SetSetup("ABC1000000" + QByteArray(1, TypeFacts(mdAnaIn).TypeDigit));
        ProgramNext();
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join('\n')));
        QCOMPARE(Bench.Setup(), Row2);
        QCOMPARE(State(1), QStringLiteral("programmeret og kontrolleret"));
        QCOMPARE(ReadModuleLog().Records.first().Station, Station);
    }

    void LineTestOnTheSimulatedLineMarksTheRowsTested() {
        SetStationName(QString::fromUtf8("Værksted 7"));
        Boxes->AnswerFileDialog(PlanFile);
        P->PlanWork->SimuleretAnlaeg->trigger();
        P->PlanWork->PlanView->Linjetest->click();
        TLineTestView& Line = *P->PlanWork->LineTestView;
        QVERIFY(Line.isVisible());
        Line.RoundLimit = 1;
        Line.Start->click();
        QTRY_VERIFY(!Line.Running());
        for (int I = 0; I < 3; ++I)
            QCOMPARE(Line.Tiles()[I].State->text(), QStringLiteral("svarer"));
        QCOMPARE(State(0), QStringLiteral("testet"));
        // The round is in the log, naming the plan.
        const TModuleLogContents Log = ReadModuleLog();
        QVERIFY(!Log.Records.isEmpty());
        QCOMPARE(Log.Records.first().Operation, roLineTest);
        QCOMPARE(Log.Records.first().Plan, QFileInfo(PlanFile).absoluteFilePath());
        QCOMPARE(Log.Records.first().Station, StationName());
    }
};

QTEST_MAIN(TPlanTest)
#include "Plan_test.moc"
