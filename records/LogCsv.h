#pragma once
// The module log as text: the rows as the log window, the CSV export and
// dinctl show them, and the CSV itself. Qt Core only, so the command line
// writes the very same CSV as the window.

#include "module/ModuleRecord.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>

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

// A moment as RecordTime writes it, "yyyy-MM-dd HH:mm:ss" in Zone, from its
// milliseconds since 1970 (UTC). It keeps the zone's offset for the span
// between two of its transitions, so a listing asks the zone once a span.
class TLocalClock {
public:
    explicit TLocalClock(const QTimeZone& Zone);
    // False (Text untouched) for an invalid zone or a year outside 1000-9999.
    bool Digits(qint64 UtcMs, char (&Text)[19]);

private:
    QTimeZone FZone;
    qint64 FLow = 1, FHigh = 0, FOffsetMs = 0; // the span [FLow, FHigh) the offset holds for
};

// The same in the system's zone, on the caller's thread.
bool LocalTimeDigits(qint64 UtcMs, char (&Text)[19]);

// What RecordValues reads of a record's "values".
struct TRecordReadings {
    std::optional<double> AnalogInMa, AnalogOutMa;
    std::optional<qint64> Counter;
    std::optional<int> Inputs, Outputs;
};
TRecordReadings RecordReadings(const QJsonObject& Values);
// A counter's reading as the values give it (a number of any size).
qint64 CounterReading(double Value);

// RecordValues of a record given by its parts, in UTF-8 (Message and File
// too).
QByteArray RecordValuesText(const TRecordReadings& Readings, std::optional<TModuleType> Type,
                            TRecordOperation Operation, int Count, int Failures,
                            QByteArrayView Message, QByteArrayView File,
                            const QLocale& Numbers = QLocale());
