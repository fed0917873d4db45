// The loop check's points through their job on a scripted line: each kind of
// point passed, failed, skipped, timed out and stopped, what went on the wire
// (nothing switched unasked, an output off again however its point ends), the
// record each point gives, and a check taken up again from the log.

#include "module/LoopCheck.h"

#include "link/ScriptedLine.h"
#include "module/LoopReport.h"
#include "platform/Spawned.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <tuple>

namespace {

const QByteArray PlanFile = "Placering;Modultype;Modul ID;Modul nr.;Modul ID output\n"
                            "K1;diginput;D01;1;\n"
                            "K2;digoutput;R01;1;\n"
                            "K3;anain;T01;1;\n"
                            "K4;anaout;V01;1;\n"
                            "K5;diginout;B01;1;S01\n"
                            "K6;counter;C01;1;\n";

const QByteArray Signals = "Placering;Kanal;Tag;Beskrivelse;Forventet;Tolerance;Sætpunkter;Pulser\n"
                           "K1;Ind 3;PS-1;;;;;\n"               // 0
                           "K2;Ud 2;P-1;pumpen;;;;\n"           // 1
                           "K3;Analog ind;TT-1;;12;0,2;;\n"     // 2
                           "K4;Analog ud;FV-1;;;0,2;4 12 20;\n" // 3
                           "K5;Ud 1;M-1;;;;;\n"                 // 4
                           "K6;Tæller;EM-1;;;;;10\n";           // 5

// The field side as the modules read it: each address's readings in turn,
// the last one kept; every request answered with the address and the value
// (an output module echoes what it holds).
struct TField {
    QHash<QByteArray, std::deque<uint32_t>> Readings;
    bool Silent = false;
    QByteArray SilentTo; // a request left unanswered
    QByteArray operator()(const QByteArray& Request) {
        if (Silent || Request == SilentTo || Request.size() < 5)
            return {};
        const QByteArray Address = Request.left(5);
        std::deque<uint32_t>& Values = Readings[Address];
        uint32_t Value = 0;
        if (!Values.empty()) {
            Value = Values.front();
            if (Values.size() > 1)
                Values.pop_front();
        }
        return Address + QByteArray::number(Value, 16).toUpper().rightJustified(4, '0') + "\r\n";
    }
};

struct TLoopCase {
    const char* Name;
    int Point;
    // What the field devices read, address by address.
    QList<std::pair<QByteArray, QList<uint32_t>>> Readings;
    // The technician's answers to the prompts that wait on one, in turn.
    QList<TLoopAnswer> Answers;
    // An answer given while watching, after this many readings (0: none).
    int WatchAnswerAfter;
    TLoopAnswer WatchAnswer;
    TLoopOutcome Outcome;
    TRecordResult Result;
    QList<QByteArray> Sent; // every request, in order
};

const TLoopAnswer Pass{lkPass};
const TLoopAnswer Fail{lkFail, 0, QStringLiteral("ingen melding")};
const TLoopAnswer Skip{lkSkip, 0, QStringLiteral("ikke monteret")};
const TLoopAnswer Stop{lkStop};
TLoopAnswer Typed(double Ma) {
    return TLoopAnswer{lkValue, Ma};
}

// Input 3 is bit 2.
const TLoopCase Cases[] = {
    {"digital_input_passed_on_then_off",
     0,
     {{"D01D1", {0, 4, 4, 0, 4}}},
     {},
     0,
     {},
     loPassed,
     rrOk,
     {"D01D1", "D01D1", "D01D1", "D01D1"}},
    {"digital_input_on_only_times_out",
     0,
     {{"D01D1", {0, 4}}},
     {},
     0,
     {},
     loTimedOut,
     rrError,
     {"D01D1", "D01D1", "D01D1", "D01D1", "D01D1"}},
    {"digital_input_other_input_is_not_its_own",
     0,
     {{"D01D1", {0, 0xB, 0}}},
     {},
     0,
     {},
     loTimedOut,
     rrError,
     {"D01D1", "D01D1", "D01D1", "D01D1", "D01D1"}},
    {"digital_input_failed_while_watched",
     0,
     {},
     {},
     2,
     Fail,
     loFailed,
     rrError,
     {"D01D1", "D01D1"}},
    {"digital_input_skipped_while_watched", 0, {}, {}, 1, Skip, loSkipped, rrOk, {"D01D1"}},
    {"digital_input_stopped_while_watched", 0, {}, {}, 1, Stop, loStopped, rrStopped, {"D01D1"}},
    // Output 2 alone is switched on, and off again.
    {"digital_output_passed", 1, {}, {Pass, Pass}, 0, {}, loPassed, rrOk, {"R01D12", "R01D10"}},
    {"digital_output_failed", 1, {}, {Pass, Fail}, 0, {}, loFailed, rrError, {"R01D12", "R01D10"}},
    {"digital_output_skipped_switches_nothing", 1, {}, {Skip}, 0, {}, loSkipped, rrOk, {}},
    {"digital_output_stopped_with_output_on",
     1,
     {},
     {Pass, Stop},
     0,
     {},
     loStopped,
     rrStopped,
     {"R01D12", "R01D10"}},
    // The in/out module's outputs go on its output ID; its inputs are read
    // after, as its test does.
    {"in_out_output_passed",
     4,
     {},
     {Pass, Pass},
     0,
     {},
     loPassed,
     rrOk,
     {"S01D11", "B01D1", "S01D10", "B01D1"}},
    // Three readings in a row within 12 ± 0.2 mA: the break starts again.
    {"analog_input_three_in_a_row",
     2,
     {{"T01A1", {2400, 1000, 2420, 2360, 2440}}},
     {},
     0,
     {},
     loPassed,
     rrOk,
     {"T01A1", "T01A1", "T01A1", "T01A1", "T01A1"}},
    {"analog_input_out_of_tolerance_times_out",
     2,
     {{"T01A1", {2400, 2441}}},
     {},
     0,
     {},
     loTimedOut,
     rrError,
     {"T01A1", "T01A1", "T01A1", "T01A1", "T01A1"}},
    {"analog_input_skipped", 2, {}, {}, 1, Skip, loSkipped, rrOk, {"T01A1"}},
    // 4, 12 and 20 mA, then 4.0 mA again.
    {"analog_output_confirmed_and_typed",
     3,
     {},
     {Pass, Pass, Typed(12.1), Pass},
     0,
     {},
     loPassed,
     rrOk,
     {"V01A1$320", "V01A1$960", "V01A1$FA0", "V01A1$320"}},
    {"analog_output_typed_out_of_tolerance",
     3,
     {},
     {Pass, Pass, Typed(11.7)},
     0,
     {},
     loFailed,
     rrError,
     {"V01A1$320", "V01A1$960", "V01A1$320"}},
    {"analog_output_stopped_at_a_set_point",
     3,
     {},
     {Pass, Pass, Stop},
     0,
     {},
     loStopped,
     rrStopped,
     {"V01A1$320", "V01A1$960", "V01A1$320"}},
    {"analog_output_skipped_sends_nothing", 3, {}, {Skip}, 0, {}, loSkipped, rrOk, {}},
    // Ten pulses since the point began, whatever the count was.
    {"counter_passed",
     5,
     {{"C01A1", {100, 103, 110}}},
     {},
     0,
     {},
     loPassed,
     rrOk,
     {"C01A1", "C01A1", "C01A1"}},
    {"counter_too_few_times_out",
     5,
     {{"C01A1", {100, 109}}},
     {},
     0,
     {},
     loTimedOut,
     rrError,
     {"C01A1", "C01A1", "C01A1", "C01A1", "C01A1"}},
};

struct TLoopRig {
    TField Field;
    TScriptedLine Line{[this](const QByteArray& R) { return Field(R); }};
    TPlan Plan = ParsePlan(PlanFile);
    TSignalList List = ParseSignalList(Signals, Plan);
    QList<TLoopPrompt> Asked;
    int Readings = 0;
    std::optional<uint32_t> PassedAt; // the tick a watched point was told passed

    TLoopPointResult Check(int Point, QList<TLoopAnswer> Answers, int WatchAfter = 0,
                           TLoopAnswer WatchAnswer = {}) {
        Readings = 0;
        TLoopCheckRun Run;
        Run.MaxReadings = 5;
        Run.Technician = QStringLiteral("JH");
        Run.Ask = [this, Answers](const TLoopPrompt& P) mutable {
            Asked << P;
            return Answers.isEmpty() ? Stop : Answers.takeFirst();
        };
        Run.Passed = [this](const TLoopPrompt&, const QString&) { PassedAt = Line.App.Tick; };
        Run.Watch = [&, WatchAfter, WatchAnswer](const TLoopPrompt& P,
                                                 const QString&) -> std::optional<TLoopAnswer> {
            if (Asked.isEmpty())
                Asked << P;
            if (++Readings == WatchAfter)
                return WatchAnswer;
            return std::nullopt;
        };
        return LoopPointJob(TJobLink{Line.Link, QStringLiteral("COM1"), QStringLiteral("dinprog"),
                                     QStringLiteral("bænk 2")},
                            Plan, List, Point, Run);
    }
};

class LoopPoint : public testing::TestWithParam<TLoopCase> {};

TEST_P(LoopPoint, EndsAsTheFieldAndTheTechnicianSay) {
    const TLoopCase& C = GetParam();
    TLoopRig Rig;
    for (const auto& [Address, Values] : C.Readings)
        Rig.Field.Readings[Address] = std::deque<uint32_t>(Values.begin(), Values.end());
    const TLoopPointResult R = Rig.Check(C.Point, C.Answers, C.WatchAnswerAfter, C.WatchAnswer);
    Rig.Line.Serve();
    EXPECT_EQ(R.Outcome, C.Outcome);
    EXPECT_EQ(R.Job.Record.Result, C.Result) << R.Job.Record.Message.toStdString();
    EXPECT_EQ(Rig.Line.Sent(), C.Sent);
    EXPECT_EQ(R.Job.Record.Values.value("point").toString(), LoopOutcomeToken(C.Outcome));
}

INSTANTIATE_TEST_SUITE_P(LoopCheck, LoopPoint, testing::ValuesIn(Cases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(LoopCheck, PromptsNameThePointAndItsDevice) {
    TLoopRig Rig;
    Rig.Check(0, {});
    Rig.Check(1, {Pass, Pass});
    Rig.Check(3, {Pass, Pass});
    QStringList Texts;
    for (const TLoopPrompt& P : Rig.Asked)
        Texts << P.Text;
    EXPECT_EQ(Texts, QStringList({"Aktivér PS-1", "Tænd P-1?", "Kørte pumpen?",
                                  "Send sætpunkter til FV-1?", "Mål FV-1: 4.000 mA",
                                  "Mål FV-1: 12.000 mA"}));
}

// The input's second change comes right after a reading has found it still
// on: the next reading, one round on, passes the point then and there, not
// after the module's pause that follows it.
TEST(LoopCheck, ADigitalInputPassesWithinOneRoundOfItsSecondChange) {
    TLoopRig Rig;
    Rig.Field.Readings["D01D1"] = {0, 4, 4, 0};
    const TLoopPointResult R = Rig.Check(0, {});
    ASSERT_EQ(R.Outcome, loPassed);
    const std::vector<uint32_t> Ticks = Rig.Line.Ticks();
    ASSERT_EQ(Ticks.size(), 4u);
    const uint32_t Round = Ticks[3] - Ticks[2];
    const uint32_t Exchange = Round - 800; // the round's pauses are 0.3 s and 0.5 s
    ASSERT_TRUE(Rig.PassedAt);
    EXPECT_LE(*Rig.PassedAt - Ticks[2], 800 + Exchange);
    // The job itself still ends after the module's pause.
    EXPECT_GE(Rig.Line.App.Tick - *Rig.PassedAt, 500u);
}

// A module that does not answer leaves the point without a result: the
// record says why, and the point stays untested.
TEST(LoopCheck, ASilentModuleGivesNoResult) {
    TLoopRig Rig;
    Rig.Field.Silent = true;
    Rig.Line.Link.ReplyTimeoutMs = 100;
    const TLoopPointResult R = Rig.Check(0, {});
    EXPECT_EQ(R.Outcome, loNoResult);
    EXPECT_EQ(R.Job.Record.Result, rrNoReply);
    EXPECT_TRUE(R.Job.Failure);
    EXPECT_EQ(LoopPointStates(Rig.List, {R.Job.Record})[0], lpNotTested);
}

// An output whose switching on went unanswered may be on all the same: it is
// switched off before the failure is told.
TEST(LoopCheck, AnOutputSwitchedOnWithoutAnAnswerIsSwitchedOffAgain) {
    for (const auto& [Point, On, Off] :
         {std::tuple{1, "R01D12", "R01D10"}, std::tuple{3, "V01A1$320", "V01A1$320"}}) {
        TLoopRig Rig;
        Rig.Field.SilentTo = On;
        Rig.Line.Link.ReplyTimeoutMs = 100;
        const TLoopPointResult R = Rig.Check(Point, {Pass, Pass});
        Rig.Line.Serve();
        EXPECT_EQ(R.Outcome, loNoResult) << On;
        EXPECT_EQ(R.Job.Record.Result, rrNoReply) << On;
        EXPECT_EQ(Rig.Line.Sent(), QList<QByteArray>({On, Off}));
    }
}

TEST(LoopCheck, RecordNamesThePointWhatWasSeenAndWho) {
    TLoopRig Rig;
    Rig.List.File = QStringLiteral("/k/signaler.csv");
    const TLoopPointResult R = Rig.Check(3, {Pass, Pass, Typed(12.1), Typed(25)});
    const QJsonObject Json = ToJson(R.Job.Record);
    EXPECT_EQ(Json["operation"].toString(), QStringLiteral("loop-check"));
    EXPECT_EQ(Json["place"].toString(), QStringLiteral("K4"));
    EXPECT_EQ(Json["planRow"].toInt(), 5);
    EXPECT_EQ(Json["station"].toString(), QStringLiteral("bænk 2"));
    const QJsonObject V = Json["values"].toObject();
    EXPECT_EQ(V["tag"].toString(), QStringLiteral("FV-1"));
    EXPECT_EQ(V["channel"].toString(), QStringLiteral("Analog ud"));
    EXPECT_EQ(V["signalRow"].toInt(), 5);
    EXPECT_EQ(V["signals"].toString(), QStringLiteral("/k/signaler.csv"));
    EXPECT_EQ(V["technician"].toString(), QStringLiteral("JH"));
    EXPECT_EQ(V["typed"].toArray(), QJsonArray({4.0, 12.1, 25.0}));
    EXPECT_EQ(V["point"].toString(), QStringLiteral("failed"));
    EXPECT_EQ(Json["message"].toString(),
              QString::fromUtf8("målt 25.000 mA ved 20.000 mA ± 0.200 mA"));
    const std::optional<TModuleRecord> Back = FromJson(Json);
    ASSERT_TRUE(Back);
    EXPECT_EQ(Back->Operation, roLoopCheck);
}

// The newest decided record of a point is its state; a stop leaves the one
// before; the check goes on at the first point not tested.
TEST(LoopCheck, ARestartGoesOnWhereTheCheckStopped) {
    TLoopRig Rig;
    QList<TModuleRecord> NewestFirst;
    const auto Log = [&](const TLoopPointResult& R) { NewestFirst.prepend(R.Job.Record); };
    Rig.Field.Readings["D01D1"] = {4, 0};
    Log(Rig.Check(0, {}));           // passed
    Log(Rig.Check(1, {Pass, Fail})); // failed
    Log(Rig.Check(2, {}, 1, Skip));  // skipped
    Log(Rig.Check(1, {Pass, Stop})); // stopped: still failed
    Log(Rig.Check(3, {Pass, Stop})); // stopped: not tested
    const QList<TLoopPointState> States = LoopPointStates(Rig.List, NewestFirst);
    EXPECT_EQ(States, QList<TLoopPointState>(
                          {lpPassed, lpFailed, lpSkipped, lpNotTested, lpNotTested, lpNotTested}));
    EXPECT_EQ(NextLoopPoint(States), 3);
    EXPECT_EQ(NextLoopPoint(States, 4), 4);
    EXPECT_EQ(LoopProgressText(States), QStringLiteral("1 af 6 punkter godkendt"));

    // The same point of another list (another tag at the channel) is not it.
    TSignalList Other = Rig.List;
    Other.Points[0].Tag = QStringLiteral("PS-9");
    EXPECT_EQ(LoopPointStates(Other, NewestFirst)[0], lpNotTested);
}

// The punch list holds the points failed and skipped as their newest
// record says, in the list's order; a note from outside never runs as a
// formula in the spreadsheet.
TEST(LoopCheck, PunchListHoldsTheFailedAndSkippedPoints) {
    TLoopRig Rig;
    QList<TModuleRecord> NewestFirst;
    const auto Log = [&](const TLoopPointResult& R) { NewestFirst.prepend(R.Job.Record); };
    Log(Rig.Check(3, {Skip}));                                          // FV-1 skipped
    Log(Rig.Check(1, {Pass, TLoopAnswer{lkFail, 0, "=HYPERLINK(1)"}})); // P-1 failed
    Rig.Field.Readings["D01D1"] = {4, 0};
    Log(Rig.Check(0, {}));           // PS-1 passed
    Log(Rig.Check(4, {Pass, Fail})); // M-1 failed...
    Log(Rig.Check(4, {Pass, Pass})); // ...then passed
    const QList<QByteArray> Lines = LoopPunchListCsv(Rig.List, NewestFirst).split('\n');
    ASSERT_EQ(Lines.size(), 4) << LoopPunchListCsv(Rig.List, NewestFirst).toStdString();
    EXPECT_TRUE(Lines[0].startsWith("\xEF\xBB\xBFTag;Placering;Kanal;"));
    EXPECT_TRUE(Lines[1].startsWith("P-1;K2;Ud 2;pumpen;fejl;tændt og slukket;'=HYPERLINK(1);"))
        << Lines[1].toStdString();
    EXPECT_TRUE(Lines[1].endsWith(";JH;bænk 2\r")) << Lines[1].toStdString();
    EXPECT_TRUE(Lines[2].startsWith("FV-1;K4;Analog ud;;sprunget over;;ikke monteret;"))
        << Lines[2].toStdString();
    EXPECT_TRUE(Lines[3].isEmpty());
}

// A note that a spreadsheet would run is written as text; a negative number
// stays a number, as in the log's CSV.
TEST(LoopCheck, PunchListNotesNeverRunAsFormulas) {
    const struct {
        const char* Note;
        const char* Cell;
    } Cases[] = {
        {"=1+1", "'=1+1"}, {"+x", "'+x"},    {"-x", "'-x"},    {"@x", "'@x"},
        {"-12", "-12"},    {"-1,5", "-1,5"}, {"-1.5", "-1.5"}, {"-1,5x", "'-1,5x"},
    };
    TLoopRig Rig;
    for (const auto& C : Cases) {
        const TLoopPointResult R = Rig.Check(1, {Pass, TLoopAnswer{lkFail, 0, C.Note}});
        const QList<QByteArray> Lines = LoopPunchListCsv(Rig.List, {R.Job.Record}).split('\n');
        ASSERT_EQ(Lines.size(), 3) << C.Note;
        EXPECT_TRUE(Lines[1].contains(QByteArray(";tændt og slukket;") + C.Cell + ";"))
            << C.Note << ": " << Lines[1].toStdString();
    }
}

// What a PDF says, read back through poppler's pdftotext; nothing when the
// tool is missing.
std::optional<QString> PdfText(const QByteArray& Pdf) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return std::nullopt;
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("paper.pdf"));
    QFile Out(File);
    EXPECT_TRUE(Out.open(QIODevice::WriteOnly));
    Out.write(Pdf);
    Out.close();
    TSpawned P(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File, QStringLiteral("-")});
    EXPECT_TRUE(P.WaitForFinished(30000));
    EXPECT_EQ(P.ExitCode(), 0) << P.TakeErrors().toStdString();
    return QString::fromUtf8(P.TakeOutput());
}

// The report holds every point of the list with its result, what was seen
// or typed, the technician and the station, and a line to sign on every
// page; the punch list the failed and skipped points alone.
TEST(LoopCheck, ReportAndPunchListReadBack) {
    TLoopRig Rig;
    Rig.Plan.File = QStringLiteral("/anlaeg/tavle3.csv");
    Rig.List.File = QStringLiteral("/anlaeg/signaler.csv");
    QList<TModuleRecord> NewestFirst;
    const auto Log = [&](const TLoopPointResult& R) { NewestFirst.prepend(R.Job.Record); };
    Rig.Field.Readings["D01D1"] = {4, 0};
    Log(Rig.Check(0, {}));                                                      // PS-1 passed
    Log(Rig.Check(1, {Pass, TLoopAnswer{lkFail, 0, "motorværn (Q1) udløst"}})); // P-1 failed
    Log(Rig.Check(3, {Pass, Typed(4.01), Pass, Typed(19.95)}));                 // FV-1 passed
    Log(Rig.Check(4, {Skip}));                                                  // M-1 skipped
    const QDateTime Printed(QDate(2026, 12, 16), QTime(14, 5));

    const QByteArray Report =
        LoopPaperPdf(lpaReport, Rig.Plan, Rig.List, NewestFirst, "DinProg 0.1.0", Printed);
    ASSERT_TRUE(Report.startsWith("%PDF-"));
    const std::optional<QString> Text = PdfText(Report);
    if (!Text)
        GTEST_SKIP() << "pdftotext is not installed";
    const QString Logged = NewestFirst.last().Time.toLocalTime().toString("yyyy-MM-dd HH:mm");
    for (const QString& Expected :
         {QStringLiteral("Sløjfetestrapport"), QStringLiteral("tavle3.csv"),
          QStringLiteral("signaler.csv"),
          QStringLiteral("2 af 6 punkter godkendt; 1 fejl, 1 sprunget over, 2 ikke testet"),
          QStringLiteral("PS-1"), QStringLiteral("tændt og slukket"), QStringLiteral("fejl"),
          QStringLiteral("motorværn (Q1) udløst"), QStringLiteral("4.010 / 12.000 / 19.950 mA"),
          QStringLiteral("sprunget over"), QStringLiteral("TT-1"), QStringLiteral("ikke testet"),
          QStringLiteral("bænk 2"), QStringLiteral("JH"), Logged, QStringLiteral("Underskrift:"),
          QStringLiteral("Dato:"), QStringLiteral("DinProg 0.1.0, 2026-12-16 14:05, side 1 af 1")})
        EXPECT_TRUE(Text->contains(Expected)) << Expected.toStdString() << "\n"
                                              << Text->toStdString();

    const std::optional<QString> Punch = PdfText(
        LoopPaperPdf(lpaPunchList, Rig.Plan, Rig.List, NewestFirst, "DinProg 0.1.0", Printed));
    ASSERT_TRUE(Punch);
    EXPECT_TRUE(Punch->contains(QStringLiteral("Mangelliste")));
    EXPECT_TRUE(Punch->contains(QStringLiteral("P-1")));
    EXPECT_TRUE(Punch->contains(QStringLiteral("M-1")));
    EXPECT_TRUE(Punch->contains(QStringLiteral("ikke monteret")));
    EXPECT_TRUE(Punch->contains(QStringLiteral("Underskrift:")));
    for (const char* Passed : {"PS-1", "FV-1", "TT-1", "EM-1"})
        EXPECT_FALSE(Punch->contains(QLatin1String(Passed))) << Passed;
}

// A list longer than a page: every point on one page or the next, and each
// page with its line to sign and its number of the whole.
TEST(LoopCheck, ReportPagesEachHaveTheirSignatureLine) {
    TLoopRig Rig;
    const TSignalPoint Point = Rig.List.Points[0];
    Rig.List.Points.clear();
    for (int I = 1; I <= 90; ++I) {
        TSignalPoint P = Point;
        P.Tag = QStringLiteral("PS-%1").arg(I, 3, 10, QLatin1Char('0'));
        Rig.List.Points << P;
    }
    const std::optional<QString> Text =
        PdfText(LoopPaperPdf(lpaReport, Rig.Plan, Rig.List, {}, "DinProg 0.1.0"));
    if (!Text)
        GTEST_SKIP() << "pdftotext is not installed";
    const qsizetype Pages = Text->count(QStringLiteral("Underskrift:"));
    EXPECT_GE(Pages, 3);
    EXPECT_EQ(Text->count(QStringLiteral("Dato:")), Pages);
    for (qsizetype Page = 1; Page <= Pages; ++Page)
        EXPECT_TRUE(Text->contains(QStringLiteral("side %1 af %2").arg(Page).arg(Pages))) << Page;
    for (int I = 1; I <= 90; ++I)
        EXPECT_EQ(Text->count(QStringLiteral("PS-%1").arg(I, 3, 10, QLatin1Char('0'))), 1) << I;
    // Cut into pages, the text still tells each page's points apart.
    EXPECT_EQ(Text->count(QString::fromUtf8("Sløjfetestrapport")), Pages);
}

} // namespace
