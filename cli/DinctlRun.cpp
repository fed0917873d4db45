#include "cli/DinctlRun.h"

#include "records/SharedLog.h"

#include "cli/DinctlRecord.h"
#include "cli/SetupOptions.h"
#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/LineWatch.h"
#include "link/ModuleOps.h"
#include "link/NoReply.h"
#include "platform/AppServices.h"
#include "platform/CommandLine.h"
#include "platform/NetworkPort.h"
#include "platform/SerialPorts.h"
#include "platform/Win1252.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "records/SharedLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QJsonDocument>

#ifndef DINPROG_VERSION
// Must be a string literal, because the version line joins it to "dinctl " by literal
// concatenation.
#define DINPROG_VERSION "0.0.0"
#endif

namespace {

// Shared by PortFailureText and Ended, so a lost device reads the same whether it arrives as an
// exception or as a record's result.
const QString LinkBroken = QStringLiteral("Forbindelsen til porten blev afbrudt");

} // namespace

QString CharactersText(const QByteArray& Bytes) {
    QString Text;
    for (char C : Bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE5 would be negative, pass
        // the test for control characters and be escaped.
        const auto B = static_cast<unsigned char>(C);
        // Carriage return, 0x0D, becomes the four characters \x0d: two hex digits, padded with a
        // zero.
        if (B < 0x20 || B == 0x7F)
            Text += QStringLiteral("\\x%1").arg(B, 2, 16, QLatin1Char('0'));
        else
            Text += FromAnsi(QByteArray(1, C));
    }
    return Text;
}

QString PortFailureText(const ECommError& Error, const QString& Port, bool Opening) {
    // A device server's failures are the network device's own Danish
    // sentences, naming host and port.
    if (IsNetworkPortName(Port))
        return Error.Message;
    const QString Device = PortDevice(Port);
    // The hints are sentences for a box; a line of dinctl ends without a stop.
    const auto Line = [](QString Text) {
        if (Text.endsWith(QLatin1Char('.')))
            Text.chop(1);
        return Text;
    };
    switch (Error.Kind) {
    case ceBusy:
        return Line(OpenErrorHint(orBusy, Device));
    case ceAccessDenied:
        return Line(OpenErrorHint(orAccessDenied, Device));
    case ceNotFound:
        return QStringLiteral("Porten findes ikke (%1)").arg(Device);
    case ceDeviceGone:
        if (Opening)
            return QStringLiteral("Ingen seriel port bag %1").arg(Device);
        return LinkBroken;
    case ceOther:
        break;
    }
    // "COM1" names /dev/ttyS0: say which device would not serve.
    QStringList About;
    // With Port "COM1", device /dev/ttyS0 and error code 5 the text ends in " (/dev/ttyS0, fejl
    // 5)". A negative code is left out, and with neither part there are no parentheses.
    if (Device != Port)
        About << Device;
    if (Error.ErrorCode >= 0)
        About << QStringLiteral("fejl %1").arg(Error.ErrorCode);
    QString Text = QStringLiteral("Porten kan ikke bruges som seriel port");
    if (!About.isEmpty())
        Text += QStringLiteral(" (%1)").arg(About.join(QStringLiteral(", ")));
    return Text;
}

void CheckPortExists(const QString& Port) {
    // A name that stands for no device at all is a mistake on the command
    // line, not a failing line. A device server is only known once asked.
    QString Malformed;
    // A network name is checked for its form only, and the parser's own text becomes the message;
    // a local name must exist in the file system.
    if (IsNetworkPortName(Port) && !ParseNetworkPort(Port, &Malformed))
        throw EUsageError(Malformed);
    const QString Device = PortDevice(Port);
    if (!IsNetworkPortName(Port) && !QFileInfo::exists(Device))
        throw EUsageError(Port + QStringLiteral(": Porten findes ikke (%1)").arg(Device));
}

QString DefaultPort() {
    const QString Station = qEnvironmentVariable("DINCTL_PORT").trimmed();
    if (!Station.isEmpty())
        return Station;
    return Settings().PortName();
}

QString JsonLine(const QJsonObject& Object) {
    return QString::fromUtf8(QJsonDocument(Object).toJson(QJsonDocument::Compact));
}

TDinctlRun::TDinctlRun(const TDinctlIo& Io)
    : FIo(Io), FDialogs([this](const QString& Line) { FIo.Err(Line); }) {
    // Any line of standard error, a failure or a summary, takes the place of
    // a progress line standing on the terminal.
    if (FIo.Redraw) {
        FIo.Err = [this, Err = Io.Err](const QString& Line) {
            if (FRedrawn)
                FIo.Redraw(QString());
            FRedrawn = false;
            Err(Line);
        };
    }
    SetDialogService(&FDialogs);
}

void TDinctlRun::Progress(const QString& Line) {
    if (FQuiet)
        return;
    if (!FIo.Redraw) {
        FIo.Err(Line);
        return;
    }
    FIo.Redraw(Line);
    FRedrawn = true;
}

TDinctlRun::~TDinctlRun() {
    // The shell's prompt starts on a line of its own.
    if (FRedrawn)
        FIo.Redraw(QString());
    SetDialogService(nullptr);
    if (FInterrupt && FInterrupt->Ended())
        Application().SetTerminated(false);
}

namespace {

// A search of the log that Ctrl+C or SIGTERM cut: the run ends there.
struct TSearchCut {};

} // namespace

QList<TModuleRecord> TDinctlRun::LogRecords() {
    if (FInterrupt && FInterrupt->Requested())
        return SearchLocalModuleLog({}).Records;
    TLogSearch Search({}, !SharedLogAddress().isEmpty(), [] {
        // Wakes the wait below; an event of no type of Qt's own goes unheard.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
    });
    while (!Search.Finished()) {
        // Ended (SIGTERM, a second Ctrl+C, a single operation's Ctrl+C): at
        // once. Asked to stop (a batch's Ctrl+C): this station's records, so
        // the batch ends as it does, with its summary.
        if (Application().Terminated()) {
            Search.Cut();
            throw TSearchCut();
        }
        if (FInterrupt && FInterrupt->Requested()) {
            Search.Cut();
            return SearchLocalModuleLog({}).Records;
        }
        if (QCoreApplication::instance()) {
            Application().WaitMessages(1000);
            Application().ProcessMessages();
        } else {
            (void)Search.Wait(std::chrono::milliseconds(100));
        }
    }
    return Search.Take().Records;
}

int TDinctlRun::Run(const QStringList& Arguments) {
    try {
        Parse(Arguments);
        return Dispatch();
    } catch (const TSearchCut&) {
        if (!FSummarized)
            Summary(QStringLiteral("afbrudt"));
        return dsInterrupted;
    } catch (const EUsageError& Error) {
        FDialogs.Error(QString(), Error.Message);
        return dsUsage;
    } catch (const ECommError& Error) {
        FDialogs.Error(Port, PortFailureText(Error, Port, false));
        return dsFailed;
    } catch (const Exception& Error) {
        FDialogs.Error(Port, Error.Message);
        return dsFailed;
    }
}

void TDinctlRun::Parse(const QStringList& Arguments) {
    // Every option is registered whatever the command, since the command is known only after
    // parsing; Dispatch then refuses the misplaced ones.
    for (const TDinctlOption& O : DinctlOptions()) {
        QStringList Names;
        if (O.Short)
            Names << QString(QLatin1Char(O.Short));
        Names << QString::fromLatin1(O.Long);
        FParser.addOption(
            QCommandLineOption(Names, QString::fromUtf8(O.Help),
                               O.ValueName ? QString::fromUtf8(O.ValueName) : QString()));
    }
    if (!FParser.parse(Arguments))
        throw EUsageError(CommandLineError(FParser));
}

int TDinctlRun::Dispatch() {
    if (Set("help")) {
        // "dinctl read --help": that command's; else the list of commands.
        const QStringList Words = FParser.positionalArguments();
        const TDinctlCommand* Of = Words.isEmpty() ? nullptr : FindDinctlCommand(Words[0]);
        for (const QString& Line :
             (Of ? DinctlCommandHelp(*Of) : DinctlHelp()).split(QLatin1Char('\n')))
            Say(Line);
        return dsDone;
    }
    if (Set("version")) {
        Say(QStringLiteral("dinctl " DINPROG_VERSION));
        return dsDone;
    }
    const QStringList Positional = FParser.positionalArguments();
    if (Positional.isEmpty())
        throw EUsageError(
            QStringLiteral("Angiv en kommando: %1 (se dinctl --help)").arg(DinctlCommandList()));
    Command = Positional[0];
    Files = Positional.mid(1);
    const TDinctlCommand* Row = FindDinctlCommand(Command);
    if (!Row)
        throw EUsageError(QStringLiteral("Ukendt kommando: %1").arg(Command));
    // Every option given must belong to the command: a misplaced one would
    // be silently ignored.
    for (const TDinctlOption& O : DinctlOptions()) {
        const QString Long = QString::fromLatin1(O.Long);
        if (O.Commands != 0 && !(O.Commands & Row->Bit) && FParser.isSet(Long))
            throw EUsageError(
                QStringLiteral("Tilvalget --%1 hører ikke til %2").arg(Long, Command));
    }
    if (!Row->Files && !Files.isEmpty())
        throw EUsageError(QStringLiteral("Uventet argument: %1").arg(Files[0]));
    Json = Set("json");
    FQuiet = Set("quiet");
    if (FQuiet && Set("verbose"))
        throw EUsageError(QStringLiteral("-q og -v kan ikke bruges sammen"));
    Ports = FParser.values(QStringLiteral("port"));
    if (Ports.size() > 1 && Row->Bit != dcProgram)
        throw EUsageError(QStringLiteral("%1 tager kun én port").arg(Command));
    // Without -p: the station's own port, then the one the window
    // remembers, so a bench with one adapter needs no -p at all.
    if (Ports.isEmpty() && (Row->Bit & (dcModule | dcPlan))) {
        const QString Default = DefaultPort();
        if (!Default.isEmpty())
            Ports << Default;
    }
    Port = Ports.value(0);
    FReplyTimeoutMs = uint32_t(PositiveValue("timeout", int(FReplyTimeoutMs), 600000));
    FInterrupt = std::make_unique<TInterrupt>();
    // One operation stops after the request in progress, as closing the
    // window stops it; runs of several stop between them, each whole.
    const bool Runs = Set("repeat") || Set("watch") || Set("count");
    if (!Runs)
        FInterrupt->OnSignal = [this](int) { FInterrupt->End(); };
    // Looking a server up, connecting and agreeing the line's settings have
    // nothing to finish: a run stops there at once. Once a request's first
    // byte has gone, the exchange is finished first, whatever it was.
    FInterrupt->Opening = [this] {
        return FLink && (!FLink->PortOpen() || FLink->BytesSent() == 0);
    };
    const int Status = Row->Run(*this);
    // Ctrl+C never ends a run without a word of what it ended.
    if (Status == dsInterrupted && !FSummarized)
        Summary((Port.isEmpty() ? QString() : Port + QStringLiteral(": ")) +
                QStringLiteral("afbrudt"));
    return Status;
}

int TDinctlRun::PositiveValue(const char* Name, int Fallback, int Most) const {
    if (!Set(Name))
        return Fallback;
    bool Ok = false;
    const int N = Value(Name).toInt(&Ok);
    if (!Ok || N < 1 || N > Most)
        throw EUsageError(QStringLiteral("--%1 skal være et tal fra 1 til %2: %3")
                              .arg(QLatin1String(Name))
                              .arg(Most)
                              .arg(Value(Name)));
    return N;
}

QByteArray TDinctlRun::StandardInput(qint64 Most) {
    if (!FIo.In || FReadInput)
        return QByteArray();
    FReadInput = true;
    return FIo.In(Most);
}

TComUnit& TDinctlRun::Link() {
    if (!FLink) {
        FLink = std::make_unique<TComUnit>();
        FLink->ReplyTimeoutMs = FReplyTimeoutMs;
        FLink->LineWatch.Add([this](const TLineEvent& Event) {
            if (Event.Kind == leRequest)
                ++FRequests;
        });
        if (Set("log"))
            FLog = std::make_unique<TExchangeLog>(Value("log"), *FLink, FIo.Out);
        if (Set("verbose"))
            FVerbose = std::make_unique<TExchangeLog>(QStringLiteral("-"), *FLink, FIo.Err);
    }
    return *FLink;
}

void TDinctlRun::CheckPort() {
    if (Port.isEmpty())
        throw EUsageError(QStringLiteral("Angiv porten med -p PORT eller DINCTL_PORT"));
    CheckPortExists(Port);
    FDialogs.Context = Port;
    Link();
}

TModuleType TDinctlRun::RequiredType() const {
    if (!Set("type"))
        throw EUsageError(
            QStringLiteral("Angiv modultypen med --type TYPE (%1)").arg(TypeTokens()));
    const std::optional<TModuleType> Type = TypeFromName(Value("type"));
    if (!Type)
        throw EUsageError(
            QStringLiteral("Ukendt modultype: %1 (%2)").arg(Value("type"), TypeTokens()));
    return *Type;
}

TModuleRecord TDinctlRun::NewRecord(TRecordOperation Operation) const {
    TModuleRecord Record;
    Record.Operation = Operation;
    Record.Port = Port;
    Record.Source = QStringLiteral("dinctl");
    Record.Technician = Technician();
    return Record;
}

TJobLink TDinctlRun::JobLink() {
    return TJobLink{Link(), Port, QStringLiteral("dinctl"), StationName(), Technician()};
}

QString TDinctlRun::Technician() const {
    return Set("technician") ? Value("technician").simplified() : Settings().TechnicianName();
}

TJobResult TDinctlRun::RunJob(const std::function<TJobResult(const TJobLink&)>& Job) {
    FDialogs.Reported = false;
    const int Before = FRequests;
    TJobResult Result = Job(JobLink());
    // If the count is 7 before and 7 after, nothing was sent, and Ended words a vanished device as
    // a failure to open.
    FSent = FRequests != Before;
    return Result;
}

TJobResult TDinctlRun::RunExchange(TModuleRecord Record, const std::function<void()>& Operation) {
    return RunJob([&](const TJobLink& Line) {
        TJobResult Result;
        Result.Record = std::move(Record);
        bool Ran = false;
        try {
            Ran = TExchangeRunner(Line.Link, Line.PortName).Run(Operation);
        } catch (...) {
            // An exception during termination is recorded as a stop, not as a failure, and leaves
            // Failure empty.
            if (Application().Terminated()) {
                SetClosed(Result.Record);
            } else {
                RecordFailure(Result.Record, std::current_exception());
                Result.Failure = std::current_exception();
            }
        }
        // Run can also return false without throwing. Only a result still at rrOk is replaced, so
        // an end written by the handler above stays.
        if (!Ran && Result.Record.Result == rrOk) {
            if (Application().Terminated())
                SetClosed(Result.Record);
            else
                SetPortLost(Result.Record);
        }
        Result.Record.Time = QDateTime::currentDateTimeUtc();
        return Result;
    });
}

int TDinctlRun::Ended(const TJobResult& Result) {
    const TModuleRecord& Record = Result.Record;
    if (Record.Result == rrOk)
        return dsDone;
    // Ctrl+C stopped it after the request in progress: no failure.
    if (Record.Result == rrClosed || Application().Terminated())
        return dsInterrupted;
    QString Line;
    if (Result.Failure) {
        try {
            std::rethrow_exception(Result.Failure);
        } catch (const ECommError& Error) {
            Line = PortFailureText(Error, Port, !FSent);
        } catch (const EGarbledReply& Error) {
            Line = Error.Message + QStringLiteral(": ") + GarbledReplyText();
        } catch (const Exception& Error) {
            Line = Error.Message;
        } catch (...) {
            Line = Record.Message;
        }
    } else if (Record.Result == rrWrongType && Record.Type) {
        Line = QStringLiteral("Anden type modul tilsluttet (%1)").arg(TypeToken(*Record.Type));
    } else if (Record.Result == rrDeviceLost) {
        // The port component has told it already, or nobody has.
        if (!FDialogs.Reported)
            Line = LinkBroken;
    } else {
        Line = Record.Message;
    }
    if (!Line.isEmpty() && !Silent)
        FDialogs.Error(Port, Line);
    return Record.Result == rrRefused ? dsUsage : dsFailed;
}

void TDinctlRun::Finish(const TModuleRecord& Record) {
    Append(Record);
    Show(Record);
}

void TDinctlRun::Append(const TModuleRecord& Record) {
    // A batch, a plan or a watch sends as it goes: the shared log is never
    // more than a pass behind a station that works.
    if (!SharedLogSender())
        (void)StartSharedLog();
    (void)AppendModuleRecord(Record);
    FAppended = true;
}

void TDinctlRun::Show(const TModuleRecord& Record) {
    if (Json)
        Say(JsonLine(DinctlRecordLine(Record)));
}

// Polls by identifying the module, with a pause before each attempt, until an attempt fails. What
// the identification returns is ignored, as only whether it succeeds matters.
void TDinctlRun::WaitForRemoval() {
    Dialogs().Quiet = true;
    bool Gone = false;
    while (!Gone && !Interrupt().Requested()) {
        Link().Pause(ModulePause);
        // Leaves before a runner is made on a port that has closed during the pause.
        if (!Link().PortOpen())
            break;
        try {
            TExchangeRunner Runner(Link(), Port);
            Gone = !Runner.Run([&] { (void)IdentifyModuleOnce(Link()); });
        } catch (const Exception&) {
            // An error while identifying counts as removal, just as a run that returns false does.
            Gone = true;
        }
    }
    // The port may still be open after a silent module or Ctrl+C; closing it makes the next
    // exchange start from a closed port.
    if (Link().PortOpen())
        Link().ClosePort();
    Dialogs().Quiet = false;
}
