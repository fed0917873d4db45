// dinctl test: one test of the module, a number of them, or a continuous
// run until Ctrl+C, each reply as the test window shows it.

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "cli/SetupOptions.h"
#include "link/DataCom.h"
#include "link/ModuleOps.h"
#include "link/NoReply.h"
#include "link/TestValues.h"
#include "module/Jobs.h"
#include "platform/Win1252.h"

#include <QDateTime>
#include <QTime>
#include <exception>

namespace {

QString Now() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

TModuleTarget TestTarget(const TDinctlRun& Run, int& Current) {
    TModuleTarget Target;
    Target.Type = Run.RequiredType();
    if (!Run.Set("id") || !Run.Set("number"))
        throw EUsageError(QStringLiteral("Angiv modul ID og modul nr. med --id og --number"));
    const QString Id = ModuleIdOption(Run.Value("id"));
    if (Id.size() != 3)
        throw EUsageError(QStringLiteral("Modul ID skal være på 3 tegn"));
    Target.Id = ToAnsi(Id);
    Target.Number = ToAnsi(NumberOption(Run.Value("number")));
    const TModuleTypeFacts& Facts = TypeFacts(Target.Type);
    if (Facts.OutputId) {
        const QString Out = ModuleIdOption(Run.Value("output-id"));
        if (Out.size() != 3)
            throw EUsageError(QStringLiteral("Modul ID output skal være på 3 tegn"));
        Target.OutputId = ToAnsi(Out);
    }
    if (Run.Set("outputs")) {
        if (Facts.Outputs == 0)
            throw EUsageError(
                QStringLiteral("--outputs hører til ") +
                TypeTokensWhere([](const TModuleTypeFacts& F) { return F.Outputs > 0; }));
        Target.Outputs = OutputsOption(Run.Value("outputs"), Facts.Outputs);
    }
    Current = 2; // 12.0 mA, the test window's choice when it opens
    if (Run.Set("current")) {
        const auto SetsCurrent = [](const TModuleTypeFacts& F) {
            return F.TestFamily == tfAnalogOut;
        };
        if (!SetsCurrent(Facts))
            throw EUsageError(QStringLiteral("--current hører til ") +
                              TypeTokensWhere(SetsCurrent));
        Current = CurrentOption(Run.Value("current"));
    }
    Target.AnalogCode = AnalogCodes[Current];
    return Target;
}

} // namespace

int TestCommand(TDinctlRun& Run) {
    int Current = 0;
    const TModuleTarget Target = TestTarget(Run, Current);
    const bool Watch = Run.Set("watch");
    int Count = 1;
    if (Run.Set("count")) {
        bool Ok = false;
        Count = Run.Value("count").toInt(&Ok);
        if (!Ok || Count < 1 || Watch)
            throw EUsageError(QStringLiteral("--count skal være et tal over 0, uden --watch"));
    }
    // A watch goes on through misses; a script may end it after a number of
    // them in a row.
    const int MaxMissed = Run.PositiveValue("max-missed", 0);
    if (MaxMissed > 0 && !Watch && !Run.Set("count"))
        throw EUsageError(QStringLiteral("--max-missed hører til --watch og --count"));
    Run.CheckPort();
    // What each pass sets or reads, as the test window shows it.
    const auto Shown = [&](std::optional<int32_t> Value) {
        QStringList Parts;
        const TModuleTypeFacts& Facts = TypeFacts(Target.Type);
        switch (Facts.TestFamily) {
        case tfDigitalOut:
        case tfDigitalInOut:
            Parts << QStringLiteral("udgange ") + BitsText(Target.Outputs, Facts.Outputs);
            break;
        case tfAnalogOut:
            Parts << QString::fromLatin1(CurrentTexts[Current]) + QStringLiteral(" mA");
            break;
        case tfDigitalIn:
        case tfAnalogIn:
        case tfCounter:
            break;
        }
        if (Value) {
            switch (Facts.TestFamily) {
            case tfAnalogIn:
                Parts << AnalogInText(*Value) + QStringLiteral(" mA");
                break;
            case tfCounter:
                Parts << CounterText(*Value);
                break;
            case tfDigitalIn:
            case tfDigitalInOut:
            case tfDigitalOut:
            case tfAnalogOut:
                Parts << QStringLiteral("indgange ") + BitsText(*Value, Facts.Inputs);
                break;
            }
        }
        return Parts.join(QStringLiteral("  "));
    };
    std::optional<int32_t> Read;
    const auto OnValue = [&](int32_t Value) { Read = Value; };
    if (Count == 1 && !Watch) {
        const TJobResult Result =
            Run.RunJob([&](const TJobLink& Line) { return TestJob(Line, Target, OnValue); });
        const int Status = Run.Ended(Result);
        Run.Finish(Result.Record);
        if (Status == dsDone && !Run.Json)
            Run.Say(Now() + QStringLiteral("  ") + Shown(Read));
        return Status;
    }
    // Several passes are a continuous run, as "Cont" runs it and logs it: its
    // start, and its end with the passes and the last values. Each pass is a
    // line, and with --json a record as the log would keep it.
    int Passes = 0;
    TContinuousTest Continuous;
    Continuous.Stopped = [&] { return !Watch && Passes >= Count; };
    // Ctrl+C is heard between requests: one in the pause sends no other.
    Continuous.Interrupted = [&] { return Run.Interrupt().Requested(); };
    Continuous.OnValue = OnValue;
    Continuous.OnStart = [&](const TModuleRecord& Start) { Run.Finish(Start); };
    const auto PassRecord = [&] {
        TModuleRecord Pass = Run.NewRecord(roTest);
        Pass.Time = QDateTime::currentDateTimeUtc();
        Pass.Type = Target.Type;
        Pass.Id = FromAnsi(Target.Id);
        Pass.Number = FromAnsi(Target.Number);
        Pass.OutputId = FromAnsi(Target.OutputId);
        return Pass;
    };
    int Missed = 0;
    Continuous.OnPass = [&](bool Running) {
        if (Running) {
            Read.reset();
            return;
        }
        // A pass that failed is told by Missed, or ends the run, which says so.
        if (std::uncaught_exceptions() > 0)
            return;
        ++Passes;
        TModuleRecord Pass = PassRecord();
        Pass.Values = TestValues(Target, Read);
        Run.Show(Pass);
        if (!Run.Json)
            Run.Say(Now() + QStringLiteral("  ") + Shown(Read));
    };
    // A miss is a pass of its own, told as the record says it, and the run
    // goes on: a module that answers now and then can be watched for hours.
    Continuous.Missed = [&](const std::exception_ptr& Failure, int InRow) {
        ++Passes;
        ++Missed;
        TModuleRecord Pass = PassRecord();
        RecordFailure(Pass, Failure);
        Run.Show(Pass);
        if (!Run.Json)
            Run.Say(Now() + QStringLiteral("  ") +
                    (Pass.Result == rrGarbled ? GarbledReplyText() : QStringLiteral("intet svar")));
        return MaxMissed == 0 || InRow < MaxMissed;
    };
    const TJobResult Result = Run.RunJob(
        [&](const TJobLink& Line) { return ContinuousTestJob(Line, Target, Continuous); });
    const int Status = Run.Ended(Result);
    Run.Finish(Result.Record);
    const bool Interrupted =
        Status == dsInterrupted ||
        (Status == dsDone && Run.Interrupt().Requested() && (Watch || Passes < Count));
    Run.Summary(Run.Port + QStringLiteral(": %1 svar, %2 uden svar%3")
                               .arg(Passes - Missed)
                               .arg(Missed)
                               .arg(Interrupted ? QStringLiteral(", afbrudt") : QString()));
    if (Status != dsDone)
        return Status;
    if (Interrupted)
        return dsInterrupted;
    // A count that missed some is no clean run for a script.
    return Missed > 0 ? dsFailed : dsDone;
}
