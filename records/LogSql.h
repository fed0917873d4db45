#pragma once
// What the local and the shared log have in common in SQL: the columns kept
// beside each record for the indexes, and the filter of a search. Inside
// records/ only.
//
// Both tables keep the record whole as ToJson writes it (column "record"),
// so the log reads back the one shape whoever wrote it; the other columns
// are derived from it for the indexes only.

#include "records/ModuleLog.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <functional>

// A table searched: its name, a column unique in it, the column of the
// record's time, and the SQL that makes a bound value of milliseconds since
// 1970 one to compare with that column (the local log keeps the
// milliseconds, the shared one a timestamptz).
struct TLogTable {
    QString Name, Key, Time, Moment;
    // The operator that matches a pattern in either case: SQLite's LIKE
    // folds the ASCII letters only, PostgreSQL's ILIKE every letter.
    QString Like;
};
extern const TLogTable LocalLogTable, SharedLogTable;

// The WHERE clause (with its leading " WHERE ", or empty) and the values of
// its positional placeholders, for a query on Table, which has the columns
// id_key, out_key, result and station beside its own time column. Outside
// input never becomes SQL text: it goes in as bound values only.
struct TLogWhere {
    QString Sql;
    QVariantList Binds;
};
TLogWhere LogWhere(const TLogQuery& Query, const TLogTable& Table);

// The record of one row, given the record's JSON text; nothing for a text
// that is no record.
std::optional<TModuleRecord> RecordOfText(const QString& Text);
std::optional<TModuleRecord> RecordOfText(const QByteArray& Utf8);

// The record's JSON text, as both tables keep it.
QString RecordText(const TModuleRecord& Record);

// A record with its identity, as a search of the local log finds it.
struct TUidRecord {
    QString Uid;
    TModuleRecord Record;
};

// The local log's records that Query lets through, newest first (Limit + 1
// of them at most, to tell a cut list); only those not sent to the shared
// log yet when Unsent. Empty when the log cannot be opened; Why says why
// when not every row could be read.
QList<TUidRecord> SearchLocalRows(const TLogQuery& Query, bool Unsent, QString* Why = nullptr);

// The same walk on Db, a connection to a log's file (of any thread's own),
// each row's text not yet read as a record. The text may be the driver's
// own bytes, good for the call only: a taker that keeps a row copies it.
bool ForEachLocalText(QSqlDatabase& Db, const TLogQuery& Query, bool Unsent,
                      const std::function<bool(TLogRow&&)>& Row, QString* Why);

// The same walk on Db, a connection to a log's file (of any thread's own):
// Row is given each record in turn and ends the walk by giving false. False,
// with the reason, when the query failed before it had read all (a damaged
// page), the rows given so far being all it could read.
bool ForEachLocalRow(QSqlDatabase& Db, const TLogQuery& Query, bool Unsent,
                     const std::function<bool(TUidRecord&&)>& Row, QString* Why);

// The lines of the imported JSON-lines files that were no record, as Db keeps the count.
int SkippedLines(QSqlDatabase& Db);

// A new record identity, unique across stations and time.
QString NewRecordUid();

// Whether a driver's error is the SQLite database file being damaged (not a
// database, or corrupt pages).
bool IsDamagedDatabase(const QSqlError& Error);

// Tells the log's writer, from any thread, that a reading of its file met
// Error; when that is a damaged page, the writer checks the file at its next
// use and sets it aside, taking in what can be read of it.
void NoteDamagedLog(const QSqlError& Error);

// Runs Sql on Query; the driver's error text on failure.
bool Exec(QSqlQuery& Query, const QString& Sql, QString* Why = nullptr);
