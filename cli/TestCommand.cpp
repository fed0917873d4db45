// dinctl test: one test of the module, a number of them, or a continuous
// run until Ctrl+C, each reply as the test window shows it.

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "cli/SetupOptions.h"
#include "link/DataCom.h"
#include "link/ModuleOps.h"
#include "link/TestValues.h"
#include "platform/Win1252.h"
#include "records/ModuleLog.h"

#include <QDateTime>
#include <QTime>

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
    if (Target.Type == mdDigInOut) {
        const QString Out = ModuleIdOption(Run.Value("output-id"));
        if (Out.size() != 3)
            throw EUsageError(QStringLiteral("Modul ID output skal være på 3 tegn"));
        Target.OutputId = ToAnsi(Out);
    }
    const int OutputCount = Target.Type == mdDigOut ? 4 : Target.Type == mdDigInOut ? 2 : 0;
    if (Run.Set("outputs")) {
        if (OutputCount == 0)
            throw EUsageError(QStringLiteral("--outputs hører til digoutput og diginout"));
        Target.Outputs = OutputsOption(Run.Value("outputs"), OutputCount);
    }
    Current = 2; // 12.0 mA, the test window's choice when it opens
    if (Run.Set("current")) {
        if (Target.Type != mdAnaOut)
            throw EUsageError(QStringLiteral("--current hører til anaout"));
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
    Run.CheckPort();
    // What each pass sets or reads, as the test window shows it.
    const auto Shown = [&](std::optional<int32_t> Value) {
        QStringList Parts;
        const TModuleType Type = Target.Type;
        if (Type == mdDigOut || Type == mdDigInOut)
            Parts << QStringLiteral("udgange ") +
                         BitsText(Target.Outputs, Type == mdDigOut ? 4 : 2);
        if (Type == mdAnaOut)
            Parts << QString::fromLatin1(CurrentTexts[Current]) + QStringLiteral(" mA");
        if (Value && Type == mdAnaIn)
            Parts << AnalogInText(*Value) + QStringLiteral(" mA");
        else if (Value && Type == mdCountIn)
            Parts << CounterText(*Value);
        else if (Value)
            Parts << QStringLiteral("indgange ") + BitsText(*Value, Type == mdDigInp ? 4 : 2);
        return Parts.join(QStringLiteral("  "));
    };
    // Every record of the test names the module, as the test window's do.
    const auto NewRecord = [&](TRecordOperation Operation) {
        TModuleRecord Record = Run.NewRecord(Operation);
        Record.Type = Target.Type;
        Record.Id = FromAnsi(Target.Id);
        Record.Number = FromAnsi(Target.Number);
        Record.OutputId = FromAnsi(Target.OutputId);
        return Record;
    };
    int Passes = 0, Status = dsDone;
    TModuleRecord Last;
    // Several passes are a run, logged as the test window logs a continuous
    // one: its start, and its end with the passes and the last values.
    const bool Several = Count > 1 || Watch;
    if (Several)
        Run.Finish(NewRecord(roTestStart));
    while ((Watch || Passes < Count) && !Run.Interrupt().Requested()) {
        TModuleRecord Record = NewRecord(roTest);
        std::optional<int32_t> Read;
        Status = Run.OnModule(
            Record, [&] { TestModule(Run.Link(), Target, [&](int32_t Value) { Read = Value; }); });
        Record.Time = QDateTime::currentDateTime();
        if (Status == dsDone) {
            ++Passes;
            Record.Values = TestValues(Target, Read);
        }
        Last = Record;
        if (Status != dsDone)
            break;
        if (Several)
            Run.Show(Record);
        else
            Run.Finish(Record);
        if (!Run.Json)
            Run.Say(Now() + QStringLiteral("  ") + Shown(Read));
    }
    if (Several) {
        TModuleRecord End = NewRecord(roTestEnd);
        End.Count = Passes;
        End.Failures = Status == dsDone ? 0 : 1;
        End.Result = Last.Result;
        End.Message = Last.Message;
        End.Values = Last.Values;
        Run.Finish(End);
    } else if (Status != dsDone) {
        Run.Finish(Last);
    }
    if (Status != dsDone)
        return Status;
    return Run.Interrupt().Requested() && (Watch || Passes < Count) ? dsInterrupted : dsDone;
}
