// dinctl against the simulated module over real pseudo-terminals: what each
// command prints, writes and sends, and the exit status a script sees.

#include "cli/Dinctl.h"

#include "module/SetupFile.h"
#include "link/DataCom.h"
#include "records/ModuleLog.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A module behind a stable name, as a by-id link names a USB adapter: Plug
// puts a fresh simulator behind it, as swapping the module on the bench does.
class DinctlTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Port = Dir.filePath(QStringLiteral("module"));
        SetModuleLogFile(Dir.filePath(QStringLiteral("modules.jsonl")));
        Plug(mdAnaIn);
    }
    void TearDown() override { SetModuleLogFile(QString()); }

    void Plug(TModuleType Type) {
        auto Next = std::make_unique<TModuleSimulator>(Type);
        Next->SetSetup("K123C805DC1");
        QFile::remove(Port);
        ASSERT_TRUE(QFile::link(QString::fromStdString(Next->SlavePath()), Port));
        Sim = std::move(Next);
    }

    int Run(QStringList Arguments) {
        Out.clear();
        Err.clear();
        Arguments.prepend(QStringLiteral("dinctl"));
        TDinctlIo Io;
        Io.Out = [this](const QString& Line) { Out << Line; };
        Io.Err = [this](const QString& Line) { Err << Line; };
        Io.Self = QStringLiteral(DINCTL_PATH);
        return RunDinctl(Arguments, Io);
    }
    QJsonObject JsonOut(int Line = 0) const {
        return QJsonDocument::fromJson(Out.value(Line).toUtf8()).object();
    }
    QList<QJsonObject> LogLines(const QString& Name) const {
        QFile File(Dir.filePath(Name));
        QList<QJsonObject> Lines;
        if (File.open(QIODevice::ReadOnly))
            for (const QByteArray& Line : File.readAll().split('\n'))
                if (!Line.isEmpty())
                    Lines << QJsonDocument::fromJson(Line).object();
        return Lines;
    }
    QByteArray FileBytes(const QString& Name) const {
        QFile File(Dir.filePath(Name));
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }
    void PutFile(const QString& Name, const QByteArray& Bytes) const {
        QFile File(Dir.filePath(Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Bytes);
    }

    QTemporaryDir Dir;
    QString Port;
    std::unique_ptr<TModuleSimulator> Sim;
    QStringList Out, Err;
};

const QStringList AnaInK12{"--type", "anain", "--id", "K12", "--number", "3"};

TEST_F(DinctlTest, IdentifyNamesTheModuleInTextAndJson) {
    EXPECT_EQ(Run({"identify", "-p", Port}), dsDone);
    EXPECT_EQ(Out, QStringList({"Modul: analogt input ver 1", "Type: anain"}));
    EXPECT_TRUE(Err.isEmpty());
    EXPECT_EQ(Sim->Received(), QByteArray("***0"));

    // Short options stick to their values, as getopt allows.
    EXPECT_EQ(Run({"identify", "-p" + Port, "--json"}), dsDone);
    ASSERT_EQ(Out.size(), 1);
    EXPECT_EQ(JsonOut()["module"].toString(), QStringLiteral("analogt input ver 1"));
    EXPECT_EQ(JsonOut()["typeName"].toString(), QStringLiteral("anain"));
    EXPECT_EQ(JsonOut()["result"].toString(), QStringLiteral("ok"));
}

TEST_F(DinctlTest, ReadShowsFieldsAndCharacters) {
    EXPECT_EQ(Run({"read", "-p", Port}), dsDone);
    EXPECT_EQ(Out, QStringList({"Modul: analogt input ver 1", "Type: anain", "Modul ID: K12",
                                "Modul nr.: 3", QString::fromUtf8("Ændring på: 1.000 mA"),
                                "Delay: 0:05:00", "Tegn: K123C805DC1"}));
    EXPECT_EQ(Sim->Received(), QByteArray("***0***1"));

    EXPECT_EQ(Run({"read", "-p", Port, "--json"}), dsDone);
    const QJsonObject O = JsonOut();
    EXPECT_EQ(O["id"].toString(), QStringLiteral("K12"));
    EXPECT_EQ(O["number"].toString(), QStringLiteral("3"));
    EXPECT_EQ(O["changeLevel"].toString(), QStringLiteral("1.000 mA"));
    EXPECT_EQ(O["delay"].toString(), QStringLiteral("0:05:00"));
    EXPECT_EQ(O["characters"].toString(), QStringLiteral("K123C805DC1"));
    EXPECT_EQ(O["source"].toString(), QStringLiteral("dinctl"));
}

// "Skriv FIL" after "Læs modul" writes what the window shows: an analog
// input has no delay, so its positions are zeros, and 12-14 are blanks.
TEST_F(DinctlTest, ReadToAFolderWritesTheWindowsFileUnderItsProposedName) {
    EXPECT_EQ(Run({"read", "-p", Port, "-o", Dir.path()}), dsDone);
    EXPECT_EQ(FileBytes(QStringLiteral("K12A3I.eep")), QByteArray("K123C800001   "));
    EXPECT_EQ(Run({"read", "-p", Port, "-o", Dir.filePath("named.eep")}), dsDone);
    EXPECT_EQ(FileBytes(QStringLiteral("named.eep")), QByteArray("K123C800001   "));
}

TEST_F(DinctlTest, ReadToAFolderThatRefusesLeavesNoFile) {
    const QString Missing = Dir.filePath(QStringLiteral("no/such/folder/file.eep"));
    EXPECT_EQ(Run({"read", "-p", Port, "-o", Missing}), dsUsage);
    ASSERT_EQ(Err.size(), 1);
    EXPECT_TRUE(Err[0].startsWith(QStringLiteral("dinctl: ") + Missing + ": "))
        << Err[0].toStdString();
    EXPECT_FALSE(QFile::exists(Missing));
}

TEST_F(DinctlTest, ProgramSendsTheWindowsRequestsAndVerifies) {
    EXPECT_EQ(Run(QStringList{"program", "-p", Port} + AnaInK12 + QStringList{"--level", "0.5"}),
              dsDone);
    EXPECT_EQ(Out, QStringList({"Modul programmeret og kontrolleret"}));
    EXPECT_EQ(Sim->Received(), QByteArray("***0***2=K1236400001\r\n***1"));
    EXPECT_EQ(Sim->Setup(), QByteArray("K1236400001"));

    Sim->ClearReceived();
    EXPECT_EQ(Run(QStringList{"program", "-p", Port, "--no-verify"} + AnaInK12), dsDone);
    EXPECT_EQ(Sim->Received(), QByteArray("***0***2=K123C800001\r\n"));
}

TEST_F(DinctlTest, ProgramFromAFileTakesTheTypeFromItsName) {
    Plug(mdDigInOut);
    PutFile(QStringLiteral("AB1D2B.eep"), "AB1200012C0XYZ");
    EXPECT_EQ(Run({"program", "-p", Port, Dir.filePath("AB1D2B.eep")}), dsDone);
    EXPECT_EQ(Sim->Received(), QByteArray("***0***2=AB120000000XYZ\r\n***1"));
}

TEST_F(DinctlTest, VerifyNamesTheFieldsTheModuleKeptOtherwise) {
    Sim->SetFault(sfStoresOther);
    EXPECT_EQ(Run(QStringList{"program", "-p", Port, "--json"} + AnaInK12), dsFailed);
    ASSERT_EQ(Err.size(), 1);
    EXPECT_TRUE(Err[0].startsWith(QStringLiteral("dinctl: ") + Port +
                                  QStringLiteral(": Kontrol fejlede: Modul nr.: 3 / ")))
        << Err[0].toStdString();
    EXPECT_EQ(JsonOut()["result"].toString(), QStringLiteral("verify-mismatch"));
    const QList<QJsonObject> Log = LogLines(QStringLiteral("modules.jsonl"));
    ASSERT_FALSE(Log.isEmpty());
    EXPECT_EQ(Log.back()["result"].toString(), QStringLiteral("verify-mismatch"));
    EXPECT_EQ(Log.back()["source"].toString(), QStringLiteral("dinctl"));
    EXPECT_FALSE(Log.back()["readBack"].toString().isEmpty());
}

// Each bad input: its exit status, one line naming what is wrong, and
// nothing sent that should not be.
TEST_F(DinctlTest, BadInputGetsOneLineAndItsStatus) {
    PutFile(QStringLiteral("short.eep"), "K123C80");
    const struct {
        const char* Name;
        QStringList Arguments;
        TSimFault Fault;
        int Status;
        QString Says;         // in the one error line
        QByteArray Sent = ""; // what reached the module
    } Cases[] = {
        {"unknown command", {"erase", "-p", Port}, sfNone, dsUsage, "Ukendt kommando: erase"},
        {"unknown option",
         {"read", "-p", Port, "--fast"},
         sfNone,
         dsUsage,
         "Ukendt tilvalg: --fast"},
        {"an option without its value",
         {"read", "-p"},
         sfNone,
         dsUsage,
         QString::fromUtf8("Tilvalget -p mangler en værdi")},
        {"option of another command", {"read", "-p", Port, "--watch"}, sfNone, dsUsage, "--watch"},
        {"no port", {"identify"}, sfNone, dsUsage, "-p PORT"},
        {"a port that names no device",
         {"identify", "-p", "/dev/no-such-tty"},
         sfNone,
         dsUsage,
         "/dev/no-such-tty: Porten findes ikke"},
        {"a batch whose values are refused: refused before any module is waited for",
         {"program", "-p", Port, "--type", "anain", "--id", "K1", "--number", "3", "--repeat"},
         sfNone,
         dsUsage,
         QString::fromUtf8("Modul ID skal være på 3 tegn")},
        {"several ports counting from the same start",
         QStringList{"program", "-p", Port, "-p", Port, "--next-id", "--repeat"} + AnaInK12, sfNone,
         dsUsage, "kan ikke bruges med flere porte"},
        {"a file of the wrong size",
         {"program", "-p", Port, Dir.filePath("short.eep")},
         sfNone,
         dsUsage,
         "short.eep: Forkert filformat"},
        {"a file that is not there",
         {"program", "-p", Port, Dir.filePath("none.eep")},
         sfNone,
         dsUsage,
         "none.eep: "},
        {"an ID of two characters",
         {"program", "-p", Port, "--type", "anain", "--id", "K1", "--number", "3"},
         sfNone,
         dsUsage,
         QString::fromUtf8("Modul ID skal være på 3 tegn")},
        {"digital in/out IDs beginning alike",
         {"program", "-p", Port, "--type", "diginout", "--id", "K12", "--output-id", "K13",
          "--number", "3"},
         sfNone,
         dsUsage,
         "IKKE starte med samme bogstav"},
        {"an unknown type", QStringList{"program", "-p", Port, "--type", "analog"}, sfNone, dsUsage,
         "Ukendt modultype: analog"},
        {"a module of another type: identified, nothing written",
         QStringList{"program", "-p", Port, "--type", "counter", "--id", "K12", "--number", "3"},
         sfNone, dsFailed, "Anden type modul tilsluttet (anain)", "***0"},
        {"a silent module",
         {"identify", "-p", Port},
         sfSilent,
         dsFailed,
         QString::fromUtf8("Kan ikke læse modul"),
         "***0"},
        {"a garbling module under test",
         QStringList{"test", "-p", Port, "--type", "anain", "--id", "K12", "--number", "3"},
         sfGarbage, dsFailed, "is not a valid integer value", "K12A3\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Sim->SetFault(C.Fault);
        Sim->ClearReceived();
        EXPECT_EQ(Run(C.Arguments), C.Status);
        ASSERT_EQ(Err.size(), 1) << Err.join('\n').toStdString();
        EXPECT_TRUE(Err[0].startsWith(QStringLiteral("dinctl: ")));
        EXPECT_TRUE(Err[0].contains(C.Says)) << Err[0].toStdString();
        EXPECT_EQ(Sim->Received(), C.Sent);
    }
}

TEST_F(DinctlTest, ABusyPortSaysWhatToDo) {
    TComUnit Holder;
    Holder.OpenPort(Port, 9600, 1, 8, 'N');
    EXPECT_EQ(Run({"identify", "-p", Port}), dsFailed);
    ASSERT_EQ(Err.size(), 1);
    EXPECT_TRUE(Err[0].startsWith(QStringLiteral("dinctl: ") + Port + ": "));
    EXPECT_TRUE(Err[0].contains(QStringLiteral(" - Porten er optaget af et andet program")))
        << Err[0].toStdString();
    EXPECT_TRUE(Sim->Received().isEmpty());
}

TEST_F(DinctlTest, APulledDeviceIsOneLineAndAFailure) {
    Sim->SetFault(sfSilent);
    std::thread Puller([this] {
        // The identification is out: the module goes with the request
        // unanswered.
        if (Sim->WaitReceived(4, 5s))
            Sim.reset();
    });
    const int Status = Run({"identify", "-p", Port, "--log", Dir.filePath("x.jsonl")});
    Puller.join();
    EXPECT_EQ(Status, dsFailed);
    ASSERT_EQ(Err.size(), 1) << Err.join('\n').toStdString();
    EXPECT_TRUE(Err[0].startsWith(QStringLiteral("dinctl: ") + Port + ": "));
    const QList<QJsonObject> Lines = LogLines(QStringLiteral("x.jsonl"));
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_EQ(Lines[0]["request"].toString(), QStringLiteral("***0"));
    EXPECT_EQ(Lines[0]["result"].toString(), QStringLiteral("device-lost"));
}

TEST_F(DinctlTest, TestShowsEachReplyAsTheTestWindowDoes) {
    Sim->SetAnalogIn(2400);
    EXPECT_EQ(Run(QStringList{"test", "-p", Port, "--count", "2"} + AnaInK12), dsDone);
    ASSERT_EQ(Out.size(), 2);
    for (const QString& Line : Out)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  12.000 mA$"))
                        .match(Line)
                        .hasMatch())
            << Line.toStdString();
    EXPECT_EQ(Sim->Received(), QByteArray("K12A3\r\nK12A3\r\n"));

    Plug(mdDigOut);
    EXPECT_EQ(Run({"test", "-p", Port, "--type", "digoutput", "--id", "D01", "--number", "2",
                   "--outputs", "1010", "--json"}),
              dsDone);
    EXPECT_EQ(Sim->Outputs(), 0b0101);
    EXPECT_EQ(Sim->Received(), QByteArray("D01D25\r\n"));
    ASSERT_EQ(Out.size(), 1);
    EXPECT_EQ(JsonOut()["replies"].toArray().at(0)["outputs"].toString(), QStringLiteral("1010"));

    Plug(mdCountIn);
    Sim->SetCounter(41);
    EXPECT_EQ(Run({"test", "-p", Port, "--type", "counter", "--id", "C01", "--number", "1"}),
              dsDone);
    ASSERT_EQ(Out.size(), 1);
    EXPECT_TRUE(Out[0].endsWith(QStringLiteral("  00041"))) << Out[0].toStdString();
}

TEST_F(DinctlTest, LogHasOneLinePerExchange) {
    EXPECT_EQ(Run(QStringList{"program", "-p", Port, "--log", Dir.filePath("x.jsonl")} + AnaInK12),
              dsDone);
    const QList<QJsonObject> Lines = LogLines(QStringLiteral("x.jsonl"));
    ASSERT_EQ(Lines.size(), 3);
    EXPECT_EQ(Lines[0]["request"].toString(), QStringLiteral("***0"));
    EXPECT_EQ(Lines[0]["reply"].toString(), QStringLiteral("analogt input ver 1\r\n"));
    EXPECT_EQ(Lines[0]["result"].toString(), QStringLiteral("ok"));
    EXPECT_GE(Lines[0]["replyMs"].toInt(-1), 0);
    EXPECT_EQ(Lines[0]["port"].toString(), Port);
    EXPECT_EQ(Lines[1]["request"].toString(), QStringLiteral("***2=K123C800001\r\n"));
    EXPECT_EQ(Lines[1]["result"].toString(), QStringLiteral("sent"));
    EXPECT_EQ(Lines[2]["request"].toString(), QStringLiteral("***1"));

    EXPECT_EQ(Run({"identify", "-p", Port, "--log", Dir.filePath("no/such/dir/x.jsonl")}), dsUsage);
    EXPECT_TRUE(Err.value(0).contains(QStringLiteral("no/such/dir/x.jsonl")))
        << Err.value(0).toStdString();
}

// The bench: one module programmed and verified, then taken off and the next
// one put in its place behind the same name; the second gets the next number.
TEST_F(DinctlTest, RepeatProgramsModuleAfterModule) {
    // Presence, identification, setup, read-back, and the first look for the
    // module going away.
    const int FirstModule = 4 + 4 + 18 + 4 + 4;
    TModuleSimulator* First = Sim.get();
    std::unique_ptr<TModuleSimulator> Taken;
    std::thread Bench([&] {
        if (First->WaitReceived(FirstModule, 10s)) {
            Taken = std::move(Sim);
            Taken.reset();
            Plug(mdAnaIn);
        }
    });
    const int Status = Run(
        QStringList{"program", "-p", Port, "--repeat", "--next-number", "--count", "2", "--json"} +
        AnaInK12);
    Bench.join();
    EXPECT_EQ(Status, dsDone);
    ASSERT_TRUE(Sim);
    EXPECT_EQ(Sim->Setup(), QByteArray("K124C800001"));
    ASSERT_EQ(Out.size(), 3) << Out.join('\n').toStdString();
    EXPECT_EQ(JsonOut(0)["event"].toString(), QStringLiteral("module"));
    EXPECT_EQ(JsonOut(0)["number"].toString(), QStringLiteral("3"));
    EXPECT_EQ(JsonOut(1)["number"].toString(), QStringLiteral("4"));
    EXPECT_EQ(JsonOut(1)["result"].toString(), QStringLiteral("ok"));
    EXPECT_EQ(JsonOut(2)["event"].toString(), QStringLiteral("summary"));
    EXPECT_EQ(JsonOut(2)["programmed"].toInt(), 2);
    const QList<QJsonObject> Log = LogLines(QStringLiteral("modules.jsonl"));
    ASSERT_EQ(Log.size(), 2);
    EXPECT_EQ(Log[1]["operation"].toString(), QStringLiteral("program"));
}

// The built dinctl: several ports at once, a process each, and Ctrl+C.
struct TDinctlProcess {
    QProcess Process;
    explicit TDinctlProcess(const QStringList& Arguments) {
        Process.start(QStringLiteral(DINCTL_PATH), Arguments);
        Process.waitForStarted();
    }
    QStringList Lines(QProcess::ProcessChannel Channel) {
        Process.setReadChannel(Channel);
        return QString::fromUtf8(Process.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(DinctlTest, SeveralPortsAreProgrammedAtOnceEachReported) {
    TModuleSimulator Second(mdAnaIn);
    TDinctlProcess P(
        QStringList{"program", "-p", Port, "-p", QString::fromStdString(Second.SlavePath())} +
        AnaInK12);
    ASSERT_TRUE(P.Process.waitForFinished(20000));
    EXPECT_EQ(P.Process.exitCode(), dsDone);
    QStringList Said = P.Lines(QProcess::StandardOutput);
    Said.sort();
    QStringList Expected{Port + ": Modul programmeret og kontrolleret",
                         QString::fromStdString(Second.SlavePath()) +
                             ": Modul programmeret og kontrolleret"};
    Expected.sort();
    EXPECT_EQ(Said, Expected);
    EXPECT_EQ(Sim->Setup(), QByteArray("K123C800001"));
    EXPECT_EQ(Second.Setup(), QByteArray("K123C800001"));

    Second.SetFault(sfSilent);
    TDinctlProcess Q(
        QStringList{"program", "-p", Port, "-p", QString::fromStdString(Second.SlavePath())} +
        AnaInK12);
    ASSERT_TRUE(Q.Process.waitForFinished(20000));
    EXPECT_EQ(Q.Process.exitCode(), dsFailed);
    const QStringList Errors = Q.Lines(QProcess::StandardError);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QString::fromStdString(Second.SlavePath())));
}

TEST_F(DinctlTest, CtrlCEndsABatchBetweenModules) {
    Sim->SetFault(sfSilent);
    TDinctlProcess P(QStringList{"program", "-p", Port, "--repeat"} + AnaInK12);
    // Waiting for a module that does not answer: Ctrl+C ends at once.
    QByteArray Heard;
    while (!Heard.contains("venter") && P.Process.waitForReadyRead(10000))
        Heard += P.Process.readAllStandardOutput();
    ASSERT_TRUE(Heard.contains("venter"));
    ::kill(pid_t(P.Process.processId()), SIGINT);
    ASSERT_TRUE(P.Process.waitForFinished(10000));
    EXPECT_EQ(P.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(P.Process.exitCode(), dsInterrupted);
    EXPECT_TRUE(QString::fromUtf8(Heard + P.Process.readAllStandardOutput())
                    .contains(QStringLiteral("0 programmeret, 0 fejlede, afbrudt")));
    EXPECT_FALSE(Sim->Received().contains("***2="));
}

TEST_F(DinctlTest, CtrlCEndsOneOperationAfterTheRequestInProgress) {
    Sim->SetFault(sfSilent);
    TDinctlProcess P({"identify", "-p", Port});
    ASSERT_TRUE(Sim->WaitReceived(4, 10s));
    QElapsedTimer Waited;
    Waited.start();
    ::kill(pid_t(P.Process.processId()), SIGINT);
    ASSERT_TRUE(P.Process.waitForFinished(10000));
    EXPECT_EQ(P.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(P.Process.exitCode(), dsInterrupted);
    // Not the reply's bound: the silent module is no failure of its own here.
    EXPECT_LT(Waited.elapsed(), 1900);
    EXPECT_TRUE(P.Lines(QProcess::StandardError).isEmpty());
}

TEST_F(DinctlTest, CtrlCEndsAWatchAfterTheTestInProgress) {
    Sim->SetAnalogIn(2400);
    TDinctlProcess P(QStringList{"test", "-p", Port, "--watch", "--json"} + AnaInK12);
    QByteArray Heard;
    while (Heard.count('\n') < 2 && P.Process.waitForReadyRead(10000))
        Heard += P.Process.readAllStandardOutput();
    ::kill(pid_t(P.Process.processId()), SIGINT);
    ASSERT_TRUE(P.Process.waitForFinished(10000));
    EXPECT_EQ(P.Process.exitCode(), dsInterrupted);
    Heard += P.Process.readAllStandardOutput();
    const QList<QByteArray> Lines = Heard.trimmed().split('\n');
    ASSERT_GE(Lines.size(), 2);
    for (const QByteArray& Line : Lines)
        EXPECT_EQ(QJsonDocument::fromJson(Line).object()["analogIn"].toString(),
                  QStringLiteral("12.000"));
    // Every request the module heard was whole.
    EXPECT_EQ(Sim->Received(), QByteArray("K12A3\r\n").repeated(Sim->Received().size() / 7));
}

// The shipped simulator as the README shows it.
TEST_F(DinctlTest, ReadsTheStandAloneSimulator) {
    const QString Link = Dir.filePath(QStringLiteral("dinmodsim"));
    QProcess Sim;
    Sim.start(QStringLiteral(DINMODSIM_PATH), {"--type", "diginout", "--link", Link});
    // It names its terminal once the link is made.
    ASSERT_TRUE(Sim.waitForReadyRead(10000));
    EXPECT_EQ(Run({"read", "-p", Link}), dsDone);
    EXPECT_EQ(Out.value(1), QStringLiteral("Type: diginout"));
    EXPECT_TRUE(Out.value(3).startsWith(QStringLiteral("Modul ID output: ")))
        << Out.value(3).toStdString();
    Sim.terminate();
    Sim.waitForFinished(10000);
}

TEST_F(DinctlTest, HelpListsTheExitStatuses) {
    EXPECT_EQ(Run({"--help"}), dsDone);
    const QString Help = Out.join('\n');
    for (const char* Status : {"  0 ", "  1 ", "  2 ", "  130 "})
        EXPECT_TRUE(Help.contains(QLatin1String(Status))) << Status;
    EXPECT_EQ(Run({"--version"}), dsDone);
    EXPECT_TRUE(Out.value(0).startsWith(QStringLiteral("dinctl ")));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
