// dinctl against the simulated module over real pseudo-terminals: what each
// command prints, writes and sends, and the exit status a script sees.

#include "cli/Dinctl.h"
#include "comm/ScriptedServer.h"
#include "platform/AppServices.h"
#include "platform/Spawned.h"

#include "link/DataCom.h"
#include "module/ModuleRecord.h"
#include "module/Plan.h"
#include "module/SetupFile.h"
#include "platform/WhenDue.h"
#include "records/ModuleLog.h"
#include "records/PgTestServer.h"
#include "records/Settings.h"
#include "records/SharedLog.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A module behind a stable name, as a by-id link names a USB adapter: Plug
// puts a fresh simulator behind it, as swapping the module on the bench does.
class DinctlTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Port = Dir.filePath(QStringLiteral("module"));
        SetModuleLogFolder(Dir.path());
        SetSettingsFile(Dir.filePath(QStringLiteral("dinprog.conf")));
        Plug(mdAnaIn);
    }
    void TearDown() override {
        SetModuleLogFolder(QString());
        SetSettingsFile(QString());
    }

    void Plug(TModuleType Type, const QByteArray& Setup = "K123C805DC1") {
        auto Next = std::make_unique<TModuleSimulator>(Type);
        // An in/out module keeps an output ID as well.
        Next->SetSetup(Type == mdDigInOut && Setup.size() == 11 ? Setup + "OUT" : Setup);
        QFile::remove(Port);
        ASSERT_TRUE(QFile::link(QString::fromStdString(Next->SlavePath()), Port));
        Sim = std::move(Next);
    }

    int Run(QStringList Arguments) {
        Out.clear();
        Err.clear();
        OutBytes.clear();
        Arguments.prepend(QStringLiteral("dinctl"));
        TDinctlIo Io;
        Io.Out = [this](const QString& Line) { Out << Line; };
        Io.Err = [this](const QString& Line) { Err << Line; };
        Io.OutBytes = [this](const QByteArray& Bytes) {
            OutBytes += Bytes;
            return !OutFull;
        };
        Io.In = [this](qint64 Most) { return Input.left(Most); };
        Io.OutError = [this] { return OutFull && !OutBytes.isEmpty() ? ENOSPC : 0; };
        Io.Self = Self;
        Redrawn.clear();
        if (ErrIsTerminal)
            Io.Redraw = [this](const QString& Text) { Redrawn << Text; };
        return RunDinctl(Arguments, Io);
    }
    QJsonObject JsonOut(int Line = 0) const {
        return QJsonDocument::fromJson(Out.value(Line).toUtf8()).object();
    }
    // The module log, oldest first, as JSON objects.
    static QList<QJsonObject> ModuleLog() {
        QList<QJsonObject> Lines;
        for (const TModuleRecord& R : ReadModuleLog().Records)
            Lines.prepend(ToJson(R));
        return Lines;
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
    QString Self = QStringLiteral(DINCTL_PATH); // what runs a port's process
    std::unique_ptr<TModuleSimulator> Sim;
    QStringList Out, Err;
    QByteArray Input;           // standard input
    QByteArray OutBytes;        // bytes written to standard output as they are
    bool OutFull = false;       // standard output refuses bytes
    bool ErrIsTerminal = false; // standard error redraws a progress line
    QStringList Redrawn;        // what was put in the progress line's place
};

// No level is given, so dinctl fills in 1.000 mA, and programming with these options sends
// K123C800001.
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
    EXPECT_EQ(JsonOut()["type"].toString(), QStringLiteral("anain"));
    EXPECT_EQ(JsonOut()["result"].toString(), QStringLiteral("ok"));
}

// The module answered, but its record could not go into the module log (the
// data folder cannot be made): no success, and the line says where it is.
TEST_F(DinctlTest, ARecordTheLogCannotTakeIsAStatusOfItsOwn) {
    PutFile("blocker", "a file where the log's folder should be");
    QTemporaryDir Runtime;
    SetModuleLogFolder(Dir.filePath("blocker/log"));
    SetModuleLogSpoolFolder(Runtime.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"identify", "-p", Port}), dsNotLogged);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(Out, QStringList({"Modul: analogt input ver 1", "Type: anain"}));
    const QString Spool = QDir(Runtime.path()).filePath("modules.spool.jsonl");
    EXPECT_TRUE(QFile::exists(Spool));
    ASSERT_EQ(Err.size(), 1) << qPrintable(Err.join('\n'));
    EXPECT_TRUE(Err[0].startsWith("dinctl: Modulloggen kan ikke skrives: ")) << qPrintable(Err[0]);
    EXPECT_TRUE(Err[0].endsWith("1 post gemt i " + Spool)) << qPrintable(Err[0]);

    // The next run that can write takes it in.
    SetModuleLogFolder(Dir.filePath("log"));
    EXPECT_EQ(Run({"identify", "-p", Port}), dsDone);
    EXPECT_EQ(ModuleLog().size(), 2);
    EXPECT_FALSE(QFile::exists(Spool));
    SetModuleLogSpoolFolder(QString());
}

TEST_F(DinctlTest, ReadShowsFieldsAndCharacters) {
    EXPECT_EQ(Run({"read", "-p", Port}), dsDone);
    // The fields are cut from the setup K123C805DC1: K12 is the ID, 3 the number, and C80, which
    // is 3200, shows as 1.000 mA. The last line gives the characters untouched, 5DC included,
    // although an analog input shows no delay.
    EXPECT_EQ(Out, QStringList({"Modul: analogt input ver 1", "Type: anain", "Modul ID: K12",
                                "Modul nr.: 3", QString::fromUtf8("Ændring på: 1.000 mA"),
                                "Tegn: K123C805DC1"}));
    // The type is asked for with ***0 before the setup with ***1, since the type decides which
    // fields are shown.
    EXPECT_EQ(Sim->Received(), QByteArray("***0***1"));

    EXPECT_EQ(Run({"read", "-p", Port, "--json"}), dsDone);
    const QJsonObject O = JsonOut();
    EXPECT_EQ(O["id"].toString(), QStringLiteral("K12"));
    EXPECT_EQ(O["number"].toString(), QStringLiteral("3"));
    EXPECT_EQ(O["setup"].toString(), QStringLiteral("K123C805DC1"));
    EXPECT_EQ(O["source"].toString(), QStringLiteral("dinctl"));
}

// Each type shows the fields the main window shows for it, and no others.
TEST_F(DinctlTest, ReadShowsOnlyTheFieldsOfTheModulesType) {
    const QString Level = QString::fromUtf8("Ændring på: ");
    const QString Delay = QStringLiteral("Delay: ");
    const QString OutputId = QStringLiteral("Modul ID output: ");
    // The fields the window offers, as the type table says.
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        SCOPED_TRACE(F.ModuleName);
        Plug(F.Type);
        ASSERT_EQ(Run({"read", "-p", Port}), dsDone);
        const QString Said = Out.join('\n');
        for (const auto& [Field, Shown] :
             {std::pair{Level, F.ChangeLevel}, std::pair{Delay, F.Delay},
              std::pair{OutputId, F.OutputId}})
            EXPECT_EQ(Said.contains(Field), Shown) << Said.toStdString();
    }
}

// "Skriv FIL" after "Læs modul" writes what the window shows: an analog
// input has no delay, so its positions are zeros, and 12-14 are blanks.
TEST_F(DinctlTest, ReadToAFolderWritesTheWindowsFileUnderItsProposedName) {
    // Given a folder, dinctl chooses the name itself, from the ID and number among others; given a
    // path to a file, as in the second run, it uses that name. The contents are the same: the
    // module's 5DC becomes 000 and three blanks fill up to 14 characters.
    EXPECT_EQ(Run({"read", "-p", Port, "-o", Dir.path()}), dsDone);
    EXPECT_EQ(FileBytes(QStringLiteral("K12A3I.eep")), QByteArray("K123C800001   "));
    EXPECT_EQ(Run({"read", "-p", Port, "-o", Dir.filePath("named.eep")}), dsDone);
    EXPECT_EQ(FileBytes(QStringLiteral("named.eep")), QByteArray("K123C800001   "));
}

TEST_F(DinctlTest, ReadToAFolderThatRefusesLeavesNoFile) {
    const QString Missing = Dir.filePath(QStringLiteral("no/such/folder/file.eep"));
    // The parent folders do not exist, so the file cannot be made. That counts as a wrong
    // argument, dsUsage, although the module itself could be read.
    EXPECT_EQ(Run({"read", "-p", Port, "-o", Missing}), dsUsage);
    ASSERT_EQ(Err.size(), 1);
    // The reason after the path is left open; the check is that the line names the path.
    EXPECT_TRUE(Err[0].startsWith(QStringLiteral("dinctl: ") + Missing + ": "))
        << Err[0].toStdString();
    EXPECT_FALSE(QFile::exists(Missing));
}

// "-" is standard output for -o and --log, standard input for a setup and a
// plan, so setups and plans go through pipes.
TEST_F(DinctlTest, DashIsStandardInputAndOutput) {
    // The file's bytes alone on standard output, the fields on standard error.
    EXPECT_EQ(Run({"read", "-p", Port, "-o", "-"}), dsDone);
    EXPECT_EQ(OutBytes, QByteArray("K123C800001   "));
    EXPECT_TRUE(Out.isEmpty()) << qPrintable(Out.join('\n'));
    EXPECT_TRUE(Err.contains("Tegn: K123C805DC1")) << qPrintable(Err.join('\n'));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("-")));

    // ... and back in: the type from --type, as no name tells it.
    Input = "K453C800001   ";
    EXPECT_EQ(Run({"program", "-p", Port, "-", "--type", "anain"}), dsDone);
    EXPECT_EQ(Sim->Setup(), QByteArray("K453C800001"));
    EXPECT_EQ(Out, QStringList({"Modul programmeret og kontrolleret"}));

    // The exchanges as JSON lines on standard output.
    EXPECT_EQ(Run({"identify", "-p", Port, "--log", "-"}), dsDone);
    ASSERT_EQ(Out.size(), 3) << qPrintable(Out.join('\n'));
    EXPECT_EQ(QJsonDocument::fromJson(Out[0].toUtf8()).object()["request"].toString(), "***0");
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("-")));

    // A plan piped in.
    Input = "Placering;Modultype;Modul ID;Modul nr.\nK1;anain;K12;3\n";
    EXPECT_EQ(Run({"plan", "status", "-"}), dsDone);
    EXPECT_TRUE(Out.join('\n').contains("K1")) << qPrintable(Out.join('\n'));

    // Through a real pipe, from one dinctl to the next.
    Plug(mdAnaIn, "K773C805DC1");
    TSpawned Pipe(QStringLiteral("bash"),
                  {"-c", "\"$0\" read -p \"$1\" -o - | \"$0\" program -p \"$1\" - --type anain",
                   QStringLiteral(DINCTL_PATH), Port});
    ASSERT_TRUE(Pipe.WaitForFinished(20000));
    EXPECT_EQ(Pipe.ExitCode(), 0) << Pipe.TakeErrors().toStdString();
    EXPECT_EQ(Pipe.TakeOutput(), QByteArray("Modul programmeret og kontrolleret\n"));
    EXPECT_EQ(Sim->Setup(), QByteArray("K773C800001"));

    // What standard input cannot be, and what cannot share standard output.
    const struct {
        QStringList Arguments;
        QByteArray Input;
        QString Line;
    } Refused[] = {
        {{"program", "-p", Port, "-", "--type", "anain"}, "K45", "dinctl: -: Forkert filformat"},
        {{"program", "-p", Port, "-"},
         "K453C800001   ",
         "dinctl: -: Angiv modultypen med --type TYPE"},
        {{"read", "-p", Port, "-o", "-", "--json"},
         "",
         "dinctl: -o - og --json skriver begge til standardoutput"},
        {{"plan", "status", "-"},
         QByteArray("a\x01b"),
         "dinctl: -: Anlægget - er ikke en tekstfil"},
    };
    for (const auto& R : Refused) {
        SCOPED_TRACE(R.Arguments.join(' ').toStdString());
        Input = R.Input;
        Sim->ClearReceived();
        EXPECT_EQ(Run(R.Arguments), dsUsage);
        ASSERT_EQ(Err.size(), 1);
        EXPECT_TRUE(Err[0].startsWith(R.Line)) << qPrintable(Err[0]);
        EXPECT_TRUE(Sim->Received().isEmpty());
    }
}

TEST_F(DinctlTest, ProgramSendsTheWindowsRequestsAndVerifies) {
    // The level is a number of three hexadecimal digits in proportion to the current: 1.000 mA is
    // C80, or 3200, so 0.5 mA is 1600, or 640, in positions 5 to 7.
    EXPECT_EQ(Run(QStringList{"program", "-p", Port} + AnaInK12 + QStringList{"--level", "0.5"}),
              dsDone);
    EXPECT_EQ(Out, QStringList({"Modul programmeret og kontrolleret"}));
    // The whole dialogue in order: identify, write, read back. The write request ends with CR LF,
    // the two others have no line end. Identification comes first so that a module of another type
    // is never written to.
    EXPECT_EQ(Sim->Received(), QByteArray("***0***2=K1236400001\r\n***1"));
    EXPECT_EQ(Sim->Setup(), QByteArray("K1236400001"));

    // Cleared so that the second run is compared by itself. Without verification the closing ***1
    // is missing, and without --level the setup holds C80 again.
    Sim->ClearReceived();
    EXPECT_EQ(Run(QStringList{"program", "-p", Port, "--no-verify"} + AnaInK12), dsDone);
    EXPECT_EQ(Sim->Received(), QByteArray("***0***2=K123C800001\r\n"));
}

TEST_F(DinctlTest, ProgramFromAFileTakesTheTypeFromItsName) {
    Plug(mdDigInOut);
    // Fourteen characters, the size a setup file must have: ID AB1, number 2, seven setup
    // characters, and XYZ for the output ID. The name carries the type, as no --type is given
    // below.
    PutFile(QStringLiteral("AB1D2B.eep"), "AB1200012C0XYZ");
    EXPECT_EQ(Run({"program", "-p", Port, Dir.filePath("AB1D2B.eep")}), dsDone);
    // The request is not the file byte for byte: the 12C in positions 8 to 10 goes out as 000,
    // while the last three characters follow unchanged.
    EXPECT_EQ(Sim->Received(), QByteArray("***0***2=AB120000000XYZ\r\n***1"));
}

TEST_F(DinctlTest, VerifyNamesTheFieldsTheModuleKeptOtherwise) {
    // The module takes the write but keeps something else, so the write itself looks normal and
    // the difference appears first in the read-back.
    Sim->SetFault(sfStoresOther);
    EXPECT_EQ(Run(QStringList{"program", "-p", Port, "--json"} + AnaInK12), dsFailed);
    // With --json the error line still goes to standard error as plain text, and the record with
    // the same result goes to standard output.
    ASSERT_EQ(Err.size(), 1);
    // The line ends with the value the module kept, which the simulator chooses, so the comparison
    // stops just before it.
    EXPECT_TRUE(Err[0].startsWith(
        QStringLiteral("dinctl: ") + Port +
        QString::fromUtf8(
            ": Modulet svarer ikke til det programmerede - Modul nr.: sendt 3, læst ")))
        << Err[0].toStdString();
    EXPECT_EQ(JsonOut()["result"].toString(), QStringLiteral("verify-mismatch"));
    const QList<QJsonObject> Log = ModuleLog();
    ASSERT_FALSE(Log.isEmpty());
    EXPECT_EQ(Log.back()["result"].toString(), QStringLiteral("verify-mismatch"));
    EXPECT_EQ(Log.back()["source"].toString(), QStringLiteral("dinctl"));
    // The record keeps what was read back, so the log shows what the module holds and not just
    // that it differed.
    EXPECT_FALSE(Log.back()["readBack"].toString().isEmpty());
}

// Each bad input: its exit status, one line naming what is wrong, and
// nothing sent that should not be.
TEST_F(DinctlTest, BadInputGetsOneLineAndItsStatus) {
    // Seven characters, where a setup file has 14.
    PutFile(QStringLiteral("short.eep"), "K123C80");
    // All cases run against the analog input from SetUp. Where Sent is left out, nothing at all
    // may reach the module, so the input must be refused before the port is used. The counter case
    // shows the next stage: ***0 goes out, the answer is anain, and no ***2= follows.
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
        {"several ports, one of them missing: no module touched",
         QStringList{"program", "-p", Port, "-p", "/dev/no-such-tty"} + AnaInK12, sfNone, dsUsage,
         "/dev/no-such-tty: Porten findes ikke"},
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
        // Set for each case, so sfNone also takes away the fault of the case before it.
        Sim->SetFault(C.Fault);
        // Received adds up over runs; without this the bytes of one case would be counted in the
        // next.
        Sim->ClearReceived();
        EXPECT_EQ(Run(C.Arguments), C.Status);
        // Stops the test when there is no line, because the expectations below index the first
        // one.
        ASSERT_EQ(Err.size(), 1) << Err.join('\n').toStdString();
        EXPECT_TRUE(Err[0].startsWith(QStringLiteral("dinctl: ")));
        EXPECT_TRUE(Err[0].contains(C.Says)) << Err[0].toStdString();
        EXPECT_EQ(Sim->Received(), C.Sent);
    }
}

// The port's failures in dinctl's Danish, naming the port, never in the
// port component's English.
TEST_F(DinctlTest, ABusyPortSaysWhatToDo) {
    // Keeps the port open in this same process until the test ends, so dinctl's own attempt to
    // open it is refused.
    TComUnit Holder;
    Holder.OpenPort(Port, 9600, 1, 8, 'N');
    EXPECT_EQ(Run({"identify", "-p", Port}), dsFailed);
    ASSERT_EQ(Err.size(), 1);
    EXPECT_TRUE(Err[0].startsWith(QStringLiteral("dinctl: ") + Port +
                                  ": Porten er optaget af et andet program"))
        << Err[0].toStdString();
    EXPECT_FALSE(Err[0].contains(QStringLiteral("Error"))) << Err[0].toStdString();
    // The refusal comes before any request, so a module in use by another program hears nothing
    // from dinctl.
    EXPECT_TRUE(Sim->Received().isEmpty());
}

TEST_F(DinctlTest, ADeviceThatIsNoSerialPortIsSaidInDanish) {
    // This path exists, so it gets past the check that answers dsUsage for a missing port. It
    // fails first when used as a serial port, and that is dsFailed.
    EXPECT_EQ(Run({"identify", "-p", "/dev/null"}), dsFailed);
    EXPECT_EQ(Err,
              QStringList{"dinctl: /dev/null: Porten kan ikke bruges som seriel port (fejl 22)"});
}

TEST_F(DinctlTest, PortsListsWhatThePortMenuLists) {
    EXPECT_EQ(Run({"ports"}), dsDone);
    EXPECT_EQ(Out.mid(0, 4), QStringList({"COM1", "COM2", "COM3", "COM4"}));
    // A JSON line per port, as every command gives a line per record.
    EXPECT_EQ(Run({"ports", "--json"}), dsDone);
    ASSERT_GE(Out.size(), 4);
    EXPECT_EQ(JsonOut(0)["caption"].toString(), QStringLiteral("COM1"));
    EXPECT_EQ(JsonOut(3)["path"].toString(), QStringLiteral("/dev/ttyS3"));
    EXPECT_EQ(JsonOut(3)["port"].toString(), QStringLiteral("/dev/ttyS3"));
    EXPECT_TRUE(JsonOut(3)["time"].toString().endsWith('Z'));
}

TEST_F(DinctlTest, APulledDeviceIsOneLineAndAFailure) {
    // A module that answered would let the run finish before it is pulled; a silent one keeps
    // dinctl waiting for the reply.
    Sim->SetFault(sfSilent);
    // Run blocks this thread, so the pulling has to happen on another. It waits for the four
    // characters of ***0, which places the loss after the request and not before the port is
    // opened.
    std::thread Puller([this] {
        // The identification is out: the module goes with the request
        // unanswered.
        if (Sim->WaitReceived(4, 5s))
            Sim.reset();
    });
    const int Status = Run({"identify", "-p", Port, "--log", Dir.filePath("x.jsonl")});
    // Joined before anything else is checked, because the thread uses the fixture's Sim.
    Puller.join();
    EXPECT_EQ(Status, dsFailed);
    EXPECT_EQ(Err, QStringList{QStringLiteral("dinctl: ") + Port +
                               ": Forbindelsen til porten blev afbrudt"});
    const QList<QJsonObject> Lines = LogLines(QStringLiteral("x.jsonl"));
    // The exchange that broke off is logged too, with its request and the reason, so the log does
    // not end at the last success.
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_EQ(Lines[0]["request"].toString(), QStringLiteral("***0"));
    EXPECT_EQ(Lines[0]["result"].toString(), QStringLiteral("device-lost"));
}

TEST_F(DinctlTest, TestShowsEachReplyAsTheTestWindowDoes) {
    // The simulator's 2400 stands for 12.000 mA, the figure expected in the lines below and in the
    // other tests that set it.
    Sim->SetAnalogIn(2400);
    EXPECT_EQ(Run(QStringList{"test", "-p", Port, "--count", "2"} + AnaInK12), dsDone);
    ASSERT_EQ(Out.size(), 2);
    for (const QString& Line : Out)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  12.000 mA$"))
                        .match(Line)
                        .hasMatch())
            << Line.toStdString();
    // One request per test: ID K12, the type's letter A, number 3, CR LF. A test sends no ***0
    // first, so the type must be given on the command line.
    EXPECT_EQ(Sim->Received(), QByteArray("K12A3\r\nK12A3\r\n"));

    Plug(mdDigOut);
    // The simulator still holds ID K12 and number 3, yet it answers for D01 number 2. Until
    // SetAddressRule is turned on it replies whatever address is asked for.
    EXPECT_EQ(Run({"test", "-p", Port, "--type", "digoutput", "--id", "D01", "--number", "2",
                   "--outputs", "1010", "--json"}),
              dsDone);
    // The characters of --outputs start with output 1, and output 1 is bit 0. So 1010 switches on
    // outputs 1 and 3, which are bits 0 and 2, together 5; that is the last digit in D01D25.
    EXPECT_EQ(Sim->Outputs(), 0b0101);
    EXPECT_EQ(Sim->Received(), QByteArray("D01D25\r\n"));
    ASSERT_EQ(Out.size(), 1);
    // Output 1 is bit 0.
    EXPECT_EQ(JsonOut()["values"].toObject()["outputs"].toInt(-1), 0b0101);

    Plug(mdCountIn);
    Sim->SetCounter(41);
    EXPECT_EQ(Run({"test", "-p", Port, "--type", "counter", "--id", "C01", "--number", "1"}),
              dsDone);
    ASSERT_EQ(Out.size(), 1);
    // The counter is shown with leading zeros to five digits, so 41 becomes 00041.
    EXPECT_TRUE(Out[0].endsWith(QStringLiteral("  00041"))) << Out[0].toStdString();
}

// An intermittent module: the tests it misses are lines of their own and the
// run goes on; the summary on standard error gives answered and missed, and
// --max-missed ends a watch after that many in a row.
TEST_F(DinctlTest, AWatchGoesOnThroughMissedReplies) {
    struct TCase {
        const char* Name;
        QStringList Options;
        int SilentFirst; // requests the module leaves unanswered before it answers
        int Status;
        QStringList Shown; // the lines, past their time
        QString Summary;
        int Count, Failures; // the run's end record
    };
    const QString Miss = QStringLiteral("intet svar"), Value = QStringLiteral("12.000 mA");
    const std::vector<TCase> Cases = {
        {"a count counts its misses and goes on",
         {"--count", "4"},
         2,
         dsFailed,
         {Miss, Miss, Value, Value},
         ": 2 svar, 2 uden svar",
         4,
         2},
        {"a count that missed none",
         {"--count", "2", "--max-missed", "1"},
         0,
         dsDone,
         {Value, Value},
         ": 2 svar, 0 uden svar",
         2,
         0},
        {"misses not in a row do not end it",
         {"--count", "3", "--max-missed", "2"},
         1,
         dsFailed,
         {Miss, Value, Value},
         ": 2 svar, 1 uden svar",
         3,
         1},
        {"a watch ends after the misses in a row",
         {"--watch", "--max-missed", "2"},
         1000,
         dsFailed,
         {Miss, Miss},
         ": 0 svar, 2 uden svar",
         2,
         2},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Plug(mdAnaIn);
        Sim->SetAnalogIn(2400);
        if (C.SilentFirst > 0)
            Sim->SetFault(sfSilent);
        // The module starts answering once it has heard its silent requests.
        std::thread Wake([&] {
            if (C.SilentFirst > 0 && C.SilentFirst < 1000 &&
                Sim->WaitReceived(7 * C.SilentFirst, 10s))
                Sim->SetFault(sfNone);
        });
        const int Status =
            Run(QStringList{"test", "-p", Port, "--timeout", "250"} + C.Options + AnaInK12);
        Wake.join();
        EXPECT_EQ(Status, C.Status);
        QStringList Shown;
        for (const QString& Line : Out)
            Shown << Line.mid(QStringLiteral("00:00:00.000  ").size());
        EXPECT_EQ(Shown, C.Shown);
        EXPECT_TRUE(Err.contains(Port + C.Summary)) << qPrintable(Err.join('\n'));
        const QList<QJsonObject> Log = ModuleLog();
        ASSERT_FALSE(Log.isEmpty());
        EXPECT_EQ(Log.back()["operation"].toString(), QStringLiteral("test-end"));
        EXPECT_EQ(Log.back()["count"].toInt(-1), C.Count);
        EXPECT_EQ(Log.back()["failures"].toInt(-1), C.Failures);
    }

    // With --json a miss is a record of its own.
    Plug(mdAnaIn);
    Sim->SetFault(sfSilent);
    EXPECT_EQ(Run(QStringList{"test", "-p", Port, "--timeout", "250", "--count", "2",
                              "--max-missed", "1", "--json"} +
                  AnaInK12),
              dsFailed);
    ASSERT_EQ(Out.size(), 3) << qPrintable(Out.join('\n'));
    EXPECT_EQ(JsonOut(1)["operation"].toString(), QStringLiteral("test"));
    EXPECT_EQ(JsonOut(1)["result"].toString(), QStringLiteral("no-reply"));
}

// The reply bound is the technician's: a silent module is given up on after
// --timeout, and a bound that is no number is refused.
TEST_F(DinctlTest, TimeoutSetsTheReplyBound) {
    Sim->SetFault(sfSilent);
    QElapsedTimer Waited;
    Waited.start();
    EXPECT_EQ(Run({"identify", "-p", Port, "--timeout", "200"}), dsFailed);
    EXPECT_LT(Waited.elapsed(), 1500);
    EXPECT_GE(Waited.elapsed(), 200);
    for (const char* Bad : {"0", "x", "-5", "600001"}) {
        EXPECT_EQ(Run({"identify", "-p", Port, "--timeout", Bad}), dsUsage) << Bad;
        ASSERT_EQ(Err.size(), 1);
        EXPECT_TRUE(Err[0].startsWith("dinctl: --timeout skal være et tal fra 1 til 600000"))
            << qPrintable(Err[0]);
    }
}

// A module (or whatever answers in its place, here a device server of its
// own) that replies with escape sequences cannot steer the terminal.
TEST_F(DinctlTest, AReplysEscapeSequencesNeverReachTheTerminal) {
    const QByteArray Reply = "\x1B]0;owned\x07\x1B[2JDigital Input\r\n";
    const auto Answer = [&](TScriptedServer& S) {
        S.Read(1);
        S.Send(Reply);
        S.Read(1000); // until dinctl hangs up
    };
    {
        TScriptedServer Server(Answer);
        EXPECT_EQ(Run(QStringList{"test", "-p", Server.Name("socket")} + AnaInK12), dsFailed);
        ASSERT_EQ(Err.size(), 1);
        EXPECT_FALSE(Err[0].contains(QChar(0x1B))) << Err[0].toStdString();
        EXPECT_TRUE(Err[0].contains("<1B>[2J")) << Err[0].toStdString();
    }
}

TEST_F(DinctlTest, LogHasOneLinePerExchange) {
    EXPECT_EQ(Run(QStringList{"program", "-p", Port, "--log", Dir.filePath("x.jsonl")} + AnaInK12),
              dsDone);
    const QList<QJsonObject> Lines = LogLines(QStringLiteral("x.jsonl"));
    // Programming with verification is three exchanges: the identification, the write and the
    // read-back.
    ASSERT_EQ(Lines.size(), 3);
    EXPECT_EQ(Lines[0]["request"].toString(), QStringLiteral("***0"));
    EXPECT_EQ(Lines[0]["reply"].toString(), QStringLiteral("analogt input ver 1\r\n"));
    EXPECT_EQ(Lines[0]["result"].toString(), QStringLiteral("ok"));
    // With -1 as the default, a line without the time fails this check.
    EXPECT_GE(Lines[0]["replyMs"].toInt(-1), 0);
    EXPECT_EQ(Lines[0]["port"].toString(), Port);
    EXPECT_EQ(Lines[1]["request"].toString(), QStringLiteral("***2=K123C800001\r\n"));
    // The write is logged as sent, not ok: it is the read-back after it that tells whether the
    // module took the setup.
    EXPECT_EQ(Lines[1]["result"].toString(), QStringLiteral("sent"));
    EXPECT_EQ(Lines[2]["request"].toString(), QStringLiteral("***1"));

    // A log that cannot be opened is a wrong argument, dsUsage, not a failure of the module.
    EXPECT_EQ(Run({"identify", "-p", Port, "--log", Dir.filePath("no/such/dir/x.jsonl")}), dsUsage);
    EXPECT_TRUE(Err.value(0).contains(QStringLiteral("no/such/dir/x.jsonl")))
        << Err.value(0).toStdString();
}

// Each record names who did the work: --technician, else the name set in
// the program, else none; the module log keeps what was printed.
TEST_F(DinctlTest, RecordsNameTheTechnician) {
    EXPECT_EQ(Run({"identify", "-p", Port, "--json"}), dsDone);
    EXPECT_FALSE(JsonOut().contains("technician")); // none set
    Settings().SetTechnicianName(QString::fromUtf8("Søren Ærø"));
    EXPECT_EQ(Run({"identify", "-p", Port, "--json"}), dsDone);
    EXPECT_EQ(JsonOut()["technician"].toString(), QString::fromUtf8("Søren Ærø"));
    EXPECT_EQ(
        Run(QStringList{"program", "-p", Port, "--json", "--technician", "Bo  Hansen"} + AnaInK12),
        dsDone);
    EXPECT_EQ(JsonOut()["technician"].toString(), QStringLiteral("Bo Hansen"));
    const QList<QJsonObject> Log = ModuleLog();
    ASSERT_EQ(Log.size(), 3);
    EXPECT_FALSE(Log[0].contains("technician"));
    EXPECT_EQ(Log[1]["technician"].toString(), QString::fromUtf8("Søren Ærø"));
    EXPECT_EQ(Log[2]["technician"].toString(), QStringLiteral("Bo Hansen"));
    EXPECT_EQ(Run({"ports", "--technician", "Bo"}), dsUsage); // no record to name
}

// --json prints records and nothing but records, each with what the module
// log keeps of it: one shape, numbers as numbers, the type named as the
// command line names it, times in UTC.
TEST_F(DinctlTest, JsonIsTheRecordsOneShape) {
    const struct {
        const char* Name;
        TModuleType Type;
        QStringList Arguments;
        int Records;
    } Cases[] = {
        {"identify", mdAnaIn, {"identify"}, 1},
        {"read", mdDigInOut, {"read"}, 1},
        {"read to a file", mdAnaIn, {"read", "-o", Dir.path()}, 2},
        {"program", mdAnaIn, QStringList{"program"} + AnaInK12, 1},
        {"a refused program",
         mdAnaIn,
         {"program", "--type", "anain", "--id", "K1", "--number", "3"},
         1},
        {"test", mdAnaIn, QStringList{"test"} + AnaInK12, 1},
        {"a run of tests",
         mdDigInp,
         {"test", "--type", "diginput", "--id", "K12", "--number", "3", "--count", "2"},
         4},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Plug(C.Type);
        Sim->SetAnalogIn(2400);
        Sim->SetInputs(0b1010);
        Run(QStringList{"-p", Port, "--json"} + C.Arguments);
        ASSERT_EQ(Out.size(), C.Records) << Out.join('\n').toStdString();
        for (int I = 0; I < Out.size(); ++I) {
            const QJsonObject O = JsonOut(I);
            const std::optional<TModuleRecord> Record = FromJson(O);
            ASSERT_TRUE(Record) << Out[I].toStdString();
            // The log's record whole, the type by its command-line name.
            ASSERT_TRUE(Record->Type) << Out[I].toStdString();
            EXPECT_EQ(O["type"].toString(), TypeCliName(*Record->Type));
            QJsonObject Kept = ToJson(*Record);
            for (auto It = Kept.begin(); It != Kept.end(); ++It) {
                if (It.key() != QLatin1String("type")) {
                    EXPECT_EQ(O[It.key()], It.value()) << It.key().toStdString();
                }
            }
            EXPECT_TRUE(O["time"].toString().endsWith('Z')) << Out[I].toStdString();
            EXPECT_EQ(O["source"].toString(), QStringLiteral("dinctl"));
        }
    }
    // Values are numbers: the current in mA, the inputs as bits.
    Plug(mdAnaIn);
    Sim->SetAnalogIn(2400);
    Run(QStringList{"test", "-p", Port, "--json"} + AnaInK12);
    EXPECT_TRUE(JsonOut()["values"].toObject()["analogInMa"].isDouble());
    EXPECT_EQ(JsonOut()["values"].toObject()["analogInMa"].toDouble(), 12.0);
}

// A test's records name the module and carry its values as the test window's
// do, so the log's reader, its CSV and the test record show them.
TEST_F(DinctlTest, TestRecordsNameTheModuleAndCarryNumbers) {
    Plug(mdDigInp);
    Sim->SetInputs(0b1010);
    ASSERT_EQ(Run({"test", "-p", Port, "--type", "diginput", "--id", "K12", "--number", "3",
                   "--count", "2"}),
              dsDone);
    const QList<QJsonObject> Log = ModuleLog();
    // The log keeps the start and the end of a run, not each reply: two tests leave 2 records
    // here, while --json prints 4 lines for the same count.
    ASSERT_EQ(Log.size(), 2);
    EXPECT_EQ(Log[0]["operation"].toString(), QStringLiteral("test-start"));
    EXPECT_EQ(Log[1]["operation"].toString(), QStringLiteral("test-end"));
    for (const QJsonObject& Line : Log) {
        EXPECT_EQ(Line["id"].toString(), QStringLiteral("K12"));
        EXPECT_EQ(Line["number"].toString(), QStringLiteral("3"));
    }
    EXPECT_EQ(Log[1]["count"].toInt(), 2);
    // The end record carries the input bits: 1010 in binary is the number 10.
    EXPECT_EQ(Log[1]["values"].toObject()["inputs"].toInt(-1), 0b1010);
}

// The bench: one module programmed and verified, then taken off and the next
// one put in its place behind the same name; the second gets the next number.
// The programming's own identification finds each module: no extra one
// before it, which would cost the module's pause once more.
TEST_F(DinctlTest, RepeatProgramsModuleAfterModule) {
    // Identification, setup, read-back, and the first look for the module
    // going away.
    const QByteArray FirstModule = "***0***2=K123C800001\r\n***1***0";
    // A plain pointer, so that the thread can wait on the first module without going through Sim,
    // which it replaces later.
    TModuleSimulator* First = Sim.get();
    QByteArray FirstHeard;
    std::unique_ptr<TModuleSimulator> Taken;
    std::thread Bench([&] {
        if (First->WaitReceived(FirstModule.size(), 10s)) {
            // Ownership is taken first, the received bytes are copied, and then the simulator is
            // destroyed. That closes its terminal before Plug puts the next one behind the name,
            // so dinctl sees the module go away.
            Taken = std::move(Sim);
            FirstHeard = Taken->Received();
            Taken.reset();
            Plug(mdAnaIn);
        }
    });
    // With --next-number the second module gets 4 instead of 3, so K123 becomes K124, and --count
    // 2 ends the batch, which would otherwise wait for a third module.
    const int Status = Run(
        QStringList{"program", "-p", Port, "--repeat", "--next-number", "--count", "2", "--json"} +
        AnaInK12);
    // From here on Sim and FirstHeard belong to this thread again.
    Bench.join();
    EXPECT_EQ(Status, dsDone);
    EXPECT_EQ(FirstHeard, FirstModule);
    ASSERT_TRUE(Sim);
    EXPECT_EQ(Sim->Setup(), QByteArray("K124C800001"));
    // Just the beginning is compared; what may follow the read-back of the last module is left
    // open.
    EXPECT_TRUE(Sim->Received().startsWith("***0***2=K124C800001\r\n***1"))
        << Sim->Received().toStdString();
    // A record per module, and nothing else.
    ASSERT_EQ(Out.size(), 2) << Out.join('\n').toStdString();
    EXPECT_EQ(JsonOut(0)["operation"].toString(), QStringLiteral("program"));
    EXPECT_EQ(JsonOut(0)["number"].toString(), QStringLiteral("3"));
    EXPECT_EQ(JsonOut(1)["number"].toString(), QStringLiteral("4"));
    EXPECT_EQ(JsonOut(1)["result"].toString(), QStringLiteral("ok"));
    const QList<QJsonObject> Log = ModuleLog();
    ASSERT_EQ(Log.size(), 2);
    EXPECT_EQ(Log[1]["operation"].toString(), QStringLiteral("program"));
}

// A cabinet of two: the simulated analog input's own row, and a digital input.
const QByteArray TwoRows = "Placering;Modultype;Modul ID;Modul nr.\n"
                           "K1;anain;K12;3\n"
                           "K2;diginput;D01;1\n";

TEST_F(DinctlTest, PlanRefusesWhatItCannotUse) {
    PutFile(QStringLiteral("plan.csv"), TwoRows);
    PutFile(QStringLiteral("bad.csv"), "Placering;Modultype;Modul ID;Modul nr.\nK1;ventil;K12;3\n");
    const QString Good = Dir.filePath(QStringLiteral("plan.csv"));
    const struct {
        QStringList Arguments;
        QString Said; // in the one line on standard error
    } Cases[] = {
        {{"plan"}, "Brug: dinctl plan"},
        {{"plan", "run", Good}, "Ukendt plan-handling: run"},
        {{"plan", "status"}, "Brug: dinctl plan"},
        {{"plan", "status", Dir.filePath(QStringLiteral("none.csv"))}, "none.csv: "},
        {{"plan", "status", Dir.filePath(QStringLiteral("bad.csv"))}, "bad.csv: "},
        {{"plan", "status", Good, "extra"}, "Uventet argument: extra"},
        {{"plan", "status", Good, "-p", Port}, "--port"},
        {{"plan", "program", Good}, "Angiv porten med -p PORT"},
        {{"plan", "program", Good, "-p", Port, "--watch"}, "plan check"},
        {{"plan", "check", Good, "-p", Port, "--repeat"}, "--repeat"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        EXPECT_EQ(Run(C.Arguments), dsUsage);
        ASSERT_EQ(Err.size(), 1) << Err.join('\n').toStdString();
        EXPECT_TRUE(Err[0].contains(C.Said)) << Err[0].toStdString();
        EXPECT_TRUE(Out.isEmpty());
    }
    EXPECT_TRUE(Sim->Received().isEmpty());
    EXPECT_TRUE(ModuleLog().isEmpty());
}

// The plan worked through from the command line: programmed row by row as
// the modules are plugged in, its state read back from the log, and the
// whole line tested with a module missing and with both.
TEST_F(DinctlTest, PlanProgramsStatusAndChecksTheLine) {
    PutFile(QStringLiteral("plan.csv"), TwoRows);
    const QString File = Dir.filePath(QStringLiteral("plan.csv"));
    const TPlan Plan = ParsePlan(TwoRows);
    const QByteArray Row1(Plan.Rows[0].Setup.data(), 11), Row2(Plan.Rows[1].Setup.data(), 11);

    EXPECT_EQ(Run({"plan", "status", File}), dsDone);
    EXPECT_EQ(Out, QStringList({"K1  K12A3  ikke programmeret", "K2  D01D1  ikke programmeret",
                                "0 af 2 programmeret"}));

    // The first module is taken away once programmed and verified, and the
    // second row's module plugged in.
    const QByteArray FirstModule = "***0***2=" + Row1 + "\r\n***1***0";
    TModuleSimulator* First = Sim.get();
    std::thread Bench([&] {
        if (First->WaitReceived(FirstModule.size(), 10s)) {
            std::unique_ptr<TModuleSimulator> Taken = std::move(Sim);
            Taken.reset();
            Plug(mdDigInp);
        }
    });
    const int Status = Run({"plan", "program", File, "-p", Port});
    Bench.join();
    EXPECT_EQ(Status, dsDone) << Err.join('\n').toStdString();
    // The waits and the summary on standard error; no failure there.
    EXPECT_EQ(Err.value(Err.size() - 2),
              QString::fromUtf8("Alle moduler i anlægget er programmeret"));
    EXPECT_EQ(Err.last(), QStringLiteral("2 af 2 programmeret, 0 fejlede"));
    EXPECT_TRUE(Err.filter("dinctl: ").isEmpty()) << qPrintable(Err.join('\n'));
    ASSERT_TRUE(Sim);
    EXPECT_EQ(Sim->Setup(), Row2);
    EXPECT_TRUE(Out.contains(Port + ": K1 programmeret og kontrolleret"));
    EXPECT_TRUE(Out.contains(Port + ": K2 programmeret og kontrolleret"));
    const QList<QJsonObject> Log = ModuleLog();
    ASSERT_EQ(Log.size(), 2);
    for (int I = 0; I < 2; ++I) {
        EXPECT_EQ(Log[I]["operation"].toString(), QStringLiteral("program"));
        EXPECT_EQ(Log[I]["result"].toString(), QStringLiteral("ok"));
        EXPECT_EQ(Log[I]["plan"].toString(), File);
        EXPECT_EQ(Log[I]["planRow"].toInt(), I + 2);
    }

    // A JSON line per row.
    EXPECT_EQ(Run({"plan", "status", File, "--json"}), dsDone);
    ASSERT_EQ(Out.size(), 2);
    for (int I = 0; I < 2; ++I) {
        EXPECT_TRUE(JsonOut(I)["programmed"].toBool());
        EXPECT_EQ(JsonOut(I)["plan"].toString(), File);
        EXPECT_EQ(JsonOut(I)["operation"].toString(), QStringLiteral("plan-status"));
    }
    EXPECT_EQ(JsonOut(1)["state"].toString(), QStringLiteral("programmed"));

    // On the line only the second row's module: the first is missing.
    Sim->SetAddressRule(true);
    EXPECT_EQ(Run({"plan", "check", File, "-p", Port}), dsFailed);
    ASSERT_EQ(Out.size(), 3) << Out.join('\n').toStdString();
    EXPECT_EQ(Out[0], QStringLiteral("K1  K12A3  svarer ikke"));
    EXPECT_TRUE(Out[1].startsWith(QStringLiteral("K2  D01D1  svarer"))) << Out[1].toStdString();
    EXPECT_TRUE(Out[2].startsWith(QStringLiteral("Runde 1: "))) << Out[2].toStdString();
    EXPECT_TRUE(Out[2].endsWith(QStringLiteral("1 af 2 svarer ikke"))) << Out[2].toStdString();

    Sim->AddModule(mdAnaIn, Row1);
    EXPECT_EQ(Run({"plan", "check", File, "-p", Port, "--json"}), dsDone);
    ASSERT_EQ(Out.size(), 3) << Out.join('\n').toStdString();
    EXPECT_EQ(JsonOut(0)["place"].toString(), QStringLiteral("K1"));
    EXPECT_EQ(JsonOut(0)["answer"].toString(), QStringLiteral("answers"));
    EXPECT_EQ(JsonOut(1)["answer"].toString(), QStringLiteral("answers"));
    EXPECT_EQ(JsonOut(2)["event"].toString(), QStringLiteral("round"));
    EXPECT_EQ(JsonOut(2)["missing"].toInt(), 0);

    // Each round that answered otherwise is logged; the rows are tested.
    EXPECT_EQ(ModuleLog().size(), 4);
    EXPECT_EQ(Run({"plan", "status", File}), dsDone);
    EXPECT_TRUE(Out[0].startsWith(QStringLiteral("K1  K12A3  testet"))) << Out[0].toStdString();
    EXPECT_TRUE(Out[1].startsWith(QStringLiteral("K2  D01D1  testet"))) << Out[1].toStdString();
}

// A plan of two modules of one type, each of which could be taken for the
// other.
const QByteArray SameType = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "A-01;anain;K21;1\n"
                            "A-02;anain;K21;2\n";

// A plan stopped after its first row and started again with that module
// still on the adapter: the module is known by its setup, said to be the
// first row's and left alone until it goes; the module after it gets the
// second row.
TEST_F(DinctlTest, ARestartedPlanLeavesTheModuleInPlaceAlone) {
    PutFile(QStringLiteral("plan.csv"), SameType);
    const QString File = Dir.filePath(QStringLiteral("plan.csv"));
    const TPlan Plan = ParsePlan(SameType);
    const QByteArray Row1(Plan.Rows[0].Setup.data(), 11), Row2(Plan.Rows[1].Setup.data(), 11);

    // The first run programs the first row and is stopped (Ctrl+C) while it
    // waits for that module to be taken away.
    TModuleSimulator* First = Sim.get();
    const QByteArray FirstRun = "***0***2=" + Row1 + "\r\n***1***0";
    std::thread Stop([&] {
        if (First->WaitReceived(FirstRun.size(), 10s))
            ::kill(::getpid(), SIGINT);
    });
    EXPECT_EQ(Run({"plan", "program", File, "-p", Port}), dsInterrupted);
    Stop.join();
    ASSERT_EQ(Sim->Setup(), Row1);

    // Started again: identified, asked for its setup, then watched until it
    // goes, when the next module is plugged in.
    Sim->ClearReceived();
    const QByteArray InPlace = "***0***1***0";
    QByteArray Heard;
    std::thread Bench([&] {
        if (First->WaitReceived(InPlace.size(), 10s)) {
            std::unique_ptr<TModuleSimulator> Taken = std::move(Sim);
            Heard = Taken->Received();
            Taken.reset();
            Plug(mdAnaIn, "ABC1C805DC1");
        }
    });
    const int Status = Run({"plan", "program", File, "-p", Port});
    Bench.join();
    EXPECT_EQ(Status, dsDone) << Err.join('\n').toStdString();
    EXPECT_TRUE(Heard.startsWith(InPlace)) << Heard.toStdString();
    EXPECT_FALSE(Heard.contains("***2=")) << "nothing written to the module in place";
    EXPECT_TRUE(Err.contains(Port + QString::fromUtf8(": Modulet er allerede programmeret som "
                                                      "række 2 (A-01)")))
        << Err.join('\n').toStdString();
    ASSERT_TRUE(Sim);
    EXPECT_EQ(Sim->Setup(), Row2);
    // Seen to go, the module before cannot be the next: not asked again.
    EXPECT_TRUE(Sim->Received().startsWith("***0***2=" + Row2)) << Sim->Received().toStdString();
    // One record a row programmed; the module left alone is no step of a row.
    const QList<QJsonObject> Log = ModuleLog();
    ASSERT_EQ(Log.size(), 2);
    for (int I = 0; I < 2; ++I) {
        EXPECT_EQ(Log[I]["result"].toString(), QStringLiteral("ok"));
        EXPECT_EQ(Log[I]["planRow"].toInt(), I + 2);
    }
}

// A batch started again with the module it programmed last still on the
// adapter, from the same number or the next: that module is left alone
// until it goes.
TEST_F(DinctlTest, ARestartedBatchLeavesTheModuleInPlaceAlone) {
    for (const char* Number : {"3", "4"}) {
        SCOPED_TRACE(Number);
        Plug(mdAnaIn, "ABC1C805DC1");
        ASSERT_EQ(Run(QStringList{"program", "-p", Port, "--repeat", "--count", "1"} + AnaInK12),
                  dsDone);
        ASSERT_EQ(Sim->Setup(), QByteArray("K123C800001"));

        TModuleSimulator* Left = Sim.get();
        Left->ClearReceived();
        const QByteArray InPlace = "***0***1***0";
        QByteArray Heard;
        std::thread Bench([&] {
            if (Left->WaitReceived(InPlace.size(), 10s)) {
                std::unique_ptr<TModuleSimulator> Taken = std::move(Sim);
                Heard = Taken->Received();
                Taken.reset();
                Plug(mdAnaIn, "ABC1C805DC1");
            }
        });
        const int Status = Run({"program", "-p", Port, "--repeat", "--count", "1", "--type",
                                "anain", "--id", "K12", "--number", Number});
        Bench.join();
        EXPECT_EQ(Status, dsDone) << Err.join('\n').toStdString();
        EXPECT_TRUE(Heard.startsWith(InPlace)) << Heard.toStdString();
        EXPECT_FALSE(Heard.contains("***2=")) << "nothing written to the module in place";
        EXPECT_TRUE(Err.contains(Port + ": Modulet er allerede programmeret som K12 nr. 3"))
            << Err.join('\n').toStdString();
        EXPECT_TRUE(Err.contains(Port + ": 1 programmeret, 0 fejlede"))
            << Err.join('\n').toStdString();
        ASSERT_TRUE(Sim);
        EXPECT_EQ(Sim->Setup(), "K12" + QByteArray(Number) + "C800001");
    }
}

// A plan's records, programming and line test alike, name the station as
// set, not the computer.
TEST_F(DinctlTest, PlanRecordsNameTheStationSet) {
    const QString Station = QString::fromUtf8("Værksted 7");
    SetStationName(Station);
    PutFile(QStringLiteral("plan.csv"), "Placering;Modultype;Modul ID;Modul nr.\nK1;anain;K12;3\n");
    const QString File = Dir.filePath(QStringLiteral("plan.csv"));
    EXPECT_EQ(Run({"plan", "program", File, "-p", Port, "--json"}), dsDone);
    ASSERT_EQ(Out.size(), 1) << Out.join('\n').toStdString();
    EXPECT_EQ(JsonOut()["station"].toString(), Station);
    EXPECT_EQ(JsonOut()["place"].toString(), QStringLiteral("K1"));

    Sim->SetAddressRule(true);
    EXPECT_EQ(Run({"plan", "check", File, "-p", Port}), dsDone);
    const QList<QJsonObject> Log = ModuleLog();
    ASSERT_EQ(Log.size(), 2);
    for (const QJsonObject& Line : Log) {
        EXPECT_EQ(Line["plan"].toString(), File) << Line["operation"].toString().toStdString();
        EXPECT_EQ(Line["station"].toString(), Station)
            << Line["operation"].toString().toStdString();
    }
}

// A plan check whose round does not come whole: the device goes away, or
// Ctrl+C comes, while the second row's module (not mounted) is waited for.
// The round is logged as far as it came, never as a whole one, and a row
// not seen is not tested.
TEST_F(DinctlTest, APlanCheckCutShortIsLoggedAsFarAsItCame) {
    struct TCase {
        const char* Name;
        bool Lost; // else Ctrl+C
        int Status;
        const char* Result;
        const char* End;
        const char* SecondRow;
    };
    const TCase Cases[] = {
        {"device lost", true, dsFailed, "device-lost", "forbindelse afbrudt efter 1 af 2 moduler",
         "K2  D01D1  fejl: forbindelse afbrudt i linjetest"},
        {"Ctrl+C", false, dsInterrupted, "closed", "afbrudt efter 1 af 2 moduler",
         "K2  D01D1  ikke programmeret"},
    };
    PutFile(QStringLiteral("plan.csv"), TwoRows);
    const QString File = Dir.filePath(QStringLiteral("plan.csv"));
    SetStationName(QStringLiteral("Tavle 3"));
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        SetModuleLogFolder(Dir.filePath(QString::fromLatin1(C.Result))); // a log each
        Plug(mdAnaIn);
        Sim->SetAddressRule(true);
        Sim->SetAnalogIn(2400);
        auto Due = DoWhenDue([&] {
            if (C.Lost)
                Sim.reset();
            else
                Application().SetTerminated(true);
        });
        std::thread Line([&] {
            if (Sim->WaitReceived(QByteArray("K12A3\r\nD01D1\r\n").size(), 10s))
                Due->store(true);
        });
        const int Status = Run({"plan", "check", File, "-p", Port});
        Line.join();
        Application().SetTerminated(false);
        EXPECT_EQ(Status, C.Status);
        // One loss, one line; Ctrl+C is no failure, and says what was done.
        EXPECT_EQ(Err, C.Lost ? QStringList{QStringLiteral("dinctl: ") + Port +
                                            ": Forbindelsen til porten blev afbrudt"}
                              : QStringList{Port + ": 1 runde, 0 uden svar i alt, afbrudt"});
        QStringList Said{"K1  K12A3  svarer  12.000 mA"};
        if (C.Lost)
            Said << "K2  D01D1  forbindelse afbrudt";
        EXPECT_EQ(Out, Said << QStringLiteral("Runde 1: ") + C.End);
        const QList<QJsonObject> Log = ModuleLog();
        ASSERT_EQ(Log.size(), 1);
        EXPECT_EQ(Log[0]["operation"].toString(), QStringLiteral("line-test"));
        EXPECT_EQ(Log[0]["result"].toString(), QString::fromLatin1(C.Result));
        EXPECT_EQ(Log[0]["message"].toString(), QString::fromLatin1(C.End));
        EXPECT_EQ(Log[0]["station"].toString(), QStringLiteral("Tavle 3")) << "the station set";
        EXPECT_EQ(Run({"plan", "status", File}), dsDone);
        EXPECT_TRUE(Out.value(0).startsWith(QStringLiteral("K1  K12A3  testet")))
            << Out.value(0).toStdString();
        EXPECT_EQ(Out.value(1), QString::fromLatin1(C.SecondRow));
    }
}

// The built dinctl: several ports at once, a process each, and Ctrl+C.
struct TDinctlProcess {
    TSpawned Process;
    explicit TDinctlProcess(const QStringList& Arguments, const QStringList& Environment = {})
        : Process(QStringLiteral(DINCTL_PATH), Arguments, Environment) {}
    static QStringList Lines(const QByteArray& Text) {
        return QString::fromUtf8(Text).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(DinctlTest, SeveralPortsAreProgrammedAtOnceEachReported) {
    // A second terminal beside the fixture's, reached by its own path and not through the link.
    TModuleSimulator Second(mdAnaIn);
    TDinctlProcess P(
        QStringList{"program", "-p", Port, "-p", QString::fromStdString(Second.SlavePath())} +
        AnaInK12);
    ASSERT_TRUE(P.Process.WaitForFinished(20000));
    EXPECT_EQ(P.Process.ExitCode(), dsDone);
    QStringList Said = TDinctlProcess::Lines(P.Process.TakeOutput());
    // The ports are worked on at the same time and may finish in either order, so both lists are
    // sorted before they are compared.
    Said.sort();
    // With several ports each line begins with its port; with one port the same message stands
    // alone.
    QStringList Expected{Port + ": Modul programmeret og kontrolleret",
                         QString::fromStdString(Second.SlavePath()) +
                             ": Modul programmeret og kontrolleret"};
    Expected.sort();
    EXPECT_EQ(Said, Expected);
    EXPECT_EQ(Sim->Setup(), QByteArray("K123C800001"));
    EXPECT_EQ(Second.Setup(), QByteArray("K123C800001"));

    // One port failing makes the whole command fail, but there is a single error line, and it
    // names the silent port and not the other.
    Second.SetFault(sfSilent);
    TDinctlProcess Q(
        QStringList{"program", "-p", Port, "-p", QString::fromStdString(Second.SlavePath())} +
        AnaInK12);
    ASSERT_TRUE(Q.Process.WaitForFinished(20000));
    EXPECT_EQ(Q.Process.ExitCode(), dsFailed);
    const QStringList Errors = TDinctlProcess::Lines(Q.Process.TakeErrors());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QString::fromStdString(Second.SlavePath())));
}

// A port's process that does not start or dies is said in Danish, the
// system's reason in it, once for each port.
TEST_F(DinctlTest, SeveralPortsSayInDanishWhyAPortsProcessFailed) {
    const struct {
        const char* Name;
        const char* Script; // the program run for each port; none: no such file
        QFile::Permissions Mode;
        const char* Said;
    } Cases[] = {
        {"no such program", nullptr, {}, "Kan ikke starte dinctl: findes ikke ("},
        {"a program that may not run", "#!/bin/sh\n", QFile::ReadOwner,
         "Kan ikke starte dinctl: ingen adgang ("},
        {"a process killed", "#!/bin/sh\nkill -9 $$\n", QFile::ReadOwner | QFile::ExeOwner,
         "dinctl stoppede uventet"},
    };
    TModuleSimulator Second(mdAnaIn);
    const QString SecondPort = QString::fromStdString(Second.SlavePath());
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Self =
            Dir.filePath(QStringLiteral("child-") + QString::fromLatin1(C.Name).replace(' ', '-'));
        if (C.Script) {
            PutFile(QFileInfo(Self).fileName(), C.Script);
            ASSERT_TRUE(QFile::setPermissions(Self, C.Mode));
        }
        EXPECT_EQ(Run(QStringList{"program", "-p", Port, "-p", SecondPort} + AnaInK12), dsFailed);
        ASSERT_EQ(Err.size(), 2) << Err.join('\n').toStdString();
        for (const QString& P : {Port, SecondPort})
            EXPECT_TRUE(Err.filter(P + ": " + QString::fromUtf8(C.Said)).size() == 1)
                << Err.join('\n').toStdString();
    }
}

TEST_F(DinctlTest, CtrlCEndsABatchBetweenModules) {
    Sim->SetFault(sfSilent);
    TDinctlProcess P(QStringList{"program", "-p", Port, "--repeat"} + AnaInK12);
    // Waiting for a module that does not answer: Ctrl+C ends at once.
    ASSERT_TRUE(Sim->WaitReceived(4, 10s));
    P.Process.Signal(SIGINT);
    ASSERT_TRUE(P.Process.WaitForFinished(10000));
    EXPECT_TRUE(P.Process.NormalExit());
    EXPECT_EQ(P.Process.ExitCode(), dsInterrupted);
    // The wait and the summary on standard error; standard output is data.
    EXPECT_TRUE(P.Process.TakeOutput().isEmpty());
    EXPECT_EQ(TDinctlProcess::Lines(P.Process.TakeErrors()),
              QStringList({Port + QString::fromUtf8(": venter på modul"),
                           Port + ": 0 programmeret, 0 fejlede, afbrudt"}));
    EXPECT_FALSE(Sim->Received().contains("***2="));
}

// A batch's records go on to the shared log as it runs, not at its end:
// each module's record is there while the batch waits for the next module.
TEST_F(DinctlTest, ABatchSendsItsRecordsToTheSharedLogAsItGoes) {
    TPgTestServer Server;
    ASSERT_TRUE(Server.Failure().isEmpty()) << qPrintable(Server.Failure());
    // The dinctl started here keeps its settings and log in the test's folder.
    const QString Config = Dir.filePath(QStringLiteral("config"));
    const QString Data = Dir.filePath(QStringLiteral("data"));
    SetSettingsFile(Config + QStringLiteral("/dinprog/dinprog.conf"));
    SetSharedLogAddress(Server.Address());
    SetStationName(QString::fromUtf8("Bænk 1"));
    TDinctlProcess P(QStringList{"program", "-p", Port, "--repeat", "--next-number"} + AnaInK12,
                     {"XDG_CONFIG_HOME=" + Config, "XDG_DATA_HOME=" + Data});
    const auto Numbers = [&] {
        return Server.Sql("SELECT to_regclass('dinprog_module_log') IS NOT NULL") == "t"
                   ? Server.Sql("SELECT string_agg(record->>'number', ',' ORDER BY time) FROM "
                                "dinprog_module_log")
                   : QString();
    };
    // Each look at the server is a psql run; between looks, the batch's
    // output is waited for, a little at most.
    const auto Arrives = [&](const QString& Expected) {
        for (int Look = 0; Look < 600 && Numbers() != Expected && !P.Process.Finished(); ++Look) {
            (void)P.Process.WaitForOutput(50);
            (void)P.Process.TakeOutput();
        }
        return Numbers() == Expected;
    };
    ASSERT_TRUE(Arrives("3")) << qPrintable(Numbers()) << P.Process.TakeErrors().toStdString();
    EXPECT_FALSE(P.Process.Finished()) << "sent while the batch waits for its next module";

    Plug(mdAnaIn); // the next module on the adapter
    ASSERT_TRUE(Arrives("3,4")) << qPrintable(Numbers()) << P.Process.TakeErrors().toStdString();
    EXPECT_FALSE(P.Process.Finished());
    EXPECT_EQ(Server.Sql("SELECT string_agg(DISTINCT station, ',') FROM dinprog_module_log"),
              QString::fromUtf8("Bænk 1"));

    P.Process.Signal(SIGINT);
    ASSERT_TRUE(P.Process.WaitForFinished(10000));
    EXPECT_EQ(P.Process.ExitCode(), dsInterrupted);
    EXPECT_EQ(Numbers(), "3,4") << "each once";
}

TEST_F(DinctlTest, CtrlCEndsOneOperationAfterTheRequestInProgress) {
    Sim->SetFault(sfSilent);
    TDinctlProcess P({"identify", "-p", Port});
    ASSERT_TRUE(Sim->WaitReceived(4, 10s));
    QElapsedTimer Waited;
    Waited.start();
    P.Process.Signal(SIGINT);
    ASSERT_TRUE(P.Process.WaitForFinished(10000));
    EXPECT_TRUE(P.Process.NormalExit());
    EXPECT_EQ(P.Process.ExitCode(), dsInterrupted);
    // Not the reply's bound: the silent module is no failure of its own here.
    EXPECT_LT(Waited.elapsed(), 1900);
    // No failure: one line of what was done.
    EXPECT_EQ(TDinctlProcess::Lines(P.Process.TakeErrors()), QStringList{Port + ": afbrudt"});
}

TEST_F(DinctlTest, CtrlCEndsAWatchAfterTheTestInProgress) {
    Sim->SetAnalogIn(2400);
    TDinctlProcess P(QStringList{"test", "-p", Port, "--watch", "--json"} + AnaInK12);
    QByteArray Heard;
    // Two lines are the start record and one reply, so at least one test has been made when the
    // signal is sent.
    while (Heard.count('\n') < 2 && P.Process.WaitForOutput(10000))
        Heard += P.Process.TakeOutput();
    P.Process.Signal(SIGINT);
    ASSERT_TRUE(P.Process.WaitForFinished(10000));
    EXPECT_EQ(P.Process.ExitCode(), dsInterrupted);
    Heard += P.Process.TakeOutput();
    const QList<QByteArray> Lines = Heard.trimmed().split('\n');
    // At least the start, one reply and the end: the end record must be written even when the run
    // is interrupted.
    ASSERT_GE(Lines.size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(Lines.front()).object()["operation"].toString(),
              QStringLiteral("test-start"));
    EXPECT_EQ(QJsonDocument::fromJson(Lines.back()).object()["operation"].toString(),
              QStringLiteral("test-end"));
    // Leaves out the first and the last line, which are the start and the end; those between are
    // replies and must carry the current.
    for (const QByteArray& Line : Lines.mid(1, Lines.size() - 2))
        EXPECT_EQ(
            QJsonDocument::fromJson(Line).object()["values"].toObject()["analogInMa"].toDouble(),
            12.0)
            << Line.toStdString();
    // Every request the module heard was whole.
    EXPECT_EQ(Sim->Received(), QByteArray("K12A3\r\n").repeated(Sim->Received().size() / 7));
}

// The shipped simulator as the README shows it.
TEST_F(DinctlTest, CtrlCEndsAPlanCheckWatchAfterTheRound) {
    PutFile(QStringLiteral("plan.csv"), "Placering;Modultype;Modul ID;Modul nr.\nK1;anain;K12;3\n");
    // The module has the address in the plan's one row, K12 number 3, so it answers under the rule
    // and each round succeeds.
    Sim->SetAddressRule(true);
    TDinctlProcess P(
        {"plan", "check", Dir.filePath(QStringLiteral("plan.csv")), "-p", Port, "--watch"});
    QByteArray Heard;
    // The second round's line proves that the watch goes on after the first and that the signal
    // comes during a running watch.
    while (!Heard.contains("Runde 2") && P.Process.WaitForOutput(10000))
        Heard += P.Process.TakeOutput();
    ASSERT_TRUE(Heard.contains("Runde 2")) << Heard.toStdString();
    P.Process.Signal(SIGINT);
    ASSERT_TRUE(P.Process.WaitForFinished(10000));
    EXPECT_EQ(P.Process.ExitCode(), dsInterrupted);
    Heard += P.Process.TakeOutput();
    // Rounds whole: every module line has its round line after it.
    const QList<QByteArray> Lines = Heard.trimmed().split('\n');
    // The plan has one row, so a round is one module line and one round line. An odd number of
    // lines would mean a round broken off in the middle.
    ASSERT_EQ(Lines.size() % 2, 0) << Heard.toStdString();
    EXPECT_TRUE(Lines.back().startsWith("Runde ")) << Heard.toStdString();
    EXPECT_EQ(Sim->Received(), QByteArray("K12A3\r\n").repeated(Sim->Received().size() / 7));
}

namespace {

// Whether process Pid waits for the answer to its connection to Port (the
// system's table of TCP connections: state 02, SYN sent, on a socket the
// process holds).
bool ConnectionPending(pid_t Pid, uint16_t Port) {
    QSet<QByteArray> Sockets;
    const QString Fds = QStringLiteral("/proc/%1/fd").arg(Pid);
    for (const QString& Fd : QDir(Fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString Target = QFile::symLinkTarget(Fds + QLatin1Char('/') + Fd);
        if (Target.contains(QLatin1String("socket:[")))
            Sockets << Target.section(QLatin1Char('['), 1).chopped(1).toLatin1();
    }
    QFile Table(QStringLiteral("/proc/net/tcp"));
    if (Sockets.isEmpty() || !Table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray Remote = ":" + QByteArray::number(Port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& Line : Table.readAll().split('\n')) {
        const QList<QByteArray> Fields = Line.simplified().split(' ');
        if (Fields.size() > 9 && Fields[2].endsWith(Remote) && Fields[3] == "02" &&
            Sockets.contains(Fields[9]))
            return true;
    }
    return false;
}

// Until Holds, looked at every few milliseconds, or Ms have passed.
bool WaitUntil(const std::function<bool()>& Holds, int Ms) {
    QElapsedTimer Waited;
    Waited.start();
    while (!Holds()) {
        if (Waited.elapsed() > Ms)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Device servers that hold dinctl in a wait: one whose queue is full (the
// connection is never taken), one that takes it and says nothing, one that
// reads the request and never answers, one that floods Telnet option
// requests without reading, one that streams data without a line end.
enum THostileServer { hsQueueFull, hsSilent, hsUnanswered, hsOptionFlood, hsStream };

struct THostile {
    explicit THostile(THostileServer Kind) {
        if (Kind == hsQueueFull) {
            FListen = Listener(0, FPort);
            for (int I = 0; I < 4; ++I) {
                const int C = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_in A{};
                A.sin_family = AF_INET;
                A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                A.sin_port = htons(FPort);
                (void)::connect(C, reinterpret_cast<sockaddr*>(&A), sizeof A);
                FFillers.push_back(C);
            }
            return;
        }
        Server = std::make_unique<TScriptedServer>([this, Kind](TScriptedServer& S) {
            if (Kind == hsUnanswered)
                S.Read(4);
            if (Kind == hsOptionFlood || Kind == hsStream) {
                QByteArray Piece;
                while (Piece.size() < 4096)
                    Piece += Kind == hsStream ? QByteArray("x") : QByteArray("\xFF\xFD\x63");
                qsizetype Sent = 0;
                while (!Stop && Sent < (qsizetype(64) << 20)) {
                    pollfd P{S.Fd, POLLOUT, 0};
                    if (poll(&P, 1, 20) <= 0)
                        continue;
                    const ssize_t N = send(S.Fd, Piece.constData(), size_t(Piece.size()),
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (N < 0 && errno != EAGAIN)
                        break;
                    Sent += std::max<ssize_t>(N, 0);
                    // Well under way: more than the device holds for a read.
                    if (Sent > 512 * 1024)
                        Holding = true;
                }
            }
            Holding = true;
            WaitUntil([this] { return bool(Stop); }, TScriptedServer::BoundMs);
        });
    }
    ~THostile() {
        Stop = true;
        for (int C : FFillers)
            close(C);
        if (FListen >= 0)
            close(FListen);
    }
    uint16_t Port() const { return Server ? Server->Port() : FPort; }
    // Whether dinctl (Pid) is in the wait the server holds it in.
    bool Holds(pid_t Pid) const { return Server ? bool(Holding) : ConnectionPending(Pid, FPort); }

    std::unique_ptr<TScriptedServer> Server;
    std::atomic<bool> Holding = false, Stop = false;

private:
    int FListen = -1;
    uint16_t FPort = 0;
    std::vector<int> FFillers;
};

} // namespace

// Whatever a device server does, dinctl ends within 2 s of SIGTERM (what a
// system sends to have a program gone), also in a run, and of Ctrl+C while
// a run's port is being opened, with the status of an interruption.
TEST_F(DinctlTest, ASignalEndsDinctlWithinTwoSecondsWhateverTheServerDoes) {
    const struct {
        THostileServer Server;
        const char* Scheme;
        bool Watch;
        int Signal;
    } Cases[] = {
        {hsQueueFull, "rfc2217", false, SIGTERM},   {hsQueueFull, "rfc2217", true, SIGTERM},
        {hsSilent, "rfc2217", false, SIGTERM},      {hsSilent, "rfc2217", true, SIGTERM},
        {hsUnanswered, "socket", false, SIGTERM},   {hsUnanswered, "socket", true, SIGTERM},
        {hsOptionFlood, "rfc2217", false, SIGTERM}, {hsOptionFlood, "rfc2217", true, SIGTERM},
        {hsStream, "socket", false, SIGTERM},       {hsStream, "socket", true, SIGTERM},
        {hsQueueFull, "rfc2217", true, SIGINT},     {hsSilent, "rfc2217", true, SIGINT},
        {hsOptionFlood, "rfc2217", true, SIGINT},
    };
    for (const auto& Case : Cases) {
        const char* const Kinds[] = {"queue full", "silent", "request unanswered", "option flood",
                                     "stream"};
        const std::string Name = std::string(Case.Scheme) + ", " + Kinds[Case.Server] +
                                 (Case.Watch ? ", --watch" : "") +
                                 (Case.Signal == SIGTERM ? ", SIGTERM" : ", Ctrl+C");
        THostile Server(Case.Server);
        const QString Port =
            QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(Case.Scheme)).arg(Server.Port());
        TDinctlProcess P(Case.Watch ? QStringList{"test", "-p", Port, "--watch"} + AnaInK12
                                    : QStringList{"identify", "-p", Port});
        ASSERT_TRUE(WaitUntil([&] { return Server.Holds(P.Process.Pid()); }, 10000)) << Name;
        ASSERT_FALSE(P.Process.Finished()) << Name;
        P.Process.Signal(Case.Signal);
        EXPECT_TRUE(P.Process.WaitForFinished(2000)) << Name;
        EXPECT_TRUE(P.Process.NormalExit()) << Name;
        EXPECT_EQ(P.Process.ExitCode(), dsInterrupted) << Name;
        // At most the one line that says what was done: nothing of a
        // server's making, no second word.
        const QStringList Said = TDinctlProcess::Lines(P.Process.TakeErrors());
        EXPECT_LE(Said.size(), 1) << Name << ": " << Said.join('|').toStdString();
        for (const QString& Line : Said)
            EXPECT_TRUE(Line.endsWith(QStringLiteral("afbrudt")))
                << Name << ": " << Line.toStdString();
    }
}

// Output that never reached standard output is a failure, said once.
TEST_F(DinctlTest, AFailedWriteToStandardOutputIsAFailure) {
    // A log with a record, for the child that searches it.
    SetModuleLogFolder(Dir.filePath("data/dinprog"));
    ASSERT_EQ(Run({"identify", "-p", Port}), dsDone);
    // The system's reason in Danish, its own words after it.
    const QString Full =
        QStringLiteral("dinctl: Standardoutput kan ikke skrives: disken er fuld (") +
        QString::fromLocal8Bit(std::strerror(ENOSPC)) + QLatin1Char(')');
    for (const char* Command : {"ports", "--help", "log --csv", "log --json"}) {
        SCOPED_TRACE(Command);
        TSpawned P(
            QStringLiteral("bash"),
            {"-c", QStringLiteral("\"$0\" %1 > /dev/full").arg(QLatin1String(Command)),
             QStringLiteral(DINCTL_PATH)},
            {"XDG_DATA_HOME=" + Dir.filePath("data"), "XDG_CONFIG_HOME=" + Dir.filePath("config")});
        ASSERT_TRUE(P.WaitForFinished(20000));
        EXPECT_EQ(P.ExitCode(), dsFailed);
        EXPECT_EQ(TDinctlProcess::Lines(P.TakeErrors()), QStringList{Full});
    }
    OutFull = true;
    EXPECT_EQ(Run({"read", "-p", Port, "-o", "-"}), dsFailed);
    EXPECT_EQ(Err.filter("dinctl: "), QStringList{Full});
}

// Ctrl+C ends every command with 130 and a line of what was done: a single
// programming says whether the module holds the setup now.
TEST_F(DinctlTest, CtrlCSaysWhatWasDone) {
    const struct {
        const char* Name;
        TSimFault Fault;
        QStringList Arguments;
        QByteArray Heard; // what the module has heard when Ctrl+C comes
        QString Line;
    } Cases[] = {
        {"before the setup", sfSilent, QStringList{"program"} + AnaInK12, "***0",
         ": afbrudt, intet skrevet"},
        {"after the setup", sfSilentAfterProgram, QStringList{"program"} + AnaInK12,
         "***0***2=K123C800001\r\n***1",
         ": afbrudt, opsætningen er skrevet, men ikke kontrolleret"},
        {"one test", sfSilent, QStringList{"test"} + AnaInK12, "K12A3\r\n", ": afbrudt"},
        {"a count", sfSilent, QStringList{"test", "--count", "5", "--timeout", "500"} + AnaInK12,
         "K12A3\r\n", ": 0 svar, 1 uden svar, afbrudt"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Plug(mdAnaIn);
        Sim->SetFault(C.Fault);
        TDinctlProcess P(QStringList{"-p", Port} + C.Arguments);
        ASSERT_TRUE(Sim->WaitReceived(C.Heard.size(), 10s));
        P.Process.Signal(SIGINT);
        ASSERT_TRUE(P.Process.WaitForFinished(10000));
        EXPECT_EQ(P.Process.ExitCode(), dsInterrupted);
        EXPECT_EQ(Sim->Received(), C.Heard);
        EXPECT_EQ(TDinctlProcess::Lines(P.Process.TakeErrors()), QStringList{Port + C.Line});
    }
}

// A plan stopped after a module failed is still stopped: 130, and the
// summary counts the failure.
TEST_F(DinctlTest, CtrlCEndsAPlanWithItsFailuresCounted) {
    PutFile(QStringLiteral("plan.csv"), "Placering;Modultype;Modul ID;Modul nr.\nK1;anain;K12;3\n");
    Plug(mdCountIn);
    TDinctlProcess P({"plan", "program", Dir.filePath(QStringLiteral("plan.csv")), "-p", Port});
    QByteArray Errors;
    for (int Pass = 0; Pass < 100 && !Errors.contains("Anden type"); ++Pass) {
        (void)P.Process.WaitForOutput(100);
        Errors += P.Process.TakeErrors();
    }
    ASSERT_TRUE(Errors.contains("Anden type")) << Errors.toStdString();
    P.Process.Signal(SIGINT);
    ASSERT_TRUE(P.Process.WaitForFinished(10000));
    EXPECT_EQ(P.Process.ExitCode(), dsInterrupted);
    EXPECT_TRUE(QString::fromUtf8(Errors + P.Process.TakeErrors())
                    .contains(QStringLiteral("0 af 1 programmeret, 1 fejlede, afbrudt")))
        << Errors.toStdString();
}

// --count is the modules programmed: one of another type is no one of them.
TEST_F(DinctlTest, ACountIsOfModulesProgrammed) {
    Plug(mdCountIn);
    TModuleSimulator* First = Sim.get();
    std::thread Bench([&] {
        // Identified as another type, then looked at until it goes.
        if (First->WaitReceived(QByteArray("***0***0").size(), 10s)) {
            std::unique_ptr<TModuleSimulator> Taken = std::move(Sim);
            Taken.reset();
            Plug(mdAnaIn);
        }
    });
    const int Status =
        Run(QStringList{"program", "-p", Port, "--repeat", "--count", "1", "--timeout", "300"} +
            AnaInK12);
    Bench.join();
    EXPECT_EQ(Status, dsFailed);
    ASSERT_TRUE(Sim);
    EXPECT_EQ(Sim->Setup(), QByteArray("K123C800001"));
    EXPECT_TRUE(Err.contains(Port + ": 1 programmeret, 1 fejlede")) << qPrintable(Err.join('\n'));
}

// On a terminal a step of progress takes the place of the one before, and
// the summary the progress line's: no column of "venter på modul" lines.
TEST_F(DinctlTest, ProgressRedrawsItsLineOnlyOnATerminal) {
    const QStringList Batch =
        QStringList{"program", "-p", Port, "--repeat", "--count", "1", "--json"} + AnaInK12;
    const QString Waiting = Port + QString::fromUtf8(": venter på modul");
    const QString Summary = Port + ": 1 programmeret, 0 fejlede";
    ErrIsTerminal = true;
    EXPECT_EQ(Run(Batch), dsDone);
    EXPECT_EQ(Redrawn, QStringList({Waiting, QString()}));
    EXPECT_EQ(Err, QStringList({Summary}));
    // -q: nothing at all.
    SetModuleLogFolder(Dir.filePath(QStringLiteral("quiet"))); // no module in place
    Plug(mdAnaIn);
    EXPECT_EQ(Run(Batch + QStringList{"-q"}), dsDone);
    EXPECT_TRUE(Redrawn.isEmpty());
    EXPECT_TRUE(Err.isEmpty());
}

// Progress and the summary go to standard error with or without --json, so
// standard output is only data; -q silences them, -v adds the exchanges.
TEST_F(DinctlTest, ProgressIsOnStandardErrorQuietOrVerbose) {
    const QStringList Batch =
        QStringList{"program", "-p", Port, "--repeat", "--count", "1"} + AnaInK12;
    const QString Waiting = Port + QString::fromUtf8(": venter på modul");
    const QString Summary = Port + ": 1 programmeret, 0 fejlede";
    const struct {
        const char* Name;
        QStringList Options;
        QStringList Err; // what standard error holds, the exchanges left out
        int Exchanges;   // JSON lines of exchanges on standard error
    } Cases[] = {
        {"text", {}, {Waiting, Summary}, 0},
        {"json", {"--json"}, {Waiting, Summary}, 0},
        {"quiet", {"--json", "-q"}, {}, 0},
        {"verbose", {"-v"}, {Waiting, Summary}, 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SetModuleLogFolder(Dir.filePath(QString::fromLatin1(C.Name))); // no module in place
        Plug(mdAnaIn);
        EXPECT_EQ(Run(Batch + C.Options), dsDone);
        QStringList Said;
        int Exchanges = 0;
        for (const QString& Line : Err) {
            if (Line.startsWith('{')) {
                ++Exchanges;
                EXPECT_TRUE(QJsonDocument::fromJson(Line.toUtf8()).object().contains("request"));
            } else {
                Said << Line;
            }
        }
        EXPECT_EQ(Said, C.Err);
        EXPECT_EQ(Exchanges, C.Exchanges);
        // Standard output: a record with --json, the module's line without.
        ASSERT_EQ(Out.size(), 1) << qPrintable(Out.join('\n'));
        EXPECT_EQ(Out[0].startsWith('{'), C.Options.contains("--json"));
    }
    EXPECT_EQ(Run({"identify", "-p", Port, "-q", "-v"}), dsUsage);
}

// Without -p: DINCTL_PORT, then the port the window remembers; -p before both.
TEST_F(DinctlTest, ThePortDefaultsToTheStationsThenTheWindows) {
    const QString Other = Dir.filePath(QStringLiteral("other"));
    const struct {
        const char* Name;
        QString Env, Remembered;
        QStringList Given;
        int Status;
    } Cases[] = {
        {"the environment's", Port, QString(), {}, dsDone},
        {"the window's", QString(), Port, {}, dsDone},
        {"the environment before the window", Port, Other, {}, dsDone},
        {"-p before both", Other, Other, {"-p", Port}, dsDone},
        {"none", QString(), QString(), {}, dsUsage},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Env.isEmpty())
            qunsetenv("DINCTL_PORT");
        else
            qputenv("DINCTL_PORT", C.Env.toUtf8());
        Settings().SetPortName(C.Remembered);
        EXPECT_EQ(Run(QStringList{"identify"} + C.Given), C.Status) << qPrintable(Err.join('\n'));
        if (C.Status == dsUsage) {
            EXPECT_EQ(Err, QStringList{"dinctl: Angiv porten med -p PORT eller DINCTL_PORT"});
        }
    }
    qunsetenv("DINCTL_PORT");
}

// A row whose address answered the line test but that no programming from
// the plan reached is not shown as done.
TEST_F(DinctlTest, PlanStatusTellsATestedRowFromAProgrammedOne) {
    PutFile(QStringLiteral("plan.csv"), "Placering;Modultype;Modul ID;Modul nr.\nK1;anain;K12;3\n");
    const QString File = Dir.filePath(QStringLiteral("plan.csv"));
    Sim->SetAddressRule(true);
    ASSERT_EQ(Run({"plan", "check", File, "-p", Port}), dsDone);
    ASSERT_EQ(Run({"plan", "status", File}), dsDone);
    ASSERT_FALSE(Out.isEmpty());
    EXPECT_TRUE(Out[0].startsWith("K1  K12A3  testet, ikke programmeret  ")) << qPrintable(Out[0]);
}

TEST_F(DinctlTest, ReadsTheStandAloneSimulator) {
    const QString Link = Dir.filePath(QStringLiteral("dinmodsim"));
    // This local Sim is the separate simulator process and hides the fixture's member of the same
    // name for the rest of the test.
    TSpawned Sim(QStringLiteral(DINMODSIM_PATH), {"--type", "diginout", "--link", Link});
    // It names its terminal once the link is made.
    ASSERT_TRUE(Sim.WaitForOutput(10000));
    EXPECT_EQ(Run({"read", "-p", Link}), dsDone);
    EXPECT_EQ(Out.value(1), QStringLiteral("Type: diginout"));
    EXPECT_TRUE(Out.value(3).startsWith(QStringLiteral("Modul ID output: ")))
        << Out.value(3).toStdString();
    // The simulator runs until it is told to stop; the wait confirms that it ends on SIGTERM.
    Sim.Signal(SIGTERM);
    EXPECT_TRUE(Sim.WaitForFinished(10000));
}

TEST_F(DinctlTest, HelpListsTheExitStatuses) {
    EXPECT_EQ(Run({"--help"}), dsDone);
    const QString Help = Out.join('\n');
    for (const char* Status : {"  0 ", "  1 ", "  2 ", "  130 "})
        EXPECT_TRUE(Help.contains(QLatin1String(Status))) << Status;
    // A command's own help, with or without its other options.
    for (const QStringList& Asked :
         {QStringList{"read", "--help"}, QStringList{"read", "-p", Port, "-h"}}) {
        EXPECT_EQ(Run(Asked), dsDone);
        EXPECT_EQ(Out.value(0), QStringLiteral("Brug: dinctl read [TILVALG]"));
        EXPECT_TRUE(Sim->Received().isEmpty());
    }
    EXPECT_EQ(Run({"--version"}), dsDone);
    EXPECT_TRUE(Out.value(0).startsWith(QStringLiteral("dinctl ")));
}

} // namespace

int main(int argc, char** argv) {
    // The tests need a main of their own because Qt expects one application object, made before
    // code that depends on it runs and alive until the last test is over.
    QCoreApplication App(argc, argv);
    // Takes gtest's own options, such as a filter, out of the arguments.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
