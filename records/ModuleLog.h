#pragma once
// The module log: every TModuleRecord, by the windows and the command line
// alike, kept in an SQLite database $XDG_DATA_HOME/dinprog/modules.sqlite
// (write-ahead logging, so a search never waits for a writer). Nothing is
// ever rotated away: the whole history stays searchable.
//
// A record is written here first, always; the outbox (records/SharedLog.h)
// sends it on to the shared log of the workshop, when one is set.
//
// Appending never throws and never stops the operation it records. A
// database that cannot be opened or written (full disk, read-only folder, a
// lock held by another program) is said once, quietly, on standard error;
// the records meanwhile wait in a spool file beside it (modules.spool.jsonl,
// or in the runtime folder when the data folder refuses that too) and go in
// with the next write that succeeds, of this process or the next. A damaged
// database file (found at its open, by a write, or by a reading on any
// thread: a search, the outbox) is set aside under a new name and a new one
// started, said once too; what can still be read of it is taken into the
// new one, marked sent or not as it was (records/LogSalvage.h).
//
// At its first start the database takes in the JSON-lines logs of earlier
// versions (modules.1.jsonl, then modules.jsonl, beside it) and leaves them
// where they are; a line that is no record is passed over and counted.
//
// Everything here runs on the thread that uses the log first (the GUI
// thread, or dinctl's); the outbox has its own connections.

#include "module/ModuleRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Appends Record, stamped with this station's name unless it carries one;
// false when it could not be written now (it is kept and written later).
bool AppendModuleRecord(const TModuleRecord& Record);

// Told after each record written here: the outbox to the shared log
// listens, so it sends at once. Empty for no one.
void SetModuleRecordWritten(std::function<void()> Hook);

// The records of the local log not yet in the shared log (its outbox).
int UnsentModuleRecords();

// Whether the last append could not write to the database.
bool ModuleLogFailing();

// The records not written to the database yet (0 while it works), the spool
// file that keeps them (empty: memory only, when no spool could be
// written), and the whole of it in the technician's words: "Modulloggen kan
// ikke skrives: Disken er fuld; 2 poster gemt i FILE".
int SpooledModuleRecords();
QString ModuleLogSpoolFile();
QString ModuleLogProblemText();

// Tries again to write what waits; whether all is written now.
bool RetryModuleLog();

// Tests: the runtime folder's stand-in for the second spool file.
void SetModuleLogSpoolFolder(const QString& Folder);

// The folder of the log ($XDG_DATA_HOME/dinprog), its database and the
// JSON-lines files of earlier versions.
QString ModuleLogFolder();
QString ModuleLogDatabase();
QString ModuleLogFile();        // modules.jsonl
QString RotatedModuleLogFile(); // modules.1.jsonl

// Keeps the log in Folder from now on (tests); empty goes back to the user's
// data folder. Closes the database in use.
void SetModuleLogFolder(const QString& Folder);

// Closes the database (the next use opens it again).
void CloseModuleLog();

// What a search lets through. Empty fields let everything through.
struct TLogQuery {
    QString Id;            // the ID or the output ID, either case
    bool IdPrefix = false; // Id is the start of the IDs wanted
    QDateTime Since;       // from this moment on
    QDateTime Until;       // before this moment
    std::optional<TRecordResult> Result;
    QString Station;
    bool StationPrefix = false; // Station is the start of the names wanted, either case
    int Limit = 0;              // the newest Limit records; 0: all
};

// One record as a search finds it, before it is read as one: its identity,
// its time (milliseconds since 1970) and its JSON text. Exact when the text
// is as ToJson writes it (the local log's; the shared log's jsonb spaces it
// its own way).
struct TLogRow {
    QString Uid;
    qint64 Time = 0;
    QByteArray Text; // UTF-8
    bool Exact = true;
};

// The log as searched: newest first by the time of the record. Skipped
// counts the lines of the imported JSON-lines files that were no record.
struct TModuleLogContents {
    QList<TModuleRecord> Records;
    int Skipped = 0;
    bool Truncated = false; // more records matched than Limit
    QString SharedFailure;  // why the shared log could not be searched; the local one was
    QString LocalFailure;   // why not every record of the local log could be read
    QString Unfinished;     // why rows given one by one stopped before their end
};

// Searches this station's database only.
TModuleLogContents SearchLocalModuleLog(const TLogQuery& Query);

// Opens the log on the thread that writes it (made, taken in, a damaged file
// set aside), so that a search off that thread finds it ready; false when it
// cannot be opened.
bool OpenModuleLog();

// Every result a record can have, as the filters offer them.
QList<TRecordResult> RecordResults();

// The moments a date text stands for, as the filters take it: "2026" the
// year, "2026-12" the month, "2026-12-16" the day, and the day in the Danish
// forms "16-12-2026", "16.12.2026", "16/12/2026" and, this year's,
// "16/12" or "16.12."; in local time; [first, after last). Nothing for a
// text that is no such date.
std::optional<std::pair<QDateTime, QDateTime>> DateSpan(const QString& Text);

// The name by which this station's records are told apart in the shared
// log: the setting, else the computer's host name.
QString StationName();
void SetStationName(const QString& Name);

// The column values the databases keep beside the record, for their indexes:
// IDs fold to upper case so a search finds them in either case.
QString IdKey(const QString& Id);
qint64 TimeKey(const QDateTime& Time);
