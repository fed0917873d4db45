#include "cli/Dinctl.h"

#include "cli/CliServices.h"
#include "link/NoReply.h"
#include "cli/SetupOptions.h"
#include "module/SetupCompare.h"
#include "module/SetupFile.h"
#include "module/SetupRecord.h"
#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/ModuleOps.h"
#include "link/TestValues.h"
#include "platform/AppServices.h"
#include "platform/CommandLine.h"
#include "platform/SerialPorts.h"
#include "platform/Win1252.h"
#include "records/ModuleLog.h"
#include "module/ModuleRecord.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTime>
#include <csignal>
#include <map>
#include <memory>
#include <set>

#ifndef DINPROG_VERSION
#define DINPROG_VERSION "0.0.0"
#endif

namespace {

const QString LinkBroken = QStringLiteral("Forbindelsen til porten blev afbrudt");

// The options each command takes beside --json, --log and --help.
const std::map<QString, std::set<QString>> CommandOptions = {
    {QStringLiteral("ports"), {}},
    {QStringLiteral("identify"), {"port"}},
    {QStringLiteral("read"), {"port", "output"}},
    {QStringLiteral("program"),
     {"port", "type", "id", "number", "level", "delay", "output-id", "no-verify", "repeat",
      "next-number", "next-id", "count"}},
    {QStringLiteral("test"),
     {"port", "type", "id", "number", "output-id", "outputs", "current", "count", "watch"}},
};

QString Json(const QJsonObject& Object) {
    return QString::fromUtf8(QJsonDocument(Object).toJson(QJsonDocument::Compact));
}

// Setup characters as text; a control character shows as \xNN so one line
// stays one line.
QString CharactersText(const QByteArray& Bytes) {
    QString Text;
    for (char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        if (B < 0x20 || B == 0x7F)
            Text += QStringLiteral("\\x%1").arg(B, 2, 16, QLatin1Char('0'));
        else
            Text += FromAnsi(QByteArray(1, C));
    }
    return Text;
}

QString Now() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

class TDinctl {
public:
    explicit TDinctl(const TDinctlIo& Io) : FIo(Io), FDialogs(Io.Err) {
        SetDialogService(&FDialogs);
    }
    ~TDinctl() {
        SetDialogService(nullptr);
        if (FStopped)
            Application().SetTerminated(false);
    }
    int Run(const QStringList& Arguments);

private:
    // Failures at the command's boundary: a line on standard error and the
    // exit status.
    int Guarded(const std::function<int()>& Body);
    void Parse(const QStringList& Arguments);
    QString Value(const char* Name) const { return FParser.value(QString::fromLatin1(Name)); }
    bool Set(const char* Name) const { return FParser.isSet(QString::fromLatin1(Name)); }
    TComUnit& Link();
    void CheckPort();
    TModuleRecord NewRecord(TRecordOperation Operation) const;
    // Runs Operation in an exchange; a failure goes into Record, on standard
    // error, and gives dsFailed.
    int OnModule(TModuleRecord& Record, const std::function<void()>& Operation);
    void Finish(const TModuleRecord& Record, QJsonObject Extra = {});
    void Say(const QString& Line) { FIo.Out(Line); }

    int Ports();
    int Identify();
    int Read();
    int Program();
    int ProgramOnEveryPort();
    int Test();

    TModuleType RequiredType() const;
    TSetupFormValues ProgramValues();
    TModuleTarget TestTarget(int& Current);
    // One module programmed (and verified): the status, the record written.
    int ProgramOne(const TSetupFormValues& Values, TModuleRecord& Record);
    int Batch(TSetupFormValues Values);
    // A batch's waits: true once a module answers / once it no longer does;
    // false when interrupted.
    bool WaitForModule();
    void WaitForRemoval();

    TDinctlIo FIo;
    TLineDialogs FDialogs;
    QCommandLineParser FParser;
    QString FCommand, FPort;
    QStringList FPorts, FFiles;
    bool FJson = false;
    std::unique_ptr<TComUnit> FLink;
    std::unique_ptr<TExchangeLog> FLog;
    std::unique_ptr<TInterrupt> FInterrupt;
    bool FStopped = false; // Ctrl+C ended a single operation
};

int TDinctl::Guarded(const std::function<int()>& Body) {
    try {
        return Body();
    } catch (const EUsageError& Error) {
        FDialogs.Error(QString(), Error.Message);
        return dsUsage;
    } catch (const Exception& Error) {
        FDialogs.Error(FPort, Error.Message);
        return dsFailed;
    }
}

void TDinctl::Parse(const QStringList& Arguments) {
    const auto Option = [this](QStringList Names, const char* Help, const char* ValueName = "") {
        FParser.addOption(
            QCommandLineOption(Names, QString::fromUtf8(Help), QString::fromLatin1(ValueName)));
    };
    Option({"p", "port"}, "port", "PORT");
    Option({"o", "output"}, "fil eller mappe", "FIL");
    Option({"t", "type"}, "modultype", "TYPE");
    Option({"i", "id"}, "modul ID", "ID");
    Option({"n", "number"}, "modul nr.", "NR");
    Option({"level"}, "ændring på, mA", "MA");
    Option({"delay"}, "delay t:mm:ss", "T:M:S");
    Option({"output-id"}, "modul ID output", "ID");
    Option({"no-verify"}, "ingen kontrol");
    Option({"repeat"}, "modul efter modul");
    Option({"next-number"}, "modul nr. tælles op");
    Option({"next-id"}, "modul ID tælles op");
    Option({"c", "count"}, "antal", "N");
    Option({"watch"}, "til Ctrl+C");
    Option({"outputs"}, "udgange", "BITS");
    Option({"current"}, "strøm, mA", "MA");
    Option({"json"}, "JSON");
    Option({"log"}, "log", "FIL");
    Option({"h", "help"}, "hjælp");
    Option({"V", "version"}, "version");
    if (!FParser.parse(Arguments))
        throw EUsageError(CommandLineError(FParser));
}

TComUnit& TDinctl::Link() {
    if (!FLink) {
        FLink = std::make_unique<TComUnit>();
        if (Set("log"))
            FLog = std::make_unique<TExchangeLog>(Value("log"), *FLink);
    }
    return *FLink;
}

void TDinctl::CheckPort() {
    if (FPort.isEmpty())
        throw EUsageError(QStringLiteral("Angiv porten med -p PORT"));
    // A name that stands for no device at all is a mistake on the command
    // line, not a failing line.
    const QString Device = PortDevice(FPort);
    if (!QFileInfo::exists(Device))
        throw EUsageError(FPort + QStringLiteral(": Porten findes ikke (%1)").arg(Device));
    FDialogs.Context = FPort;
    Link();
}

TModuleRecord TDinctl::NewRecord(TRecordOperation Operation) const {
    TModuleRecord Record;
    Record.Operation = Operation;
    Record.Port = FPort;
    Record.Source = QStringLiteral("dinctl");
    return Record;
}

int TDinctl::OnModule(TModuleRecord& Record, const std::function<void()>& Operation) {
    const auto Ended = [&](TRecordResult Result, const QString& Message, bool Told) {
        Record.Result = Result;
        Record.Message = Message;
        // Ctrl+C stopped it after the request in progress: no failure.
        if (Application().Terminated()) {
            Record.Message = QStringLiteral("Afbrudt");
            return dsInterrupted;
        }
        if (!Told)
            FDialogs.Error(FPort, Message);
        return dsFailed;
    };
    FDialogs.Reported = false;
    try {
        if (!TExchangeRunner(Link(), FPort).Run(Operation))
            return Ended(rrError, LinkBroken, FDialogs.Reported);
    } catch (const EAbort&) {
        return Ended(rrError, LinkBroken, FDialogs.Reported);
    } catch (const ENoReply& Warning) {
        return Ended(rrNoReply, Warning.Message, false);
    } catch (const Exception& Error) {
        return Ended(rrError, Error.Message, false);
    }
    return dsDone;
}

void TDinctl::Finish(const TModuleRecord& Record, QJsonObject Extra) {
    (void)AppendModuleRecord(Record);
    if (!FJson)
        return;
    QJsonObject O = ToJson(Record);
    if (Record.Type)
        O["typeName"] = TypeToken(*Record.Type);
    for (auto It = Extra.begin(); It != Extra.end(); ++It)
        O[It.key()] = It.value();
    Say(Json(O));
}

int TDinctl::Run(const QStringList& Arguments) {
    return Guarded([&] {
        Parse(Arguments);
        if (Set("help")) {
            for (const QString& Line : DinctlHelp().split(QLatin1Char('\n')))
                Say(Line);
            return int(dsDone);
        }
        if (Set("version")) {
            Say(QStringLiteral("dinctl " DINPROG_VERSION));
            return int(dsDone);
        }
        const QStringList Positional = FParser.positionalArguments();
        if (Positional.isEmpty())
            throw EUsageError(QStringLiteral("Angiv en kommando: ports, identify, read, program "
                                             "eller test (se dinctl --help)"));
        FCommand = Positional[0];
        FFiles = Positional.mid(1);
        const auto Allowed = CommandOptions.find(FCommand);
        if (Allowed == CommandOptions.end())
            throw EUsageError(QStringLiteral("Ukendt kommando: %1").arg(FCommand));
        // Every option given must belong to the command: a misplaced one
        // would be silently ignored.
        for (const char* Name :
             {"port", "output", "type", "id", "number", "level", "delay", "output-id", "no-verify",
              "repeat", "next-number", "next-id", "count", "watch", "outputs", "current"}) {
            const QString Long = QString::fromLatin1(Name);
            if (FParser.isSet(Long) && !Allowed->second.count(Long))
                throw EUsageError(
                    QStringLiteral("Tilvalget --%1 hører ikke til %2").arg(Long, FCommand));
        }
        if (FCommand != QLatin1String("program") && FFiles.size() > 0)
            throw EUsageError(QStringLiteral("Uventet argument: %1").arg(FFiles[0]));
        FJson = Set("json");
        FPorts = FParser.values(QStringLiteral("port"));
        if (FPorts.size() > 1 && FCommand != QLatin1String("program"))
            throw EUsageError(QStringLiteral("%1 tager kun én port").arg(FCommand));
        FPort = FPorts.value(0);
        FInterrupt = std::make_unique<TInterrupt>();
        // One operation stops after the request in progress, as closing the
        // window stops it; runs of several stop between them, each whole.
        const bool Runs = Set("repeat") || Set("watch") || Set("count");
        if (!Runs)
            FInterrupt->OnSignal = [this](int) {
                FStopped = true;
                Application().SetTerminated(true);
            };
        if (FCommand == QLatin1String("ports"))
            return Ports();
        if (FCommand == QLatin1String("identify"))
            return Identify();
        if (FCommand == QLatin1String("read"))
            return Read();
        if (FCommand == QLatin1String("program"))
            return FPorts.size() > 1 ? ProgramOnEveryPort() : Program();
        return Test();
    });
}

int TDinctl::Ports() {
    QJsonArray List;
    for (const TSerialPortInfo& Port : DiscoverSerialPorts()) {
        if (FJson)
            List.append(QJsonObject{{"path", Port.Path}, {"caption", Port.Caption}});
        else
            Say(Port.Caption); // the path, and the adapter's product where known
    }
    if (FJson)
        Say(Json(QJsonObject{{"ports", List}}));
    return dsDone;
}

int TDinctl::Identify() {
    CheckPort();
    TModuleRecord Record = NewRecord(roIdentify);
    const int Status = OnModule(Record, [&] {
        const std::optional<TIdentity> Identity = IdentifyModuleOnce(Link());
        if (!Identity)
            return;
        Record.ModuleName = FromAnsi(Identity->Reply).trimmed();
        Record.Type = Identity->Type;
        // Whatever runs next, from this process or the next, finds the module
        // rested.
        Link().Pause(ModulePause);
    });
    if (Status == dsDone && !FJson) {
        Say(QStringLiteral("Modul: ") + Record.ModuleName);
        Say(QStringLiteral("Type: ") + TypeToken(*Record.Type));
    }
    Finish(Record);
    return Status;
}

int TDinctl::Read() {
    CheckPort();
    TModuleRecord Record = NewRecord(roRead);
    std::optional<TModulSetup> Setup;
    int Status = OnModule(Record, [&] {
        Setup = ReadModule(Link(), [&](const TIdentity& Identity) {
            Record.ModuleName = FromAnsi(Identity.Reply).trimmed();
            Record.Type = Identity.Type;
        });
        if (Setup)
            Link().Pause(ModulePause);
    });
    if (Status != dsDone || !Setup) {
        Finish(Record);
        return Status != dsDone ? Status : int(dsFailed);
    }
    const TModuleType Type = *Record.Type;
    const TSetupFormValues Values = FormValuesOf(*Setup, Type);
    Record.Setup = QByteArray(Setup->data(), SetupLength(Type));
    Record.Id = Values.Id;
    Record.Number = Values.Number;
    if (TypeFacts(Type).OutputId)
        Record.OutputId = Values.OutputId;
    const QString Level = ChangeLevelText(*Setup), Delay = DelayText(*Setup);
    const QString Characters = CharactersText(Record.Setup);
    if (!FJson) {
        Say(QStringLiteral("Modul: ") + Record.ModuleName);
        Say(QStringLiteral("Type: ") + TypeToken(Type));
        Say(QStringLiteral("Modul ID: ") + Values.Id);
        if (TypeFacts(Type).OutputId)
            Say(QStringLiteral("Modul ID output: ") + Values.OutputId);
        Say(QStringLiteral("Modul nr.: ") + Values.Number);
        Say(QString::fromUtf8("Ændring på: ") + Level);
        Say(QStringLiteral("Delay: ") + Delay);
        Say(QStringLiteral("Tegn: ") + Characters);
    }
    QJsonObject Extra{{"changeLevel", Level}, {"delay", Delay}, {"characters", Characters}};
    if (Set("output")) {
        // What "Skriv FIL" writes after "Læs modul": the record the window
        // builds from what it shows, under the name it proposes.
        TModulSetup Empty;
        Empty.fill('\0');
        const TSetupBuild Build = BuildSetup(Values, Empty);
        QString File = Value("output");
        const TTypeLetters Letters = LettersOf(Type);
        if (QFileInfo(File).isDir())
            File = QDir(File).filePath(
                ProposedFileName(Values.Id, Letters.Family, Values.Number, Letters.Dir) +
                QLatin1Char('.') + QLatin1String(SetupFileExt));
        if (!Build.Built) {
            FDialogs.Error(File, Build.Warning);
            Status = dsFailed;
        } else {
            TModuleRecord Saved = NewRecord(roFileSave);
            Saved.File = File;
            Saved.Type = Type;
            Saved.Setup = QByteArray(Build.Setup.data(), int(Build.Setup.size()));
            try {
                WriteSetupFile(File, Build.Setup);
                Extra["file"] = File;
                if (!FJson)
                    Say(QStringLiteral("Fil: ") + File);
            } catch (const Exception& Error) {
                Saved.Result = rrError;
                Saved.Message = Error.Message;
                FDialogs.Error(File, Error.Message);
                Status = dsUsage;
            }
            (void)AppendModuleRecord(Saved);
        }
    }
    Finish(Record, Extra);
    return Status;
}

TModuleType TDinctl::RequiredType() const {
    if (!Set("type"))
        throw EUsageError(
            QStringLiteral("Angiv modultypen med --type TYPE (%1)").arg(TypeTokens()));
    const std::optional<TModuleType> Type = TypeFromToken(Value("type"));
    if (!Type)
        throw EUsageError(
            QStringLiteral("Ukendt modultype: %1 (%2)").arg(Value("type"), TypeTokens()));
    return *Type;
}

TSetupFormValues TDinctl::ProgramValues() {
    if (FFiles.size() > 1)
        throw EUsageError(QStringLiteral("Uventet argument: %1").arg(FFiles[1]));
    TSetupFormValues Values;
    // The window's values as it starts: level 1.000 mA, delay 0:05:00.
    Values.ChangeLevel = 200;
    Values.Minute = 5;
    if (!FFiles.isEmpty()) {
        // As loading the file into the window: its size checked, its name
        // telling the type unless --type does.
        const QString File = FFiles[0];
        int64_t Size = 0;
        TModulSetup Loaded;
        try {
            Size = SetupFileSize(File);
            if (Size != 11 && Size != 14)
                throw EUsageError(File + QStringLiteral(": Forkert filformat"));
            Loaded = ReadSetupFile(File, Size);
        } catch (const EInOutError& Error) {
            throw EUsageError(File + QStringLiteral(": ") + Error.Message);
        }
        const TNameType Named = TypeFromFileName(File);
        if (!Set("type") && Named.Kind != TNameType::nkType)
            throw EUsageError(File + QStringLiteral(": Filnavnet angiver ingen modultype; "
                                                    "angiv den med --type TYPE"));
        Values = FormValuesOf(Loaded, Set("type") ? RequiredType() : Named.Type);
    } else {
        const TModuleType Type = RequiredType();
        Values.Type = Type;
        Values.TypeDigit = LettersOf(Type).Digit;
    }
    if (Set("type")) {
        Values.Type = RequiredType();
        Values.TypeDigit = LettersOf(*Values.Type).Digit;
    }
    if (Set("id"))
        Values.Id = ModuleIdOption(Value("id"));
    if (Set("output-id"))
        Values.OutputId = ModuleIdOption(Value("output-id"));
    if (Set("number"))
        Values.Number = NumberOption(Value("number"));
    if (Set("level"))
        Values.ChangeLevel = LevelOption(Value("level"));
    if (Set("delay")) {
        const TDelay Delay = DelayOption(Value("delay"));
        Values.Hour = Delay.Hour;
        Values.Minute = Delay.Minute;
        Values.Second = Delay.Second;
    }
    return Values;
}

int TDinctl::ProgramOne(const TSetupFormValues& Values, TModuleRecord& Record) {
    const TModuleType Type = *Values.Type;
    Record = NewRecord(roProgram);
    Record.Type = Type;
    Record.Id = Values.Id;
    Record.Number = Values.Number;
    if (TypeFacts(Type).OutputId)
        Record.OutputId = Values.OutputId;
    TModulSetup Setup;
    Setup.fill('\0');
    const TSetupBuild Build = BuildSetup(Values, Setup);
    if (!Build.Built) {
        // Refused before anything is sent, as the window refuses.
        Record.Result = rrRefused;
        Record.Message = Build.Warning;
        throw EUsageError(Build.Warning);
    }
    Setup = Build.Setup;
    Record.Setup = QByteArray(Setup.data(), SetupLength(Type));
    TProgramOutcome Outcome = poClosed;
    std::optional<TModulSetup> ReadBack;
    const bool Verify = !Set("no-verify");
    int Status = OnModule(Record, [&] {
        Outcome = ProgramModule(Link(), Setup, Type, [&](const TIdentity& Identity) {
            Record.ModuleName = FromAnsi(Identity.Reply).trimmed();
            if (Identity.Type != Type)
                Record.Type = Identity.Type;
        });
        if (Outcome == poProgrammed && Verify)
            ReadBack = ReadBackSetup(Link());
    });
    if (Status != dsDone)
        return Status;
    if (Outcome == poWrongType) {
        Record.Result = rrWrongType;
        Record.Message =
            QStringLiteral("Anden type modul tilsluttet (%1)").arg(TypeToken(*Record.Type));
        FDialogs.Error(FPort, Record.Message);
        return dsFailed;
    }
    if (Outcome != poProgrammed || (Verify && !ReadBack)) {
        Record.Result = rrError;
        Record.Message = LinkBroken;
        FDialogs.Error(FPort, LinkBroken);
        return dsFailed;
    }
    if (Verify) {
        Record.ReadBack = QByteArray(ReadBack->data(), SetupLength(Type));
        const QList<TSetupDifference> Differences = CompareSetups(Setup, *ReadBack, Type);
        if (!Differences.isEmpty()) {
            Record.Result = rrVerifyMismatch;
            Record.Message = QStringLiteral("Kontrol fejlede: ") +
                             DifferencesText(Differences).replace(QLatin1Char('\n'), "; ");
            FDialogs.Error(FPort, Record.Message);
            return dsFailed;
        }
    }
    return dsDone;
}

int TDinctl::Program() {
    TSetupFormValues Values = ProgramValues();
    if (Set("repeat"))
        return Batch(Values);
    if (Set("next-number") || Set("next-id") || Set("count"))
        throw EUsageError(QStringLiteral("--next-number, --next-id og --count hører til --repeat"));
    CheckPort();
    TModuleRecord Record;
    int Status = dsDone;
    try {
        Status = ProgramOne(Values, Record);
    } catch (const EUsageError&) {
        (void)AppendModuleRecord(Record);
        throw;
    }
    if (Status == dsDone) {
        Link().Pause(ModulePause);
        if (!FJson)
            Say(Set("no-verify") ? QStringLiteral("Modul programmeret")
                                 : QStringLiteral("Modul programmeret og kontrolleret"));
    }
    Finish(Record);
    return Status;
}

bool TDinctl::WaitForModule() {
    // A module is there once it names itself; a device that cannot be opened
    // yet (an adapter not plugged in) is no module either.
    FDialogs.Quiet = true;
    bool Present = false;
    while (!Present && !FInterrupt->Requested()) {
        try {
            TExchangeRunner Runner(Link(), FPort);
            Present = Runner.Run([&] { (void)IdentifyModuleOnce(Link()); });
        } catch (const Exception&) {
            Present = false;
        }
        if (!Present) {
            if (Link().PortOpen())
                Link().ClosePort();
            Link().Pause(ModulePause);
        }
    }
    FDialogs.Quiet = false;
    if (Present)
        Link().Pause(ModulePause);
    return Present;
}

void TDinctl::WaitForRemoval() {
    // Gone when it no longer answers, or its device vanished: the port is
    // not opened again meanwhile, so a module plugged in at once in its place
    // is taken for the next one.
    FDialogs.Quiet = true;
    bool Gone = false;
    while (!Gone && !FInterrupt->Requested()) {
        Link().Pause(ModulePause);
        if (!Link().PortOpen())
            break;
        try {
            TExchangeRunner Runner(Link(), FPort);
            Gone = !Runner.Run([&] { (void)IdentifyModuleOnce(Link()); });
        } catch (const Exception&) {
            Gone = true;
        }
    }
    if (Link().PortOpen())
        Link().ClosePort();
    FDialogs.Quiet = false;
}

int TDinctl::Batch(TSetupFormValues Values) {
    CheckPort();
    // Values the window refuses are refused before the first module is
    // waited for.
    TModulSetup Empty;
    Empty.fill('\0');
    if (const TSetupBuild Build = BuildSetup(Values, Empty); !Build.Built)
        throw EUsageError(Build.Warning);
    if (Set("next-id") && !NextId(Values.Id))
        throw EUsageError(
            QStringLiteral("Modul ID %1 ender ikke på et tal, der kan tælles op").arg(Values.Id));
    int Limit = 0;
    if (Set("count")) {
        bool Ok = false;
        Limit = Value("count").toInt(&Ok);
        if (!Ok || Limit < 1)
            throw EUsageError(
                QStringLiteral("--count skal være et tal over 0: '%1'").arg(Value("count")));
    }
    int Programmed = 0, Failed = 0;
    bool Ended = false; // nothing more to count up to
    while (!Ended && (Limit == 0 || Programmed + Failed < Limit)) {
        if (!FJson)
            Say(FPort + QString::fromUtf8(": venter på modul"));
        if (!WaitForModule())
            break;
        TModuleRecord Record;
        const int Status = Guarded([&] { return ProgramOne(Values, Record); });
        (Status == dsDone ? Programmed : Failed) += 1;
        (void)AppendModuleRecord(Record);
        if (FJson) {
            QJsonObject O = ToJson(Record);
            O["event"] = QStringLiteral("module");
            Say(Json(O));
        } else if (Status == dsDone) {
            Say(FPort + QStringLiteral(": %1 nr. %2 %3")
                            .arg(Values.Id, Values.Number,
                                 Set("no-verify")
                                     ? QStringLiteral("programmeret")
                                     : QStringLiteral("programmeret og kontrolleret")));
        }
        if (Status == dsUsage)
            return Status; // the values themselves are refused: no module will take them
        if (Status == dsDone) {
            if (Set("next-number")) {
                const std::optional<QString> Next = NextNumber(Values.Number);
                Ended = !Next;
                Values.Number = Next.value_or(Values.Number);
            }
            if (Set("next-id")) {
                const std::optional<QString> Next = NextId(Values.Id);
                const std::optional<QString> NextOut =
                    Values.Type == mdDigInOut ? NextId(Values.OutputId) : Values.OutputId;
                Ended = Ended || !Next || !NextOut;
                Values.Id = Next.value_or(Values.Id);
                Values.OutputId = NextOut.value_or(Values.OutputId);
            }
            if (Ended)
                FDialogs.Error(FPort, QStringLiteral("Kan ikke tælle videre efter dette modul"));
        }
        if (!Ended && (Limit == 0 || Programmed + Failed < Limit))
            WaitForRemoval();
    }
    const bool Interrupted = FInterrupt->Requested();
    if (FJson)
        Say(Json(QJsonObject{{"event", "summary"},
                             {"port", FPort},
                             {"programmed", Programmed},
                             {"failed", Failed},
                             {"interrupted", Interrupted}}));
    else
        Say(FPort + QStringLiteral(": %1 programmeret, %2 fejlede%3")
                        .arg(Programmed)
                        .arg(Failed)
                        .arg(Interrupted ? QStringLiteral(", afbrudt") : QString()));
    if (Failed > 0)
        return dsFailed;
    return Interrupted ? dsInterrupted : dsDone;
}

int TDinctl::ProgramOnEveryPort() {
    if (FIo.Self.isEmpty())
        throw EUsageError(QStringLiteral("program tager kun én port"));
    // The values are checked once, here, before any module is touched.
    (void)ProgramValues();
    // Each process would count from the same start: two modules, one ID.
    if (Set("next-number") || Set("next-id"))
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
                    FIo.Err(Line);
                else if (FJson || Line.startsWith(Port + QLatin1Char(':')))
                    FIo.Out(Line);
                else
                    FIo.Out(Port + QStringLiteral(": ") + Line);
            }
        }
    };
    // The same command line with one -p each.
    std::vector<std::unique_ptr<QProcess>> Children;
    for (const QString& Port : FPorts) {
        auto Child = std::make_unique<QProcess>();
        QStringList Arguments{FCommand, QStringLiteral("--port"), Port};
        for (const char* Flag : {"json", "no-verify", "repeat", "next-number", "next-id"})
            if (Set(Flag))
                Arguments << QStringLiteral("--") + QLatin1String(Flag);
        for (const char* Named :
             {"type", "id", "number", "level", "delay", "output-id", "count", "log"})
            if (Set(Named))
                Arguments << QStringLiteral("--") + QLatin1String(Named) << Value(Named);
        Arguments << FFiles;
        QProcess* P = Child.get();
        QObject::connect(P, &QProcess::readyReadStandardOutput,
                         [P, Port, Lines] { Lines(P, Port); });
        QObject::connect(P, &QProcess::readyReadStandardError,
                         [P, Port, Lines] { Lines(P, Port); });
        Child->start(FIo.Self, Arguments);
        Children.push_back(std::move(Child));
    }
    FInterrupt->OnSignal = [&Children](int Signal) {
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
    FInterrupt->OnSignal = nullptr;
    int Worst = dsDone;
    const auto Rank = [](int Status) {
        return Status == dsUsage ? 3 : Status == dsFailed ? 2 : Status == dsInterrupted ? 1 : 0;
    };
    for (size_t I = 0; I < Children.size(); ++I) {
        QProcess& Child = *Children[I];
        Lines(&Child, FPorts[int(I)]);
        int Status = Child.exitCode();
        if (Child.error() == QProcess::FailedToStart ||
            Child.exitStatus() != QProcess::NormalExit) {
            FDialogs.Error(FPorts[int(I)], FIo.Self + QStringLiteral(": ") + Child.errorString());
            Status = dsFailed;
        }
        if (Rank(Status) > Rank(Worst))
            Worst = Status;
    }
    return Worst;
}

TModuleTarget TDinctl::TestTarget(int& Current) {
    TModuleTarget Target;
    Target.Type = RequiredType();
    if (!Set("id") || !Set("number"))
        throw EUsageError(QStringLiteral("Angiv modul ID og modul nr. med --id og --number"));
    const QString Id = ModuleIdOption(Value("id"));
    if (Id.size() != 3)
        throw EUsageError(QStringLiteral("Modul ID skal være på 3 tegn"));
    Target.Id = ToAnsi(Id);
    Target.Number = ToAnsi(NumberOption(Value("number")));
    if (TypeFacts(Target.Type).OutputId) {
        const QString Out = ModuleIdOption(Value("output-id"));
        if (Out.size() != 3)
            throw EUsageError(QStringLiteral("Modul ID output skal være på 3 tegn"));
        Target.OutputId = ToAnsi(Out);
    }
    const int OutputCount = TypeFacts(Target.Type).Outputs;
    if (Set("outputs")) {
        if (OutputCount == 0)
            throw EUsageError(QStringLiteral("--outputs hører til digoutput og diginout"));
        Target.Outputs = OutputsOption(Value("outputs"), OutputCount);
    }
    Current = 2; // 12.0 mA, the test window's choice when it opens
    if (Set("current")) {
        if (Target.Type != mdAnaOut)
            throw EUsageError(QStringLiteral("--current hører til anaout"));
        Current = CurrentOption(Value("current"));
    }
    Target.AnalogCode = AnalogCodes[Current];
    return Target;
}

int TDinctl::Test() {
    int Current = 0;
    const TModuleTarget Target = TestTarget(Current);
    const bool Watch = Set("watch");
    int Count = 1;
    if (Set("count")) {
        bool Ok = false;
        Count = Value("count").toInt(&Ok);
        if (!Ok || Count < 1 || Watch)
            throw EUsageError(QStringLiteral("--count skal være et tal over 0, uden --watch"));
    }
    CheckPort();
    // What each pass sets or reads, as the test window shows it.
    const auto Shown = [&](std::optional<int32_t> Value, QJsonObject& Values) {
        switch (Target.Type) {
        case mdDigOut:
        case mdDigInOut:
            if (!Value) {
                Values["outputs"] = BitsText(Target.Outputs, TypeFacts(Target.Type).Outputs);
                return QStringLiteral("udgange ") + Values["outputs"].toString();
            }
            break;
        case mdAnaOut:
            Values["analogOut"] = QString::fromLatin1(CurrentTexts[Current]);
            return QString::fromLatin1(CurrentTexts[Current]) + QStringLiteral(" mA");
        default:
            break;
        }
        if (!Value)
            return QString();
        switch (Target.Type) {
        case mdAnaIn:
            Values["analogIn"] = AnalogInText(*Value);
            return AnalogInText(*Value) + QStringLiteral(" mA");
        case mdCountIn:
            Values["counter"] = CounterText(*Value);
            return CounterText(*Value);
        default:
            Values["inputs"] = BitsText(*Value, TypeFacts(Target.Type).Inputs);
            return QStringLiteral("indgange ") + Values["inputs"].toString();
        }
    };
    QJsonArray Replies;
    int Passes = 0, Status = dsDone;
    TModuleRecord Last;
    const bool Run = Count > 1 || Watch;
    if (Run) {
        TModuleRecord Start = NewRecord(roTestStart);
        Start.Type = Target.Type;
        (void)AppendModuleRecord(Start);
    }
    while ((Watch || Passes < Count) && !FInterrupt->Requested()) {
        TModuleRecord Record = NewRecord(roTest);
        Record.Type = Target.Type;
        Record.Id = FromAnsi(Target.Id);
        Record.Number = FromAnsi(Target.Number);
        Record.OutputId = FromAnsi(Target.OutputId);
        std::optional<int32_t> Read;
        Status = OnModule(
            Record, [&] { TestModule(Link(), Target, [&](int32_t Value) { Read = Value; }); });
        ++Passes;
        if (Status != dsDone) {
            Last = Record;
            break;
        }
        QJsonObject Values;
        QString Text = Shown(std::nullopt, Values);
        const QString ReadText = Shown(Read, Values);
        if (Read)
            Text = Text.isEmpty() ? ReadText : Text + QStringLiteral("  ") + ReadText;
        Record.Values = Values;
        if (!Run)
            (void)AppendModuleRecord(Record);
        QJsonObject Line = Values;
        Line["time"] = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        if (!FJson)
            Say(Now() + QStringLiteral("  ") + Text);
        else if (Watch)
            Say(Json(Line));
        else
            Replies.append(Line);
        Last = Record;
    }
    if (Run) {
        TModuleRecord End = NewRecord(roTestEnd);
        End.Type = Target.Type;
        End.Count = Passes;
        End.Failures = Status == dsDone ? 0 : 1;
        End.Result = Last.Result;
        End.Message = Last.Message;
        (void)AppendModuleRecord(End);
    } else if (Status != dsDone) {
        (void)AppendModuleRecord(Last);
    }
    if (FJson && !Watch) {
        QJsonObject O = ToJson(Last);
        O["typeName"] = TypeToken(Target.Type);
        O["replies"] = Replies;
        O.remove(QStringLiteral("values"));
        Say(Json(O));
    }
    if (Status != dsDone)
        return Status;
    return FInterrupt->Requested() && (Watch || Passes < Count) ? dsInterrupted : dsDone;
}

} // namespace

int RunDinctl(const QStringList& Arguments, const TDinctlIo& Io) {
    TDinctl Dinctl(Io);
    return Dinctl.Run(Arguments);
}

QString DinctlHelp() {
    return QString::fromUtf8(
        "Brug: dinctl KOMMANDO [TILVALG]\n"
        "\n"
        "Kommandoer:\n"
        "  ports                          serielle porte, som port-menuen viser dem\n"
        "  identify -p PORT               modulets navn og type\n"
        "  read -p PORT [-o FIL|MAPPE]    opsætningen som felter og tegn; -o skriver\n"
        "                                 filen som \"Skriv FIL\" (en mappe får det\n"
        "                                 foreslåede navn)\n"
        "  program -p PORT [FIL] [--type TYPE --id ID --number NR [--level MA]\n"
        "          [--delay T:MM:SS] [--output-id ID]] [--no-verify]\n"
        "          [--repeat [--next-number|--next-id] [--count N]]\n"
        "                                 programmerer og læser tilbage til kontrol;\n"
        "                                 --repeat: modul efter modul til Ctrl+C;\n"
        "                                 -p flere gange: portene på samme tid\n"
        "  test -p PORT --type TYPE --id ID --number NR [--output-id ID]\n"
        "          [--outputs BITS | --current MA] [--count N | --watch]\n"
        "                                 én linje pr. svar med tid og værdi\n"
        "\n"
        "Tilvalg:\n"
        "  -p, --port PORT      porten: COM1..COM4 eller en sti som /dev/ttyUSB0\n"
        "  -t, --type TYPE      diginput, digoutput, anain, anaout, diginout, counter\n"
        "  -i, --id ID          modul ID, 3 tegn\n"
        "  -n, --number NR      modul nr., 1-9 eller A-F\n"
        "      --level MA       ændring på, 0.000-1.275 mA (anain; standard 1.000)\n"
        "      --delay T:MM:SS  delay (digoutput, diginout; standard 0:05:00)\n"
        "      --output-id ID   modul ID output (diginout)\n"
        "      --no-verify      læs ikke opsætningen tilbage efter programmering\n"
        "      --repeat         vent på modul, programmér, kontrollér, log, vent til\n"
        "                       det fjernes, og så det næste\n"
        "      --next-number    tæl modul nr. op for hvert modul\n"
        "      --next-id        tæl modul ID op for hvert modul (sidste cifre)\n"
        "  -c, --count N        antal moduler (--repeat) eller antal test\n"
        "      --watch          test igen og igen til Ctrl+C\n"
        "      --outputs BITS   udgange at sætte, udgang 1 først, fx 1010\n"
        "      --current MA     strøm: 3.5, 4.0, 12.0, 19.5 eller 20.0 (standard 12.0)\n"
        "  -o, --output FIL     skriv opsætningen til FIL eller MAPPE\n"
        "      --json           ét JSON-objekt; én JSON-linje pr. hændelse for\n"
        "                       --watch og --repeat\n"
        "      --log FIL        tilføj én JSON-linje pr. udveksling til FIL\n"
        "  -h, --help           denne hjælp\n"
        "  -V, --version        versionen\n"
        "\n"
        "Linjen er modulets: 9600 baud, 8 databit, ingen paritet, 1 stopbit.\n"
        "\n"
        "Afslutningskoder:\n"
        "  0    udført\n"
        "  1    modulet eller linjen fejlede (intet svar, anden type, kontrol\n"
        "       fejlede, porten forsvandt); i en serie: mindst ét modul fejlede\n"
        "  2    fejl i kommandolinjen eller en fil\n"
        "  130  afbrudt med Ctrl+C\n");
}
