#pragma once
// How far the work on a plan has come, row by row. The program never writes
// into the plan: what was done is read back from the module log, whose
// records of a plan's steps name the plan and the row, so the work goes on
// after a restart where it stopped.

#include "module/Jobs.h"
#include "module/ModuleRecord.h"
#include "module/Plan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

enum TPlanRowStateKind {
    psNotProgrammed, // "ikke programmeret"
    psProgrammed,    // "programmeret og kontrolleret": programmed and read back the same
    psTested,        // "testet": answered in the whole-line test
    psFailed,        // "fejl": the last step of the row failed; Reason says how
};

struct TPlanRowState {
    TPlanRowStateKind State = psNotProgrammed;
    QString Reason;          // psFailed
    bool Programmed = false; // programmed and verified at least once
    QDateTime ProgrammedAt, TestedAt;
    QDateTime At;    // when the row's last step set its state, a failure too
    QString Station; // the station of the row's last step
};

// "ikke programmeret", "programmeret og kontrolleret", "testet",
// "fejl: REASON".
QString PlanStateText(const TPlanRowState& State);

// Rows programmed and verified at least once.
int ProgrammedCount(const QList<TPlanRowState>& States);
// "12 af 40 programmeret".
QString ProgressText(const QList<TPlanRowState>& States);

// The first row at or after From (wrapping round) not yet programmed; -1
// when every row is.
int NextToProgram(const QList<TPlanRowState>& States, int From);

// "not-programmed", "programmed", "tested", "failed": the JSON token.
QString PlanStateToken(TPlanRowStateKind State);

// Each row's state from the module log's records, newest first: the newest
// step of the row (a programming of the plan's row with its place, ID and
// number; a whole-line test round of the plan) decides it.
QList<TPlanRowState> PlanStates(const TPlan& Plan, const QList<TModuleRecord>& NewestFirst);

// The programming of Plan's row Index as a step of the plan: the record
// names the plan and the row. With MayBeInPlace, every other row programmed
// before (States) may still be on the adapter: the module left there when
// an earlier run of the plan stopped, or one not swapped yet.
TProgramStep PlanStep(const TPlan& Plan, int Index, const QList<TPlanRowState>& States,
                      bool MayBeInPlace);

// Programs Plan's row Index, verified, into the module on the adapter as a
// step of the plan (PlanStep): the record names the plan and the row. With
// MayBeInPlace a module that holds another row's setup, programmed before,
// is that row's module left in place: nothing is written to it (InPlace).
TJobResult ProgramRowJob(const TJobLink& Line, const TPlan& Plan, int Index,
                         const QList<TPlanRowState>& States, bool MayBeInPlace,
                         const TIdentifiedHandler& OnIdentified = {});

// "Programmér næste": the row From when it is not programmed yet, else the
// next one that is not (NextToProgram), programmed as ProgramRowJob does.
// Its caller sees no module come or go, so every other row programmed
// before may be the one on the adapter. OnRow hears the row before anything
// is sent. Row is -1, and nothing is done, when every row is programmed.
struct TPlanStepResult {
    int Row = -1;
    TJobResult Done;
};
TPlanStepResult ProgramNextJob(const TJobLink& Line, const TPlan& Plan,
                               const QList<TPlanRowState>& States, int From,
                               const std::function<void(int Row)>& OnRow = {},
                               const TIdentifiedHandler& OnIdentified = {});
