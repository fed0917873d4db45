// The whole-line test over a real pseudo-terminal against a simulated line of
// several modules, each answering only its own address.

#include "module/LineTest.h"

#include "link/DataCom.h"
#include "link/Exchanges.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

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
    TMountedLine() : Sim(mdAnaIn) {
        Sim.SetAddressRule(true);
        Sim.SetAnalogIn(2400);
        Sim.SetInputs(0x2);
        Sim.SetCounter(7);
        const TPlan Planned = ParsePlan(Plan);
        Sim.SetSetup(SetupOf(Planned.Rows[0]));
        Sim.AddModule(mdDigInp, "A022C000000");
        Slow = Sim.AddModule(mdCountIn, SetupOf(Planned.Rows[3]));
        Sim.SetModuleDelayMs(Slow, 300);
        Out = Sim.AddModule(mdDigOut, SetupOf(Planned.Rows[4]));
        InOut = Sim.AddModule(mdDigInOut, SetupOf(Planned.Rows[5]));
        AnaOut = Sim.AddModule(mdAnaOut, SetupOf(Planned.Rows[6]));
        OpenIfClosed(Link, QString::fromStdString(Sim.SlavePath()));
    }
    TModuleSimulator Sim;
    TComUnit Link;
    int Slow = 0, Out = 0, InOut = 0, AnaOut = 0;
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
    EXPECT_EQ(Line.Sim.Module(Line.Out).Outputs, -1);
    EXPECT_EQ(Line.Sim.Module(Line.InOut).Outputs, -1);
    EXPECT_EQ(Line.Sim.Module(Line.AnaOut).AnalogOut, -1);
}

TEST(LineTest, IncludedOutputsAreSetOff) {
    TMountedLine Line;
    Line.Sim.SetModuleDelayMs(Line.Slow, 0);
    TLineTest Test(ParsePlan(Plan), true);
    const TLineRound Round = Test.RunRound(Line.Link);
    EXPECT_EQ(Round.Modules[4].Answer, laAnswers);
    EXPECT_EQ(Round.Modules[5].Answer, laAnswers);
    EXPECT_EQ(Round.Modules[6].Answer, laAnswers);
    EXPECT_EQ(Line.Sim.Module(Line.Out).Outputs, 0);
    EXPECT_EQ(Line.Sim.Module(Line.InOut).Outputs, 0);
    EXPECT_EQ(Line.Sim.Module(Line.AnaOut).AnalogOut, 800); // 4.0 mA
}

TEST(LineTest, MissingAnswersAreCountedOverRounds) {
    TMountedLine Line;
    Line.Sim.SetModuleDelayMs(Line.Slow, 0);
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
    Line.Sim.SetModuleDelayMs(Line.Slow, 600);
    Line.Sim.SetModuleDelayMs(Line.InOut, 150);
    Line.Sim.SetCounter(0x77);
    TLineTest Test(ParsePlan(Plan), false);
    Test.ReplyBoundMs = 250;
    const TLineRound Round = Test.RunRound(Line.Link);
    EXPECT_EQ(Round.Modules[3].Answer, laSilent);
    EXPECT_EQ(Round.Modules[5].Answer, laAnswers);
    EXPECT_EQ(Round.Modules[5].Value, 0x2);
    EXPECT_EQ(Line.Link.ReplyTimeoutMs, 2000u); // the link's own bound is back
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
