#pragma once
// dinctl's --json lines: one shape for every command, written down in
// docs/dinctl-record.schema.json. Each line is one record or event with the
// same keys first (time in UTC, port, operation, result, type by its
// command-line name, module by the module's own name), then what the
// command adds; numbers are numbers, their unit at the end of the key
// ("valueMa", "replyMs"). The module log keeps its records as ToJson writes
// them; this is how dinctl shows them.

#include "link/ModuleTypes.h"
#include "module/ModuleRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// A line of its own (a port, a plan's row, a line test's module): the keys
// every line has. An empty Port has none (null), as an unknown type.
QJsonObject DinctlLine(const QString& Operation, const QString& Port, const QString& Result,
                       std::optional<TModuleType> Type,
                       const QDateTime& Time = QDateTime::currentDateTimeUtc());

// A record as dinctl prints it: the log's keys, the type by its command-line
// name, the module named (by the type's name when it did not say its own),
// and the setup's fields decoded.
QJsonObject DinctlRecordLine(const TModuleRecord& Record);

// The fields of the setup Setup of a module of Type that the main window
// shows for it, decoded: "changeLevelMa", "delay" (t:mm:ss) and
// "delayFifths". Fields whose characters are no number are left out.
void AddSetupFields(QJsonObject& Line, TModuleType Type, const QByteArray& Setup);

// The line DinctlRecordLine makes of a record, made from the record's text as
// this station's log keeps it (ToJson's, compact): what the line adds to the
// log's keys put in without reading the rest, so a search of the whole log
// prints as fast as it reads. Empty for a text not of that form; the caller
// then reads the record and makes its line.
QByteArray DinctlLineOfLogText(const QByteArray& Text);

// The same line put at the end of Out; false, Out untouched, where
// DinctlLineOfLogText gives nothing.
bool AddDinctlLineOfLogText(const QByteArray& Text, QByteArray& Out);
