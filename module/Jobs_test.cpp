// The jobs on a scripted line: how each ends, and the record it gives. One
// record per job whatever happened, its kind told by Result alone.

#include "module/Jobs.h"

#include "link/NoReply.h"
#include "link/ScriptedLine.h"
#include "platform/Exception.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

// The parameter takes exactly 14 characters and the terminating zero, so a literal of another
// length does not compile; the 11 characters "ABC1C000000" need three blanks after them.
TModulSetup Record14(const char (&Chars)[15]) {
    TModulSetup S;
    std::copy_n(Chars, 14, S.begin());
    return S;
}

// A digital input module ABC number 1 that answers as a module does, unless
// a case makes it say something else.
struct TModule {
    QByteArray Name = "diginput ver 1\r\n";
    QByteArray Stored = "ABC1C000000   ";
    QByteArray TestReply = "ABCD10005\r\n";
    QByteArray SetupReply; // instead of the stored setup, when set
    bool StoresOther = false;
    QByteArray operator()(const QByteArray& Request) {
        if (Request == "***0")
            return Name;
        if (Request == "***1")
            return SetupReply.isEmpty() ? "=" + Stored + "\r\n" : SetupReply;
        if (Request.startsWith("***2=")) {
            Stored = Request.mid(5).leftJustified(14, ' ');
            if (StoresOther)
                Stored[3] = '2';
            return {};
        }
        return TestReply;
    }
};

TModuleTarget DigInp() {
    TModuleTarget T;
    T.Type = mdDigInp;
    T.Id = "ABC";
    T.Number = "1";
    return T;
}

enum TJob { jRead, jProgram, jTest };

struct TOutcomeCase {
    const char* Name;
    TJob Job;
    // Runs once the line exists and before the job starts, so it can change the module's answers
    // or hook into the line.
    std::function<void(TModule&, TScriptedLine&)> Arrange;
    TRecordResult Result;
    bool Failure; // a failure for the front end to show
    QString Message;
};

// Programming sends the setup that TModule holds from the start, so its verify succeeds unless the
// case changes something. The test runs after the switch, which gives every path a return.
TJobResult RunJob(TJob Job, TScriptedLine& Line) {
    const TJobLink Link{Line.Link, QStringLiteral("COM1")};
    switch (Job) {
    case jRead:
        return ReadJob(Link);
    case jProgram:
        return ProgramJob(Link, Record14("ABC1C000000   "), mdDigInp, true);
    case jTest:
        break;
    }
    return TestJob(Link, DigInp());
}

} // namespace

TEST(Jobs, EachOutcomeGivesItsRecord) {
    const auto None = [](TModule&, TScriptedLine&) {};
    const auto Silent = [](TModule& M, TScriptedLine&) { M.Name.clear(); };
    const auto CloseAt = [](const QByteArray& At) {
        return [At](TModule&, TScriptedLine& L) {
            L.OnRequest = [&L, At](const QByteArray& Request) {
                if (Request.startsWith(At))
                    L.App.SetTerminated(true);
            };
        };
    };
    const auto LoseDevice = [](TModule&, TScriptedLine& L) { L.Device->FailWith("Write", EIO); };
    const TOutcomeCase Cases[] = {
        {"read: ok", jRead, None, rrOk, false, {}},
        {"program: ok and verified", jProgram, None, rrOk, false, {}},
        {"test: ok", jTest, None, rrOk, false, {}},
        {"read: no reply", jRead, Silent, rrNoReply, true,
         QString::fromUtf8("Kan ikke læse modul")},
        {"program: no reply", jProgram, Silent, rrNoReply, true,
         QString::fromUtf8("Kan ikke læse modul")},
        {"test: no reply", jTest, [](TModule& M, TScriptedLine&) { M.TestReply.clear(); },
         rrNoReply, true, QString::fromUtf8("Kan ikke læse modul")},
        // Noise, a wrong baud rate or another protocol names no module.
        {"read: identification with control characters", jRead,
         [](TModule& M, TScriptedLine&) { M.Name = "?#\x01\xFE!gq\r\n"; }, rrGarbled, true,
         QString::fromUtf8("Kan ikke læse modul")},
        {"program: empty identification", jProgram,
         [](TModule& M, TScriptedLine&) { M.Name = "\r\n"; }, rrGarbled, true,
         QString::fromUtf8("Kan ikke læse modul")},
        // A second line in the module's pause: the first was not its answer
        // alone (the tail of a late one, a greeting, another station).
        {"read: more after the name", jRead,
         [](TModule& M, TScriptedLine&) { M.Name = "Tavle 7\r\ndiginput ver 1\r\n"; }, rrGarbled,
         true, QString::fromUtf8("Kan ikke læse modul")},
        {"program: more after the name", jProgram,
         [](TModule& M, TScriptedLine&) { M.Name = "ginput ver 1\r\ndigi"; }, rrGarbled, true,
         QString::fromUtf8("Kan ikke læse modul")},
        // Another station's test reply on a shared line is no setup.
        {"read: a test reply for a setup", jRead,
         [](TModule& M, TScriptedLine&) { M.SetupReply = "BCD10\r\n"; }, rrGarbled, true,
         QString::fromUtf8("Kan ikke læse modul")},
        {"read: a control character in the setup", jRead,
         [](TModule& M, TScriptedLine&) {
             M.SetupReply = "=ABC1C\x02"
                            "00000\r\n";
         },
         rrGarbled, true, QString::fromUtf8("Kan ikke læse modul")},
        {"program: a read-back cut short", jProgram,
         [](TModule& M, TScriptedLine&) { M.SetupReply = "=ABC1C\r\n"; }, rrGarbled, true,
         QString::fromUtf8("Kan ikke læse modul")},
        {"program: another type",
         jProgram,
         [](TModule& M, TScriptedLine&) { M.Name = "analogt input ver 1\r\n"; },
         rrWrongType,
         false,
         {}},
        // No hexadecimal number after the address echo.
        {"test: garbled reply", jTest,
         [](TModule& M, TScriptedLine&) { M.TestReply = "ABCD1zz\r\n"; }, rrGarbled, true,
         QStringLiteral("'$zz' is not a valid integer value")},
        {"program: verify mismatch", jProgram,
         [](TModule& M, TScriptedLine&) { M.StoresOther = true; }, rrVerifyMismatch, false,
         QStringLiteral("Modulet svarer ikke til det programmerede\nModul nr.: sendt 1, læst 2")},
        {"read: device lost", jRead, LoseDevice, rrDeviceLost, true, {}},
        {"test: device lost", jTest, LoseDevice, rrDeviceLost, true, {}},
        {"read: closed during the setup read", jRead, CloseAt("***1"), rrClosed, false,
         QStringLiteral("Programmet blev lukket")},
        {"program: closed before the setup went out", jProgram, CloseAt("***0"), rrClosed, false,
         QStringLiteral("Programmet blev lukket")},
        {"test: closed during the test", jTest, CloseAt("ABC"), rrClosed, false,
         QStringLiteral("Programmet blev lukket")},
    };
    for (const TOutcomeCase& C : Cases) {
        TModule Module;
        TScriptedLine Line([&Module](const QByteArray& R) { return Module(R); });
        Line.Link.ReplyTimeoutMs = 300;
        C.Arrange(Module, Line);
        const TJobResult Result = RunJob(C.Job, Line);
        const TModuleRecord& R = Result.Record;
        EXPECT_EQ(R.Result, C.Result) << C.Name;
        EXPECT_EQ(bool(Result.Failure), C.Failure) << C.Name;
        if (!C.Message.isEmpty()) {
            EXPECT_EQ(R.Message, C.Message) << C.Name;
        }
        if (C.Result == rrDeviceLost) {
            EXPECT_FALSE(R.Message.isEmpty()) << C.Name;
        }
        EXPECT_EQ(R.Port, QStringLiteral("COM1")) << C.Name;
        EXPECT_EQ(R.Time.timeSpec(), Qt::UTC) << C.Name;
        EXPECT_EQ(R.Operation, C.Job == jRead      ? roRead
                               : C.Job == jProgram ? roProgram
                                                   : roTest)
            << C.Name;
        EXPECT_FALSE(Line.Link.Busy()) << C.Name;
    }
}

TEST(Jobs, AModuleTakenForAnotherOnStaleBytesIsNotProgrammed) {
    // The tail of a digital input module's late name, then the start of its
    // next answer: the tail names no module, which is the counter's rule.
    TModule Module;
    Module.Name = "ginput ver 1\r\ndiginput";
    TScriptedLine Line([&Module](const QByteArray& R) { return Module(R); });
    const TJobLink Link{Line.Link, QStringLiteral("COM1")};
    const TJobResult Result = ProgramJob(Link, Record14("ABC1C000000   "), mdCountIn, true);
    EXPECT_EQ(Result.Record.Result, rrGarbled);
    EXPECT_EQ(Line.Sent(), QList<QByteArray>{"***0"});
    EXPECT_TRUE(Line.Link.SettleDue()) << "the next request waits for a quiet line";
}

TEST(Jobs, RecordsCarryWhatWasDone) {
    TModule Module;
    TScriptedLine Line([&Module](const QByteArray& R) { return Module(R); });
    const TJobLink Link{Line.Link, QStringLiteral("COM1"), QStringLiteral("dinctl")};

    const TJobResult Read = ReadJob(Link);
    EXPECT_EQ(Read.Record.ModuleName, QStringLiteral("diginput ver 1"));
    EXPECT_EQ(Read.Record.Type, std::optional<TModuleType>(mdDigInp));
    EXPECT_EQ(Read.Record.Setup, QByteArray("ABC1C000000"));
    EXPECT_EQ(Read.Record.Id, QStringLiteral("ABC"));
    EXPECT_EQ(Read.Record.Number, QStringLiteral("1"));
    EXPECT_EQ(Read.Record.Source, QStringLiteral("dinctl"));

    const TJobResult Wrong = ProgramJob(Link, Record14("XYZ2C000000   "), mdAnaIn, true);
    EXPECT_EQ(Wrong.Record.Type, std::optional<TModuleType>(mdDigInp)) << "the type found";
    EXPECT_EQ(Wrong.Record.Id, QStringLiteral("XYZ")) << "the module meant";
    EXPECT_EQ(Wrong.Record.Number, QStringLiteral("2"));
    EXPECT_EQ(Line.Sent().count("***2=XYZ2C000000"), 0) << "nothing sent to another type";

    const TJobResult Programmed = ProgramJob(Link, Record14("XYZ2C000000   "), mdDigInp, true);
    EXPECT_EQ(Programmed.Record.Setup, QByteArray("XYZ2C000000"));
    EXPECT_EQ(Programmed.Record.ReadBack, QByteArray("XYZ2C000000"));

    Module.TestReply = "XYZD2000A\r\n";
    TModuleTarget Target = DigInp();
    const TJobResult Test = TestJob(Link, Target);
    EXPECT_EQ(Test.Record.Values, (QJsonObject{{"inputs", 0xA}})) << "a number, not text";
    // The one shape of the log, whoever ran the job: the time in UTC, the
    // values as numbers.
    const QJsonObject Json = ToJson(Test.Record);
    EXPECT_TRUE(Json["time"].toString().endsWith(QLatin1Char('Z')))
        << Json["time"].toString().toStdString();
    EXPECT_TRUE(Json["values"].toObject()["inputs"].isDouble());
    EXPECT_EQ(Json["source"].toString(), QStringLiteral("dinctl"));
}

// The next module of a plan or a batch: one holding the IDs and number of a
// module programmed before is that module, left in place, and nothing is
// written to it; any other is programmed. Its setup is asked for only where
// a module programmed before is of its type. The record names the plan's
// row and the station it was given.
TEST(Jobs, ProgrammingTheNextModuleLeavesOneInPlaceAlone) {
    using TTimeline = std::vector<std::pair<uint32_t, QByteArray>>;
    const TTimeline Asked{{0, "***0"}, {500, "***1"}, {1000, "***2=DEF3C000000"}, {1500, "***1"}};
    const TTimeline NotAsked{{0, "***0"}, {500, "***2=DEF3C000000"}, {1000, "***1"}};
    const TProgrammedModule RowA01{mdDigInp, "ABC", "1", 2, "A-01"};
    const struct {
        const char* Name;
        QList<TProgrammedModule> Before;
        QString InPlace; // the message; empty: programmed
        TTimeline Timeline;
    } Cases[] = {
        {"a row programmed before",
         {RowA01},
         "Modulet er allerede programmeret som række 2 (A-01)",
         {{0, "***0"}, {500, "***1"}}},
        {"the module a batch programmed last",
         {{mdDigInp, "ABC", "1"}},
         "Modulet er allerede programmeret som ABC nr. 1",
         {{0, "***0"}, {500, "***1"}}},
        {"among others",
         {{mdDigInp, "ABC", "2", 3, "A-02"}, RowA01},
         "Modulet er allerede programmeret som række 2 (A-01)",
         {{0, "***0"}, {500, "***1"}}},
        {"the same ID, another number", {{mdDigInp, "ABC", "2", 3, "A-02"}}, {}, Asked},
        {"the same number, another ID", {{mdDigInp, "ABD", "1", 3, "A-02"}}, {}, Asked},
        {"only modules of another type before", {{mdAnaIn, "ABC", "1", 2, "A-01"}}, {}, NotAsked},
        {"none before", {}, {}, NotAsked},
    };
    for (const auto& C : Cases) {
        TModule Module;
        TScriptedLine Line([&Module](const QByteArray& R) { return Module(R); });
        const TJobLink Link{Line.Link, QStringLiteral("COM1"), QStringLiteral("dinctl"),
                            QString::fromUtf8("Værksted 7")};
        const TProgramStep Step{QStringLiteral("/plans/K3.csv"), QStringLiteral("A-03"), 4,
                                C.Before};
        const TJobResult Result =
            ProgramJob(Link, Record14("DEF3C000000   "), mdDigInp, true, {}, Step);
        Line.Serve();
        const TModuleRecord& R = Result.Record;
        EXPECT_EQ(Line.Requests, C.Timeline) << C.Name;
        EXPECT_EQ(bool(Result.InPlace), !C.InPlace.isEmpty()) << C.Name;
        EXPECT_FALSE(Result.Failure) << C.Name;
        if (C.InPlace.isEmpty()) {
            EXPECT_EQ(R.Result, rrOk) << C.Name;
            EXPECT_EQ(Module.Stored, QByteArray("DEF3C000000   ")) << C.Name;
        } else {
            EXPECT_EQ(R.Result, rrRefused) << C.Name;
            EXPECT_EQ(R.Message, C.InPlace) << C.Name;
            EXPECT_EQ(Module.Stored, QByteArray("ABC1C000000   ")) << C.Name;
        }
        EXPECT_EQ(R.Plan, QStringLiteral("/plans/K3.csv")) << C.Name;
        EXPECT_EQ(R.Place, QStringLiteral("A-03")) << C.Name;
        EXPECT_EQ(R.PlanRow, 4) << C.Name;
        EXPECT_EQ(R.Station, QString::fromUtf8("Værksted 7")) << C.Name;
        EXPECT_EQ(R.Port, QStringLiteral("COM1")) << C.Name;
        EXPECT_FALSE(Line.Link.Busy()) << C.Name;
    }
}

// What a batch's first module may be: the module programmed last on its
// port, by whoever programmed it, and only one that kept its setup.
TEST(Jobs, ABatchLooksForTheModuleProgrammedLastOnItsPort) {
    const auto Programmed = [](const char* Port, TRecordResult Result, const char* Number) {
        TModuleRecord R;
        R.Operation = roProgram;
        R.Result = Result;
        R.Port = QString::fromLatin1(Port);
        R.Type = mdAnaIn;
        R.Id = QStringLiteral("K12");
        R.Number = QString::fromLatin1(Number);
        return R;
    };
    TModuleRecord Read = Programmed("COM1", rrOk, "9");
    Read.Operation = roRead;
    const QList<TModuleRecord> NewestFirst{Read,
                                           Programmed("COM2", rrOk, "8"),
                                           Programmed("COM1", rrVerifyMismatch, "7"),
                                           Programmed("COM1", rrWrongType, "6"),
                                           Programmed("COM1", rrOk, "5"),
                                           Programmed("COM1", rrOk, "4")};
    const TProgramStep Step = BatchStep(QStringLiteral("COM1"), NewestFirst);
    ASSERT_EQ(Step.MayBeInPlace.size(), 1);
    EXPECT_EQ(Step.MayBeInPlace[0].Type, mdAnaIn);
    EXPECT_EQ(Step.MayBeInPlace[0].Id, QStringLiteral("K12"));
    EXPECT_EQ(Step.MayBeInPlace[0].Number, QStringLiteral("5"));
    EXPECT_EQ(Step.MayBeInPlace[0].PlanRow, 0) << "no plan's row";
    EXPECT_TRUE(Step.Plan.isEmpty());
    EXPECT_TRUE(BatchStep(QStringLiteral("COM3"), NewestFirst).MayBeInPlace.isEmpty());
}

TEST(Jobs, ContinuousTestEndsWithItsCountAndHowItEnded) {
    struct Case {
        const char* Name;
        int StopAfter; // passes; 0: the device is lost in the pause after the first
        bool Close;
        TRecordResult Result;
        int Count;
        int OpenCalls;
    } Cases[] = {
        {"stopped after three passes", 3, false, rrOk, 3, 1},
        // The program's closing is no loss of the port.
        {"closed during the second pass", 2, true, rrClosed, 1, 1},
        // The port component told of it; the run does not open the port again.
        {"device lost in a pause", 0, false, rrDeviceLost, 1, 1},
    };
    for (const auto& C : Cases) {
        TModule Module;
        TScriptedLine Line([&Module](const QByteArray& R) { return Module(R); });
        int Passes = 0;
        // A pass of a digital input sends one request to ABC, so counting those counts the passes.
        Line.OnRequest = [&](const QByteArray& Request) {
            if (!Request.startsWith("ABC"))
                return;
            ++Passes;
            // The second request has gone out when the program closes, but its pass is not
            // finished, so the record counts 1.
            if (C.Close && Passes == C.StopAfter)
                Line.App.SetTerminated(true);
            if (C.StopAfter == 0)
                Line.Link.ClosePort(); // as the port component does on a loss it reported
        };
        int Starts = 0;
        // NextPass, OnValue and OnPass stay empty, so the run must also do without them.
        TContinuousTest Run;
        // Says stop only in the plain case, after the third request; in the other two it stays
        // false, so the closing or the loss must end the run by itself.
        Run.Stopped = [&] { return !C.Close && C.StopAfter > 0 && Passes >= C.StopAfter; };
        Run.OnStart = [&](const TModuleRecord& Start) {
            ++Starts;
            EXPECT_EQ(Start.Operation, roTestStart) << C.Name;
        };
        const TJobResult End =
            ContinuousTestJob(TJobLink{Line.Link, QStringLiteral("COM1")}, DigInp(), Run);
        EXPECT_EQ(Starts, 1) << C.Name;
        EXPECT_EQ(End.Record.Operation, roTestEnd) << C.Name;
        EXPECT_EQ(End.Record.Result, C.Result) << C.Name;
        EXPECT_EQ(End.Record.Count, C.Count) << C.Name;
        // Only the loss counts as a failure; closing cuts the second pass short without adding
        // one.
        EXPECT_EQ(End.Record.Failures, C.Result == rrDeviceLost ? 1 : 0) << C.Name;
        EXPECT_FALSE(End.Failure) << C.Name << ": nothing more to show";
        // A second call to Open would mean the port was opened again, between passes or after the
        // loss.
        EXPECT_EQ(Line.Device->CallCount("Open"), C.OpenCalls) << C.Name;
    }
}

// A pass is the pause, the test, the events served, then the stop looked at:
// a stop heard in the pause lets that pass's test run, and the run ends after
// it. An interruption (dinctl's Ctrl+C) heard in the pause sends nothing more.
TEST(Jobs, ContinuousTestEndsAfterThePassOfAStopHeardInItsPause) {
    struct Case {
        const char* Name;
        uint32_t PauseFrom; // the tick its pause begins: 0 the first, 800 the second
        bool Interrupt;
        int Count;
    } Cases[] = {
        {"stop in the first pause", 0, false, 1},
        {"stop in the second pause", 800, false, 2},
        {"interrupted in the first pause", 0, true, 0},
        {"interrupted in the second pause", 800, true, 1},
    };
    for (const auto& C : Cases) {
        TModule Module;
        TScriptedLine Line([&Module](const QByteArray& R) { return Module(R); });
        bool Stop = false, Heard = false;
        // The pause before each test is 300 ms, the module's rest after it 500.
        Line.App.OnWait = [&](uint32_t Ms) {
            if (Line.App.Tick >= C.PauseFrom && Line.App.Tick < C.PauseFrom + 300) {
                Stop = true;
                Heard = true;
            }
            Line.App.Tick += Ms;
        };
        // A bound: a run the stop does not end ends at the fourth pass.
        Line.OnRequest = [&](const QByteArray&) { Stop = Stop || Line.Requests.size() >= 4; };
        TContinuousTest Run;
        if (C.Interrupt)
            Run.Interrupted = [&] { return Stop; };
        else
            Run.Stopped = [&] { return Stop; };
        const TJobResult End =
            ContinuousTestJob(TJobLink{Line.Link, QStringLiteral("COM1")}, DigInp(), Run);
        EXPECT_TRUE(Heard) << C.Name;
        EXPECT_EQ(End.Record.Result, rrOk) << C.Name;
        EXPECT_EQ(End.Record.Count, C.Count) << C.Name;
        EXPECT_EQ(Line.Requests.size(), size_t(C.Count)) << C.Name;
        EXPECT_FALSE(End.Failure) << C.Name;
    }
}

TEST(Jobs, SetupFilesLoadAndSaveOnRecord) {
    QTemporaryDir Dir;
    const QString Saved = Dir.filePath(QStringLiteral("ABCD1O.eep"));
    TModuleRecord Start;
    Start.Type = mdDigOut;
    const TJobResult Save = SaveSetupJob(Saved, Record14("ABC1C0005DC0  "), Start);
    EXPECT_EQ(Save.Record.Result, rrOk);
    EXPECT_EQ(Save.Record.Operation, roFileSave);
    EXPECT_EQ(Save.Record.Setup, QByteArray("ABC1C0005DC0  "));

    struct Case {
        const char* Name;
        QString File;
        QByteArray Bytes; // written first unless empty
        TRecordResult Result;
        bool Failure;
        std::optional<TModuleType> Type;
        const char* Id;
    } Cases[] = {
        {"the type the name says", Saved, {}, rrOk, false, mdDigOut, "ABC"},
        // Letters of no type keep the window's type.
        {"a name of no known type", Dir.filePath("ABCX1Y.eep"), "XYZ2C000000", rrOk, false, mdAnaIn,
         "XYZ"},
        {"a file of another size", Dir.filePath("short.eep"), "ABC", rrRefused, false, std::nullopt,
         ""},
        {"a file that is not there", Dir.filePath("gone.eep"), {}, rrError, true, std::nullopt, ""},
    };
    for (const Case& C : Cases) {
        if (!C.Bytes.isEmpty()) {
            QFile File(C.File);
            ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << C.Name;
            File.write(C.Bytes);
        }
        const TJobResult Load = LoadSetupJob(C.File, mdAnaIn);
        EXPECT_EQ(Load.Record.Result, C.Result) << C.Name;
        EXPECT_EQ(bool(Load.Failure), C.Failure) << C.Name;
        EXPECT_EQ(Load.Record.Operation, roFileLoad) << C.Name;
        EXPECT_EQ(Load.Record.File, C.File) << C.Name;
        EXPECT_EQ(Load.Record.Type, C.Type) << C.Name;
        EXPECT_EQ(Load.Record.Id, QString::fromLatin1(C.Id)) << C.Name;
    }
}
