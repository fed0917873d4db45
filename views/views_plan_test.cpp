// The plan's windows offscreen against a simulated line on a real
// pseudo-terminal.

#include "controls/LedAuto.h"
#include "link/DataCom.h"
#include "link/ScriptedLine.h"
#include "platform/RecordingDialogs.h"
#include "platform/Spawned.h"
#include "platform/WhenDue.h"
#include "sim/ModuleSimulator.h"
#include "views/LineTestView.h"
#include "views/PlanReport.h"
#include "views/PlanView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

namespace {

// Runs the line test window against simulated modules, and checks the plan window and the PDF
// report against fixed row states. All tests parse the same three-row plan, whose row order ties
// everything together: row 0 is the analogue input, row 1 the module that stays silent, row 2 the
// digital output. The line tests take module setups from the parsed rows, so simulator and view
// agree on the addresses. The plan window and the report share the states from SomeDone.
const QByteArray PlanText = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "K1;anain;T01;1\n"
                            "K2;diginput;D01;1\n" // not mounted
                            "K3;digoutput;R01;1\n";

// A plan with an in/out module, whose two addresses the report gives.
const QByteArray InOutPlanText = "Placering;Modultype;Modul ID;Modul nr.;Modul ID output\n"
                                 "K1;anain;T01;1;\n"
                                 "K2;diginout;B01;1;S01\n"
                                 "K3;digoutput;R01;1;\n";

// What a PDF says, through poppler's tools; empty when they are missing.
QString PdfText(const QString& File) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return {};
    // The final "-" sends the text to standard output, where TakeOutput picks it up; -layout keeps
    // the columns of the page.
    TSpawned P(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File, QStringLiteral("-")});
    P.WaitForFinished(30000);
    return QString::fromUtf8(P.TakeOutput());
}

QList<TPlanRowState> SomeDone() {
    QList<TPlanRowState> States(3);
    States[0].State = psTested;
    States[0].Programmed = true;
    States[0].ProgrammedAt = QDateTime(QDate(2026, 12, 15), QTime(9, 30));
    States[0].TestedAt = QDateTime(QDate(2026, 12, 16), QTime(14, 5));
    States[0].Station = QStringLiteral("bench-2");
    States[0].At = States[0].TestedAt;
    States[1].State = psFailed;
    States[1].Reason = QStringLiteral("anden type modul");
    States[1].At = QDateTime(QDate(2026, 12, 16), QTime(15, 10));
    States[1].Station = QStringLiteral("bench-3");
    return States;
}

// The plan's line: the analog input answers, the digital input is not
// mounted, the digital output answers when included.
struct TPlanLine {
    explicit TPlanLine(const TPlan& Plan) {
        Sim.emplace(mdAnaIn);
        Sim->SetAddressRule(true);
        Sim->SetAnalogIn(2400);
        Sim->SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        Sim->AddModule(mdDigOut, QByteArray(Plan.Rows[2].Setup.data(), 11));
    }
    QString Path() const { return QString::fromStdString(Sim->SlavePath()); }
    // Does Then on the window's thread when the Nth request to Address has
    // gone out, while its reply is waited for.
    void OnRequest(const QByteArray& Address, int Nth, std::function<void()> Then) {
        // The simulator calls a copy of its callback each time: the count
        // lives beside it.
        auto Seen = std::make_shared<std::atomic<int>>(0);
        auto Due = DoWhenDue(std::move(Then));
        Sim->SetOnTraffic([=](const QByteArray& Request, const QByteArray&) {
            if (Request.startsWith(Address) && ++*Seen == Nth)
                Due->store(true);
        });
    }
    std::optional<TModuleSimulator> Sim; // reset: the line is gone
};

// Whether every tile shows its state and values whole.
bool TilesFit(const TLineTestView& View) {
    for (const TLineTestView::TTile& Tile : View.Tiles())
        for (const QLabel* Label : {Tile.State, Tile.Values})
            if (Label->width() < Label->fontMetrics().horizontalAdvance(Label->text()))
                return false;
    return View.Mangler->width() >=
           View.Mangler->fontMetrics().horizontalAdvance(View.Mangler->text());
}

} // namespace

class TViewsPlanTest : public QObject {
    Q_OBJECT

private slots:
    void LineTestShowsEachModuleAndTheRound() {
        const TPlan Plan = ParsePlan(PlanText);
        TModuleSimulator Sim(mdAnaIn);
        Sim.SetAddressRule(true);
        Sim.SetAnalogIn(2400);
        Sim.SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        // Rows 0 and 2 get a module and row 1 gets none, so its requests go unanswered.
        const int Out = Sim.AddModule(mdDigOut, QByteArray(Plan.Rows[2].Setup.data(), 11));
        // The view keeps a pointer to the link, so the link is declared first and outlives it.
        TComUnit Link;
        TLineTestView View(&Link);
        View.PortSource = [&] { return QString::fromStdString(Sim.SlavePath()); };
        View.ReplyBoundMs = 200;
        View.SetPlan(Plan);
        QCOMPARE(View.Tiles().size(), 3);
        QCOMPARE(View.Tiles()[1].Address->text(), QStringLiteral("D01D1"));
        View.show();

        QSignalSpy Rounds(&View, &TLineTestView::RoundDone);
        View.RoundLimit = 2;
        View.MedtagUdgange->setChecked(true);
        View.Start->click();
        // Checked without waiting: the click returns only when the run is over, here after the two
        // rounds of RoundLimit.
        QCOMPARE(Rounds.size(), 2);
        QVERIFY(!View.Running());
        QVERIFY(View.Start->isEnabled());
        QVERIFY(View.Stop->isHidden());

        const auto& T = View.Tiles();
        QCOMPARE(T[0].State->text(), QStringLiteral("svarer"));
        // The 2400 set in the simulator above, as the tile shows it.
        QCOMPARE(T[0].Values->text(), QStringLiteral("12.000 mA"));
        QCOMPARE(T[0].Lamp->LedOnColor(), lcLime);
        QCOMPARE(T[1].State->text(), QStringLiteral("svarer ikke"));
        QCOMPARE(T[1].Lamp->LedOnColor(), lcRed);
        QCOMPARE(T[1].Lamp->LedStatus(), lsOn);
        // Row 1 was asked once in each of the two rounds and missed both.
        QCOMPARE(T[1].Missing->text(), QStringLiteral("Mangler: 2 af 2"));
        QCOMPARE(T[2].Values->text(), QStringLiteral("ud 0000"));
        // The outputs were part of the run, and the module must end it with all of them off.
        QCOMPARE(Sim.Module(Out).Outputs, 0);
        QCOMPARE(View.Runde->text(), QStringLiteral("Runde: 2"));
        // The first number is for one round, the second for the run: one silent module over two
        // rounds makes 1 and 2.
        QCOMPARE(View.Mangler->text(), QStringLiteral("Manglende svar: 1 (i alt 2)"));
        QVERIFY(View.Rundetid->text().startsWith(QStringLiteral("Rundetid: ")));
    }

    // What a plan and the modules' replies hold is shown as text: markup
    // stays markup's characters, an escape sequence is written as the
    // traffic view writes it.
    void LineTestShowsRepliesAsText() {
        const TPlan Plan = ParsePlan("Placering;Modultype;Modul ID;Modul nr.\n"
                                     "<b>K1</b>;anain;T01;1\n"
                                     "<a href=\"x\">K2</a>;diginput;D01;1\n");
        TScriptedLine Line([](const QByteArray& Request) {
            return Request.left(5) + "<b>fed</b><a href=\"x\">y</a>\x1B[2J\r\n";
        });
        TLineTestView View(&Line.Link);
        View.PortSource = [] { return QStringLiteral("/dev/ttyS0"); };
        View.ReplyBoundMs = 200;
        View.RoundLimit = 1;
        View.SetPlan(Plan);
        View.Start->click();
        QVERIFY(!View.Running());
        const auto& T = View.Tiles();
        QCOMPARE(T[0].Place->text(), QStringLiteral("<b>K1</b>"));
        QCOMPARE(T[0].State->text(), QStringLiteral("svarer"));
        for (const TLineTestView::TTile& Tile : T) {
            QVERIFY2(Tile.Values->text().contains("<b>fed</b><a href=\"x\">y</a><1B>[2J"),
                     qPrintable(Tile.Values->text()));
        }
        for (const QLabel* Label : View.findChildren<QLabel*>()) {
            QVERIFY2(Label->textFormat() == Qt::PlainText, qPrintable(Label->text()));
            QVERIFY2(!Label->text().contains(QChar(0x1B)), qPrintable(Label->text()));
        }
    }

    // The line goes away in the second round, while the module not mounted
    // is waited for: the tiles from there on show the loss instead of what
    // the first round saw, the round says how far it came and is handed on
    // for the log; the loss is told once.
    void LineTestShowsALostLine() {
        TScopedRecordingDialogs Boxes;
        const TPlan Plan = ParsePlan(PlanText);
        TPlanLine Line(Plan);
        TComUnit Link;
        TLineTestView View(&Link);
        View.PortSource = [&] { return Line.Path(); };
        View.ReplyBoundMs = 200;
        View.SetPlan(Plan);
        View.show();
        QSignalSpy Rounds(&View, &TLineTestView::RoundDone);
        Line.OnRequest("D01D1", 2, [&] { Line.Sim.reset(); });
        View.MedtagUdgange->setChecked(true);
        View.Start->click();
        QVERIFY(!Line.Sim);
        QVERIFY(!View.Running());
        QVERIFY(!Link.Busy());
        QVERIFY(View.Start->isEnabled());

        QCOMPARE(Rounds.size(), 2);
        const TLineRound Lost = Rounds.last().first().value<TLineRound>();
        QCOMPARE(Lost.End, lrLost);
        QCOMPARE(Lost.Reached, 1);
        const auto& T = View.Tiles();
        QCOMPARE(T[0].State->text(), QStringLiteral("svarer"));
        QCOMPARE(T[0].Values->text(), QStringLiteral("12.000 mA"));
        for (int I : {1, 2}) {
            QCOMPARE(T[I].State->text(), QStringLiteral("forbindelse afbrudt"));
            QCOMPARE(T[I].Values->text(), QString());
            QCOMPARE(T[I].Lamp->LedStatus(), lsOff);
        }
        QCOMPARE(T[1].Missing->text(), QStringLiteral("Mangler: 1 af 2")); // the first round's
        QCOMPARE(View.Runde->text(), QStringLiteral("Runde: 2"));
        QCOMPARE(View.Mangler->text(), QStringLiteral("Forbindelse afbrudt efter 1 af 3 moduler"));
        QCOMPARE(int(Boxes.Boxes.size()), 1);
        QCoreApplication::processEvents(); // the layout's turn
        QVERIFY(TilesFit(View));
    }

    // "STOP" heard while a module is asked ends the round after that
    // module: the next is not asked, and the round says it was cut short.
    void StopCutsTheRoundShort() {
        const TPlan Plan = ParsePlan(PlanText);
        TPlanLine Line(Plan);
        TComUnit Link;
        TLineTestView View(&Link);
        View.PortSource = [&] { return Line.Path(); };
        View.ReplyBoundMs = 200;
        View.SetPlan(Plan);
        View.show();
        QSignalSpy Rounds(&View, &TLineTestView::RoundDone);
        Line.OnRequest("D01D1", 1, [&] { View.Stop->click(); });
        View.MedtagUdgange->setChecked(true);
        View.Start->click();
        QVERIFY(!View.Running());
        QCOMPARE(Rounds.size(), 1);
        const TLineRound Round = Rounds.first().first().value<TLineRound>();
        QCOMPARE(Round.End, lrStopped);
        QCOMPARE(Round.Modules.size(), 2);
        QVERIFY(!Line.Sim->Received().contains("R01D1"));
        QCOMPARE(View.Tiles()[1].State->text(), QStringLiteral("svarer ikke"));
        QCOMPARE(View.Tiles()[2].State->text(), QStringLiteral("-"));
        QCOMPARE(View.Mangler->text(), QStringLiteral("Afbrudt efter 2 af 3 moduler"));
    }

    void PlanWindowShowsRowsStatesAndProgress() {
        TPlanView View;
        TPlan Plan = ParsePlan(PlanText);
        Plan.File = QStringLiteral("/x/K3.csv");
        View.SetPlan(Plan);
        QCOMPARE(View.windowTitle(), QString::fromUtf8("Anlæg - K3.csv"));
        QCOMPARE(View.Rows->rowCount(), 3);
        QCOMPARE(View.Rows->item(1, 2)->text(), QStringLiteral("D01D1"));
        QCOMPARE(View.Rows->item(1, 3)->text(), QStringLiteral("ikke programmeret"));
        QCOMPARE(View.Fremdrift->text(), QStringLiteral("0 af 3 programmeret"));
        View.SetStates(SomeDone());
        QCOMPARE(View.Rows->item(0, 3)->text(), QStringLiteral("testet"));
        QCOMPARE(View.Rows->item(0, 4)->text(), QStringLiteral("2026-12-16 14:05"));
        QCOMPARE(View.Rows->item(1, 3)->text(), QStringLiteral("fejl: anden type modul"));
        QCOMPARE(View.Fremdrift->text(), QStringLiteral("1 af 3 programmeret"));
        // When and where each state was set, a failure's too.
        QCOMPARE(View.Rows->horizontalHeaderItem(5)->text(), QStringLiteral("Station"));
        QCOMPARE(View.Rows->item(0, 5)->text(), QStringLiteral("bench-2"));
        QCOMPARE(View.Rows->item(1, 4)->text(), QStringLiteral("2026-12-16 15:10"));
        QCOMPARE(View.Rows->item(1, 5)->text(), QStringLiteral("bench-3"));
        QCOMPARE(View.Rows->item(2, 4)->text(), QString());
        // The chosen row reads the same while another window has the focus;
        // a failure stands out by its weight, also in the selection's colour.
        const QPalette& Colours = View.Rows->palette();
        for (const QPalette::ColorRole Role : {QPalette::Highlight, QPalette::HighlightedText})
            QCOMPARE(Colours.color(QPalette::Inactive, Role),
                     Colours.color(QPalette::Active, Role));
        QVERIFY(View.Rows->item(1, 3)->font().bold());
        QVERIFY(!View.Rows->item(0, 3)->font().bold());

        QSignalSpy Chosen(&View, &TPlanView::RowChosen);
        View.SelectRow(2);
        QCOMPARE(Chosen.size(), 1);
        QCOMPARE(Chosen.first().first().toInt(), 2);
        QSignalSpy Next(&View, &TPlanView::ProgramNextClicked);
        View.show();
        View.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&View));
        // The time is read whole, not cut short.
        QVERIFY(View.Rows->columnWidth(4) >
                View.Rows->fontMetrics().horizontalAdvance(View.Rows->item(0, 4)->text()));
        QTest::keyClick(&View, Qt::Key_F12);
        QTRY_COMPARE(Next.size(), 1); // a shortcut clicks the button as it animates

        View.SetBusy(true);
        QVERIFY(!View.ProgrammerNaeste->isEnabled());
    }

    void ReportHoldsEveryRow() {
        QTemporaryDir Dir;
        TPlan Plan = ParsePlan(InOutPlanText);
        Plan.File = QStringLiteral("/x/K3.csv");
        const QString File = Dir.filePath(QStringLiteral("K3.pdf"));
        WritePlanReport(File, Plan, SomeDone(), QStringLiteral("DinProg 0.1.0"));
        QFile Pdf(File);
        QVERIFY(Pdf.open(QIODevice::ReadOnly));
        QVERIFY(Pdf.read(5) == "%PDF-");
        const QString Text = PdfText(File);
        if (Text.isEmpty())
            QSKIP("pdftotext is not installed");
        for (const char* Expected :
             {"K3.csv", "1 af 3 programmeret", "K1", "T01A1", "testet", "2026-12-15 09:30",
              "bench-2", "fejl: anden type modul", "ikke programmeret",
              // an in/out module's two addresses, a failure's time
              "B01D1 / S01D1", "2026-12-16 15:10", "bench-3"})
            QVERIFY2(Text.contains(QString::fromUtf8(Expected)), Expected);
    }

    void ReportIntoAFolderThatIsNoneFails() {
        const TPlan Plan = ParsePlan(PlanText);
        // The folder does not exist, so the file cannot be opened, and the caller must learn of it
        // by an exception.
        QVERIFY_THROWS_EXCEPTION(EInOutError,
                                 WritePlanReport(QStringLiteral("/nonexistent/dir/x.pdf"), Plan,
                                                 SomeDone(), QStringLiteral("v")));
    }

    void StopEndsTheRunAfterTheRound() {
        const TPlan Plan = ParsePlan(PlanText);
        TModuleSimulator Sim(mdAnaIn);
        Sim.SetAddressRule(true);
        Sim.SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        TComUnit Link;
        TLineTestView View(&Link);
        View.PortSource = [&] { return QString::fromStdString(Sim.SlavePath()); };
        // Two of the three rows have no module here, so a round waits out this bound for them; a
        // short one keeps the test quick.
        View.ReplyBoundMs = 100;
        View.SetPlan(Plan);
        View.show();
        QSignalSpy Rounds(&View, &TLineTestView::RoundDone);
        // Stopped from inside the run, as a click on "STOP" would be.
        connect(&View, &TLineTestView::RoundDone, &View, [&] { View.Stop->click(); });
        View.Start->click();
        // No RoundLimit is set in this test; the stop during the first round's signal must keep a
        // second from starting.
        QCOMPARE(Rounds.size(), 1);
        // The run must also let go of the link, or other exchanges could not use it.
        QVERIFY(!Link.Busy());
    }
};

QTEST_MAIN(TViewsPlanTest)
#include "views_plan_test.moc"
