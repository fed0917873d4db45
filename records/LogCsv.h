#pragma once
// The module log as text: the rows as the log window, the CSV export and
// dinctl show them, and the CSV itself. Qt Core only, so the command line
// writes the very same CSV as the window.

#include "module/ModuleRecord.h"

#include <QList>
#include <QLocale>
#include <QString>

// How the spreadsheets of a language read CSV: under a Danish locale a
// semicolon between fields and a decimal comma, otherwise a comma and a point.
struct TCsvFormat {
    QChar Separator = QLatin1Char(',');
    QLocale Numbers = QLocale::c();
};
TCsvFormat CsvFormatOf(const QLocale& Locale);

// The records as CSV (RFC 4180 but for the separator: quotes doubled, one
// header line), in the order given; the user's language's form unless told.
QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records);
QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records, const TCsvFormat& Format);

// The same a line at a time (without its line end): the header, and a record.
QString CsvHeader(const TCsvFormat& Format);
QString CsvLine(const TModuleRecord& Record, const TCsvFormat& Format);

// The texts of the record's rows, as the log window and the CSV show them.
QString RecordTime(const TModuleRecord& Record);
QString RecordValues(const TModuleRecord& Record, const QLocale& Numbers = QLocale());
