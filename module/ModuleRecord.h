#pragma once
// One thing done to a module - an identification, a read, a programming, a
// file loaded or saved, a test run - as the module log keeps it (one JSON
// object per line) and the status line shows it. The jobs (module/Jobs.h)
// fill it in, whoever runs them; ToJson is its one writer.

#include "link/ModuleOps.h"
#include "link/Protocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

// What was done.
enum TRecordOperation {
    roIdentify,
    roRead,
    roProgram,
    roFileLoad,
    roFileSave,
    roTest,      // one test (Single), or one pass of a continuous run
    roTestStart, // a continuous run began
    roTestEnd,   // a continuous run ended: Count passes, Failures of them failed
    roLineTest,  // a round of a plan's whole-line test: Count modules, Failures silent
    roLoopCheck, // a point of a loop check: its tag, channel and outcome in Values
};

// How it ended: the kind of a failure, which callers test instead of its
// message.
enum TRecordResult {
    rrOk,
    rrWrongType,      // the module is of another type than the one selected
    rrNoReply,        // "Kan ikke læse modul"
    rrVerifyMismatch, // programmed, but the module reads back something else
    rrRefused,        // the window's or the command line's checks refused the values
    rrError,          // any other failure; Message says which
    rrGarbled,        // the module answered, but not with what the request asks for
    rrDeviceLost,     // the port's device went away during the exchange
    rrClosed,         // the program was closed during the job
    rrStopped,        // stopped by the technician before its end (a line test's round)
};

struct TModuleRecord {
    QDateTime Time = QDateTime::currentDateTimeUtc();
    TRecordOperation Operation = roRead;
    TRecordResult Result = rrOk;
    QString Message;                 // the box text of a failure, or a note
    QString Port;                    // the port name of an exchange
    QString ModuleName;              // the identification reply, line end cut
    std::optional<TModuleType> Type; // the type found or selected
    QString Id, OutputId, Number;    // as the window shows them
    QByteArray Setup;                // the setup characters involved (sent, read, saved)
    QByteArray ReadBack;             // programming with verify: what the module read back
    QString File;                    // file load and save
    QJsonObject Values;              // tests: the values read or set ("analogIn", "counter", ...)
    int Count = 0, Failures = 0;     // roTestEnd
    QString Source = QStringLiteral("dinprog"); // "dinprog" or "dinctl"
    QString Station;    // the station that made it, as its job was told; else the log fills it in
    QString Technician; // who did it, as its job was told; else the log fills in the setting
    // A plan's step: the plan file, the row's place and number.
    QString Plan, Place;
    int PlanRow = 0;
};

// The JSON form of a log line, and back: the record's one shape, numbers as
// numbers, the time in UTC. FromJson gives nothing for an object
// that is no record (a foreign or truncated line).
QJsonObject ToJson(const TModuleRecord& Record);
std::optional<TModuleRecord> FromJson(const QJsonObject& Object);

// The tokens the log uses, and the Danish words the windows show.
QString OperationToken(TRecordOperation Operation); // "read", "program", ...
QString ResultToken(TRecordResult Result);          // "ok", "no-reply", ...
QString OperationText(TRecordOperation Operation);  // "Læs modul", ...
QString ResultText(TRecordResult Result);           // "OK", "intet svar", ...
QList<TRecordOperation> RecordOperations();         // every operation, as the log names them

// Writes the failure Failure into Record: its kind (no reply, garbled reply,
// device lost, another failure) and the text of its box.
void RecordFailure(TModuleRecord& Record, const std::exception_ptr& Failure);

// The exchange ended quietly because its device went away (told already by
// the port component).
void SetPortLost(TModuleRecord& Record);

// The program was closed during the job.
void SetClosed(TModuleRecord& Record);

// What a test of Target read (Value, for a reading test) or set, as a
// record's values: "analogInMa", "counter", "inputs", "outputs",
// "analogOutMa".
QJsonObject TestValues(const TModuleTarget& Target, std::optional<int32_t> Value);
