// dinctl program: one module, a batch of modules one after another on a
// port (--repeat), or one module on each of several ports at once.

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "cli/SetupOptions.h"
#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/ModuleOps.h"
#include "module/SetupCompare.h"
#include "module/SetupFile.h"
#include "module/SetupRecord.h"
#include "platform/AppServices.h"
#include "platform/SystemError.h"
#include "platform/Win1252.h"
#include "records/ModuleLog.h"

#include <QProcess>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// Why a port's process ended without a status of its own, in the
// technician's words: Qt's text holds the system's reason for a start that
// failed, and nothing worth saying for a process killed or crashed.
QString ChildFailure(const QProcess& Child) {
    if (Child.error() == QProcess::FailedToStart)
        return QStringLiteral("Kan ikke starte dinctl: ") + SystemReasonText(Child.errorString());
    return QStringLiteral("dinctl stoppede uventet");
}

// No module has answered yet: a batch goes on waiting.
constexpr int Absent = -1;
// The module that answered is the one programmed before, left in place:
// nothing was written, and the batch waits for it to go.
constexpr int LeftInPlace = -2;
// How far back a batch looks in the module log for what was programmed last
// on its port: other ports' batches write between.
constexpr int RecentRecords = 100;

class TProgram {
public:
    explicit TProgram(TDinctlRun& R) : Run(R) {}
    int Program();
    int ProgramOnEveryPort();

private:
    TSetupFormValues ProgramValues();
    // One module programmed (and verified): the status, the record written.
    // Arriving: a batch waits for the module, and the programming's own
    // identification is the check that one is there: until a module has
    // named itself, every failure is quiet and gives Absent. As a Step of
    // a batch, a module programmed before and still in place gives
    // LeftInPlace, its record saying so.
    int ProgramOne(const TSetupFormValues& Values, TModuleRecord& Record, bool Arriving = false,
                   const TProgramStep& Step = {});
    int Batch(TSetupFormValues Values);
    // A batch's waits: the next module programmed, its status (Absent when
    // interrupted first).
    int ProgramArriving(const TSetupFormValues& Values, TModuleRecord& Record,
                        const TProgramStep& Step);

    // A failure of one module of a batch, told and counted; the batch goes
    // on with the next.
    int Guarded(const std::function<int()>& Body);

    TDinctlRun& Run;
    bool FWritten = false; // the last programming sent its setup
};

int TProgram::Guarded(const std::function<int()>& Body) {
    try {
        return Body();
    } catch (const EUsageError& Error) {
        Run.Dialogs().Error(QString(), Error.Message);
        return dsUsage;
    } catch (const Exception& Error) {
        Run.Dialogs().Error(Run.Port, Error.Message);
        return dsFailed;
    }
}

TSetupFormValues TProgram::ProgramValues() {
    if (Run.Files.size() > 1)
        throw EUsageError(QStringLiteral("Uventet argument: %1").arg(Run.Files[1]));
    TSetupFormValues Values;
    // The window's values as it starts: level 1.000 mA, delay 0:05:00.
    Values.ChangeLevel = 200;
    Values.Minute = 5;
    if (!Run.Files.isEmpty()) {
        // As loading the file into the window: its size checked, its name
        // telling the type unless --type does.
        const QString File = Run.Files[0];
        TModulSetup Loaded;
        TNameType Named;
        if (File == QLatin1String("-")) {
            // A setup piped in has no name to tell its type: --type does.
            const QByteArray Bytes = Run.StandardInput(16);
            if (Bytes.size() != 11 && Bytes.size() != 14)
                throw EUsageError(File + QStringLiteral(": Forkert filformat"));
            if (!Run.Set("type"))
                throw EUsageError(
                    File +
                    QStringLiteral(": Angiv modultypen med --type TYPE (%1)").arg(TypeTokens()));
            Loaded.fill(' ');
            std::copy(Bytes.begin(), Bytes.end(), Loaded.begin());
        } else {
            const TJobResult Load = LoadSetupJob(File, std::nullopt, QStringLiteral("dinctl"));
            if (!Load.Ok())
                throw EUsageError(File + QStringLiteral(": ") + Load.Record.Message);
            Loaded = *Load.Setup;
            Named = Load.NameType;
        }
        if (!Run.Set("type") && Named.Kind != TNameType::nkType)
            throw EUsageError(File + QStringLiteral(": Filnavnet angiver ingen modultype; "
                                                    "angiv den med --type TYPE"));
        Values = FormValuesOf(Loaded, Run.Set("type") ? Run.RequiredType() : Named.Type);
    } else {
        const TModuleType Type = Run.RequiredType();
        Values.Type = Type;
        Values.TypeDigit = LettersOf(Type).Digit;
    }
    if (Run.Set("type")) {
        Values.Type = Run.RequiredType();
        Values.TypeDigit = LettersOf(*Values.Type).Digit;
    }
    if (Run.Set("id"))
        Values.Id = ModuleIdOption(Run.Value("id"));
    if (Run.Set("output-id"))
        Values.OutputId = ModuleIdOption(Run.Value("output-id"));
    if (Run.Set("number"))
        Values.Number = NumberOption(Run.Value("number"));
    if (Run.Set("level"))
        Values.ChangeLevel = LevelOption(Run.Value("level"));
    if (Run.Set("delay")) {
        const TDelay Delay = DelayOption(Run.Value("delay"));
        Values.Hour = Delay.Hour;
        Values.Minute = Delay.Minute;
        Values.Second = Delay.Second;
    }
    return Values;
}

int TProgram::ProgramOne(const TSetupFormValues& Values, TModuleRecord& Record, bool Arriving,
                         const TProgramStep& Step) {
    const TModuleType Type = *Values.Type;
    TModulSetup Setup;
    Setup.fill('\0');
    const TSetupBuild Build = BuildSetup(Values, Setup);
    if (!Build.Built) {
        // Refused before anything is sent, as the window refuses.
        Record = RefusedJob(roProgram, Values, Build.Warning).Record;
        Record.Port = Run.Port;
        Record.Source = QStringLiteral("dinctl");
        throw EUsageError(Build.Warning);
    }
    const bool Verify = !Run.Set("no-verify");
    bool Identified = !Arriving;
    Run.Silent = Run.Dialogs().Quiet = !Identified;
    const TJobResult Result = Run.RunJob([&](const TJobLink& Line) {
        return ProgramJob(
            Line, Build.Setup, Type, Verify,
            [&](const TIdentity&) {
                // A module is there: what fails from here on is its failure.
                Identified = true;
                Run.Silent = Run.Dialogs().Quiet = false;
            },
            Step);
    });
    Record = Result.Record;
    FWritten = Result.Written;
    int Status = Absent;
    if (Result.InPlace)
        Status = LeftInPlace;
    else if (Identified)
        Status = Run.Ended(Result);
    Run.Silent = Run.Dialogs().Quiet = false;
    return Status;
}

int TProgram::Program() {
    TSetupFormValues Values = ProgramValues();
    if (Run.Set("repeat"))
        return Batch(Values);
    if (Run.Set("next-number") || Run.Set("next-id") || Run.Set("count"))
        throw EUsageError(QStringLiteral("--next-number, --next-id og --count hører til --repeat"));
    Run.CheckPort();
    TModuleRecord Record;
    int Status = dsDone;
    try {
        Status = ProgramOne(Values, Record);
    } catch (const EUsageError&) {
        Run.Finish(Record);
        throw;
    }
    if (Status == dsDone) {
        Run.Link().Pause(ModulePause);
        if (!Run.Json)
            Run.Say(Run.Set("no-verify") ? QStringLiteral("Modul programmeret")
                                         : QStringLiteral("Modul programmeret og kontrolleret"));
    }
    Run.Finish(Record);
    // Stopped before the read-back: whether the module holds the setup now.
    if (Status == dsInterrupted)
        Run.Summary(Run.Port + (FWritten ? QStringLiteral(": afbrudt, opsætningen er skrevet, "
                                                          "men ikke kontrolleret")
                                         : QStringLiteral(": afbrudt, intet skrevet")));
    return Status;
}

int TProgram::ProgramArriving(const TSetupFormValues& Values, TModuleRecord& Record,
                              const TProgramStep& Step) {
    // No identification of its own before the programming: the module's
    // pauses leave no exchange to spare. A module whose contact is still
    // unsure gets the setup on its first answer, and the read-back says
    // whether it kept it.
    for (;;) {
        if (Run.Interrupt().Requested())
            return Absent;
        const int Status = Guarded([&] { return ProgramOne(Values, Record, true, Step); });
        if (Status != Absent)
            return Status;
        // A device that cannot be opened yet (an adapter not plugged in) is
        // no module either; it is opened afresh for the next try.
        if (Run.Link().PortOpen())
            Run.Link().ClosePort();
        Run.Link().Pause(ModulePause);
    }
}

int TProgram::Batch(TSetupFormValues Values) {
    Run.CheckPort();
    // Values the window refuses are refused before the first module is
    // waited for.
    TModulSetup Empty;
    Empty.fill('\0');
    if (const TSetupBuild Build = BuildSetup(Values, Empty); !Build.Built)
        throw EUsageError(Build.Warning);
    if (Run.Set("next-id") && !NextId(Values.Id))
        throw EUsageError(
            QStringLiteral("Modul ID %1 ender ikke på et tal, der kan tælles op").arg(Values.Id));
    int Limit = 0;
    if (Run.Set("count")) {
        bool Ok = false;
        Limit = Run.Value("count").toInt(&Ok);
        if (!Ok || Limit < 1)
            throw EUsageError(
                QStringLiteral("--count skal være et tal over 0: '%1'").arg(Run.Value("count")));
    }
    int Programmed = 0, Failed = 0;
    bool Ended = false; // nothing more to count up to
    // Until a module has been seen to go, the one on the adapter may be the
    // one programmed last on this port: left in place when a batch before
    // this one ended.
    TLogQuery Recent;
    Recent.Limit = RecentRecords;
    TProgramStep Step = BatchStep(Run.Port, SearchLocalModuleLog(Recent).Records);
    // --count is the modules programmed: one that failed is not one of them.
    while (!Ended && (Limit == 0 || Programmed < Limit)) {
        Run.Progress(Run.Port + QString::fromUtf8(": venter på modul"));
        TModuleRecord Record;
        const int Status = ProgramArriving(Values, Record, Step);
        if (Status == Absent)
            break;
        // Each module from here on is waited for to go before the next.
        Step = TProgramStep();
        if (Status == LeftInPlace) {
            // Nothing was done to it: no record, no count.
            Run.Note(Run.Port + QStringLiteral(": ") + Record.Message);
            Run.WaitForRemoval();
            if (Run.Interrupt().Requested())
                break;
            continue;
        }
        (Status == dsDone ? Programmed : Failed) += 1;
        Run.Finish(Record);
        if (!Run.Json && Status == dsDone) {
            Run.Say(Run.Port + QStringLiteral(": %1 nr. %2 %3")
                                   .arg(Values.Id, Values.Number,
                                        Run.Set("no-verify")
                                            ? QStringLiteral("programmeret")
                                            : QStringLiteral("programmeret og kontrolleret")));
        }
        if (Status == dsUsage)
            return Status; // the values themselves are refused: no module will take them
        if (Status == dsDone) {
            if (Run.Set("next-number")) {
                const std::optional<QString> Next = NextNumber(Values.Number);
                Ended = !Next;
                Values.Number = Next.value_or(Values.Number);
            }
            if (Run.Set("next-id")) {
                const std::optional<QString> Next = NextId(Values.Id);
                const std::optional<QString> NextOut =
                    Values.Type && TypeFacts(*Values.Type).OutputId ? NextId(Values.OutputId)
                                                                    : Values.OutputId;
                Ended = Ended || !Next || !NextOut;
                Values.Id = Next.value_or(Values.Id);
                Values.OutputId = NextOut.value_or(Values.OutputId);
            }
            if (Ended)
                Run.Dialogs().Error(Run.Port,
                                    QStringLiteral("Kan ikke tælle videre efter dette modul"));
        }
        if (!Ended && (Limit == 0 || Programmed < Limit))
            Run.WaitForRemoval();
    }
    const bool Interrupted = Run.Interrupt().Requested();
    // The summary is for the technician; a script has a record per module
    // and the exit status.
    Run.Summary(Run.Port + QStringLiteral(": %1 programmeret, %2 fejlede%3")
                               .arg(Programmed)
                               .arg(Failed)
                               .arg(Interrupted ? QStringLiteral(", afbrudt") : QString()));
    if (Interrupted)
        return dsInterrupted;
    return Failed > 0 ? dsFailed : dsDone;
}

int TProgram::ProgramOnEveryPort() {
    if (Run.Io().Self.isEmpty())
        throw EUsageError(QStringLiteral("program tager kun én port"));
    // The values and every port are checked once, here, before any module
    // is touched: a batch stopping at the third port would leave two
    // programmed and the rest not.
    if (Run.Files.contains(QStringLiteral("-")))
        throw EUsageError(QStringLiteral("Standardinput kan kun bruges med én port"));
    (void)ProgramValues();
    for (const QString& Port : Run.Ports)
        CheckPortExists(Port);
    // Each process would count from the same start: two modules, one ID.
    if (Run.Set("next-number") || Run.Set("next-id"))
        throw EUsageError(
            QStringLiteral("--next-number og --next-id kan ikke bruges med flere porte"));
    // Each line says which port it is about: errors and a batch's lines name
    // it already, a single module's result gets it put in front.
    const auto Lines = [this](QProcess* From, const QString& Port) {
        for (auto Channel : {QProcess::StandardOutput, QProcess::StandardError}) {
            From->setReadChannel(Channel);
            while (From->canReadLine()) {
                const QString Line = QString::fromUtf8(From->readLine()).chopped(1);
                if (Channel == QProcess::StandardError)
                    Run.Io().Err(Line);
                else if (Run.Json || Line.startsWith(Port + QLatin1Char(':')))
                    Run.Io().Out(Line);
                else
                    Run.Io().Out(Port + QStringLiteral(": ") + Line);
            }
        }
    };
    // The same command line with one -p each.
    std::vector<std::unique_ptr<QProcess>> Children;
    for (const QString& Port : Run.Ports) {
        auto Child = std::make_unique<QProcess>();
        QStringList Arguments{Run.Command, QStringLiteral("--port"), Port};
        for (const char* Flag :
             {"json", "no-verify", "repeat", "next-number", "next-id", "quiet", "verbose"})
            if (Run.Set(Flag))
                Arguments << QStringLiteral("--") + QLatin1String(Flag);
        for (const char* Named :
             {"type", "id", "number", "level", "delay", "output-id", "count", "log", "timeout"})
            if (Run.Set(Named))
                Arguments << QStringLiteral("--") + QLatin1String(Named) << Run.Value(Named);
        Arguments << Run.Files;
        QProcess* P = Child.get();
        QObject::connect(P, &QProcess::readyReadStandardOutput,
                         [P, Port, Lines] { Lines(P, Port); });
        QObject::connect(P, &QProcess::readyReadStandardError,
                         [P, Port, Lines] { Lines(P, Port); });
        Child->start(Run.Io().Self, Arguments);
        Children.push_back(std::move(Child));
    }
    Run.Interrupt().OnSignal = [&Children](int Signal) {
        for (const auto& Child : Children)
            if (Child->state() != QProcess::NotRunning)
                ::kill(pid_t(Child->processId()), Signal);
    };
    const auto Running = [&] {
        for (const auto& Child : Children)
            if (Child->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    while (Running())
        Application().WaitMessages(1000);
    Run.Interrupt().OnSignal = nullptr;
    int Worst = dsDone;
    const auto Rank = [](int Status) {
        return Status == dsUsage ? 3 : Status == dsFailed ? 2 : Status == dsInterrupted ? 1 : 0;
    };
    for (size_t I = 0; I < Children.size(); ++I) {
        QProcess& Child = *Children[I];
        Lines(&Child, Run.Ports[int(I)]);
        int Status = Child.exitCode();
        if (Child.error() == QProcess::FailedToStart ||
            Child.exitStatus() != QProcess::NormalExit) {
            Run.Dialogs().Error(Run.Ports[int(I)], ChildFailure(Child));
            Status = dsFailed;
        }
        if (Rank(Status) > Rank(Worst))
            Worst = Status;
    }
    return Worst;
}

} // namespace

int ProgramCommand(TDinctlRun& Run) {
    TProgram Program(Run);
    return Run.Ports.size() > 1 ? Program.ProgramOnEveryPort() : Program.Program();
}
