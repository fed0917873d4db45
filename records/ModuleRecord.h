#pragma once
// One thing done to a module - an identification, a read, a programming, a
// file loaded or saved, a test run - as the module log keeps it (one JSON
// object per line) and the status line shows it. The windows and the command
// line fill it in; whoever listens decides what to keep.

#include "link/ModuleOps.h"
#include "link/Protocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>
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
};

// How it ended.
enum TRecordResult {
    rrOk,
    rrWrongType,      // the module is of another type than the one selected
    rrNoReply,        // "Kan ikke læse modul"
    rrVerifyMismatch, // programmed, but the module reads back something else
    rrRefused,        // the window's or the command line's checks refused the values
    rrError,          // any other failure; Message says which
};

struct TModuleRecord {
    QDateTime Time = QDateTime::currentDateTime();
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
    QString Station; // the station whose log took it; the log fills it in
};

// The JSON form of a log line, and back. FromJson gives nothing for an object
// that is no record (a foreign or truncated line).
QJsonObject ToJson(const TModuleRecord& Record);
std::optional<TModuleRecord> FromJson(const QJsonObject& Object);

// The tokens the log uses, and the Danish words the windows show.
QString OperationToken(TRecordOperation Operation); // "read", "program", ...
QString ResultToken(TRecordResult Result);          // "ok", "no-reply", ...
QString OperationText(TRecordOperation Operation);  // "Læs modul", ...
QString ResultText(TRecordResult Result);           // "OK", "intet svar", ...

// Runs Body. A failure is written into Record - "no reply" for the module
// that did not answer, else an error - with the text of its box; Done runs
// after Body either way, before the failure goes on to the handler's
// boundary and its box.
void RecordFailure(TModuleRecord& Record, const std::function<void()>& Body,
                   const std::function<void()>& Done = {});

// The exchange ended quietly because its device went away (told already by
// the port component).
void SetPortLost(TModuleRecord& Record);

// What a test of Target read (Value, for a reading test) or set, as a
// record's values: "analogInMa", "counter", "inputs", "outputs",
// "analogOutMa".
QJsonObject TestValues(const TModuleTarget& Target, std::optional<int32_t> Value);
