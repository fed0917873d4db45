#include "records/SharedLog.h"

#include "platform/Exception.h"
#include "records/LogSql.h"
#include "records/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMap>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/socket.h>
#include <utility>

namespace {

const QString AddressKey = QStringLiteral("modullog/shared");

// A batch is one transaction on the server: big enough that a backlog of a
// day goes in a few round trips, small enough that a cut costs little.
constexpr int BatchSize = 500;

// What the address may say beside host, port, database and user: how to
// reach the server, never who to be beyond the user's name.
const char* const ExtraKeys[] = {"sslmode", "sslrootcert",     "sslcert",
                                 "sslkey",  "connect_timeout", "application_name"};

// Port stays -1 when the address names none, and ConfigureSharedConnection then leaves the
// driver's default in place.
struct TAddress {
    QString Host, Database, User;
    int Port = -1;
    QStringList Options; // key=value, as QPSQL's connect options take them
};

// Returns false in every case, so a parser step can give its reason and leave in one statement;
// Why may be null.
bool Refuse(QString* Why, const QString& Text) {
    if (Why)
        *Why = Text;
    return false;
}

bool KnownExtra(const QString& Key) {
    return std::any_of(std::begin(ExtraKeys), std::end(ExtraKeys),
                       [&](const char* K) { return Key == QLatin1String(K); });
}

bool MadeOf(const QString& V, const char* Others, qsizetype Longest) {
    return !V.isEmpty() && V.size() <= Longest && std::all_of(V.begin(), V.end(), [&](QChar C) {
        return (C.isLetterOrNumber() && C.unicode() > 0x20) ||
               (C.unicode() < 0x80 && std::strchr(Others, C.toLatin1()));
    });
}

bool NumberIn(const QString& V, int Low, int High) {
    bool Ok = false;
    const int N = V.toInt(&Ok);
    return Ok && MadeOf(V, "", 5) && N >= Low && N <= High;
}

// What each keyword's value may be. The address is data: a value never
// carries another keyword (a space, a quote, an equals sign), so what the
// technician sees in the address is all the driver is told.
bool ValueAllowed(const QString& Key, const QString& V) {
    if (V.isEmpty()) // libpq's own default: the local socket, the system user
        return Key == QLatin1String("host") || Key == QLatin1String("user");
    if (Key == QLatin1String("host"))
        return V.startsWith(QLatin1Char('/')) ? MadeOf(V, "/._-", 255) : MadeOf(V, ".-_:", 253);
    if (Key == QLatin1String("port"))
        return NumberIn(V, 1, 65535);
    if (Key == QLatin1String("connect_timeout"))
        return NumberIn(V, 1, 60); // 0 would wait for ever
    if (Key == QLatin1String("dbname") || Key == QLatin1String("user"))
        return MadeOf(V, "_-.@$", 63);
    if (Key == QLatin1String("application_name"))
        return MadeOf(V, "_-.", 63);
    if (Key == QLatin1String("sslmode"))
        return QStringList{QStringLiteral("disable"), QStringLiteral("require"),
                           QStringLiteral("verify-ca"), QStringLiteral("verify-full")}
            .contains(V);
    // sslrootcert, sslcert, sslkey: a file named in full
    return V == QLatin1String("system") ||
           (V.startsWith(QLatin1Char('/')) && MadeOf(V, "/._-", 1024));
}

// A value as libpq's connection string quotes it.
QString Quoted(QString V) {
    V.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    V.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + V + QLatin1Char('\'');
}

// The address as PostgreSQL writes it, URI or key=value; refused with a
// reason for a password, a key of its own or a value that would break the
// connect options.
bool ParseAddress(const QString& Text, TAddress& A, QString* Why) {
    const QString T = Text.trimmed();
    const QString NoPassword = QString::fromUtf8(
        "Adressen må ikke indeholde adgangskoden; læg den i ~/.pgpass (eller PGPASSFILE)");
    QMap<QString, QString> Keys;
    if (T.startsWith(QLatin1String("postgresql://")) ||
        T.startsWith(QLatin1String("postgres://"))) {
        const QUrl Url(T, QUrl::StrictMode);
        if (!Url.isValid() || Url.host().isEmpty())
            return Refuse(Why,
                          QStringLiteral("Adressen kan ikke læses: %1").arg(T.section('@', -1)));
        if (!Url.password().isEmpty())
            return Refuse(Why, NoPassword);
        Keys[QStringLiteral("host")] = Url.host();
        if (Url.port() > 0)
            Keys[QStringLiteral("port")] = QString::number(Url.port());
        Keys[QStringLiteral("dbname")] = Url.path().mid(1);
        Keys[QStringLiteral("user")] = Url.userName();
        for (const auto& [Key, Value] : QUrlQuery(Url).queryItems(QUrl::FullyDecoded))
            Keys[Key] = Value;
    } else {
        for (const QString& Pair : T.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const qsizetype Eq = Pair.indexOf(QLatin1Char('='));
            if (Eq <= 0)
                return Refuse(Why, QStringLiteral("Adressen kan ikke læses: %1").arg(Pair));
            Keys[Pair.left(Eq)] = Pair.mid(Eq + 1);
        }
    }
    for (auto It = Keys.cbegin(); It != Keys.cend(); ++It) {
        const QString& Key = It.key();
        if (Key == QLatin1String("password"))
            return Refuse(Why, NoPassword);
        if (Key != QLatin1String("host") && Key != QLatin1String("port") &&
            Key != QLatin1String("dbname") && Key != QLatin1String("user") && !KnownExtra(Key))
            return Refuse(Why, QStringLiteral("Ukendt felt i adressen: %1").arg(Key));
        if (It.value().contains(QLatin1Char(';')))
            return Refuse(Why, QStringLiteral("Adressen kan ikke læses: %1").arg(Key));
        if (!ValueAllowed(Key, It.value()))
            return Refuse(Why, QStringLiteral("Ugyldig værdi for %1 i adressen").arg(Key));
        if (KnownExtra(Key))
            A.Options << Key + QLatin1Char('=') + Quoted(It.value());
    }
    A.Host = Keys.value(QStringLiteral("host"));
    A.Database = Keys.value(QStringLiteral("dbname"));
    A.User = Keys.value(QStringLiteral("user"));
    if (Keys.contains(QStringLiteral("port"))) {
        bool Ok = false;
        A.Port = Keys[QStringLiteral("port")].toInt(&Ok);
        if (!Ok || A.Port <= 0 || A.Port > 65535)
            return Refuse(Why, QStringLiteral("Adressen kan ikke læses: port"));
    }
    if (A.Database.isEmpty())
        return Refuse(Why, QStringLiteral("Adressen mangler databasens navn"));
    return true;
}

} // namespace

// libpq is asked at run time, from the copy the QPSQL driver has already
// loaded: linking it would load it, with its TLS and Kerberos libraries, at
// every start of the program, shared log or not. Qt names the handle's type
// as the compiler spells it, by the struct behind libpq's typedef.
int SharedSocketOf(const QSqlDatabase& Db) {
    if (!Db.driver())
        return -1;
    const QVariant Handle = Db.driver()->handle();
    if (!Handle.isValid() ||
        (qstrcmp(Handle.typeName(), "pg_conn*") != 0 && qstrcmp(Handle.typeName(), "PGconn*") != 0))
        return -1;
    void* Conn = *static_cast<void* const*>(Handle.data());
    using TPQsocket = int (*)(const void*);
    static const auto PQsocket =
        reinterpret_cast<TPQsocket>(QLibrary::resolve(QStringLiteral("pq"), 5, "PQsocket"));
    return Conn && PQsocket ? PQsocket(Conn) : -1;
}

void TSharedCut::Hold(const QSqlDatabase& Db) {
    const int Socket = SharedSocketOf(Db);
    const std::lock_guard Lock(FMutex);
    FSocket = Socket;
    if (FCut && FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

void TSharedCut::Release() {
    const std::lock_guard Lock(FMutex);
    FSocket = -1;
}

void TSharedCut::Cut() {
    const std::lock_guard Lock(FMutex);
    FCut = true;
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

bool TSharedCut::IsCut() const {
    const std::lock_guard Lock(FMutex);
    return FCut;
}

bool TSharedCut::Holds() const {
    const std::lock_guard Lock(FMutex);
    return FSocket >= 0;
}

namespace {

// The shared table, as a site's database administrator reads it: the time
// a timestamptz, the record jsonb (the whole record, as every station
// writes it), and what reports ask for most - the operation, its result,
// the module's IDs, the plan and the place, the station - in columns of
// their own, indexed for the program's searches and those reports.
const char* const SharedTable = "CREATE TABLE IF NOT EXISTS dinprog_module_log ("
                                " uid text PRIMARY KEY,"
                                " time timestamptz NOT NULL,"
                                " operation text NOT NULL,"
                                " result text NOT NULL,"
                                " id_key text COLLATE \"C\" NOT NULL,"
                                " out_key text COLLATE \"C\" NOT NULL,"
                                " plan text,"
                                " place text,"
                                " station text NOT NULL,"
                                " record jsonb NOT NULL,"
                                " received timestamptz NOT NULL DEFAULT now())";

const char* const SharedIndexes[] = {
    "CREATE INDEX IF NOT EXISTS dinprog_module_log_time ON dinprog_module_log (time)",
    "CREATE INDEX IF NOT EXISTS dinprog_module_log_id ON dinprog_module_log (id_key, time)",
    "CREATE INDEX IF NOT EXISTS dinprog_module_log_out ON dinprog_module_log (out_key, time)",
    "CREATE INDEX IF NOT EXISTS dinprog_module_log_result ON dinprog_module_log (result, time)",
    "CREATE INDEX IF NOT EXISTS dinprog_module_log_station ON dinprog_module_log (station, time)",
    ("CREATE INDEX IF NOT EXISTS dinprog_module_log_operation ON dinprog_module_log "
     "(operation, time)"),
    ("CREATE INDEX IF NOT EXISTS dinprog_module_log_plan ON dinprog_module_log (plan, place, "
     "time) WHERE plan IS NOT NULL"),
};

// The table of earlier versions (the time as milliseconds in a bigint, the
// record as text) brought to the form above where it stands: its rows,
// their identities and the rights given on it kept. One transaction, the
// table locked meanwhile (stations wait, then send again); a second owner
// doing the same at once finds it done. A NUL, which jsonb cannot hold, is
// kept as U+FFFD.
const char* const SharedMigration[] = {
    "LOCK TABLE dinprog_module_log IN ACCESS EXCLUSIVE MODE",
    ("ALTER TABLE dinprog_module_log ADD COLUMN time timestamptz, ADD COLUMN operation text,"
     " ADD COLUMN plan text, ADD COLUMN place text,"
     " ALTER COLUMN record TYPE jsonb USING replace(record, '\\u0000', '\\ufffd')::jsonb"),
    ("UPDATE dinprog_module_log SET"
     " time = 'epoch'::timestamptz + time_ms * interval '1 millisecond',"
     " operation = coalesce(record->>'operation', ''),"
     " plan = nullif(record->>'plan', ''), place = nullif(record->>'place', '')"),
    ("ALTER TABLE dinprog_module_log ALTER COLUMN time SET NOT NULL,"
     " ALTER COLUMN operation SET NOT NULL, DROP COLUMN time_ms"),
};

// What a station is told of a table of the older form that it may not bring
// to the new one itself.
const char* const OldTable = "tabellen skal opdateres af dens ejer";

// Whether the table (made by this role or another) has the older form.
const char* const OldForm =
    "SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass('dinprog_module_log')"
    " AND attname = 'time_ms' AND NOT attisdropped";

std::unique_ptr<TSharedLogSender>& TheSender() {
    static std::unique_ptr<TSharedLogSender> Sender;
    return Sender;
}

} // namespace

QString SharedLogAddress() {
    return Settings().Value(AddressKey).toString().trimmed();
}

// Empty is accepted before parsing, which would refuse it for lack of a database name: it means no
// shared log.
bool SharedLogAddressValid(const QString& Address, QString* Why) {
    TAddress A;
    return Address.trimmed().isEmpty() || ParseAddress(Address, A, Why);
}

void SetSharedLogAddress(const QString& Address) {
    QString Why;
    if (!SharedLogAddressValid(Address, &Why))
        throw EConvertError(Why);
    Settings().SetValue(AddressKey, Address.trimmed());
}

void ConfigureSharedConnection(QSqlDatabase& Db, const QString& Address) {
    TAddress A;
    (void)ParseAddress(Address, A, nullptr);
    Db.setHostName(A.Host);
    if (A.Port > 0)
        Db.setPort(A.Port);
    Db.setDatabaseName(A.Database);
    Db.setUserName(A.User);
    QStringList Options = {
        QStringLiteral("connect_timeout=2"), QStringLiteral("application_name=dinprog"),
        // A server gone without a word (power, cable) is
        // noticed within a minute, not after the system's
        // two hours.
        QStringLiteral("keepalives=1"), QStringLiteral("keepalives_idle=20"),
        QStringLiteral("keepalives_interval=5"), QStringLiteral("keepalives_count=4")};
    // No password to a server that has not shown who it is: without a word
    // in the address the connection is encrypted, and the server's
    // certificate checked against the root certificate where one is in place.
    Options << (QFileInfo::exists(QDir::homePath() + QStringLiteral("/.postgresql/root.crt"))
                    ? QStringLiteral("sslmode=verify-full")
                    : QStringLiteral("sslmode=require"));
    for (const QString& O : A.Options) {
        const QString Key = O.section(QLatin1Char('='), 0, 0);
        Options.erase(std::remove_if(Options.begin(), Options.end(),
                                     [&](const QString& D) { return D.startsWith(Key + '='); }),
                      Options.end());
        Options << O;
    }
    Db.setConnectOptions(Options.join(QLatin1Char(';')));
}

bool SharedLogUnencrypted(const QString& Address) {
    TAddress A;
    return ParseAddress(Address, A, nullptr) &&
           A.Options.contains(QStringLiteral("sslmode='disable'"));
}

bool EnsureSharedTable(QSqlDatabase& Db, QString* Reason) {
    QSqlQuery Q(Db);
    const auto Failed = [&](const char* WithoutRights) {
        // A role that may not make (or change) the table is told what is
        // missing, not that it lacks rights it should not have.
        if (Reason)
            *Reason = Q.lastError().nativeErrorCode() == QLatin1String("42501")
                          ? QString::fromUtf8(WithoutRights)
                          : SharedFailureReason(Q.lastError());
        return false;
    };
    const auto OfOldForm = [&] {
        return Q.exec(QString::fromLatin1(OldForm)) && Q.next() && Q.value(0).toInt() > 0;
    };
    if (!Q.exec(QStringLiteral("SELECT to_regclass('dinprog_module_log') IS NOT NULL")))
        return Failed("tabellen mangler");
    if (!Q.next() || !Q.value(0).toBool()) {
        if (!Q.exec(QString::fromLatin1(SharedTable)))
            return Failed("tabellen mangler");
        for (const char* Sql : SharedIndexes)
            if (!Q.exec(QString::fromLatin1(Sql)))
                return Failed("tabellen mangler");
        return true;
    }
    if (!OfOldForm())
        return Q.lastError().isValid() ? Failed("tabellen mangler") : true;
    if (!Db.transaction())
        return Failed(OldTable);
    const auto Undo = [&] {
        const bool No = Failed(OldTable);
        Db.rollback();
        return No;
    };
    if (!Q.exec(QString::fromLatin1(SharedMigration[0])))
        return Undo();
    // Locked: looked at again, as another owner may have done it meanwhile.
    if (OfOldForm()) {
        for (const char* Sql : SharedMigration)
            if (Sql != SharedMigration[0] && !Q.exec(QString::fromLatin1(Sql)))
                return Undo();
        for (const char* Sql : SharedIndexes)
            if (!Q.exec(QString::fromLatin1(Sql)))
                return Undo();
    } else if (Q.lastError().isValid()) {
        return Undo();
    }
    Q.finish();
    if (!Db.commit())
        return Undo();
    return true;
}

TModuleLogContents SearchModuleLog(const TLogQuery& Query) {
    return SharedLogAddress().isEmpty() ? SearchLocalModuleLog(Query) : SearchSharedLog(Query);
}

TModuleLogContents ReadModuleLog() {
    return SearchModuleLog({});
}

QString SharedFailureReason(const QSqlError& Error) {
    const QString Code = Error.nativeErrorCode();
    if (Code == QLatin1String("42P01"))
        return QStringLiteral("tabellen mangler");
    if (Code == QLatin1String("42501"))
        return QStringLiteral("ingen ret til at skrive");
    // A column of the table's form missing: its older form.
    if (Code == QLatin1String("42703"))
        return QString::fromUtf8(OldTable);
    // A refused login has no SQLSTATE of its own at the driver: the server's
    // words, which libpq gives in English, are all there is.
    const QString Text = Error.databaseText() + Error.driverText();
    if (Code == QLatin1String("28P01") || Code == QLatin1String("28000") ||
        Text.contains(QLatin1String("password"), Qt::CaseInsensitive))
        return QStringLiteral("forkert adgangskode");
    return QStringLiteral("ingen forbindelse");
}

namespace {

std::atomic<unsigned> SearchNumber{0};

// What a search gives its rows to, on its thread: Row takes each, in order
// (false ends the search); Restart, when set, forgets those given so far, so
// that a shared log lost midway is answered from the local log alone, as one
// that could not be reached at all. Without Restart, rows given stay given,
// and the search says it stopped short.
struct TRowSink {
    std::function<bool(const TLogRow&)> Row;
    std::function<void()> Restart;
};

// The search itself, on the thread that calls it, with connections of its
// own to the local file and the shared server; Cut ends a wait on the
// server, Abandoned the whole search. The rows go to Sink as they are read,
// none kept here: a search of the whole log holds one row at a time.
TModuleLogContents SearchOnThisThread(const QString& File, const QString& Address,
                                      const TLogQuery& Query, TSharedCut& Cut,
                                      const std::atomic<bool>& Abandoned,
                                      std::atomic<long>& Progress, const TRowSink& Sink) {
    TModuleLogContents Contents;
    const QString Tag = QString::number(++SearchNumber);
    const QString LocalName = QStringLiteral("dinprog-search-local-") + Tag;
    const QString SharedName = QStringLiteral("dinprog-search-shared-") + Tag;
    int Given = 0;
    // Each row given, up to the limit; the one past it says the list is cut.
    const auto Give = [&](const TLogRow& Row) {
        if (Abandoned)
            return false;
        if (Query.Limit > 0 && Given >= Query.Limit) {
            Contents.Truncated = true;
            return false;
        }
        ++Given;
        return Sink.Row(Row);
    };
    {
        QSqlDatabase Local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), LocalName);
        Local.setDatabaseName(File);
        Local.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // A log not made yet holds nothing; it is made by its writer, not here.
        const bool Exists = QFileInfo::exists(File);
        const bool LocalOpen = Exists && Local.open();
        if (Exists && !LocalOpen)
            Contents.LocalFailure = Local.lastError().text();
        const auto WalkLocal = [&] {
            if (LocalOpen)
                (void)ForEachLocalText(
                    Local, Query, false, [&](TLogRow&& R) { return Give(R); },
                    &Contents.LocalFailure);
        };
        if (LocalOpen)
            Contents.Skipped = SkippedLines(Local);

        bool Searched = Address.isEmpty();
        if (Searched)
            WalkLocal();
        else {
            // The records not sent yet are only here (the newest first); those
            // sent but not yet marked are in both and count once.
            QList<TLogRow> Unsent;
            QSet<QString> UnsentUids;
            if (LocalOpen)
                (void)ForEachLocalText(
                    Local, Query, true,
                    [&](TLogRow&& R) {
                        UnsentUids.insert(R.Uid);
                        R.Text = QByteArray(R.Text.constData(), R.Text.size()); // kept: its own
                        Unsent << std::move(R);
                        return !Abandoned;
                    },
                    &Contents.LocalFailure);
            qsizetype Next = 0;
            bool Going = true;
            // The server's rows and these, in one order of time.
            const auto GiveUnsentAfter = [&](qint64 Time) {
                while (Going && Next < Unsent.size() && Unsent[Next].Time > Time)
                    Going = Give(Unsent[Next++]);
            };
            QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), SharedName);
            ConfigureSharedConnection(Db, Address);
            const TLogWhere Where = LogWhere(Query, SharedLogTable);
            QString Sql = QStringLiteral("SELECT uid, (extract(epoch FROM time) * 1000)::bigint, "
                                         "record FROM dinprog_module_log") +
                          Where.Sql + QStringLiteral(" ORDER BY time DESC");
            if (Query.Limit > 0)
                Sql += QStringLiteral(" LIMIT %1").arg(Query.Limit + 1);
            if (Cut.IsCut() || !Db.open()) {
                Contents.SharedFailure = SharedFailureReason(Db.lastError());
            } else {
                Cut.Hold(Db);
                // Forward only: the driver takes the rows one at a time.
                QSqlQuery Q(Db);
                Q.setForwardOnly(true);
                bool Ok = Q.prepare(Sql);
                if (Ok) {
                    for (const QVariant& V : Where.Binds)
                        Q.addBindValue(V);
                    Ok = Q.exec();
                }
                if (Ok) {
                    while (Going && Q.next()) {
                        ++Progress;
                        TLogRow Row{Q.value(0).toString(), Q.value(1).toLongLong(),
                                    Q.value(2).toString().toUtf8(), false};
                        if (UnsentUids.contains(Row.Uid))
                            continue;
                        GiveUnsentAfter(Row.Time);
                        if (Going)
                            Going = Give(Row);
                    }
                    Ok = !Going || !Q.lastError().isValid();
                } else if (Q.lastError().nativeErrorCode() == QLatin1String("42P01")) {
                    Ok = true; // no station has sent anything yet: no table
                }
                if (Ok) {
                    GiveUnsentAfter(std::numeric_limits<qint64>::min());
                    Searched = true;
                } else {
                    Contents.SharedFailure = Cut.IsCut() ? QStringLiteral("ingen forbindelse")
                                                         : SharedFailureReason(Q.lastError());
                }
                Q.finish();
                Cut.Release();
            }
            Db.close();
        }
        if (!Searched) {
            // The server lost: this station's log answers alone.
            if (Given == 0 || Sink.Restart) {
                if (Sink.Restart)
                    Sink.Restart();
                Given = 0;
                Contents.Truncated = false;
                WalkLocal();
            } else {
                Contents.Unfinished = Contents.SharedFailure;
            }
        }
        Local.close();
    }
    QSqlDatabase::removeDatabase(LocalName);
    QSqlDatabase::removeDatabase(SharedName);
    return Contents;
}

} // namespace

struct TLogSearch::TState {
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Finished = false, Closing = false;
    TModuleLogContents Result;
    TSharedCut Cut;
    std::atomic<bool> Abandoned{false};
    std::atomic<long> Progress{0}; // rows the server has given
};

TLogSearch::TLogSearch(const TLogQuery& Query, bool Shared, std::function<void()> Done,
                       std::chrono::milliseconds Limit, std::function<bool(const TLogRow&)> Rows)
    : FState(std::make_shared<TState>()) {
    (void)OpenModuleLog();
    const QString File = ModuleLogDatabase();
    const QString Address = Shared ? SharedLogAddress() : QString();
    FThread = std::thread(
        [State = FState, File, Address, Query, Done = std::move(Done), Rows = std::move(Rows)] {
            // Without a taker of rows, the records are kept for Take.
            QList<TModuleRecord> Records;
            TRowSink Sink{Rows, {}};
            if (!Rows)
                Sink = {[&](const TLogRow& Row) {
                            if (std::optional<TModuleRecord> R = RecordOfText(Row.Text))
                                Records << std::move(*R);
                            return true;
                        },
                        [&] { Records.clear(); }};
            TModuleLogContents Result = SearchOnThisThread(File, Address, Query, State->Cut,
                                                           State->Abandoned, State->Progress, Sink);
            Result.Records = std::move(Records);
            {
                const std::lock_guard Lock(State->Mutex);
                State->Result = std::move(Result);
                State->Finished = true;
            }
            State->Ended.notify_all();
            if (Done)
                Done();
        });
    // A server that takes the connection and then says nothing holds the
    // search no longer than Limit; one that keeps sending rows, as long as
    // it does.
    FWatch = std::thread([State = FState, Limit] {
        std::unique_lock Lock(State->Mutex);
        for (long Seen = -1; Seen != State->Progress;) {
            Seen = State->Progress;
            if (State->Ended.wait_for(Lock, Limit,
                                      [&] { return State->Finished || State->Closing; }))
                return;
        }
        State->Cut.Cut();
    });
}

TLogSearch::~TLogSearch() {
    Cut();
    {
        const std::lock_guard Lock(FState->Mutex);
        FState->Closing = true;
    }
    FState->Ended.notify_all();
    FWatch.join();
    FThread.join();
}

void TLogSearch::Cut() {
    FState->Abandoned = true;
    FState->Cut.Cut();
}

bool TLogSearch::Finished() const {
    const std::lock_guard Lock(FState->Mutex);
    return FState->Finished;
}

bool TLogSearch::Wait(std::chrono::milliseconds Bound) {
    std::unique_lock Lock(FState->Mutex);
    return FState->Ended.wait_for(Lock, Bound, [&] { return FState->Finished; });
}

TModuleLogContents TLogSearch::Take() {
    const std::lock_guard Lock(FState->Mutex);
    return std::move(FState->Result);
}

TModuleLogContents SearchSharedLog(const TLogQuery& Query) {
    TLogSearch Search(Query, true);
    Search.Wait(std::chrono::hours(1)); // the search's own limit ends it first
    return Search.Take();
}

// ---- the sender

TSharedLogSender::TSharedLogSender(const QString& Database, const QString& Address)
    : FDatabase(Database), FAddress(Address),
      FTag(QString::number(reinterpret_cast<quintptr>(this), 16)) {}

// The thread uses this object's members, and destroying a std::thread that is still joinable would
// end the program.
TSharedLogSender::~TSharedLogSender() {
    Stop();
}

// A second call while the thread exists does nothing; after Stop the sender can be started again.
void TSharedLogSender::Start() {
    if (FThread.joinable())
        return;
    FStopping = false;
    FThread = std::thread([this] { Run(); });
}

void TSharedLogSender::Stop() {
    if (!FThread.joinable())
        return;
    {
        // Set under the lock so the thread cannot miss it between testing the flag and going to
        // sleep. It also comes before the cut, so the batch that fails from the cut ends the loop
        // instead of starting a retry wait.
        const std::lock_guard Lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    // A batch waiting on a server that hangs ends at once; a connect that
    // hangs ends at its time-out, a few seconds.
    CutConnection();
    FThread.join();
}

// The flag keeps a nudge that comes while a pass is running: the wait after that pass sees it and
// returns at once.
void TSharedLogSender::Nudge() {
    {
        const std::lock_guard Lock(FMutex);
        FNudged = true;
    }
    FWake.notify_all();
}

bool TSharedLogSender::WaitUntilSent(std::chrono::milliseconds Bound) {
    std::unique_lock Lock(FMutex);
    // The count is noted before the nudge, or a quick pass could finish unnoticed. The lock is let
    // go in between because Nudge takes the same mutex. A backlog of 1200 needs three passes,
    // leaving 700, 200 and 0, and only the last ends the wait.
    const long After = FPasses;
    Lock.unlock();
    Nudge();
    Lock.lock();
    return FProgress.wait_for(Lock, Bound, [&] { return FPasses > After && FWaiting == 0; });
}

bool TSharedLogSender::WaitForPass(std::chrono::milliseconds Bound) {
    std::unique_lock Lock(FMutex);
    const long After = FPasses;
    Lock.unlock();
    Nudge();
    Lock.lock();
    // A pass that failed counts too, so true does not mean that anything was sent.
    return FProgress.wait_for(Lock, Bound, [&] { return FPasses > After; });
}

// First is picked up when the thread starts and after each pass that succeeds, Most at each
// failure. The default waits are 1, 2, 4, 8, 16 and then 30 seconds.
void TSharedLogSender::SetRetryDelay(std::chrono::milliseconds First,
                                     std::chrono::milliseconds Most) {
    const std::lock_guard Lock(FMutex);
    FRetryFirst = First;
    FRetryMost = Most;
}

void TSharedLogSender::SetHangLimit(std::chrono::milliseconds Limit) {
    const std::lock_guard Lock(FMutex);
    FHangLimit = Limit;
}

// Says Behind once, sharing FBehindSaid with PassDone, but cuts at each call for as long as the
// batch stays over its limit.
void TSharedLogSender::CheckHang() {
    bool Say = false;
    {
        const std::lock_guard Lock(FMutex);
        if (!FInBatch || std::chrono::steady_clock::now() - FBatchSince < FHangLimit)
            return;
        Say = !FBehindSaid;
        FBehindSaid = true;
    }
    // Emitted with the lock released, since a slot may call back into a method that takes it. The
    // count is from the last finished pass; -1, before the first, is given as 0.
    if (Say)
        emit Behind(std::max(0, FWaiting.load()));
    CutConnection();
}

void TSharedLogSender::CutConnection() {
    const std::lock_guard Lock(FMutex);
    // shutdown wakes a thread blocked on the socket but leaves the descriptor open, for its owner,
    // the database connection, to close.
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

void TSharedLogSender::PassDone(int Waiting, bool Failed, bool Local) {
    bool SayBehind = false, SayCaughtUp = false, SayState = false;
    {
        const std::lock_guard Lock(FMutex);
        // The local file could not be read: the server is as the last pass
        // found it, and no reason of its is made up.
        if (!Local) {
            if (!Failed)
                FReason.clear();
            else if (FReason.isEmpty())
                FReason = QStringLiteral("ingen forbindelse");
            FFailed = Failed;
        }
        SayState = Waiting != FWaiting || FReason != FSaidReason || FPasses == 0;
        FSaidReason = FReason;
        if (Waiting >= 0)
            FWaiting = Waiting;
        if (FFailed && FWaiting > 0 && !FBehindSaid)
            SayBehind = FBehindSaid = true;
        if (!FFailed && FWaiting == 0 && FBehindSaid) {
            FBehindSaid = false;
            SayCaughtUp = true;
        }
    }
    if (SayBehind)
        emit Behind(FWaiting);
    if (SayCaughtUp)
        emit CaughtUp();
    if (SayState)
        emit StateChanged();
    // Counted after the signals: whoever waits for the pass sees them said.
    {
        const std::lock_guard Lock(FMutex);
        ++FPasses;
    }
    FProgress.notify_all();
}

void TSharedLogSender::Begin() {
    const std::lock_guard Lock(FMutex);
    FInBatch = true;
    FBatchSince = std::chrono::steady_clock::now();
}

void TSharedLogSender::End() {
    const std::lock_guard Lock(FMutex);
    FInBatch = false;
}

bool TSharedLogSender::Drop(QSqlDatabase& Shared, const QString& Reason) {
    {
        const std::lock_guard Lock(FMutex);
        FSocket = -1;
        FInBatch = false;
        FReason = Reason;
    }
    Shared.close();
    return false;
}

bool TSharedLogSender::Reach(QSqlDatabase& Shared) {
    if (!Shared.open())
        return Drop(Shared, SharedFailureReason(Shared.lastError()));
    {
        // A stop that came while the connect ran cuts it now.
        const std::lock_guard Lock(FMutex);
        FSocket = SharedSocketOf(Shared);
        if (FStopping && FSocket >= 0)
            ::shutdown(FSocket, SHUT_RDWR);
    }
    Begin();
    QString Why;
    const bool Ready = EnsureSharedTable(Shared, &Why);
    End();
    if (!Ready)
        return Drop(Shared, Why);
    FTableReady = true;
    return true;
}

bool TSharedLogSender::SendBatch(QSqlDatabase& Local, QSqlDatabase& Shared, int& Waiting,
                                 bool& LocalFailed) {
    QSqlQuery L(Local);
    L.setForwardOnly(true);
    // A damaged page of the local file is the log's writer's to set aside
    // (it takes in what can be read, and the outbox goes on from there).
    const auto Unread = [&](const QSqlError& Error) {
        NoteDamagedLog(Error);
        LocalFailed = true;
        return false;
    };
    if (!Exec(L, QStringLiteral("PRAGMA busy_timeout = 5000")))
        return Unread(L.lastError());
    if (!L.exec(QStringLiteral("SELECT count(*) FROM records WHERE shared = 0")) || !L.next())
        return Unread(L.lastError());
    Waiting = L.value(0).toInt();
    L.finish();
    if (Waiting == 0)
        return FTableReady || Reach(Shared);
    if (!Shared.isOpen() && !Reach(Shared))
        return false;
    if (Waiting == 0)
        return true;

    if (!L.exec(QStringLiteral("SELECT seq, uid, time_ms, record FROM records WHERE shared = 0 "
                               "ORDER BY seq LIMIT %1")
                    .arg(BatchSize)))
        return Unread(L.lastError());
    // The columns beside the record come from the record itself, as every
    // station's program writes it.
    struct TRow {
        QVariant Values[10];
    };
    QList<TRow> Rows;
    qint64 LastSeq = 0;
    while (L.next()) {
        LastSeq = L.value(0).toLongLong();
        QString Text = L.value(3).toString();
        const std::optional<TModuleRecord> R = RecordOfText(Text);
        if (!R)
            continue; // no record: nothing a station could read
        // jsonb holds no NUL: kept as U+FFFD, as the table's migration does.
        Text.replace(QLatin1String("\\u0000"), QLatin1String("\\ufffd"));
        const auto OrNull = [](const QString& V) {
            return V.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(V);
        };
        Rows << TRow{{L.value(1), L.value(2), OperationToken(R->Operation), ResultToken(R->Result),
                      IdKey(R->Id), IdKey(R->OutputId), OrNull(R->Plan), OrNull(R->Place),
                      R->Station.isNull() ? QStringLiteral("") : R->Station, Text}};
    }
    // A damaged page ends the rows as if they had run out.
    if (L.lastError().isValid())
        return Unread(L.lastError());
    L.finish();

    Begin();
    bool Sent = Shared.transaction();
    QSqlQuery S(Shared);
    // Identity kept unique by the server: a record sent twice is taken once.
    Sent = Sent &&
           S.prepare(
               QStringLiteral(
                   "INSERT INTO dinprog_module_log (uid, time, operation, result, id_key, out_key, "
                   "plan, place, station, record) VALUES (?, %1, ?, ?, ?, ?, ?, ?, ?, ?::jsonb) "
                   "ON CONFLICT (uid) DO NOTHING")
                   .arg(SharedLogTable.Moment));
    for (const TRow& Row : Rows) {
        if (!Sent)
            break;
        for (int I = 0; I < 10; ++I)
            S.bindValue(I, Row.Values[I]);
        Sent = S.exec();
    }
    const QSqlError Why = S.lastError().isValid() ? S.lastError() : Shared.lastError();
    S.finish();
    Sent = Sent && Shared.commit();
    End();
    if (!Sent) {
        const QSqlError Error = Why.isValid() ? Why : Shared.lastError();
        if (Shared.isOpen())
            Shared.rollback();
        return Drop(Shared, SharedFailureReason(Error));
    }
    // Should this mark be lost (a crash, a locked file), the batch goes
    // again, and the server takes none of it twice.
    QSqlQuery Mark(Local);
    Mark.prepare(QStringLiteral("UPDATE records SET shared = 1 WHERE shared = 0 AND seq <= ?"));
    Mark.addBindValue(LastSeq);
    if (!Mark.exec())
        return Unread(Mark.lastError());
    Waiting -= int(Rows.size());
    return true;
}

void TSharedLogSender::Run() {
    const QString LocalName = QStringLiteral("dinprog-outbox-local-") + FTag;
    const QString SharedName = QStringLiteral("dinprog-outbox-shared-") + FTag;
    {
        QSqlDatabase Local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), LocalName);
        Local.setDatabaseName(FDatabase);
        QSqlDatabase Shared = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), SharedName);
        ConfigureSharedConnection(Shared, FAddress);
        std::chrono::milliseconds Retry = FRetryFirst;
        for (;;) {
            int Waiting = -1;
            bool Failed = false, LocalFailed = false;
            // Opened afresh each pass: the log may have set a damaged file
            // aside and begun another under the same name. A log not made
            // yet has nothing to send, and is not made here. The first pass
            // reaches the server even with nothing to send: the table is
            // made, or brought to its present form, when the program starts
            // as its owner, and the station learns the shared log's state.
            if (!QFileInfo::exists(FDatabase)) {
                Waiting = 0;
                Failed = !FTableReady && !Reach(Shared);
            } else if (!Local.open())
                Failed = LocalFailed = true;
            else
                Failed = !SendBatch(Local, Shared, Waiting, LocalFailed);
            Local.close();
            PassDone(Waiting, Failed, LocalFailed);

            std::unique_lock Lock(FMutex);
            if (FStopping)
                break;
            if (Failed) {
                FWake.wait_for(Lock, Retry, [&] { return FStopping || FNudged; });
                Retry = std::min(Retry * 2, FRetryMost);
            } else {
                Retry = FRetryFirst;
                if (Waiting == 0)
                    FWake.wait(Lock, [&] { return FStopping || FNudged; });
            }
            FNudged = false;
            if (FStopping)
                break;
        }
        {
            const std::lock_guard Lock(FMutex);
            FSocket = -1;
        }
        Shared.close();
    }
    QSqlDatabase::removeDatabase(LocalName);
    QSqlDatabase::removeDatabase(SharedName);
}

// The pointer is only lent: StopSharedLog and StartSharedLog destroy the object behind it.
TSharedLogSender* SharedLogSender() {
    return TheSender().get();
}

TSharedLogSender* StartSharedLog() {
    // The old sender's thread has ended before a new one begins, and with no usable address none
    // is left running.
    StopSharedLog();
    const QString Address = SharedLogAddress();
    if (Address.isEmpty() || !SharedLogAddressValid(Address))
        return nullptr;
    TheSender() = std::make_unique<TSharedLogSender>(ModuleLogDatabase(), Address);
    // A child of the sender, so it goes with it. It needs the calling thread's event loop; at 2
    // seconds a tick and the default limit of 20, a hang is noticed after 20 to about 22 seconds.
    auto* Watch = new QTimer(TheSender().get());
    QObject::connect(Watch, &QTimer::timeout, TheSender().get(), &TSharedLogSender::CheckHang);
    Watch->start(2000);
    TheSender()->Start();
    SetModuleRecordWritten(NudgeSharedLog);
    return TheSender().get();
}

void StopSharedLog() {
    // The hook goes first, so a record written from here on no longer nudges a sender that is
    // being destroyed.
    SetModuleRecordWritten({});
    TheSender().reset();
}

void NudgeSharedLog() {
    if (TSharedLogSender* Sender = SharedLogSender())
        Sender->Nudge();
}

TSharedLogOutcome SendSharedLogBeforeExit(std::chrono::milliseconds Bound,
                                          std::chrono::milliseconds FirstContact) {
    TSharedLogOutcome Outcome;
    const QString Address = SharedLogAddress();
    if (Address.isEmpty() || !SharedLogAddressValid(Address))
        return Outcome;
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    const auto Left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            Deadline - std::chrono::steady_clock::now()));
    };
    // A batch's sender has sent most already; else one of its own for what waits.
    std::unique_ptr<TSharedLogSender> Own;
    TSharedLogSender* Sender = SharedLogSender();
    if (!Sender) {
        if (UnsentModuleRecords() == 0)
            return Outcome;
        Own = std::make_unique<TSharedLogSender>(ModuleLogDatabase(), Address);
        Own->Start();
        Sender = Own.get();
    }
    // The first pass tells whether the server is there at all: one refused
    // or unreachable costs the command no more than FirstContact, and what
    // waits stays in the outbox for the next run.
    bool Passed = Sender->WaitForPass(std::min(FirstContact, Left()));
    // UnsentModuleRecords opens the log on this thread, its writer's: a file
    // the sender found damaged is set aside there, and what it held not yet
    // sent goes with the next pass.
    while (Passed && !Sender->LastPassFailed() && UnsentModuleRecords() > 0 && Left().count() > 0)
        Passed = Sender->WaitForPass(Left());
    Outcome.Waiting = UnsentModuleRecords();
    if (Outcome.Waiting > 0)
        Outcome.Reason = Passed && Sender->LastPassFailed() ? Sender->Reason()
                                                            : QStringLiteral("ingen forbindelse");
    if (Own)
        Own.reset();
    else
        StopSharedLog();
    return Outcome;
}

QString WaitingText(int Waiting) {
    return Waiting == 1 ? QStringLiteral("1 post venter")
                        : QStringLiteral("%1 poster venter").arg(Waiting);
}

QString SharedLogBehindText(int Waiting) {
    return QString::fromUtf8("Fælles modullog er bagud: %1").arg(WaitingText(Waiting));
}

QString SharedLogStateText(int Waiting, const QString& Reason) {
    const QString Head = QString::fromUtf8("Fælles modullog: ");
    if (Waiting <= 0 && Reason.isEmpty())
        return Head + QStringLiteral("ajour");
    if (Reason.isEmpty())
        return Head + WaitingText(Waiting);
    return Head + Reason + (Waiting > 0 ? QStringLiteral(", ") + WaitingText(Waiting) : QString());
}

bool TSharedLogSender::LastPassFailed() const {
    const std::lock_guard Lock(FMutex);
    return FFailed;
}

QString TSharedLogSender::Reason() const {
    const std::lock_guard Lock(FMutex);
    return FReason;
}
