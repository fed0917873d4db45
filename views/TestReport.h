#pragma once
// What the module log window writes: the rows it shows as CSV, and the test
// record of one module as a one-page PDF that the technician hands over with
// the panel. Failures to write throw EInOutError with the file's name.

#include "module/ModuleRecord.h"
#include "records/LogCsv.h"

#include <QList>
#include <QLocale>
#include <QString>

// Writes Text whole or not at all (QSaveFile): a failure leaves any file
// that was there as it was.
void SaveTextFile(const QString& FileName, const QByteArray& Text);

// The records of the module One is about: same ID, number and type. Keeps
// the order given.
QList<TModuleRecord> RecordsOfModule(const QList<TModuleRecord>& All, const TModuleRecord& One);

// The test record of one module as a one-page PDF: module name and type, ID,
// number, the last setup read or programmed, the last programming with what
// its verify found, each test run with its time and result, and the
// program's version. Records: that module's, newest first.
void WriteTestReport(const QString& FileName, const QList<TModuleRecord>& Records);

// The name proposed for the test record of One's module: ID and number kept
// apart, since an ID may end in a digit ("testrapport-K12-3.pdf").
QString TestReportFileName(const TModuleRecord& One);

// What the verify of a programming found: "kontrolleret, som sendt", "ikke
// kontrolleret", or the fields that differ, sent and read.
QString VerifyText(const TModuleRecord& Programming);

// The program's version as the record names it.
QString ProgramVersion();
