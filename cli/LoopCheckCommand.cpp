// dinctl loopcheck: a cabinet's loop check from the command line.
//   loopcheck status PLAN SIGNALS         each point's state, read from the
//                                         module log
//   loopcheck run PLAN SIGNALS -p PORT    the points not tested yet, one after
//                                         another, from where the check
//                                         stopped; each point's instruction
//                                         on standard output and the
//                                         technician's answer a key (on a
//                                         terminal) or a line of standard
//                                         input, or of --answers FILE
//   loopcheck report PLAN SIGNALS -o FILE "Sløjfetestrapport" as PDF, or with
//                                         --punch-list the punch list as PDF
//                                         or CSV (FILE ending in .csv); "-o -"
//                                         the PDF on standard output
//
// An answer is "g" (godkend; for an output: switch it on), "f" (fejl), "s"
// (spring over) or "stop", a note allowed after it, or for a set point the
// value measured in mA. On a terminal it is one key - g, f, s or t (stop) -
// with the note asked for after f and s, and a set point's value typed from
// its first digit; a watched point takes the same keys while it is watched.
// Watched points (inputs, currents, counters) take no answer from a file: the
// rig works the field side and the point passes or times out on its own; on a
// terminal Ctrl+C stops the check, its output off.

#include "cli/Commands.h"
#include "cli/DinctlRecord.h"
#include "cli/DinctlRun.h"
#include "cli/SetupOptions.h"
#include "module/LoopCheck.h"
#include "module/LoopReport.h"
#include "platform/AppServices.h"
#include "records/ModuleLog.h"
#include "records/SharedLog.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString Usage = QStringLiteral("Brug: dinctl loopcheck run|status|report PLAN SIGNALLISTE");

struct TInputs {
    TPlan Plan;
    TSignalList List;
};

TInputs Arguments(const TDinctlRun& Run) {
    if (Run.Files.size() < 3)
        throw EUsageError(Usage);
    if (Run.Files.size() > 3)
        throw EUsageError(QStringLiteral("Uventet argument: %1").arg(Run.Files[3]));
    TInputs In;
    try {
        In.Plan = ReadPlan(Run.Files[1]);
    } catch (const EPlanError& Error) {
        throw EUsageError(Run.Files[1] + QStringLiteral(": ") + Error.Message);
    }
    try {
        In.List = ReadSignalList(Run.Files[2], In.Plan);
    } catch (const ESignalListError& Error) {
        throw EUsageError(Run.Files[2] + QStringLiteral(": ") + Error.Message);
    }
    return In;
}

// An answer as typed; nothing for a line that is none.
std::optional<TLoopAnswer> ParseAnswer(const QString& Line) {
    const QString Text = Line.trimmed();
    const QString Key = Text.section(QLatin1Char(' '), 0, 0).toLower();
    const QString Note = Text.section(QLatin1Char(' '), 1).trimmed();
    if (Key == QLatin1String("g"))
        return TLoopAnswer{lkPass, 0, Note};
    if (Key == QLatin1String("f"))
        return TLoopAnswer{lkFail, 0, Note};
    if (Key == QLatin1String("s"))
        return TLoopAnswer{lkSkip, 0, Note};
    if (Key == QLatin1String("stop"))
        return TLoopAnswer{lkStop, 0, Note};
    bool Ok = false;
    const double Ma = QString(Key).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&Ok);
    if (Ok)
        return TLoopAnswer{lkValue, Ma, Note};
    return std::nullopt;
}

// The terminal taking one key at a time, unechoed, while the check runs;
// Ctrl+C stays a signal, heard as always. Put back as it was however the
// check ends: on leaving, on Ctrl+\\, and while dinctl is suspended.
class TKeyTerminal {
public:
    TKeyTerminal() {
        if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &Saved) != 0)
            return;
        Keys = Saved;
        Keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
        Keys.c_cc[VMIN] = 1;
        Keys.c_cc[VTIME] = 0;
        struct sigaction Action {};
        Action.sa_handler = OnSignal;
        sigemptyset(&Action.sa_mask);
        Action.sa_flags = SA_RESTART;
        for (const int Signal : {SIGQUIT, SIGTSTP, SIGCONT})
            sigaction(Signal, &Action, &Before[Index(Signal)]);
        Active = true;
        KeysOn();
    }
    ~TKeyTerminal() {
        if (!Active)
            return;
        Active = false;
        LineOn();
        for (const int Signal : {SIGQUIT, SIGTSTP, SIGCONT})
            sigaction(Signal, &Before[Index(Signal)], nullptr);
    }
    TKeyTerminal(const TKeyTerminal&) = delete;
    TKeyTerminal& operator=(const TKeyTerminal&) = delete;

    bool On() const { return Active; }

private:
    static void LineOn() { ::tcsetattr(STDIN_FILENO, TCSANOW, &Saved); }
    static void KeysOn() { ::tcsetattr(STDIN_FILENO, TCSANOW, &Keys); }

    static int Index(int Signal) { return Signal == SIGQUIT ? 0 : Signal == SIGTSTP ? 1 : 2; }
    // tcsetattr, signal and raise are safe in a signal handler.
    static void OnSignal(int Signal) {
        const int Errno = errno;
        if (Signal == SIGCONT) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &Keys);
        } else {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
            // Suspended or quit as the shell expects, the terminal as it was.
            std::signal(Signal, SIG_DFL);
            std::raise(Signal == SIGTSTP ? SIGSTOP : Signal);
            if (Signal == SIGTSTP)
                std::signal(SIGTSTP, OnSignal);
        }
        errno = Errno;
    }

    static inline termios Saved{}, Keys{};
    static inline struct sigaction Before[3]{};
    bool Active = false;
};

// The technician's answers: the lines of --answers, or of standard input.
class TAnswers {
public:
    explicit TAnswers(TDinctlRun& Run) : FRun(Run) {
        if (!Run.Set("answers"))
            return;
        FFromFile = true;
        QFile File(Run.Value("answers"));
        if (!File.open(QIODevice::ReadOnly))
            throw EUsageError(QStringLiteral("Kan ikke læse svarene %1").arg(Run.Value("answers")));
        const QStringList Lines = QString::fromUtf8(File.readAll()).split(QLatin1Char('\n'));
        for (int I = 0; I < Lines.size(); ++I) {
            if (Lines[I].trimmed().isEmpty())
                continue;
            const std::optional<TLoopAnswer> A = ParseAnswer(Lines[I]);
            if (!A)
                throw EUsageError(QStringLiteral("%1: linje %2: '%3' er intet svar (g, f, s, stop "
                                                 "eller mA)")
                                      .arg(Run.Value("answers"))
                                      .arg(I + 1)
                                      .arg(Lines[I].trimmed()));
            FQueue << *A;
        }
    }

    bool FromFile() const { return FFromFile; }

    // One key at a time from here on, when standard input is a terminal.
    void TakeKeys() {
        if (!FFromFile)
            FTerminal.emplace();
    }
    bool Keys() const { return FTerminal && FTerminal->On(); }

    // What the technician reads on the terminal: beside the records of
    // --json, on standard error.
    void Tell(const QString& Line) {
        if (FRun.Json)
            FRun.Note(Line);
        else
            FRun.Say(Line);
    }

    // A key pressed while a point is watched, if any: its answer.
    std::optional<TLoopAnswer> Pressed() {
        if (!Keys())
            return std::nullopt;
        pollfd In{STDIN_FILENO, POLLIN, 0};
        char C = 0;
        if (::poll(&In, 1, 0) <= 0 || ::read(STDIN_FILENO, &C, 1) != 1)
            return std::nullopt;
        return KeyAnswer(C, false);
    }

    TLoopAnswer Next(const TLoopPrompt& Prompt) {
        if (Keys()) {
            Tell(Prompt.Text + (Prompt.Kind == lpkMeasure ? QStringLiteral(" [g/f/s/t eller mA]")
                                                          : QStringLiteral(" [g/f/s/t]")));
            while (const std::optional<char> C = InputKey())
                if (const std::optional<TLoopAnswer> A = KeyAnswer(*C, Prompt.Kind == lpkMeasure))
                    return *A;
            return TLoopAnswer{lkStop};
        }
        if (!FRun.Json)
            FRun.Say(Prompt.Text + QStringLiteral(" [g/f/s/stop]"));
        if (FFromFile)
            // The file's end is the end of the check: nothing is switched
            // on that no answer asked for.
            return FQueue.isEmpty() ? TLoopAnswer{lkStop} : FQueue.takeFirst();
        while (const std::optional<QString> Line = InputLine()) {
            if (const std::optional<TLoopAnswer> A = ParseAnswer(*Line))
                return *A;
            FRun.Say(QStringLiteral("Svar g, f, s, stop eller en værdi i mA"));
        }
        // Ctrl+C or the input's end: "Stop", the output on switched off at once.
        return TLoopAnswer{lkStop};
    }

private:
    // A key's answer; nothing for a key that is none (said so). After f and
    // s the note is asked for, as a line; a digit at a set point begins the
    // value measured.
    std::optional<TLoopAnswer> KeyAnswer(char C, bool Measure) {
        switch (QChar::toLower(char16_t(static_cast<unsigned char>(C)))) {
        case u'g':
            return TLoopAnswer{lkPass};
        case u'f':
            return TLoopAnswer{lkFail, 0, Noted()};
        case u's':
            return TLoopAnswer{lkSkip, 0, Noted()};
        case u't':
            return TLoopAnswer{lkStop};
        default:
            break;
        }
        if (Measure && (std::isdigit(static_cast<unsigned char>(C)) || C == '-')) {
            const std::optional<QString> Value = EditedLine(QByteArray(1, C));
            if (!Value)
                return TLoopAnswer{lkStop};
            if (const std::optional<TLoopAnswer> A = ParseAnswer(*Value); A && A->Key == lkValue)
                return *A;
        }
        Tell(Measure ? QStringLiteral("Tast g, f, s, t (stop) eller skriv en værdi i mA")
                     : QStringLiteral("Tast g, f, s eller t (stop)"));
        return std::nullopt;
    }

    // The note of a failure or a skip, a line the terminal edits; Enter
    // alone for none.
    QString Noted() {
        Tell(QStringLiteral("Note (Enter: ingen):"));
        return EditedLine().value_or(QString()).trimmed();
    }

    // A line typed key by key, echoed and edited here (Backspace) rather
    // than by the terminal, which would take the keys read before into it;
    // nothing after Ctrl+C or at the input's end.
    std::optional<QString> EditedLine(QByteArray Line = {}) {
        const auto Echo = [this](const QByteArray& Bytes) {
            if (FRun.Io().OutBytes)
                FRun.Io().OutBytes(Bytes);
        };
        Echo(Line);
        while (const std::optional<char> C = InputKey()) {
            if (*C == '\r' || *C == '\n') {
                Echo("\n");
                return QString::fromUtf8(Line);
            }
            if (*C == '\x7F' || *C == '\b') {
                // A whole character off, however many bytes it took.
                while (!Line.isEmpty() && (Line.back() & 0xC0) == 0x80)
                    Line.chop(1);
                if (!Line.isEmpty()) {
                    Line.chop(1);
                    Echo("\b \b");
                }
            } else if (static_cast<unsigned char>(*C) >= 0x20) {
                Line += *C;
                Echo(QByteArray(1, *C));
            }
        }
        Echo("\n");
        return std::nullopt;
    }

    // A key of standard input, the events served while it is waited for so
    // Ctrl+C is heard at once; nothing after Ctrl+C or at the input's end.
    std::optional<char> InputKey() {
        QSocketNotifier Ready(STDIN_FILENO, QSocketNotifier::Read);
        while (!FRun.Interrupt().Requested()) {
            pollfd In{STDIN_FILENO, POLLIN, 0};
            if (::poll(&In, 1, 0) <= 0) {
                Application().WaitMessages(250);
                continue;
            }
            char C = 0;
            if (::read(STDIN_FILENO, &C, 1) != 1)
                return std::nullopt;
            return C;
        }
        return std::nullopt;
    }

    // A line of standard input, the events served while it is waited for so
    // Ctrl+C is heard at once; nothing after Ctrl+C or at the input's end.
    std::optional<QString> InputLine() {
        QByteArray Line;
        while (const std::optional<char> C = InputKey()) {
            if (*C == '\n')
                return QString::fromUtf8(Line);
            Line += *C;
        }
        return std::nullopt;
    }

    TDinctlRun& FRun;
    bool FFromFile = false;
    QList<TLoopAnswer> FQueue;
    std::optional<TKeyTerminal> FTerminal;
};

QString PointLead(const TSignalPoint& P) {
    return QStringLiteral("%1  %2  %3").arg(P.Tag, P.Place, ChannelText(P.Channel));
}

int RunCheck(TDinctlRun& Run, const TInputs& In) {
    Run.CheckPort();
    TAnswers Answers(Run);
    TLoopCheckRun Check;
    // The one who answers: --technician or the name set in the program,
    // else the one logged in, as a terminal on a cabinet PC knows them.
    Check.Technician = Run.Technician();
    if (Check.Technician.isEmpty())
        Check.Technician = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    Check.Ask = [&](const TLoopPrompt& P) { return Answers.Next(P); };
    QString Shown;
    Check.Watch = [&](const TLoopPrompt& P, const QString&) -> std::optional<TLoopAnswer> {
        if (!Run.Json && Shown != P.Text) {
            Run.Say(P.Text);
            Shown = P.Text;
        }
        // Ctrl+C ends the point at once, as "Stop" does.
        if (Run.Interrupt().Requested())
            return TLoopAnswer{lkStop};
        return Answers.Pressed();
    };
    // Ctrl+C is heard between readings and answers, never inside an exchange.
    Run.Interrupt().OnSignal = nullptr;
    Answers.TakeKeys();
    if (Answers.Keys())
        Answers.Tell(QStringLiteral("Tast g godkend, f fejl, s spring over, t stop"));

    QList<TLoopPointState> States = LoopPointStates(In.List, Run.LogRecords());
    int Status = dsDone;
    bool Stopped = false;
    // Each point not tested once, from the first: one left without a result
    // is not asked again in this run.
    for (int I = NextLoopPoint(States); I >= 0 && I < In.List.Points.size(); ++I) {
        if (States[I] != lpNotTested)
            continue;
        if (Run.Interrupt().Requested())
            break;
        const TSignalPoint& P = In.List.Points[I];
        if (!Run.Json)
            Run.Say(PointLead(P));
        TLoopOutcome Outcome = loNoResult;
        const TJobResult Done = Run.RunJob([&](const TJobLink& Line) {
            const TLoopPointResult R = LoopPointJob(Line, In.Plan, In.List, I, Check);
            Outcome = R.Outcome;
            return R.Job;
        });
        if (Done.Record.Result != rrClosed)
            Run.Finish(Done.Record);
        if (!Run.Json && Outcome != loNoResult)
            Run.Say(PointLead(P) + QStringLiteral("  ") + LoopOutcomeToken(Outcome) +
                    (Done.Record.Message.isEmpty() ? QString()
                                                   : QStringLiteral("  ") + Done.Record.Message));
        switch (Outcome) {
        case loPassed:
        case loSkipped:
            break;
        case loFailed:
        case loTimedOut:
            Status = dsFailed;
            break;
        case loStopped:
            Stopped = true;
            break;
        case loNoResult:
            if (const int Ended = Run.Ended(Done); Ended != dsDone) {
                Status = Ended;
                // A port gone or Ctrl+C ends the check; a module silent only its point.
                if (Done.Record.Result != rrNoReply && Done.Record.Result != rrGarbled)
                    Stopped = true;
            }
            break;
        }
        if (Stopped)
            break;
    }
    States = LoopPointStates(In.List, Run.LogRecords());
    if (!Run.Json)
        Run.Say(LoopProgressText(States));
    if (Run.Interrupt().Requested() && Status == dsDone)
        return dsInterrupted;
    return Status;
}

int Status(TDinctlRun& Run, const TInputs& In) {
    for (const char* Option : {"port", "log", "answers"})
        if (Run.Set(Option))
            throw EUsageError(
                QStringLiteral("Tilvalget --%1 hører ikke til loopcheck status").arg(Option));
    const QList<TLoopPointState> States = LoopPointStates(In.List, Run.LogRecords());
    if (Run.Json) {
        // A line per point, as every command gives a line per record; read
        // from the log, at no port. How many passed is in the text's last
        // line, and a count of the lines' states here.
        const QDateTime Now = QDateTime::currentDateTimeUtc();
        for (int I = 0; I < In.List.Points.size(); ++I) {
            const TSignalPoint& P = In.List.Points[I];
            QJsonObject O =
                DinctlLine(QStringLiteral("loop-status"), QString(), QStringLiteral("ok"),
                           In.Plan.Rows.value(P.PlanIndex).Type, Now);
            O["plan"] = In.Plan.File;
            O["signals"] = In.List.File;
            O["row"] = P.Row;
            O["tag"] = P.Tag;
            O["place"] = P.Place;
            O["channel"] = ChannelText(P.Channel);
            O["state"] = LoopPointStateToken(States[I]);
            Run.Say(JsonLine(O));
        }
        return dsDone;
    }
    for (int I = 0; I < In.List.Points.size(); ++I)
        Run.Say(PointLead(In.List.Points[I]) + QStringLiteral("  ") +
                LoopPointStateText(States[I]));
    Run.Say(LoopProgressText(States));
    return dsDone;
}

// The program's name and version on the paper, as the windows put them.
QString ProgramVersion() {
    return QStringLiteral("%1 %2").arg(QLatin1String(ApplicationTitle),
                                       QLatin1String(DINPROG_VERSION));
}

int Report(TDinctlRun& Run, const TInputs& In) {
    for (const char* Option : {"port", "log", "answers"})
        if (Run.Set(Option))
            throw EUsageError(
                QStringLiteral("Tilvalget --%1 hører ikke til loopcheck report").arg(Option));
    if (!Run.Set("output"))
        throw EUsageError(QStringLiteral("loopcheck report skriver til -o FIL (eller -o -)"));
    const QString File = Run.Value("output");
    const bool ToOutput = File == QLatin1String("-");
    if (ToOutput && Run.Json)
        throw EUsageError(QStringLiteral("-o - og --json skriver begge til standardoutput"));
    const TLoopPaper Paper = Run.Set("punch-list") ? lpaPunchList : lpaReport;
    const bool Csv = !ToOutput && File.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    if (Csv && Paper == lpaReport)
        throw EUsageError(QStringLiteral("Rapporten skrives som PDF; mangellisten (--punch-list) "
                                         "som PDF eller CSV"));
    const QList<TModuleRecord> Records = Run.LogRecords();
    const QByteArray Bytes = Csv ? LoopPunchListCsv(In.List, Records)
                                 : LoopPaperPdf(Paper, In.Plan, In.List, Records, ProgramVersion());
    const QList<TLoopPointState> States = LoopPointStates(In.List, Records);
    const qsizetype Points =
        Paper == lpaReport ? States.size() : States.count(lpFailed) + States.count(lpSkipped);
    if (ToOutput) {
        // A write that failed is told once, as every write to standard
        // output is, when dinctl ends.
        if (!Run.Io().OutBytes || !Run.Io().OutBytes(Bytes))
            return dsFailed;
    } else {
        try {
            WriteLoopPaper(File, Bytes);
        } catch (const EInOutError& Error) {
            throw EUsageError(File + QStringLiteral(": ") + Error.Message);
        }
    }
    if (Run.Json)
        Run.Say(JsonLine(QJsonObject{{"file", QFileInfo(File).absoluteFilePath()},
                                     {"paper", Paper == lpaReport ? "report" : "punch-list"},
                                     {"points", int(Points)},
                                     {"passed", int(States.count(lpPassed))}}));
    else
        Run.Note(QStringLiteral("%1: %2 (%3 punkter)")
                     .arg(LoopPaperTitle(Paper), ToOutput ? QStringLiteral("standardoutput") : File)
                     .arg(Points));
    return dsDone;
}

} // namespace

int LoopCheckCommand(TDinctlRun& Run) {
    const QString Action = Run.Files.value(0);
    if (Action != QLatin1String("run") && Action != QLatin1String("status") &&
        Action != QLatin1String("report"))
        throw EUsageError(Action.isEmpty()
                              ? Usage
                              : QStringLiteral("Ukendt loopcheck-handling: %1 (run, status eller "
                                               "report)")
                                    .arg(Action));
    // What belongs to the paper alone is no part of a check or a status.
    if (Action != QLatin1String("report"))
        for (const char* Option : {"output", "punch-list"})
            if (Run.Set(Option))
                throw EUsageError(QStringLiteral("Tilvalget --%1 hører til loopcheck report")
                                      .arg(QLatin1String(Option)));
    const TInputs In = Arguments(Run);
    if (Action == QLatin1String("status"))
        return Status(Run, In);
    if (Action == QLatin1String("report"))
        return Report(Run, In);
    return RunCheck(Run, In);
}
