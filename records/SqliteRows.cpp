/*
 * Runs one SQL query straight on the sqlite3 handle inside a Qt database connection and hands its
 * rows one at a time to a callback. The function pointers are resolved once, on first use, and
 * shared by later calls. A walk prepares the statement, binds the values, steps through the rows
 * and finalizes. An empty result means that nothing was run, while false means that SQLite failed
 * and Error is filled.
 */
#include "records/SqliteRows.h"

#include <QLibrary>
#include <QSqlDriver>
#include <algorithm>
#include <sqlite3.h>

namespace {

// SQLite's functions from the copy the QSQLITE driver has already loaded:
// linking it would load it at every start of the program, log or not.
struct TSqlite {
    decltype(&sqlite3_prepare_v2) Prepare = nullptr;
    decltype(&sqlite3_bind_text) BindText = nullptr;
    decltype(&sqlite3_bind_int64) BindInt64 = nullptr;
    decltype(&sqlite3_step) Step = nullptr;
    decltype(&sqlite3_column_text) ColumnText = nullptr;
    decltype(&sqlite3_column_bytes) ColumnBytes = nullptr;
    decltype(&sqlite3_column_int64) ColumnInt64 = nullptr;
    decltype(&sqlite3_finalize) Finalize = nullptr;
    decltype(&sqlite3_errcode) ErrCode = nullptr;
    decltype(&sqlite3_errmsg) ErrMsg = nullptr;
    bool Whole = false;
};

// The static is set up once, thread-safely, so a failed lookup is remembered too. The pointers
// outlive the local QLibrary, whose destructor does not unload the library.
const TSqlite& Sqlite() {
    static const TSqlite S = [] {
        TSqlite F;
        QLibrary Library(QStringLiteral("sqlite3"), 0);
        const auto Get = [&](auto& Function, const char* Name) {
            Function = reinterpret_cast<std::remove_reference_t<decltype(Function)>>(
                Library.resolve(Name));
            return Function != nullptr;
        };
        F.Whole = Get(F.Prepare, "sqlite3_prepare_v2") && Get(F.BindText, "sqlite3_bind_text") &&
                  Get(F.BindInt64, "sqlite3_bind_int64") && Get(F.Step, "sqlite3_step") &&
                  Get(F.ColumnText, "sqlite3_column_text") &&
                  Get(F.ColumnBytes, "sqlite3_column_bytes") &&
                  Get(F.ColumnInt64, "sqlite3_column_int64") &&
                  Get(F.Finalize, "sqlite3_finalize") && Get(F.ErrCode, "sqlite3_errcode") &&
                  Get(F.ErrMsg, "sqlite3_errmsg");
        return F;
    }();
    return S;
}

} // namespace

std::optional<bool> WalkSqliteRows(QSqlDatabase& Db, const QString& Sql, const QVariantList& Binds,
                                   const std::function<bool(TLogRow&&)>& Row, QSqlError& Error) {
    const QVariant Handle = Db.driver() ? Db.driver()->handle() : QVariant();
    // The cast below is only valid for a variant that really holds a sqlite3*, so the type name is
    // checked first.
    if (!Handle.isValid() || qstrcmp(Handle.typeName(), "sqlite3*") != 0)
        return std::nullopt;
    sqlite3* Access = *static_cast<sqlite3* const*>(Handle.data());
    const TSqlite& F = Sqlite();
    if (!Access || !F.Whole)
        return std::nullopt;
    // Reads the connection's latest error, so it must run before another SQLite call, Finalize
    // included, can replace it.
    const auto Failed = [&] {
        Error =
            QSqlError(QStringLiteral("Unable to fetch row"), QString::fromUtf8(F.ErrMsg(Access)),
                      QSqlError::StatementError, QString::number(F.ErrCode(Access)));
        return false;
    };
    const QByteArray Text = Sql.toUtf8();
    sqlite3_stmt* Statement = nullptr;
    if (F.Prepare(Access, Text.constData(), int(Text.size()), &Statement, nullptr) != SQLITE_OK)
        return Failed();
    bool Bound = true;
    for (int I = 0; I < Binds.size() && Bound; ++I) {
        const QVariant& V = Binds[I];
        if (V.typeId() == QMetaType::QString) {
            const QByteArray Value = V.toString().toUtf8();
            // Placeholders count from 1, so Binds[0] goes to number 1. Value dies with this pass
            // of the loop, hence SQLITE_TRANSIENT, which makes SQLite take its own copy.
            Bound = F.BindText(Statement, I + 1, Value.constData(), int(Value.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
        } else {
            Bound = F.BindInt64(Statement, I + 1, V.toLongLong()) == SQLITE_OK;
        }
    }
    bool Whole = Bound;
    if (!Bound)
        Failed();
    // One row's room for every row, unless the taker keeps a row: a listing
    // of a month then asks for no memory a row.
    TLogRow Current;
    while (Whole) {
        const int Stepped = F.Step(Statement);
        if (Stepped == SQLITE_DONE)
            break;
        if (Stepped != SQLITE_ROW) {
            Whole = Failed();
            break;
        }
        const auto* Uid = reinterpret_cast<const char*>(F.ColumnText(Statement, 0));
        const int UidSize = F.ColumnBytes(Statement, 0);
        // Plain ASCII is widened byte by byte without a decoder; other text goes through fromUtf8.
        // A NULL column has size 0 and gives an empty string.
        if (std::all_of(Uid, Uid + UidSize, [](char C) { return C > 0; })) {
            Current.Uid.resize(UidSize);
            std::copy(Uid, Uid + UidSize, Current.Uid.data());
        } else {
            Current.Uid = QString::fromUtf8(Uid, UidSize);
        }
        Current.Time = F.ColumnInt64(Statement, 1);
        // Borrowed, not copied: most takers read it and let it go.
        const auto* Text = reinterpret_cast<const char*>(F.ColumnText(Statement, 2));
        // The size is asked for after the text, since fetching the text may convert the value and
        // change its length. The next Step or Finalize ends these bytes.
        Current.Text = QByteArray::fromRawData(Text, F.ColumnBytes(Statement, 2));
        Current.Exact = true;
        // A stop asked for by the taker leaves Whole true, so it is not reported as a failure.
        if (!Row(std::move(Current)))
            break;
    }
    F.Finalize(Statement);
    return Whole;
}
