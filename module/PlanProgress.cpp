/*
 * Turns the module log into one state per plan row, and a plan row with those states into a
 * programming job. PlanStates builds a list that runs parallel to Plan.Rows, and the counting,
 * searching and step-building functions work on that list by the same index. ProgramNextJob picks
 * a row with NextToProgram and hands it to ProgramRowJob, which adds the step from PlanStep and
 * calls ProgramJob. Nothing is remembered between calls, so a finished job shows only after
 * PlanStates has run again on records that include it.
 */
#include "module/PlanProgress.h"

#include "module/LineTest.h"
#include "platform/Win1252.h"

#include <QJsonArray>
#include <QJsonObject>

QString PlanStateText(const TPlanRowState& State) {
    switch (State.State) {
    case psNotProgrammed:
        return QStringLiteral("ikke programmeret");
    case psProgrammed:
        return QStringLiteral("programmeret og kontrolleret");
    case psTested:
        return QStringLiteral("testet");
    case psFailed:
        return QStringLiteral("fejl: ") + State.Reason;
    }
    return {};
}

// Counts the Programmed flag and not State, so a row that was programmed once and failed or was
// tested later still counts.
int ProgrammedCount(const QList<TPlanRowState>& States) {
    int Count = 0;
    for (const TPlanRowState& S : States)
        Count += S.Programmed;
    return Count;
}

QString ProgressText(const QList<TPlanRowState>& States) {
    return QStringLiteral("%1 af %2 programmeret").arg(ProgrammedCount(States)).arg(States.size());
}

// An empty list never enters the loop, so the remainder is never taken by zero. With four rows,
// From 3 and rows 0 and 3 programmed, it looks at 3, 0 and 1 and returns 1.
int NextToProgram(const QList<TPlanRowState>& States, int From) {
    const int Count = int(States.size());
    for (int Step = 0; Step < Count; ++Step) {
        const int I = ((From < 0 ? 0 : From) + Step) % Count;
        // A row that answered a line test but has no successful programming on record is still
        // offered, since psTested does not set Programmed.
        if (!States[I].Programmed)
            return I;
    }
    return -1;
}

namespace {

// Whether a record of a plan's step is about Row: the same plan, place and
// address. A row edited since (another ID or number) starts afresh.
bool OfRow(const TModuleRecord& R, const TPlan& Plan, const TPlanRow& Row) {
    return R.Plan == Plan.File && R.Place == Row.Place && R.Id == Row.Id && R.Number == Row.Number;
}

QString FailureReason(const TModuleRecord& R) {
    switch (R.Result) {
    case rrWrongType:
        return QStringLiteral("anden type modul");
    case rrVerifyMismatch:
        return QStringLiteral("kontrol fejlede");
    case rrNoReply:
        return QStringLiteral("intet svar");
    case rrGarbled:
        // An answer that could not be read is no silence: told as the log
        // window tells it.
        return QStringLiteral("uforståeligt svar");
    // rrOk does not get here from PlanStates, which asks for a reason only when the result is
    // another one.
    case rrOk:
    case rrRefused:
    case rrError:
    case rrDeviceLost:
    case rrClosed:
    case rrStopped:
        break;
    }
    // Only the message's first line is kept, so the reason stays on one line after "fejl: ".
    return R.Message.isEmpty() ? ResultText(R.Result) : R.Message.section('\n', 0, 0);
}

} // namespace

QString PlanStateToken(TPlanRowStateKind State) {
    switch (State) {
    case psNotProgrammed:
        return QStringLiteral("not-programmed");
    case psProgrammed:
        return QStringLiteral("programmed");
    case psTested:
        return QStringLiteral("tested");
    case psFailed:
        return QStringLiteral("failed");
    }
    return {};
}

// The order of the records matters: the first one that says something about a row sets its state,
// and the first success met gives ProgrammedAt or TestedAt. Oldest first would show stale states
// and dates. Rows without a record keep the defaults, psNotProgrammed and invalid times.
QList<TPlanRowState> PlanStates(const TPlan& Plan, const QList<TModuleRecord>& NewestFirst) {
    QList<TPlanRowState> States(Plan.Rows.size());
    QList<bool> Decided(Plan.Rows.size(), false);
    for (const TModuleRecord& R : NewestFirst) {
        if (R.Plan != Plan.File)
            continue;
        for (int I = 0; I < Plan.Rows.size(); ++I) {
            const TPlanRow& Row = Plan.Rows[I];
            TPlanRowState& S = States[I];
            // The newest step decides the state; the older ones still say
            // whether and when the row was ever programmed and tested.
            std::optional<TPlanRowStateKind> Kind;
            QString Reason;
            if (R.Operation == roProgram && OfRow(R, Plan, Row)) {
                if (R.Result == rrOk) {
                    Kind = psProgrammed;
                    S.Programmed = true;
                    if (!S.ProgrammedAt.isValid())
                        S.ProgrammedAt = R.Time;
                } else {
                    Kind = psFailed;
                    Reason = FailureReason(R);
                }
            } else if (R.Operation == roLineTest) {
                // A record without this array yields an empty one, so it changes no row.
                const QJsonArray Modules = R.Values.value("modules").toArray();
                for (const QJsonValue& V : Modules) {
                    const QJsonObject M = V.toObject();
                    if (M.value("place").toString() != Row.Place ||
                        M.value("address").toString() != FromAnsi(Row.Address()))
                        continue;
                    const QString Answer = M.value("answer").toString();
                    if (Answer == LineAnswerToken(laAnswers)) {
                        Kind = psTested;
                        if (!S.TestedAt.isValid())
                            S.TestedAt = R.Time;
                    } else if (Answer != LineAnswerToken(laLeftAlone)) {
                        // A module left alone sets no Kind, so an older record still decides its
                        // row. An answer token that matches none of the named ones counts as no
                        // answer.
                        Kind = psFailed;
                        Reason = Answer == LineAnswerToken(laOtherType)
                                     ? QStringLiteral("svarer som anden type i linjetest")
                                 : Answer == LineAnswerToken(laLost)
                                     ? QStringLiteral("forbindelse afbrudt i linjetest")
                                     : QStringLiteral("svarer ikke i linjetest");
                    }
                }
            }
            // This comes after the flags and times above are set, so an older success still marks
            // a row whose state is already decided.
            if (!Kind || Decided[I])
                continue;
            Decided[I] = true;
            S.State = *Kind;
            S.Reason = Reason;
            S.At = R.Time;
            S.Station = R.Station;
        }
    }
    return States;
}

// Index must be a valid row, as it is not checked here. States may be shorter than the plan; rows
// beyond its end are then left out of MayBeInPlace.
TProgramStep PlanStep(const TPlan& Plan, int Index, const QList<TPlanRowState>& States,
                      bool MayBeInPlace) {
    const TPlanRow& Row = Plan.Rows[Index];
    TProgramStep Step{Plan.File, Row.Place, Row.Row, {}};
    if (!MayBeInPlace)
        return Step;
    for (int I = 0; I < Plan.Rows.size() && I < States.size(); ++I) {
        // The row itself is skipped, so programming it again is not mistaken for finding another
        // row's module in place.
        if (I == Index || !States[I].Programmed)
            continue;
        const TPlanRow& R = Plan.Rows[I];
        // The setup and type give the module's identity; the row number and place are added
        // because the setup does not carry them.
        TProgrammedModule M = ProgrammedModule(R.Setup, R.Type);
        M.PlanRow = R.Row;
        M.Place = R.Place;
        Step.MayBeInPlace << M;
    }
    return Step;
}

TJobResult ProgramRowJob(const TJobLink& Line, const TPlan& Plan, int Index,
                         const QList<TPlanRowState>& States, bool MayBeInPlace,
                         const TIdentifiedHandler& OnIdentified) {
    // A copy: the setup goes out once the module has answered, and the
    // caller's plan may have been replaced by then (another one opened).
    const TPlanRow Row = Plan.Rows[Index];
    return ProgramJob(Line, Row.Setup, Row.Type, true, OnIdentified,
                      PlanStep(Plan, Index, States, MayBeInPlace));
}

TPlanStepResult ProgramNextJob(const TJobLink& Line, const TPlan& Plan,
                               const QList<TPlanRowState>& States, int From,
                               const std::function<void(int Row)>& OnRow,
                               const TIdentifiedHandler& OnIdentified) {
    TPlanStepResult Step;
    Step.Row = NextToProgram(States, From);
    if (Step.Row < 0)
        return Step;
    // An empty handler may be passed, and calling one would throw. Plan and States are references
    // still read after this call, so OnRow must not replace them.
    if (OnRow)
        OnRow(Step.Row);
    Step.Done = ProgramRowJob(Line, Plan, Step.Row, States, true, OnIdentified);
    return Step;
}
