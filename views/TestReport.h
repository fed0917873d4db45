#pragma once
// What the module log window writes: the rows it shows as CSV, and the test
// record of one module as a one-page PDF that the technician hands over with
// the panel. Failures to write throw EInOutError with the file's name.

#include "module/ModuleRecord.h"

#include <QList>
#include <QString>

// The records as CSV (RFC 4180: commas, quotes doubled, one header line),
// in the order given.
QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records);

// Writes Text whole or not at all (QSaveFile): a failure leaves any file
// that was there as it was.
void SaveTextFile(const QString& FileName, const QByteArray& Text);

// The records of the module One is about: same ID, number and type. Keeps
// the order given.
QList<TModuleRecord> RecordsOfModule(const QList<TModuleRecord>& All, const TModuleRecord& One);

// The test record of one module as a one-page PDF: module name and type, ID,
// number, the last setup read or programmed, each test run with its time and
// result, and the program's version. Records: that module's, newest first.
void WriteTestReport(const QString& FileName, const QList<TModuleRecord>& Records);

// The texts of the record's rows, as the log window and the CSV show them.
QString RecordTime(const TModuleRecord& Record);
QString RecordValues(const TModuleRecord& Record);

// The program's version as the record names it.
QString ProgramVersion();
