// dinctl plan: a cabinet's plan from the command line.
//   plan program PLAN -p PORT   the rows not yet programmed, one module after
//                               another as they are plugged in (as
//                               program --repeat does), each verified
//   plan check PLAN -p PORT     the whole-line test: one round, or rounds
//                               until Ctrl+C with --watch
//   plan status PLAN            each row's state, read from the module log

#include "cli/Commands.h"
#include "cli/DinctlRecord.h"
#include "cli/DinctlRun.h"
#include "cli/SetupOptions.h"
#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/ModuleOps.h"
#include "module/Jobs.h"
#include "module/LineTest.h"
#include "module/PlanProgress.h"
#include "platform/AppServices.h"
#include "platform/Win1252.h"
#include "records/ModuleLog.h"
#include "records/SharedLog.h"

#include <algorithm>

namespace {

TPlan PlanArgument(TDinctlRun& Run) {
    if (Run.Files.size() < 2)
        throw EUsageError(QStringLiteral("Brug: dinctl plan program|check|status PLAN"));
    if (Run.Files.size() > 2)
        throw EUsageError(QStringLiteral("Uventet argument: %1").arg(Run.Files[2]));
    try {
        // "-": the plan piped in, named "-" in its messages and records.
        if (Run.Files[1] == QLatin1String("-"))
            return PlanFromBytes(Run.StandardInput(MaxPlanBytes + 1), Run.Files[1]);
        return ReadPlan(Run.Files[1]);
    } catch (const EPlanError& Error) {
        throw EUsageError(Run.Files[1] + QStringLiteral(": ") + Error.Message);
    }
}

// A line test's answer as a record's result.
QString LineAnswerResult(const TLineModuleResult& M) {
    switch (M.Answer) {
    case laAnswers:
        return ResultToken(M.Error.isEmpty() ? rrOk : rrGarbled);
    case laSilent:
        return ResultToken(rrNoReply);
    case laOtherType:
        return ResultToken(rrWrongType);
    case laLeftAlone:
        return QStringLiteral("skipped");
    case laLost:
        return ResultToken(rrDeviceLost);
    }
    return ResultToken(rrError);
}

// What a line test's module answered, as numbers with their unit in the key
// where the family reads one: what the text line says as "12.000 mA" or
// "ind 0101".
void AddLineValues(QJsonObject& O, const TPlanRow& Row, const TLineModuleResult& M,
                   bool IncludeOutputs) {
    if (M.Answer == laOtherType) {
        O["otherAddress"] = QString::fromLatin1(M.OtherAddress);
        return;
    }
    if (M.Answer != laAnswers)
        return;
    if (!M.Error.isEmpty()) {
        O["message"] = M.Error;
        return;
    }
    const int32_t Value = M.Value.value_or(0);
    const TModuleTypeFacts& Facts = TypeFacts(Row.Type);
    switch (Facts.TestFamily) {
    case tfAnalogIn:
        O["valueMa"] = double(Value) * 5 / 1000;
        break;
    case tfCounter:
        O["counter"] = double(uint32_t(Value));
        break;
    case tfDigitalIn:
        O["inputs"] = Value & ((1 << Facts.Inputs) - 1);
        break;
    case tfDigitalInOut:
        O["inputs"] = Value & ((1 << Facts.Inputs) - 1);
        if (IncludeOutputs)
            O["outputs"] = 0;
        break;
    case tfDigitalOut:
        // The line test sets every output off.
        O["outputs"] = 0;
        break;
    case tfAnalogOut:
        // And an analog output to its 4 mA.
        O["valueMa"] = 4.0;
        break;
    }
}

QString Time(const QDateTime& At) {
    return At.isValid() ? At.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// Programs Row into the module that arrives: the programming's own
// identification is the check that one is there, and until a module has
// named itself every failure is quiet (no module yet). False when
// interrupted first.
bool ProgramArriving(TDinctlRun& Run, const TPlan& Plan, int Row,
                     const QList<TPlanRowState>& States, bool MayBeInPlace, TJobResult& Done) {
    for (;;) {
        if (Run.Interrupt().Requested())
            return false;
        bool Identified = false;
        Run.Silent = Run.Dialogs().Quiet = true;
        Done = Run.RunJob([&](const TJobLink& Line) {
            return ProgramRowJob(Line, Plan, Row, States, MayBeInPlace, [&](const TIdentity&) {
                Identified = true;
                Run.Silent = Run.Dialogs().Quiet = false;
            });
        });
        Run.Silent = Run.Dialogs().Quiet = false;
        if (Identified)
            return true;
        // A device that cannot be opened yet is no module either.
        if (Run.Link().PortOpen())
            Run.Link().ClosePort();
        Run.Link().Pause(ModulePause);
    }
}

int Program(TDinctlRun& Run, const TPlan& Plan) {
    Run.CheckPort();
    // As a batch: Ctrl+C stops between modules, never inside one.
    Run.Interrupt().OnSignal = nullptr;
    int Programmed = 0, Failed = 0;
    int From = 0;
    bool First = true;
    for (;;) {
        const QList<TPlanRowState> States = PlanStates(Plan, Run.LogRecords());
        const int Row = NextToProgram(States, From);
        if (Row < 0) {
            Run.Note(QString::fromUtf8("Alle moduler i anlægget er programmeret"));
            break;
        }
        // The module just done goes before the next is waited for; after
        // the last row there is nothing to wait for.
        if (!First) {
            Run.WaitForRemoval();
            if (Run.Interrupt().Requested())
                break;
        }
        const bool MayBeInPlace = First;
        First = false;
        const TPlanRow& R = Plan.Rows[Row];
        Run.Progress(Run.Port + QString::fromUtf8(": venter på modul til %1 (%2 %3 nr. %4)")
                                    .arg(R.Place, PlanTypeToken(R.Type), R.Id, R.Number));
        // Until a module has been seen to go, the one on the adapter may be
        // one programmed before: the module left in place when the plan was
        // stopped.
        TJobResult Done;
        if (!ProgramArriving(Run, Plan, Row, States, MayBeInPlace, Done))
            break;
        const TModuleRecord& Record = Done.Record;
        if (Done.InPlace) {
            // Nothing was done to it; the row waits for its module.
            Run.Note(Run.Port + QStringLiteral(": ") + Record.Message);
            continue;
        }
        if (Done.Ok()) {
            ++Programmed;
            From = Row + 1;
            if (!Run.Json)
                Run.Say(Run.Port +
                        QStringLiteral(": %1 programmeret og kontrolleret").arg(R.Place));
        } else {
            ++Failed;
            // The same row waits for the right module.
            From = Row;
            (void)Run.Ended(Done);
        }
        Run.Finish(Record);
    }
    const bool Interrupted = Run.Interrupt().Requested();
    const QList<TPlanRowState> States = PlanStates(Plan, Run.LogRecords());
    // A script has a record per module and the exit status.
    Run.Summary(ProgressText(States) + QStringLiteral(", %1 fejlede").arg(Failed) +
                (Interrupted ? QStringLiteral(", afbrudt") : QString()));
    if (Interrupted)
        return dsInterrupted;
    return Failed > 0 ? dsFailed : dsDone;
}

int Check(TDinctlRun& Run, const TPlan& Plan) {
    Run.CheckPort();
    const bool Watch = Run.Set("watch");
    TLineTest Test(Plan, Run.Set("include-outputs"));
    // A round an exchange, as a watch's rounds are told one by one.
    TLineTestRun OneRound;
    OneRound.Rounds = 1;
    OneRound.OnModule = [&](const TLineModuleResult& M) {
        const TPlanRow& R = Plan.Rows[M.Index];
        const QString Value = LineValueText(R, M, Test.IncludeOutputs());
        if (Run.Json) {
            QJsonObject O = DinctlLine(QStringLiteral("line-test-module"), Run.Port,
                                       LineAnswerResult(M), R.Type);
            O["event"] = QStringLiteral("module");
            O["round"] = Test.Rounds();
            O["plan"] = Plan.File;
            O["place"] = R.Place;
            O["row"] = R.Row;
            O["address"] = FromAnsi(R.Address());
            O["answer"] = LineAnswerToken(M.Answer);
            O["missing"] = Test.MissingCount(M.Index);
            AddLineValues(O, R, M, Test.IncludeOutputs());
            if (M.ReplyMs >= 0)
                O["replyMs"] = M.ReplyMs;
            Run.Say(JsonLine(O));
        } else {
            Run.Say(QStringLiteral("%1  %2  %3%4")
                        .arg(R.Place, FromAnsi(R.Address()), LineAnswerText(M.Answer),
                             Value.isEmpty() ? QString() : QStringLiteral("  ") + Value));
        }
    };
    int Missing = 0;
    QString Logged;
    int Status = dsDone;
    do {
        const TJobResult Done =
            Run.RunJob([&](const TJobLink& Line) { return LineTestJob(Line, Test, OneRound); });
        // Also a round a lost device or Ctrl+C ended.
        const TLineRound& Round = Test.LastRound();
        const bool Began = !Done.Rounds.isEmpty();
        Status = Run.Ended(Done);
        if (Began && Round.End != lrWhole) {
            // Logged as far as it came, never as a whole round.
            Run.Finish(Done.Rounds.last());
            if (!Run.Json)
                Run.Say(
                    QStringLiteral("Runde %1: %2").arg(Round.Number).arg(LineRoundEndText(Round)));
            break;
        }
        if (Status != dsDone) {
            if (Done.Record.Result != rrClosed)
                Run.Finish(Done.Record);
            break;
        }
        Missing = Round.Missing();
        // A round is logged when the line answers otherwise than before.
        const QString Answers = LineRoundAnswers(Round);
        if (Answers != Logged) {
            Run.Append(Done.Rounds.last());
            Logged = Answers;
        }
        if (Run.Json) {
            QJsonObject O =
                DinctlLine(QStringLiteral("line-test-round"), Run.Port,
                           Missing == 0 ? QStringLiteral("ok") : ResultToken(rrNoReply), {});
            O["event"] = QStringLiteral("round");
            O["round"] = Round.Number;
            O["plan"] = Plan.File;
            O["ms"] = qint64(Round.Ms);
            O["missing"] = Missing;
            O["missingTotal"] = Test.MissingTotal();
            Run.Say(JsonLine(O));
        } else
            Run.Say(QStringLiteral("Runde %1: %2 s, %3 af %4 svarer ikke")
                        .arg(Round.Number)
                        .arg(QString::number(double(Round.Ms) / 1000, 'f', 2))
                        .arg(Missing)
                        .arg(Plan.Rows.size()));
    } while (Watch && !Run.Interrupt().Requested());
    // A watch ends only by Ctrl+C, as test --watch does: what it found in
    // one line, and interrupted whatever the last round found.
    if (Status == dsInterrupted || (Status == dsDone && Run.Interrupt().Requested())) {
        Run.Summary(Run.Port + QStringLiteral(": %1 %2, %3 uden svar i alt, afbrudt")
                                   .arg(Test.Rounds())
                                   .arg(Test.Rounds() == 1 ? QStringLiteral("runde")
                                                           : QStringLiteral("runder"))
                                   .arg(Test.MissingTotal()));
        return dsInterrupted;
    }
    if (Status != dsDone)
        return Status;
    return Missing > 0 ? dsFailed : dsDone;
}

int Status(TDinctlRun& Run, const TPlan& Plan) {
    const QList<TPlanRowState> States = PlanStates(Plan, Run.LogRecords());
    if (Run.Json) {
        // A line per row, as every command gives a line per record.
        const QDateTime Now = QDateTime::currentDateTimeUtc();
        for (int I = 0; I < Plan.Rows.size(); ++I) {
            const TPlanRow& R = Plan.Rows[I];
            const TPlanRowState& S = States[I];
            // Read from the log, at no port: the row's state is its result.
            QJsonObject O = DinctlLine(QStringLiteral("plan-status"), QString(),
                                       QStringLiteral("ok"), R.Type, Now);
            O["plan"] = Plan.File;
            O["row"] = R.Row;
            O["place"] = R.Place;
            O["address"] = FromAnsi(R.Address());
            O["state"] = PlanStateToken(S.State);
            O["programmed"] = S.Programmed;
            if (S.State == psFailed)
                O["reason"] = S.Reason;
            if (S.ProgrammedAt.isValid())
                O["programmedAt"] = S.ProgrammedAt.toUTC().toString(Qt::ISODate);
            if (S.TestedAt.isValid())
                O["testedAt"] = S.TestedAt.toUTC().toString(Qt::ISODate);
            if (!S.Station.isEmpty())
                O["station"] = S.Station;
            Run.Say(JsonLine(O));
        }
        return dsDone;
    }
    for (int I = 0; I < Plan.Rows.size(); ++I) {
        const TPlanRow& R = Plan.Rows[I];
        const TPlanRowState& S = States[I];
        const QDateTime Last = std::max(S.ProgrammedAt, S.TestedAt);
        // A module that answers the line test at a row's address was not
        // necessarily programmed from this plan: said, not taken for done.
        const QString State = S.State == psTested && !S.Programmed
                                  ? PlanStateText(S) + QStringLiteral(", ikke programmeret")
                                  : PlanStateText(S);
        Run.Say(QStringLiteral("%1  %2  %3%4")
                    .arg(R.Place, FromAnsi(R.Address()), State,
                         Last.isValid() ? QStringLiteral("  ") + Time(Last) : QString()));
    }
    Run.Say(ProgressText(States));
    return dsDone;
}

} // namespace

int PlanCommand(TDinctlRun& Run) {
    const QString Action = Run.Files.value(0);
    if (Action != QLatin1String("program") && Action != QLatin1String("check") &&
        Action != QLatin1String("status"))
        throw EUsageError(Action.isEmpty()
                              ? QStringLiteral("Brug: dinctl plan program|check|status PLAN")
                              : QStringLiteral("Ukendt plan-handling: %1 (program, check eller "
                                               "status)")
                                    .arg(Action));
    const TPlan Plan = PlanArgument(Run);
    if (Action == QLatin1String("status")) {
        // Read from the module log only: no line is touched.
        for (const char* Option : {"port", "log", "watch", "include-outputs"})
            if (Run.Set(Option))
                throw EUsageError(
                    QStringLiteral("Tilvalget --%1 hører ikke til plan status").arg(Option));
        return Status(Run, Plan);
    }
    if (Action == QLatin1String("check"))
        return Check(Run, Plan);
    if (Run.Set("watch") || Run.Set("include-outputs"))
        throw EUsageError(QStringLiteral("--watch og --include-outputs hører til plan check"));
    return Program(Run, Plan);
}
