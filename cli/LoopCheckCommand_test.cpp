// dinctl loopcheck against a simulated line of modules over a real
// pseudo-terminal: a check answered from a file, stopped with an output on,
// taken up again where it stopped, its states read back from the log, its
// report and punch list read back from what the built dinctl wrote, and a
// signal list that cannot be used.

#include "cli/Dinctl.h"
#include "module/Plan.h"
#include "platform/Spawned.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "records/SharedLog.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray PlanFile = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "K1;diginput;D01;1\n"
                            "K2;digoutput;R01;1\n";

const QByteArray Signals = "Placering;Kanal;Tag;Beskrivelse\n"
                           "K1;Ind 1;PS-1;pumpens driftsmelding\n"
                           "K2;Ud 2;P-1;pumpen\n"
                           "K2;Ud 3;P-2;reservepumpen\n";

class LoopCheckCommand : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetModuleLogFolder(Dir.path());
        SetSettingsFile(Dir.filePath(QStringLiteral("dinprog.conf")));
        const TPlan Plan = ParsePlan(PlanFile);
        // The line as mounted: each module answers at its own address only.
        Sim = std::make_unique<TModuleSimulator>(mdDigInp);
        Sim->SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        Sim->AddModule(mdDigOut, QByteArray(Plan.Rows[1].Setup.data(), 11));
        Sim->SetAddressRule(true);
        Port = QString::fromStdString(Sim->SlavePath());
        Put(QStringLiteral("plan.csv"), PlanFile);
        Put(QStringLiteral("signals.csv"), Signals);
    }
    void TearDown() override {
        SetModuleLogFolder(QString());
        SetSettingsFile(QString());
    }

    void Put(const QString& Name, const QByteArray& Bytes) const {
        QFile File(Dir.filePath(Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Bytes);
    }
    QString PathOf(const char* Name) const { return Dir.filePath(QString::fromLatin1(Name)); }

    int Run(QStringList Arguments) {
        Out.clear();
        Err.clear();
        Arguments.prepend(QStringLiteral("dinctl"));
        TDinctlIo Io;
        Io.Out = [this](const QString& Line) { Out << Line; };
        Io.Err = [this](const QString& Line) { Err << Line; };
        return RunDinctl(Arguments, Io);
    }
    int Check(const QByteArray& Answers) {
        Put(QStringLiteral("answers.txt"), Answers);
        return Run({"loopcheck", "run", PathOf("plan.csv"), PathOf("signals.csv"), "-p", Port,
                    "--answers", PathOf("answers.txt")});
    }
    QStringList States() {
        EXPECT_EQ(Run({"loopcheck", "status", PathOf("plan.csv"), PathOf("signals.csv")}), dsDone);
        return Out;
    }

    QTemporaryDir Dir;
    QString Port;
    std::unique_ptr<TModuleSimulator> Sim;
    QStringList Out, Err;
};

TEST_F(LoopCheckCommand, RunsStopsAndGoesOnWhereItStopped) {
    // Each record names who answered: the one logged in.
    qputenv("USER", "tekniker1");
    EXPECT_EQ(States(), QStringList({"PS-1  K1  Ind 1  ikke testet", "P-1  K2  Ud 2  ikke testet",
                                     "P-2  K2  Ud 3  ikke testet", "0 af 3 punkter godkendt"}));

    // The field side: the input worked at the second reading and let go at
    // the third.
    std::atomic<int> Readings = 0;
    Sim->SetFieldSide([&](int Index, TSimModule& Module, const QByteArray& Request) {
        if (Index == 0 && Request.startsWith("D01D1\r"))
            Module.Inputs = ++Readings == 2 ? 1 : 0;
    });
    // P-1 switched on and seen to run; P-2 switched on, and the check
    // stopped with it on.
    const int Status = Check("g\ng\ng\nstop\n");
    EXPECT_EQ(Status, dsDone) << Err.join('\n').toStdString();
    EXPECT_EQ(Sim->Received(), "D01D1\r\nD01D1\r\nD01D1\r\n"
                               "R01D12\r\nR01D10\r\n"
                               "R01D14\r\nR01D10\r\n");
    EXPECT_EQ(Sim->Module(1).Outputs, 0);
    EXPECT_EQ(Out.last(), QStringLiteral("2 af 3 punkter godkendt"));
    EXPECT_TRUE(Out.contains(QStringLiteral("Kørte pumpen? [g/f/s/stop]")))
        << Out.join('\n').toStdString();

    EXPECT_EQ(States(), QStringList({"PS-1  K1  Ind 1  godkendt", "P-1  K2  Ud 2  godkendt",
                                     "P-2  K2  Ud 3  ikke testet", "2 af 3 punkter godkendt"}));

    // Taken up again at P-2 alone; skipped, so nothing is switched.
    Sim->ClearReceived();
    EXPECT_EQ(Check("s ikke monteret\n"), dsDone) << Err.join('\n').toStdString();
    EXPECT_TRUE(Sim->Received().isEmpty()) << Sim->Received().toStdString();
    EXPECT_EQ(States().value(2), QStringLiteral("P-2  K2  Ud 3  sprunget over"));

    // Each point's result is a record of the log, naming its tag.
    int Points = 0;
    for (const TModuleRecord& R : ReadModuleLog().Records)
        if (R.Operation == roLoopCheck) {
            ++Points;
            EXPECT_EQ(R.Source, QStringLiteral("dinctl"));
            EXPECT_FALSE(R.Station.isEmpty());
            EXPECT_EQ(R.Values.value("technician").toString(), QStringLiteral("tekniker1"));
        }
    EXPECT_EQ(Points, 4);

    EXPECT_EQ(Run({"loopcheck", "status", PathOf("plan.csv"), PathOf("signals.csv"), "--json"}),
              dsDone);
    // A line per point, as every command gives a line per record.
    ASSERT_EQ(Out.size(), 3);
    int Passed = 0;
    for (const QString& Line : Out) {
        const QJsonObject Point = QJsonDocument::fromJson(Line.toUtf8()).object();
        EXPECT_EQ(Point["operation"].toString(), QStringLiteral("loop-status"));
        Passed += Point["state"].toString() == QLatin1String("passed");
    }
    EXPECT_EQ(Passed, 2);
}

// Answered on standard input, a line each; Ctrl+C while the output is on
// switches it off at once and ends the check.
TEST_F(LoopCheckCommand, CtrlCWithAnOutputOnSwitchesItOff) {
    Put(QStringLiteral("signals.csv"), "Placering;Kanal;Tag\nK2;Ud 2;P-1\nK2;Ud 3;P-2\n");
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const int Stdin = ::dup(STDIN_FILENO);
    ::dup2(Pipe[0], STDIN_FILENO);
    ASSERT_EQ(::write(Pipe[1], "x\ng\n", 4), 4);
    // Ctrl+C as the output goes on, while "Kørte pumpen?" waits.
    // Every module of the line hears the request; one Ctrl+C, not one each
    // (two are "end now").
    auto Pressed = std::make_shared<std::atomic<bool>>(false);
    Sim->SetFieldSide([Pressed](int, TSimModule&, const QByteArray& Request) {
        if (Request.startsWith("R01D12") && !Pressed->exchange(true))
            ::kill(::getpid(), SIGINT);
    });
    const int Status =
        Run({"loopcheck", "run", PathOf("plan.csv"), PathOf("signals.csv"), "-p", Port});
    ::dup2(Stdin, STDIN_FILENO);
    ::close(Stdin);
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    EXPECT_EQ(Status, dsInterrupted) << Err.join('\n').toStdString();
    // The switching off is the last request; the simulator's thread may
    // take it a moment after dinctl has ended.
    const QByteArray Sent = "R01D12\r\nR01D10\r\n";
    EXPECT_TRUE(Sim->WaitReceived(int(Sent.size()), std::chrono::seconds(5)));
    EXPECT_EQ(Sim->Received(), Sent);
    EXPECT_TRUE(Out.contains(QStringLiteral("Svar g, f, s, stop eller en værdi i mA")))
        << Out.join('\n').toStdString();
    EXPECT_EQ(States().mid(0, 2),
              QStringList({"P-1  K2  Ud 2  ikke testet", "P-2  K2  Ud 3  ikke testet"}));
}

// A terminal as standard input: one key an answer, the note asked for as a
// line after a failure, the terminal as it was after the check, whether it
// ended at its end or by Ctrl+C.
TEST_F(LoopCheckCommand, OnATerminalEachAnswerIsOneKey) {
    Put(QStringLiteral("signals.csv"), "Placering;Kanal;Tag;Beskrivelse\n"
                                       "K2;Ud 2;P-1;pumpen\nK2;Ud 3;P-2;reservepumpen\n");
    const int Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(Master, 0);
    ASSERT_EQ(::grantpt(Master), 0);
    ASSERT_EQ(::unlockpt(Master), 0);
    const int Slave = ::open(::ptsname(Master), O_RDWR | O_NOCTTY);
    ASSERT_GE(Slave, 0);
    termios Before{};
    ASSERT_EQ(::tcgetattr(Slave, &Before), 0);
    ASSERT_TRUE(Before.c_lflag & ICANON);
    const int Stdin = ::dup(STDIN_FILENO);
    ::dup2(Slave, STDIN_FILENO);
    const auto Restored = [&] {
        termios After{};
        EXPECT_EQ(::tcgetattr(Slave, &After), 0);
        EXPECT_EQ(After.c_lflag, Before.c_lflag);
        EXPECT_EQ(After.c_cc[VMIN], Before.c_cc[VMIN]);
    };
    const auto Type = [&](const QByteArray& Keys) {
        ASSERT_EQ(::write(Master, Keys.constData(), size_t(Keys.size())), Keys.size());
    };
    const auto CheckRun = [&] {
        return Run({"loopcheck", "run", PathOf("plan.csv"), PathOf("signals.csv"), "-p", Port});
    };

    // P-1 switched on with "g", failed with "f" and its note; P-2 stopped
    // with "t" before anything was switched. A key that is none is said so.
    // Each key is typed as its question comes, as a technician would.
    // Every module of the line hears the request: the output module's alone.
    Sim->SetFieldSide([&](int Index, TSimModule&, const QByteArray& Request) {
        if (Index == 1 && Request.startsWith("R01D12"))
            Type("xf");
    });
    Type("g");
    int Asked = 0;
    TDinctlIo Io;
    Io.Out = [&](const QString& Line) {
        Out << Line;
        if (Line.startsWith(QStringLiteral("Note")))
            Type("motoren står\n");
        if (Line.startsWith(QStringLiteral("Tænd P-2?")) && ++Asked == 1)
            Type("t");
    };
    Io.Err = [&](const QString& Line) { Err << Line; };
    Out.clear();
    EXPECT_EQ(RunDinctl({"dinctl", "loopcheck", "run", PathOf("plan.csv"), PathOf("signals.csv"),
                         "-p", Port},
                        Io),
              dsFailed)
        << Err.join('\n').toStdString();
    EXPECT_EQ(Sim->Received(), "R01D12\r\nR01D10\r\n");
    EXPECT_TRUE(Out.contains(QStringLiteral("Kørte pumpen? [g/f/s/t]")))
        << Out.join('\n').toStdString();
    EXPECT_TRUE(Out.contains(QStringLiteral("Tast g, f, s eller t (stop)")));
    Restored();
    const QStringList Said = Out;
    EXPECT_EQ(States().mid(0, 2),
              QStringList({"P-1  K2  Ud 2  fejl", "P-2  K2  Ud 3  ikke testet"}));
    QString Note;
    for (const TModuleRecord& R : ReadModuleLog().Records)
        if (R.Operation == roLoopCheck && R.Values.value("tag").toString() == "P-1")
            Note = R.Message;
    EXPECT_EQ(Note, QString::fromUtf8("motoren står")) << Said.join("\n").toStdString();

    // Ctrl+C while P-2 is on and "Kørte reservepumpen?" waits on its key:
    // off at once, and the terminal as it was.
    Sim->ClearReceived();
    auto Pressed = std::make_shared<std::atomic<bool>>(false);
    Sim->SetFieldSide([Pressed](int, TSimModule&, const QByteArray& Request) {
        if (Request.startsWith("R01D14") && !Pressed->exchange(true))
            ::kill(::getpid(), SIGINT);
    });
    Type("g");
    EXPECT_EQ(CheckRun(), dsInterrupted) << Err.join('\n').toStdString();
    const QByteArray Sent = "R01D14\r\nR01D10\r\n";
    EXPECT_TRUE(Sim->WaitReceived(int(Sent.size()), std::chrono::seconds(5)));
    EXPECT_EQ(Sim->Received(), Sent);
    Restored();

    ::dup2(Stdin, STDIN_FILENO);
    ::close(Stdin);
    ::close(Slave);
    ::close(Master);
}

TEST_F(LoopCheckCommand, AFailedPointIsAFailure) {
    EXPECT_EQ(Run({"loopcheck", "run", PathOf("plan.csv"), PathOf("signals.csv"), "-p", Port,
                   "--answers", PathOf("none.txt")}),
              dsUsage);
    Put(QStringLiteral("signals.csv"), "Placering;Kanal;Tag\nK2;Ud 2;P-1\n");
    EXPECT_EQ(Check("g\nf motoren står\n"), dsFailed);
    EXPECT_EQ(Sim->Received(), "R01D12\r\nR01D10\r\n");
    EXPECT_EQ(States().value(0), QStringLiteral("P-1  K2  Ud 2  fejl"));
}

// What a PDF says, through poppler's pdftotext reading standard input;
// nothing when the tool is missing.
std::optional<QString> PdfText(const QByteArray& Pdf) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return std::nullopt;
    TSpawned P(QStringLiteral("bash"),
               {"-c", "printf %s \"$0\" | base64 -d | pdftotext -layout - -",
                QString::fromLatin1(Pdf.toBase64())});
    EXPECT_TRUE(P.WaitForFinished(30000));
    return QString::fromUtf8(P.TakeOutput());
}

// The report and the punch list as the built dinctl writes them from the
// log: to a file, to standard output, and the punch list as CSV.
TEST_F(LoopCheckCommand, ReportAndPunchListFromTheLog) {
    // The log where a dinctl of its own finds it.
    const QString Data = Dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(Data + QStringLiteral("/dinprog")));
    SetModuleLogFolder(Data + QStringLiteral("/dinprog"));
    const QStringList Environment = {"XDG_DATA_HOME=" + Data,
                                     "XDG_CONFIG_HOME=" + Dir.filePath(QStringLiteral("config"))};
    std::atomic<int> Readings = 0;
    Sim->SetFieldSide([&](int Index, TSimModule& Module, const QByteArray& Request) {
        if (Index == 0 && Request.startsWith("D01D1\r"))
            Module.Inputs = ++Readings == 2 ? 1 : 0;
    });
    EXPECT_EQ(Check("g\nf motoren står\ns ikke monteret\n"), dsFailed)
        << Err.join('\n').toStdString();
    SetModuleLogFolder(QString());

    const auto Dinctl = [&](const QStringList& Arguments, QByteArray* Out = nullptr,
                            QString* Said = nullptr) {
        TSpawned P(QStringLiteral(DINCTL_PATH),
                   QStringList{"loopcheck", "report", PathOf("plan.csv"), PathOf("signals.csv")} +
                       Arguments,
                   Environment);
        EXPECT_TRUE(P.WaitForFinished(20000));
        if (Out)
            *Out = P.TakeOutput();
        if (Said)
            *Said = QString::fromUtf8(P.TakeErrors()).trimmed();
        return P.ExitCode();
    };
    QString Said;
    ASSERT_EQ(Dinctl({"-o", PathOf("rapport.pdf")}, nullptr, &Said), dsDone) << Said.toStdString();
    EXPECT_EQ(Said,
              QString::fromUtf8("Sløjfetestrapport: %1 (3 punkter)").arg(PathOf("rapport.pdf")));
    QFile Report(PathOf("rapport.pdf"));
    ASSERT_TRUE(Report.open(QIODevice::ReadOnly));
    const std::optional<QString> Text = PdfText(Report.readAll());
    if (!Text)
        GTEST_SKIP() << "pdftotext is not installed";
    for (const char* Expected :
         {"Sløjfetestrapport", "plan.csv", "signals.csv", "1 af 3 punkter godkendt", "PS-1",
          "godkendt", "tændt og slukket", "P-1", "motoren står", "P-2", "sprunget over",
          "ikke monteret", "Underskrift:", "Dato:", "side 1 af 1"})
        EXPECT_TRUE(Text->contains(QString::fromUtf8(Expected))) << Expected << "\n"
                                                                 << Text->toStdString();

    // The punch list on standard output: the failed and the skipped point.
    QByteArray Pdf;
    ASSERT_EQ(Dinctl({"--punch-list", "-o", "-"}, &Pdf, &Said), dsDone) << Said.toStdString();
    ASSERT_TRUE(Pdf.startsWith("%PDF-"));
    const std::optional<QString> Punch = PdfText(Pdf);
    EXPECT_TRUE(Punch->contains(QStringLiteral("Mangelliste"))) << Punch->toStdString();
    EXPECT_TRUE(Punch->contains(QStringLiteral("P-1")));
    EXPECT_TRUE(Punch->contains(QStringLiteral("P-2")));
    EXPECT_FALSE(Punch->contains(QStringLiteral("PS-1")));

    // As CSV when the file says so.
    ASSERT_EQ(Dinctl({"--punch-list", "-o", PathOf("mangler.csv")}), dsDone);
    QFile Csv(PathOf("mangler.csv"));
    ASSERT_TRUE(Csv.open(QIODevice::ReadOnly));
    const QStringList Lines = QString::fromUtf8(Csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(Lines.size(), 3) << Lines.join('\n').toStdString();
    EXPECT_TRUE(Lines[1].startsWith(QStringLiteral("P-1;K2;Ud 2;pumpen;fejl;")));
    EXPECT_TRUE(Lines[2].startsWith(QStringLiteral("P-2;K2;Ud 3;reservepumpen;sprunget over;")));

    // What a report cannot be: without a file, a report as CSV, a paper's
    // option given to another action; nothing written.
    const struct {
        QStringList Arguments;
        const char* Said;
    } Refused[] = {
        {{}, "-o FIL"},
        {{"-o", PathOf("rapport.csv")}, "som PDF"},
        {{"-o", "-", "--json"}, "-o - og --json"},
        {{"-o", PathOf("x.pdf"), "-p", Port}, "--port"},
    };
    for (const auto& R : Refused) {
        SCOPED_TRACE(R.Arguments.join(' ').toStdString());
        QByteArray Nothing;
        EXPECT_EQ(Dinctl(R.Arguments, &Nothing, &Said), dsUsage);
        EXPECT_TRUE(Said.contains(QString::fromUtf8(R.Said))) << Said.toStdString();
        EXPECT_TRUE(Nothing.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(PathOf("rapport.csv")));
    EXPECT_EQ(Run({"loopcheck", "status", PathOf("plan.csv"), PathOf("signals.csv"), "-o",
                   PathOf("x.pdf")}),
              dsUsage);
    EXPECT_TRUE(Err.value(0).contains(QStringLiteral("hører til loopcheck report")));
}

TEST_F(LoopCheckCommand, ABadListExitsNamingTheRow) {
    Put(QStringLiteral("bad.csv"), "Placering;Kanal;Tag\nK1;Ind 1;A\nK1;Ud 1;B\n");
    const struct {
        QStringList Arguments;
        QString Said;
    } Cases[] = {
        {{"loopcheck"}, "Brug: dinctl loopcheck"},
        {{"loopcheck", "check", PathOf("plan.csv"), PathOf("signals.csv")},
         "Ukendt loopcheck-handling: check"},
        {{"loopcheck", "status", PathOf("plan.csv")}, "Brug: dinctl loopcheck"},
        {{"loopcheck", "status", PathOf("plan.csv"), PathOf("bad.csv")},
         "bad.csv: Række 3, kolonne \"Kanal\": Digitalt input modul har ingen Ud 1"},
        {{"loopcheck", "status", PathOf("plan.csv"), PathOf("signals.csv"), "-p", Port}, "--port"},
        {{"loopcheck", "run", PathOf("plan.csv"), PathOf("signals.csv")}, "Angiv porten"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        EXPECT_EQ(Run(C.Arguments), dsUsage);
        ASSERT_EQ(Err.size(), 1) << Err.join('\n').toStdString();
        EXPECT_TRUE(Err[0].contains(C.Said)) << Err[0].toStdString();
        EXPECT_TRUE(Out.isEmpty());
    }
    EXPECT_TRUE(Sim->Received().isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
