#pragma once
// The module log: every TModuleRecord appended as one JSON line to
// $XDG_DATA_HOME/dinprog/modules.jsonl, by the windows and the command line
// alike.
//
// Appending never throws and never stops the operation it records: a log that
// cannot be written (full disk, read-only folder) is said once, quietly, on
// standard error, and the work goes on; ModuleLogFailing() tells a status line
// whether the last append was lost.
//
// The log rotates at ModuleLogLimit() bytes: modules.jsonl becomes
// modules.1.jsonl (the one before that goes), so a year of work never fills
// the disk, and the last few megabytes of history are kept.

#include "module/ModuleRecord.h"

#include <QList>
#include <QString>

// Appends Record; false when it could not be written.
bool AppendModuleRecord(const TModuleRecord& Record);

// Whether the last append failed.
bool ModuleLogFailing();

// The log file in force, and the older one rotation keeps beside it.
QString ModuleLogFile();
QString RotatedModuleLogFile();

// Keeps the log in FileName from now on (tests); empty goes back to the
// user's data folder.
void SetModuleLogFile(const QString& FileName);

// The size at which the log rotates (4 MiB unless a test sets another).
qint64 ModuleLogLimit();
void SetModuleLogLimit(qint64 Bytes);

// The log as read back: newest first, across the rotated file and the
// current one. A line that is no record - cut by a power loss, edited by
// hand, written by something else - is passed over and counted.
struct TModuleLogContents {
    QList<TModuleRecord> Records;
    int Skipped = 0;
};
TModuleLogContents ReadModuleLog();
