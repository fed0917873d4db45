// The whole-line test over a real pseudo-terminal against a simulated line of
// several modules, each answering only its own address.

#include "module/LineTest.h"

#include "link/DataCom.h"
#include "link/Exchanges.h"
#include "module/PlanProgress.h"
#include "platform/AppServices.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QByteArray Plan = "Placering;Modultype;Modul ID;Modul nr.;Modul ID output\n"
                        "K1;anain;T01;1;\n"     // 0: answers
                        "K2;diginput;D01;1;\n"  // 1: not mounted
                        "K3;anain;A02;2;\n"     // 2: a digital input sits there
                        "K4;counter;C01;1;\n"   // 3: answers late, within the bound
                        "K5;digoutput;R01;1;\n" // 4: an output
                        "K6;diginout;B01;1;S01\n"
                        "K7;anaout;V01;1;\n";

QByteArray SetupOf(const TPlanRow& Row) {
    return QByteArray(Row.Setup.data(), Row.Type == mdDigInOut ? 14 : 11);
}

// The plan's line as mounted: row 1 missing, row 2 a digital input with the
// planned ID and number, row 3 slow.
struct TMountedLine {
    TMountedLine() {
        Sim.emplace(mdAnaIn);
        Sim->SetAddressRule(true);
        Sim->SetAnalogIn(2400);
        Sim->SetInputs(0x2);
        Sim->SetCounter(7);
        const TPlan Planned = ParsePlan(Plan);
        Sim->SetSetup(SetupOf(Planned.Rows[0]));
        Sim->AddModule(mdDigInp, "A022C000000");
        Slow = Sim->AddModule(mdCountIn, SetupOf(Planned.Rows[3]));
        Sim->SetModuleDelayMs(Slow, 300);
        Out = Sim->AddModule(mdDigOut, SetupOf(Planned.Rows[4]));
        InOut = Sim->AddModule(mdDigInOut, SetupOf(Planned.Rows[5]));
        AnaOut = Sim->AddModule(mdAnaOut, SetupOf(Planned.Rows[6]));
        OpenIfClosed(Link, QString::fromStdString(Sim->SlavePath()));
    }
    // Ends the simulator when the request to Address goes out, before the
    // module answers: the line is gone while its reply is waited for.
    void EndOnRequestTo(const QByteArray& Address) {
        Sim->SetOnTraffic([this, Address](const QByteArray& Request, const QByteArray&) {
            if (Request.startsWith(Address))
                EndDue = true;
        });
        // Ended on this thread, by a timer the link's waits serve: a call
        // posted from the simulator's thread would carry its state through
        // Qt's queue, which ThreadSanitizer cannot follow.
        EndTimer.callOnTimeout([this] {
            if (EndDue.exchange(false))
                Sim.reset();
        });
        EndTimer.start(1);
    }
    std::optional<TModuleSimulator> Sim; // reset: the line is gone
    TComUnit Link;
    int Slow = 0, Out = 0, InOut = 0, AnaOut = 0;
    std::atomic<bool> EndDue = false;
    QTimer EndTimer; // last: stopped before the rest goes
};

TEST(LineTest, EachModuleAnswersOnlyAtItsAddress) {
    TMountedLine Line;
    TLineTest Test(ParsePlan(Plan), false);
    QList<int> Told;
    const TLineRound Round =
        Test.RunRound(Line.Link, [&](const TLineModuleResult& M) { Told << M.Index; });
    EXPECT_EQ(Told, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(Round.Modules.size(), 7);
    struct TExpected {
        TLineAnswer Answer;
        std::optional<int32_t> Value;
    };
    const TExpected Expected[7] = {
        {laAnswers, 2400}, {laSilent, {}},   {laOtherType, {}}, {laAnswers, 7},
        {laLeftAlone, {}}, {laAnswers, 0x2}, {laLeftAlone, {}},
    };
    for (int I = 0; I < 7; ++I) {
        EXPECT_EQ(Round.Modules[I].Answer, Expected[I].Answer) << I;
        EXPECT_EQ(Round.Modules[I].Value, Expected[I].Value) << I;
    }
    EXPECT_EQ(Round.Modules[2].OtherAddress, QByteArray("A02D2"));
    EXPECT_GE(Round.Modules[3].ReplyMs, 300); // late, but within the bound
    EXPECT_EQ(Round.Missing(), 2);
    EXPECT_EQ(Round.Number, 1);
    // Outputs are left alone: no module was told anything.
    EXPECT_EQ(Line.Sim->Module(Line.Out).Outputs, -1);
    EXPECT_EQ(Line.Sim->Module(Line.InOut).Outputs, -1);
    EXPECT_EQ(Line.Sim->Module(Line.AnaOut).AnalogOut, -1);
}

TEST(LineTest, IncludedOutputsAreSetOff) {
    TMountedLine Line;
    Line.Sim->SetModuleDelayMs(Line.Slow, 0);
    TLineTest Test(ParsePlan(Plan), true);
    const TLineRound Round = Test.RunRound(Line.Link);
    EXPECT_EQ(Round.Modules[4].Answer, laAnswers);
    EXPECT_EQ(Round.Modules[5].Answer, laAnswers);
    EXPECT_EQ(Round.Modules[6].Answer, laAnswers);
    EXPECT_EQ(Line.Sim->Module(Line.Out).Outputs, 0);
    EXPECT_EQ(Line.Sim->Module(Line.InOut).Outputs, 0);
    EXPECT_EQ(Line.Sim->Module(Line.AnaOut).AnalogOut, 800); // 4.0 mA
}

TEST(LineTest, MissingAnswersAreCountedOverRounds) {
    TMountedLine Line;
    Line.Sim->SetModuleDelayMs(Line.Slow, 0);
    TLineTest Test(ParsePlan(Plan), false);
    Test.ReplyBoundMs = 200;
    Test.RunRound(Line.Link);
    const TLineRound Second = Test.RunRound(Line.Link);
    EXPECT_EQ(Second.Number, 2);
    EXPECT_EQ(Test.Rounds(), 2);
    EXPECT_EQ(Test.MissingCount(0), 0);
    EXPECT_EQ(Test.MissingCount(1), 2);
    EXPECT_EQ(Test.MissingCount(2), 2);
    EXPECT_EQ(Test.MissingTotal(), 4);
}

TEST(LineTest, AReplyAfterTheBoundIsNotTakenForTheNextModule) {
    TMountedLine Line;
    // The counter answers after the bound and after the search for it at the
    // other family's address (2 x 250 ms), while the in/out module after it
    // is asked and has not answered yet.
    Line.Sim->SetModuleDelayMs(Line.Slow, 600);
    Line.Sim->SetModuleDelayMs(Line.InOut, 150);
    Line.Sim->SetCounter(0x77);
    TLineTest Test(ParsePlan(Plan), false);
    Test.ReplyBoundMs = 250;
    const TLineRound Round = Test.RunRound(Line.Link);
    EXPECT_EQ(Round.Modules[3].Answer, laSilent);
    EXPECT_EQ(Round.Modules[5].Answer, laAnswers);
    EXPECT_EQ(Round.Modules[5].Value, 0x2);
    EXPECT_EQ(Line.Link.ReplyTimeoutMs, 2000u); // the link's own bound is back
}

// The device goes away in the middle of a round: between two modules (seen
// when the next request is sent), or while a module's reply is waited for.
// The module asked and those after it were not seen and say so; those before
// keep what they answered; the round is logged as lost and the rows not seen
// lose the tested state an earlier round gave them.
TEST(LineTest, ALostDeviceEndsTheRoundAndSaysWhatWasNotSeen) {
    struct TCase {
        const char* Name;
        bool WhileAsked; // else after the first module's result
        int Reached;
    };
    const TCase Cases[] = {
        {"between two modules", false, 1},
        {"while the slow counter is asked", true, 3},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMountedLine Line;
        const TPlan Planned = ParsePlan(Plan);
        TLineTest Test(Planned, false);
        Test.ReplyBoundMs = 500; // the slow counter's 300 ms within it
        // A whole round first, which tests every row that answers.
        const TLineRound Whole = Test.RunRound(Line.Link);
        ASSERT_EQ(Whole.End, lrWhole);
        if (C.WhileAsked)
            Line.EndOnRequestTo(Planned.Rows[3].Address());
        QList<TLineAnswer> Told;
        EXPECT_ANY_THROW(Test.RunRound(Line.Link, [&](const TLineModuleResult& M) {
            Told << M.Answer;
            if (!C.WhileAsked && M.Index == 0)
                Line.Sim.reset();
        }));
        EXPECT_FALSE(Line.Sim) << "the simulator was not ended";
        EXPECT_FALSE(Line.Link.PortOpen());

        const TLineRound& Round = Test.LastRound();
        EXPECT_EQ(Round.Number, 2);
        EXPECT_EQ(Round.End, lrLost);
        EXPECT_EQ(Round.Reached, C.Reached);
        ASSERT_EQ(Round.Modules.size(), 7);
        const TLineAnswer Seen[7] = {laAnswers,   laSilent,  laOtherType, laAnswers,
                                     laLeftAlone, laAnswers, laLeftAlone};
        for (int I = 0; I < 7; ++I) {
            const TLineAnswer Expected = I < C.Reached || Seen[I] == laLeftAlone ? Seen[I] : laLost;
            EXPECT_EQ(Round.Modules[I].Answer, Expected) << I;
            EXPECT_EQ(Round.Modules[I].Index, I);
        }
        EXPECT_EQ(Told.size(), 7); // every tile hears of it
        // Not seen is not missing: the modules' own counts stay.
        EXPECT_EQ(Test.MissingCount(3), 0);
        EXPECT_EQ(Test.MissingCount(1), C.Reached > 1 ? 2 : 1);

        const TModuleRecord Record = LineRoundRecord(Planned, Round, false);
        EXPECT_EQ(Record.Result, rrDeviceLost);
        EXPECT_EQ(Record.Message,
                  QStringLiteral("forbindelse afbrudt efter %1 af 7 moduler").arg(C.Reached));
        EXPECT_EQ(Record.Values["reached"].toInt(), C.Reached);
        EXPECT_EQ(Record.Values["modules"].toArray()[5].toObject()["answer"].toString(),
                  QStringLiteral("lost"));
        EXPECT_NE(LineRoundAnswers(Round), LineRoundAnswers(Whole));

        // The rows' states: newest first, the lost round over the whole one.
        TModuleRecord Before = LineRoundRecord(Planned, Whole, false);
        Before.Time = Record.Time.addSecs(-1);
        const QList<TPlanRowState> States = PlanStates(Planned, {Record, Before});
        EXPECT_EQ(States[0].State, psTested);
        EXPECT_EQ(States[5].State, psFailed);
        EXPECT_EQ(States[5].Reason, QStringLiteral("forbindelse afbrudt i linjetest"));
        EXPECT_EQ(States[3].State, C.Reached > 3 ? psTested : psFailed);
    }
}

// A round ended by the program closing or by "STOP" holds the modules it
// reached and is logged as cut short, never as a whole round.
TEST(LineTest, ARoundCutShortSaysHowFarItCame) {
    struct TCase {
        const char* Name;
        bool Closing; // else "STOP"
        TLineRoundEnd End;
        TRecordResult Result;
    };
    const TCase Cases[] = {
        {"the program closes", true, lrClosed, rrClosed},
        {"STOP", false, lrStopped, rrStopped},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMountedLine Line;
        const TPlan Planned = ParsePlan(Plan);
        TLineTest Test(Planned, false);
        bool Stop = false;
        const TLineRound Round = Test.RunRound(
            Line.Link,
            [&](const TLineModuleResult& M) {
                if (M.Index != 0)
                    return;
                if (C.Closing)
                    Application().SetTerminated(true);
                else
                    Stop = true;
            },
            [&] { return Stop; });
        Application().SetTerminated(false);
        EXPECT_EQ(Round.End, C.End);
        EXPECT_EQ(Round.Reached, 1);
        ASSERT_EQ(Round.Modules.size(), 1);
        EXPECT_EQ(Round.Modules[0].Answer, laAnswers);
        // Nothing was asked after the first module.
        EXPECT_FALSE(Line.Sim->Received().contains(Planned.Rows[1].Address()));

        const TModuleRecord Record = LineRoundRecord(Planned, Round, false);
        EXPECT_EQ(Record.Result, C.Result);
        EXPECT_EQ(Record.Message, QStringLiteral("afbrudt efter 1 af 7 moduler"));
        EXPECT_EQ(Record.Count, 1);
        EXPECT_EQ(ResultToken(Record.Result), C.Closing ? "closed" : "stopped");
    }
}

TEST(LineTest, GarbageIsNoAnswer) {
    TModuleSimulator Sim(mdAnaIn);
    Sim.SetFault(sfGarbage);
    TComUnit Link;
    OpenIfClosed(Link, QString::fromStdString(Sim.SlavePath()));
    TLineTest Test(ParsePlan("Placering;Modultype;Modul ID;Modul nr.\nK1;anain;ABC;1\n"), false);
    const TLineRound Round = Test.RunRound(Link);
    // Garbage never begins with the module's address: no answer of its.
    EXPECT_EQ(Round.Modules[0].Answer, laSilent);
}

// One number form in a tile: the analog input and the output's 4 mA alike,
// in the user's form (a decimal comma under a Danish locale).
TEST(LineTest, ValuesOfOneTileInOneNumberForm) {
    const TPlan Plan = ParsePlan("Placering;Modultype;Modul ID;Modul nr.\n"
                                 "K1;anain;T01;1\n"
                                 "K2;anaout;V01;1\n");
    TLineModuleResult In, Out;
    In.Answer = Out.Answer = laAnswers;
    In.Value = 2400;
    Out.Index = 1;
    const struct {
        QLocale Locale;
        const char *AnalogIn, *AnalogOut;
    } Cases[] = {
        {QLocale::c(), "12.000 mA", "4.0 mA"},
        {QLocale(QLocale::Danish, QLocale::Denmark), "12,000 mA", "4,0 mA"},
    };
    const QLocale Before;
    for (const auto& C : Cases) {
        QLocale::setDefault(C.Locale);
        EXPECT_EQ(LineValueText(Plan.Rows[0], In, true), QString::fromLatin1(C.AnalogIn));
        EXPECT_EQ(LineValueText(Plan.Rows[1], Out, true), QString::fromLatin1(C.AnalogOut));
    }
    QLocale::setDefault(Before);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
