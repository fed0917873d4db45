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
#include <QJsonArray>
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
    const auto Shown = [&](std::optional<int32_t> Value, QJsonObject& Values) {
        switch (Target.Type) {
        case mdDigOut:
        case mdDigInOut:
            if (!Value) {
                Values["outputs"] = BitsText(Target.Outputs, Target.Type == mdDigOut ? 4 : 2);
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
            Values["inputs"] = BitsText(*Value, Target.Type == mdDigInp ? 4 : 2);
            return QStringLiteral("indgange ") + Values["inputs"].toString();
        }
    };
    QJsonArray Replies;
    int Passes = 0, Status = dsDone;
    TModuleRecord Last;
    const bool Several = Count > 1 || Watch;
    if (Several) {
        TModuleRecord Start = Run.NewRecord(roTestStart);
        Start.Type = Target.Type;
        (void)AppendModuleRecord(Start);
    }
    while ((Watch || Passes < Count) && !Run.Interrupt().Requested()) {
        TModuleRecord Record = Run.NewRecord(roTest);
        Record.Type = Target.Type;
        Record.Id = FromAnsi(Target.Id);
        Record.Number = FromAnsi(Target.Number);
        Record.OutputId = FromAnsi(Target.OutputId);
        std::optional<int32_t> Read;
        Status = Run.OnModule(
            Record, [&] { TestModule(Run.Link(), Target, [&](int32_t Value) { Read = Value; }); });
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
        if (!Several)
            (void)AppendModuleRecord(Record);
        QJsonObject Line = Values;
        Line["time"] = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        if (!Run.Json)
            Run.Say(Now() + QStringLiteral("  ") + Text);
        else if (Watch)
            Run.Say(JsonLine(Line));
        else
            Replies.append(Line);
        Last = Record;
    }
    if (Several) {
        TModuleRecord End = Run.NewRecord(roTestEnd);
        End.Type = Target.Type;
        End.Count = Passes;
        End.Failures = Status == dsDone ? 0 : 1;
        End.Result = Last.Result;
        End.Message = Last.Message;
        (void)AppendModuleRecord(End);
    } else if (Status != dsDone) {
        (void)AppendModuleRecord(Last);
    }
    if (Run.Json && !Watch) {
        QJsonObject O = ToJson(Last);
        O["typeName"] = TypeToken(Target.Type);
        O["replies"] = Replies;
        O.remove(QStringLiteral("values"));
        Run.Say(JsonLine(O));
    }
    if (Status != dsDone)
        return Status;
    return Run.Interrupt().Requested() && (Watch || Passes < Count) ? dsInterrupted : dsDone;
}
