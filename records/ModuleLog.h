#pragma once
// The module log: every TModuleRecord appended as one JSON line to
// $XDG_DATA_HOME/dinprog/modules.jsonl, by the windows and the command line
// alike.
//
// Appending never throws and never stops the operation it records: a log that
// cannot be written (full disk, read-only folder) is said once, quietly, on
// standard error, and the work goes on.

#include "records/ModuleRecord.h"

#include <QString>

// Appends Record; false when it could not be written.
bool AppendModuleRecord(const TModuleRecord& Record);

// The log file in force.
QString ModuleLogFile();

// Keeps the log in FileName from now on (tests); empty goes back to the
// user's data folder.
void SetModuleLogFile(const QString& FileName);
