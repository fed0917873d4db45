#pragma once
// dinctl log's table: one record a line, its columns as the log window's,
// separated by tabs.

#include "module/ModuleRecord.h"

#include <QByteArray>
#include <QString>

// The table's header line: its columns, as the man page names them.
QString LogTableHeader();

// A record's line.
QString LogTableLine(const TModuleRecord& Record);

// The same line made from the record's text as this station's log keeps it
// (ToJson's, compact), put at the end of Out, without reading the record
// into one: a month's listing then prints about as fast as it is read.
// False, Out untouched, for a text it cannot vouch for (an escape in a
// string, a value of another kind than ToJson writes, an unknown name); the
// caller then reads the record and makes its line with LogTableLine.
bool AddLogTableLineOfText(const QByteArray& Text, QByteArray& Out);
