#pragma once
// The loop check ("sløjfetest"): every point of a cabinet's signal list
// exercised against the field device wired to it, through its module's own
// test request at its address on the line as mounted, and each signed off or
// put on the punch list.
//
// One point is one job (LoopPointJob), in one exchange:
//   digital input   watched, reading after reading, until it has been seen
//                   on and then off again;
//   digital output  switched on when the technician asks for it, the
//                   technician asked whether the field device moved, then
//                   switched off again;
//   analog input    watched until three readings in a row are within the
//                   tolerance of the value expected;
//   analog output   when the technician asks, each set point sent in turn,
//                   confirmed or the measured value typed and compared with
//                   the tolerance; then 4.0 mA (off) again;
//   counter         watched until it has counted the pulses expected since
//                   the point began.
// A watched point that does not pass within MaxReadings readings has timed
// out; the technician may fail or skip any point, or stop the check.
//
// Nothing is switched but on the technician's request, and only the point's
// own output: the module's other outputs stay off as every point leaves them,
// so all of a module's outputs are off when the check leaves it. "Stop"
// switches the output on off at once, before anything else is sent.
//
// Each point's job gives one record (roLoopCheck) that names the plan's row,
// the point's tag and channel, what was seen or typed, the technician and the
// station; the module log keeps them, and the points' states come back from
// it (LoopPointStates), so a check goes on where it stopped, at any station.

#include "module/Jobs.h"
#include "module/ModuleRecord.h"
#include "module/Plan.h"
#include "module/SignalList.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// How a point's job ended.
enum TLoopOutcome {
    loPassed,
    loFailed,   // by the technician, or a typed value out of tolerance
    loSkipped,  // by the technician
    loTimedOut, // a watched point that did not pass within its readings
    loStopped,  // the technician stopped the check at this point
    loNoResult, // the exchange failed: the record's Result says how
};

// A point's state on the list, as the newest record of it says.
enum TLoopPointState { lpNotTested, lpPassed, lpFailed, lpSkipped };

// What the technician answers.
enum TLoopKey {
    lkPass,  // "Godkend": passed, or for a switch or a set point: go ahead
    lkFail,  // "Fejl"
    lkSkip,  // "Spring over"
    lkStop,  // "Stop"
    lkValue, // a value measured, typed (analog output)
};

struct TLoopAnswer {
    TLoopKey Key = lkPass;
    double Value = 0;  // lkValue: mA
    QString Note = {}; // with a failure or a skip
};

// What the check waits on.
enum TLoopPromptKind {
    lpkWork,    // work the field device; the point is watched meanwhile
    lpkSwitch,  // switch the output on (or send the set points)?
    lpkMoved,   // the output is on: did the field device move?
    lpkMeasure, // a set point is out: confirm it or type what was measured
};

struct TLoopPrompt {
    TLoopPromptKind Kind = lpkWork;
    int Point = 0;         // the point's index in the signal list
    QString Text;          // the instruction, e.g. "Aktivér PT-101"
    double SetPointMa = 0; // lpkMeasure
};

struct TLoopCheckRun {
    // The technician's answer to a prompt that waits on one (lpkSwitch,
    // lpkMoved, lpkMeasure).
    std::function<TLoopAnswer(const TLoopPrompt&)> Ask;
    // After each reading of a watched point (lpkWork), with the reading as
    // the point's live value: an answer given meanwhile (fail, skip, stop,
    // or pass), or nothing to go on watching.
    std::function<std::optional<TLoopAnswer>(const TLoopPrompt&, const QString& Live)> Watch;
    // A watched point passed, with what its readings showed: at the reading
    // that passed it, before the module's pause that ends the exchange, so
    // the technician may let go of the field device at once.
    std::function<void(const TLoopPrompt&, const QString& Seen)> Passed;
    int MaxReadings = 75;      // about a minute of test rounds
    double ReadingPause = 0.3; // with the module's own pause, a round of 0.8 s
    QString Technician;
};

// "Aktivér PT-101", "Tænd PT-101?", "Kørte pumpen?", "Send 12.0 mA til FV-201?",
// "Mål FV-201: 12.000 mA", ...
QString LoopPromptText(const TSignalPoint& Point, TLoopPromptKind Kind, double SetPointMa = 0);

// Checks point Index of List on Plan's module, as one job; the record says
// how it ended.
struct TLoopPointResult {
    TJobResult Job;
    TLoopOutcome Outcome = loNoResult;
};
TLoopPointResult LoopPointJob(const TJobLink& Line, const TPlan& Plan, const TSignalList& List,
                              int Index, const TLoopCheckRun& Run);

// "passed", "failed", "skipped", "timed-out", "stopped", "no-result": the
// record's "point" value.
QString LoopOutcomeToken(TLoopOutcome Outcome);
// "ikke testet", "godkendt", "fejl", "sprunget over".
QString LoopPointStateText(TLoopPointState State);
QString LoopPointStateToken(TLoopPointState State); // "not-tested", "passed", ...

// Each point's state from the module log's records, newest first: the
// newest loop check record of the point (its place, channel and tag) decides
// it; one stopped or without a result leaves it as it was before.
struct TLoopPointLogged {
    TLoopPointState State = lpNotTested;
    std::optional<TModuleRecord> Record; // the record that decides it
};
QList<TLoopPointLogged> LoopPointsLogged(const TSignalList& List,
                                         const QList<TModuleRecord>& NewestFirst);
QList<TLoopPointState> LoopPointStates(const TSignalList& List,
                                       const QList<TModuleRecord>& NewestFirst);

// A point as the report and the punch list show it: its state, and from the
// record that decides it what was seen and typed, the note, the time (local),
// the technician and the station.
struct TLoopReportRow {
    QString Tag, Place, Channel, Description;
    TLoopPointState State = lpNotTested;
    QString Value, Note, Time, Technician, Station;
};
// Every point of List in its order, or with PunchList the failed and skipped
// ones only.
QList<TLoopReportRow> LoopReportRows(const TSignalList& List,
                                     const QList<TModuleRecord>& NewestFirst,
                                     bool PunchList = false);

// The punch list (mangelliste): the points failed or skipped, in the list's
// order, as CSV a Danish spreadsheet reads (';', UTF-8 with a byte-order
// mark): tag, place, channel, description, state, what was seen, the note,
// the time, the technician and the station.
QByteArray LoopPunchListCsv(const TSignalList& List, const QList<TModuleRecord>& NewestFirst);

// The first point not tested, from From on, then from the start; -1 when
// every point has a state.
int NextLoopPoint(const QList<TLoopPointState>& States, int From = 0);

// "87 af 120 punkter godkendt".
QString LoopProgressText(const QList<TLoopPointState>& States);
