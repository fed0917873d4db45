#pragma once
// The local log's rows read through SQLite's own interface, on the handle
// of a QSQLITE connection: the record's text comes as the file keeps it
// (UTF-8), not turned into UTF-16 and a QVariant per value and back, which
// costs a listing of the whole log more than SQLite's reading of it. Inside
// records/ only.

#include "records/ModuleLog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

// Runs Sql - its columns the record's identity, its time and its text - with
// Binds (strings and integers) for its placeholders on Db, giving Row each
// row; Row ends it by giving false. A row's text is SQLite's own bytes, good
// until Row returns: a taker that keeps it copies it. Whether it read to its end, Error saying
// why not (as the driver would: SQLite's code and message). Nothing when
// Db's handle or SQLite's functions cannot be had: the caller asks through
// Qt instead.
std::optional<bool> WalkSqliteRows(QSqlDatabase& Db, const QString& Sql, const QVariantList& Binds,
                                   const std::function<bool(TLogRow&&)>& Row, QSqlError& Error);
