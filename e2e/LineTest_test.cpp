// The whole-line test through the whole program when a round does not come
// whole: the line's device goes away in the middle of a round, or the
// program is closed during one. What the tiles, the module log and the plan
// window then say is what was seen.

#include "app/PlanWork.h"
#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "platform/WhenDue.h"
#include "records/ModuleLog.h"
#include "records/SharedLog.h"
#include "sim/ModuleSimulator.h"
#include "views/LineTestView.h"
#include "views/PlanView.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QByteArray PlanText = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "K1;anain;T01;1\n"
                            "K2;diginput;D01;1\n"
                            "K3;digoutput;R01;1\n"; // an output, left alone

} // namespace

class TLineTestTest : public QObject, TProgramRig<> {
    Q_OBJECT

    QString PlanFile;
    std::optional<TModuleSimulator> Line; // the cabinet's modules, mounted

    QString State(int Row) const { return P->PlanWork->PlanView->Rows->item(Row, 3)->text(); }

    // Does Then on the window's thread once the Nth request to K2 has gone
    // out, while its reply is waited for.
    void OnSecondRowAsked(int Nth, std::function<void()> Then) {
        auto Seen = std::make_shared<std::atomic<int>>(0);
        auto Due = DoWhenDue(std::move(Then));
        Line->SetOnTraffic([=](const QByteArray& Request, const QByteArray&) {
            if (Request.startsWith("D01D1") && ++*Seen == Nth)
                Due->store(true);
        });
    }

    // The plan opened and its line test window, on the line chosen as port.
    TLineTestView& OpenLineTest() {
        P->PDin.ChosenPort().Choose(QString::fromStdString(Line->SlavePath()));
        P->PlanWork->OpenPlan(PlanFile);
        P->PlanWork->PlanView->Linjetest->click();
        TLineTestView& View = *P->PlanWork->LineTestView;
        View.ReplyBoundMs = 300;
        return View;
    }

private slots:
    void init() {
        MakeScratchFolder({.Log = "", .Settings = "dinprog.conf"});
        PlanFile = Dir->filePath("K3.csv");
        QFile File(PlanFile);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(PlanText);
        File.close();
        const TPlan Plan = ParsePlan(PlanText);
        Line.emplace(mdAnaIn);
        Line->SetAddressRule(true);
        Line->SetAnalogIn(2400);
        Line->SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        // K2 answers late enough for what is done while it is asked to come
        // before its answer.
        const int Second = Line->AddModule(mdDigInp, QByteArray(Plan.Rows[1].Setup.data(), 11));
        Line->SetModuleDelayMs(Second, 150);
        Line->AddModule(mdDigOut, QByteArray(Plan.Rows[2].Setup.data(), 11));
        StartProgram();
    }
    void cleanup() {
        EndProgram();
        Line.reset();
    }

    // The line goes away in the second round: the rows it did not reach
    // lose the tested state the first round gave them, and the round is in
    // the log as lost, as far as it came.
    void ALostLineIsLoggedAndMarksTheRowsNotSeen() {
        TLineTestView& View = OpenLineTest();
        OnSecondRowAsked(2, [this] { Line.reset(); });
        View.Start->click();
        QTRY_VERIFY(!View.Running());
        QVERIFY(!Line);
        QCOMPARE(View.Tiles()[1].State->text(), QStringLiteral("forbindelse afbrudt"));
        QCOMPARE(View.Mangler->text(), QStringLiteral("Forbindelse afbrudt efter 1 af 3 moduler"));
        QCOMPARE(BoxTexts().size(), 1); // the port component's, once

        const TModuleLogContents Log = ReadModuleLog();
        QCOMPARE(Log.Records.size(), 2); // the whole first round, then the lost one
        const TModuleRecord& Lost = Log.Records.first();
        QCOMPARE(Lost.Operation, roLineTest);
        QCOMPARE(Lost.Result, rrDeviceLost);
        QCOMPARE(Lost.Message, QStringLiteral("forbindelse afbrudt efter 1 af 3 moduler"));
        QCOMPARE(Log.Records.last().Result, rrOk);
        QCOMPARE(State(0), QStringLiteral("testet"));
        QCOMPARE(State(1), QStringLiteral("fejl: forbindelse afbrudt i linjetest"));
        QCOMPARE(State(2), QStringLiteral("ikke programmeret"));
    }

    // EXIT while the second row's module is asked: the round is logged as
    // cut short after the first module, not as a whole round.
    void ARoundEndedByExitIsLoggedAsCutShort() {
        TLineTestView& View = OpenLineTest();
        OnSecondRowAsked(1, [this] { P->PDin.ExitBut->click(); });
        View.Start->click();
        QTRY_VERIFY(!View.Running());
        QVERIFY(!P->PDin.isVisible());

        const TModuleLogContents Log = ReadModuleLog();
        QCOMPARE(Log.Records.size(), 1);
        const TModuleRecord& Cut = Log.Records.first();
        QCOMPARE(Cut.Operation, roLineTest);
        QCOMPARE(Cut.Result, rrClosed);
        QCOMPARE(Cut.Message, QStringLiteral("afbrudt efter 1 af 3 moduler"));
        QCOMPARE(Cut.Count, 1);
        QVERIFY(!Line->Received().contains("R01D1"));
    }

    // Another plan opened while the second row's module is asked, one of a
    // single row: the round ends after that module and goes into the log as
    // a round of the plan it ran on, its rows and places; the window then
    // shows the plan opened.
    void AnotherPlanOpenedDuringARoundLeavesTheRoundToItsPlan() {
        const QString Other = Dir->filePath("K9.csv");
        QFile File(Other);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("Placering;Modultype;Modul ID;Modul nr.\nK9;anain;T09;1\n");
        File.close();
        TLineTestView& View = OpenLineTest();
        OnSecondRowAsked(1, [this, Other] { P->PlanWork->OpenPlan(Other); });
        View.Start->click();
        QTRY_VERIFY(!View.Running());
        QCOMPARE(View.Tiles().size(), 1);

        const TModuleLogContents Log = ReadModuleLog();
        QCOMPARE(Log.Records.size(), 1);
        const TModuleRecord& Round = Log.Records.first();
        QCOMPARE(Round.Operation, roLineTest);
        QCOMPARE(Round.Result, rrStopped);
        QCOMPARE(Round.Plan, QFileInfo(PlanFile).absoluteFilePath());
        QCOMPARE(Round.Message, QStringLiteral("afbrudt efter 2 af 3 moduler"));
        const QJsonArray Modules = Round.Values["modules"].toArray();
        QCOMPARE(Modules.size(), 2);
        for (int I = 0; I < 2; ++I) {
            const QJsonObject M = Modules[I].toObject();
            QCOMPARE(M["place"].toString(), QStringLiteral("K%1").arg(I + 1));
            QCOMPARE(M["row"].toInt(), I + 2);
            QCOMPARE(M["answer"].toString(), QStringLiteral("answers"));
        }
        QCOMPARE(Modules[0].toObject()["address"].toString(), QStringLiteral("T01A1"));
        QCOMPARE(State(0), QStringLiteral("ikke programmeret")); // K9, not tested
    }
};

QTEST_MAIN(TLineTestTest)
#include "LineTest_test.moc"
