#include "records/ModuleLog.h"

#include "records/LogSalvage.h"
#include "records/LogSql.h"
#include "records/Settings.h"
#include "records/SqliteRows.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A named connection leaves Qt's default connection to others.
const QString Connection = QStringLiteral("dinprog-log");

// Records that could not be written yet wait here for the next append that
// can; beyond this many the oldest give way, so a log that stays broken for
// days cannot eat the memory.
constexpr int PendingLimit = 100000;

// The identity is fixed when the record is queued, so each new try to write it uses the same one.
struct TPending {
    TModuleRecord Record;
    QString Uid;
};

struct TLogState {
    QString OverrideFolder, OverrideSpool;
    bool Open = false;
    bool FailureSaid = false;
    bool Failing = false;
    QString Problem;      // why the last write failed, in the technician's words
    QString Spool;        // the file the records waiting are kept in; empty: memory only
    QString JustSetAside; // the damaged file this run set aside, till it is taken in
    QList<TPending> Pending;
    std::optional<QSqlQuery> Insert;
    std::function<void()> Written;
};

TLogState& State() {
    static TLogState S;
    return S;
}

// Set by any thread whose reading of the log's file met a damaged page (a
// search, the outbox); the writer's thread checks the file at its next use.
std::atomic<bool> DamageSeen{false};

// The false keeps Qt from opening the connection by itself; EnsureOpen does that after it has set
// the file name.
QSqlDatabase Database() {
    return QSqlDatabase::contains(Connection)
               ? QSqlDatabase::database(Connection, false)
               : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
}

QString Prefix() {
    const QString Name = QCoreApplication::applicationName();
    return Name == QLatin1String("dinctl") ? Name : QStringLiteral("dinprog");
}

void SayOnce(const QString& Text) {
    if (State().FailureSaid)
        return;
    State().FailureSaid = true;
    fprintf(stderr, "%s: %s\n", qPrintable(Prefix()), qPrintable(Text));
}

// The technician's words for why the log's folder or file refuses a write.
QString ProblemOf(const QSqlError& Error, const QString& Folder) {
    struct statvfs Fs {};
    if (::statvfs(QFile::encodeName(Folder).constData(), &Fs) == 0 &&
        quint64(Fs.f_bavail) * Fs.f_frsize < 64 * 1024)
        return QStringLiteral("Disken er fuld");
    const QString Code = Error.nativeErrorCode();
    if (Code == QLatin1String("13"))
        return QStringLiteral("Disken er fuld");
    if (Code == QLatin1String("5") || Code == QLatin1String("6"))
        return QString::fromUtf8("Filen er låst af et andet program");
    if (Code == QLatin1String("8") || Code == QLatin1String("14") ||
        !QFileInfo(Folder).isWritable())
        return QStringLiteral("Mappen kan ikke skrives");
    return Error.text().trimmed();
}

void SayFailure(const QString& Why) {
    SayOnce(QStringLiteral("modulloggen kan ikke skrives (%1): %2")
                .arg(QDir::toNativeSeparators(ModuleLogDatabase()), Why));
}

// The schema: one table of records, each kept whole as the record's JSON,
// with the columns the searches use indexed beside it. "shared" is the
// outbox: 0 until the shared log has the record.
const char* const Schema[] = {
    "CREATE TABLE IF NOT EXISTS records ("
    " seq INTEGER PRIMARY KEY,"
    " uid TEXT NOT NULL UNIQUE,"
    " time_ms INTEGER NOT NULL,"
    " id_key TEXT NOT NULL,"
    " out_key TEXT NOT NULL,"
    " result TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " record TEXT NOT NULL,"
    " shared INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS records_time ON records (time_ms)",
    "CREATE INDEX IF NOT EXISTS records_id ON records (id_key, time_ms)",
    "CREATE INDEX IF NOT EXISTS records_out ON records (out_key, time_ms)",
    "CREATE INDEX IF NOT EXISTS records_result ON records (result, time_ms)",
    "CREATE INDEX IF NOT EXISTS records_outbox ON records (seq) WHERE shared = 0",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};
// The form of Schema, in the file's user_version once it is made: raised
// when Schema changes, so an older file is brought to it at its next open.
constexpr int SchemaForm = 1;

bool PrepareInsert(QSqlDatabase& Db) {
    QSqlQuery Insert(Db);
    if (!Insert.prepare(
            // A record spooled and since written by another process of this
            // station's is there once.
            QStringLiteral("INSERT OR IGNORE INTO records (uid, time_ms, id_key, out_key, result, "
                           "station, record) VALUES (?, ?, ?, ?, ?, ?, ?)")))
        return false;
    State().Insert = Insert;
    return true;
}

// Needs State().Insert, so it may run only after PrepareInsert has succeeded. A uid already in the
// table makes it fail, because the column is UNIQUE.
bool InsertRow(const TModuleRecord& R, const QString& Uid) {
    QSqlQuery& Q = *State().Insert;
    Q.bindValue(0, Uid);
    Q.bindValue(1, TimeKey(R.Time));
    Q.bindValue(2, IdKey(R.Id));
    Q.bindValue(3, IdKey(R.OutputId));
    Q.bindValue(4, ResultToken(R.Result));
    // A null string would bind as NULL, which the NOT NULL column refuses.
    Q.bindValue(5, R.Station.isNull() ? QStringLiteral("") : R.Station);
    Q.bindValue(6, RecordText(R));
    return Q.exec();
}

// The JSON-lines logs of earlier versions, oldest first, into the new
// database. A line's identity comes from its text, so the same history
// taken in at two stations' or twice (after a damaged database was set
// aside) is one record in the shared log, not two.
bool ImportJsonLines(QSqlDatabase& Db, const QString& Station) {
    // All lines and the count of skipped ones go in as one transaction; a failing insert takes
    // back the whole import. Lines that hold no record are only counted.
    int Skipped = 0;
    std::set<QByteArray> Seen;
    if (!Db.transaction())
        return false;
    // The rotated file holds the older lines and goes first, so seq rises with age. A file that
    // cannot be opened is passed over.
    for (const QString& Name : {RotatedModuleLogFile(), ModuleLogFile()}) {
        QFile File(Name);
        if (!File.open(QIODevice::ReadOnly))
            continue;
        while (!File.atEnd()) {
            const QByteArray Line = File.readLine().trimmed();
            if (Line.isEmpty())
                continue;
            const QJsonDocument Doc = QJsonDocument::fromJson(Line);
            std::optional<TModuleRecord> Record =
                Doc.isObject() ? FromJson(Doc.object()) : std::nullopt;
            if (!Record) {
                ++Skipped;
                continue;
            }
            if (Record->Station.isEmpty())
                Record->Station = Station;
            // The hash covers the line as read, before a station is filled in, so the station's
            // name does not change the identity. The first of three equal lines gets the plain
            // hash, the second ends in #2 and the third in #3; reading the same files again in the
            // same order gives the same names.
            QByteArray Hash = QCryptographicHash::hash(Line, QCryptographicHash::Sha1).toHex();
            // The same line twice (two records in one millisecond) is two records.
            for (int N = 2; !Seen.insert(Hash).second; ++N)
                Hash = QCryptographicHash::hash(Line, QCryptographicHash::Sha1).toHex() + '#' +
                       QByteArray::number(N);
            if (!InsertRow(*Record, QStringLiteral("jsonl:") + QString::fromLatin1(Hash))) {
                Db.rollback();
                return false;
            }
        }
    }
    // SearchLocalModuleLog reads this count back and reports it with its results.
    QSqlQuery Meta(Db);
    Meta.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    Meta.addBindValue(QStringLiteral("jsonl-skipped"));
    Meta.addBindValue(QString::number(Skipped));
    if (!Meta.exec()) {
        Db.rollback();
        return false;
    }
    return Db.commit();
}

// The difference decides what happens to the file: prDamaged lets EnsureOpen set it aside and
// start anew, prFailed leaves it where it is.
enum TPrepared { prOk, prDamaged, prFailed };

TPrepared Prepare(QSqlDatabase& Db, QSqlError& Error) {
    QSqlQuery Q(Db);
    // A damaged file shows itself at the first read of its header.
    if (!Q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'records'"))) {
        Error = Q.lastError();
        return IsDamagedDatabase(Q.lastError()) ? prDamaged : prFailed;
    }
    const bool Fresh = Q.next() && Q.value(0).toInt() == 0;
    Q.finish();
    // The schema's form, kept in the file: a log of this form skips the
    // statements that make it (every dinctl run opens the log).
    const bool Formed = Exec(Q, QStringLiteral("PRAGMA user_version")) && Q.next() &&
                        Q.value(0).toInt() >= SchemaForm;
    Q.finish();
    for (const char* Pragma :
         {"PRAGMA busy_timeout = 5000", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
        if (!Exec(Q, QString::fromLatin1(Pragma))) {
            Error = Q.lastError();
            return IsDamagedDatabase(Error) ? prDamaged : prFailed;
        }
    if (!Formed) {
        for (const char* Sql : Schema)
            if (!Exec(Q, QString::fromLatin1(Sql))) {
                Error = Q.lastError();
                return IsDamagedDatabase(Error) ? prDamaged : prFailed;
            }
        if (!Exec(Q, QStringLiteral("PRAGMA user_version = %1").arg(SchemaForm))) {
            Error = Q.lastError();
            return IsDamagedDatabase(Error) ? prDamaged : prFailed;
        }
    }
    if (!PrepareInsert(Db)) {
        Error = Db.lastError();
        return prFailed;
    }
    if (Fresh && !ImportJsonLines(Db, StationName())) {
        Error = State().Insert->lastError();
        return prFailed;
    }
    return prOk;
}

// The prepared statement goes first, because it belongs to the connection being closed. The
// connection stays registered, so EnsureOpen can open it again.
void CloseDatabase() {
    State().Insert.reset();
    State().Open = false;
    if (QSqlDatabase::contains(Connection))
        Database().close();
}

// Moves a damaged database (and its write-ahead log) aside under a name of
// its own, so that what it still holds can be rescued by hand; the name.
QString SetAside(const QString& File) {
    const QString Stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QFileInfo Info(File);
    QString Aside;
    for (int N = 1; Aside.isEmpty() || QFileInfo::exists(Aside); ++N)
        Aside = Info.dir().filePath(Info.completeBaseName() + QStringLiteral(".damaged-") + Stamp +
                                    (N > 1 ? QStringLiteral("-%1").arg(N) : QString()) +
                                    QStringLiteral(".") + Info.suffix());
    QFile::rename(File, Aside);
    QFile::rename(File + QStringLiteral("-wal"), Aside + QStringLiteral("-wal"));
    QFile::remove(File + QStringLiteral("-shm"));
    return Aside;
}

void SetAsideDamaged() {
    State().JustSetAside = SetAside(ModuleLogDatabase());
}

// Whether the open database Db is damaged, as SQLite's own check of every
// page finds it.
bool Damaged(QSqlDatabase& Db) {
    QSqlQuery Q(Db);
    if (!Q.exec(QStringLiteral("PRAGMA quick_check")))
        return IsDamagedDatabase(Q.lastError());
    return !Q.next() || Q.value(0).toString() != QLatin1String("ok");
}

// Takes into Db what the logs set aside as damaged in its folder still
// hold, each once (a mark in meta): the records not sent yet go on to the
// shared log from here. A log set aside by an earlier run, which ended
// before it could do this, is taken in too.
void TakeInSetAside(QSqlDatabase& Db) {
    TLogState& S = State();
    const QFileInfo Log(ModuleLogDatabase());
    const QStringList Aside =
        Log.dir().entryList({Log.completeBaseName() + QStringLiteral(".damaged-*.") + Log.suffix()},
                            QDir::Files, QDir::Name);
    for (const QString& Name : Aside) {
        const QString Key = QStringLiteral("salvaged:") + Name;
        QSqlQuery Q(Db);
        Q.prepare(QStringLiteral("SELECT count(*) FROM meta WHERE key = ?"));
        Q.addBindValue(Key);
        if (!Q.exec() || !Q.next() || Q.value(0).toInt() > 0)
            continue;
        Q.finish();
        const QString Path = Log.dir().filePath(Name);
        QList<std::pair<TModuleRecord, TSalvagedRow>> Rows;
        for (TSalvagedRow& Row : SalvageLogFile(Path))
            if (std::optional<TModuleRecord> R = RecordOfText(Row.Text))
                Rows.append({*R, std::move(Row)});
        std::stable_sort(Rows.begin(), Rows.end(), [](const auto& A, const auto& B) {
            return TimeKey(A.first.Time) < TimeKey(B.first.Time);
        });
        if (!Db.transaction())
            return;
        QSqlQuery Insert(Db);
        // A record in two logs set aside is one; sent, when either says so.
        bool Done = Insert.prepare(QStringLiteral(
            "INSERT INTO records (uid, time_ms, id_key, out_key, result, station, record, "
            "shared) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uid) DO UPDATE SET shared = "
            "max(shared, excluded.shared)"));
        for (const auto& [R, Row] : Rows) {
            if (!Done)
                break;
            Insert.bindValue(0, Row.Uid);
            Insert.bindValue(1, TimeKey(R.Time));
            Insert.bindValue(2, IdKey(R.Id));
            Insert.bindValue(3, IdKey(R.OutputId));
            Insert.bindValue(4, ResultToken(R.Result));
            Insert.bindValue(5, R.Station.isNull() ? QStringLiteral("") : R.Station);
            Insert.bindValue(6, Row.Text);
            Insert.bindValue(7, Row.Shared ? 1 : 0);
            Done = Insert.exec();
        }
        QSqlQuery Mark(Db);
        Done =
            Done &&
            Mark.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
        Mark.addBindValue(Key);
        Mark.addBindValue(QString::number(Rows.size()));
        Done = Done && Mark.exec() && Db.commit();
        if (!Done) {
            Db.rollback();
            return; // tried again at the next open
        }
        if (Path != S.JustSetAside)
            continue;
        S.JustSetAside.clear();
        const qsizetype N = Rows.size();
        const QString Taken = N == 0 ? QString()
                              : N == 1
                                  ? QString::fromUtf8(" med den ene post, der kunne læses")
                                  : QString::fromUtf8(" med de %1 poster, der kunne læses").arg(N);
        fprintf(stderr, "%s: %s\n", qPrintable(Prefix()),
                qPrintable(QStringLiteral("modulloggen var beskadiget og er lagt til side som %1; "
                                          "en ny er startet%2")
                               .arg(QDir::toNativeSeparators(Path), Taken)));
    }
}

bool EnsureOpen() {
    if (State().Open) {
        // A reader found a page it could not read: checked here, on the
        // writer's thread, before anything more goes into the file.
        if (!DamageSeen.exchange(false))
            return true;
        QSqlDatabase Db = Database();
        if (!Damaged(Db))
            return true;
        CloseDatabase();
        SetAsideDamaged();
    }
    if (!QDir().mkpath(ModuleLogFolder())) {
        State().Problem = QStringLiteral("Mappen kan ikke skrives");
        SayFailure(State().Problem);
        return false;
    }
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        QSqlDatabase Db = Database();
        Db.setDatabaseName(ModuleLogDatabase());
        if (!Db.open()) {
            State().Problem = ProblemOf(Db.lastError(), ModuleLogFolder());
            SayFailure(State().Problem);
            return false;
        }
        QSqlError PrepareError;
        TPrepared Prepared = Prepare(Db, PrepareError);
        // Damage a reader met since the last use, the file closed meanwhile.
        if (Prepared == prOk && DamageSeen.exchange(false) && Damaged(Db))
            Prepared = prDamaged;
        if (Prepared == prOk) {
            State().Open = true;
            TakeInSetAside(Db);
            return true;
        }
        CloseDatabase();
        if (Prepared != prDamaged || Attempt > 0) {
            State().Problem = ProblemOf(PrepareError, ModuleLogFolder());
            SayFailure(State().Problem);
            return false;
        }
        SetAsideDamaged();
    }
    return false;
}

// Writes the records waiting, in one transaction: all or none.
bool WritePending(QSqlError& Error) {
    QSqlDatabase Db = Database();
    if (!Db.transaction()) {
        Error = Db.lastError();
        return false;
    }
    for (const TPending& P : State().Pending)
        if (!InsertRow(P.Record, P.Uid)) {
            Error = State().Insert->lastError();
            Db.rollback();
            return false;
        }
    if (!Db.commit()) {
        Error = Db.lastError();
        // A commit that fails, for instance on a lock, can leave the transaction open.
        Db.rollback();
        return false;
    }
    // The queue is emptied only after the commit, so each failure above leaves it whole for the
    // next try.
    State().Pending.clear();
    return true;
}

// The spool files, the data folder's first: one JSON line a record waiting,
// with its identity, so a record written late is the same record.
QStringList SpoolFiles() {
    QString Runtime = State().OverrideSpool;
    if (Runtime.isEmpty()) {
        Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (Runtime.isEmpty())
            Runtime = QDir::tempPath() + QStringLiteral("/dinprog-%1").arg(::getuid());
        Runtime = QDir(Runtime).filePath(QStringLiteral("dinprog"));
    }
    return {QDir(ModuleLogFolder()).filePath(QStringLiteral("modules.spool.jsonl")),
            QDir(Runtime).filePath(QStringLiteral("modules.spool.jsonl"))};
}

// Takes in what the spool files hold (this process's, or another's that
// could not write either), once each.
void LoadSpool() {
    TLogState& S = State();
    QSet<QString> Known;
    for (const TPending& P : S.Pending)
        Known.insert(P.Uid);
    QList<TPending> Found;
    for (const QString& Name : SpoolFiles()) {
        QFile File(Name);
        if (!File.open(QIODevice::ReadOnly))
            continue;
        while (!File.atEnd()) {
            const QJsonObject Line = QJsonDocument::fromJson(File.readLine()).object();
            const QString Uid = Line.value(QStringLiteral("uid")).toString();
            const std::optional<TModuleRecord> R =
                FromJson(Line.value(QStringLiteral("record")).toObject());
            if (!Uid.isEmpty() && R && !Known.contains(Uid)) {
                Known.insert(Uid);
                Found << TPending{*R, Uid};
            }
        }
    }
    S.Pending = Found + S.Pending;
}

// Keeps every record waiting in the first spool file that takes them whole.
void WriteSpool() {
    TLogState& S = State();
    QByteArray Lines;
    for (const TPending& P : S.Pending)
        Lines += QJsonDocument(QJsonObject{{QStringLiteral("uid"), P.Uid},
                                           {QStringLiteral("record"), ToJson(P.Record)}})
                     .toJson(QJsonDocument::Compact) +
                 '\n';
    S.Spool.clear();
    for (const QString& Name : SpoolFiles()) {
        if (!S.Spool.isEmpty()) {
            QFile::remove(Name); // the records are in the one before
            continue;
        }
        // Written whole beside it, then put in its place; every write checked
        // unbuffered, as a full disk refuses only some of them.
        QDir().mkpath(QFileInfo(Name).path());
        const QString Part = Name + QStringLiteral(".part");
        QFile File(Part);
        bool Whole =
            File.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
            File.write(Lines) == Lines.size() && ::fsync(File.handle()) == 0;
        File.close();
        Whole =
            Whole && QFileInfo(Part).size() == Lines.size() &&
            ::rename(QFile::encodeName(Part).constData(), QFile::encodeName(Name).constData()) == 0;
        if (Whole)
            S.Spool = Name;
        else
            QFile::remove(Part);
    }
}

void RemoveSpool() {
    for (const QString& Name : SpoolFiles())
        QFile::remove(Name);
    State().Spool.clear();
}

bool Flush() {
    LoadSpool();
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        if (!EnsureOpen()) {
            WriteSpool();
            return false;
        }
        QSqlError Error;
        if (WritePending(Error)) {
            RemoveSpool();
            State().Problem.clear();
            return true;
        }
        CloseDatabase();
        // A file damaged under a running program shows itself only now.
        if (!IsDamagedDatabase(Error) || Attempt > 0) {
            State().Problem = ProblemOf(Error, ModuleLogFolder());
            SayFailure(State().Problem);
            WriteSpool();
            return false;
        }
        SetAsideDamaged();
    }
    return false;
}

} // namespace

// Searches and stored keys both pass through here, so case and outer blanks make no difference: "
// ab12 " and "AB12" meet as "AB12".
QString IdKey(const QString& Id) {
    // Never null: the columns are NOT NULL, and a null string binds as NULL.
    return Id.isEmpty() ? QStringLiteral("") : Id.trimmed().toUpper();
}

// Milliseconds since the epoch count in UTC, so the order holds across time zones and clock
// changes.
qint64 TimeKey(const QDateTime& Time) {
    return Time.toMSecsSinceEpoch();
}

QString ModuleLogFolder() {
    if (!State().OverrideFolder.isEmpty())
        return State().OverrideFolder;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("dinprog"));
}

QString ModuleLogDatabase() {
    return QDir(ModuleLogFolder()).filePath(QStringLiteral("modules.sqlite"));
}

QString ModuleLogFile() {
    return QDir(ModuleLogFolder()).filePath(QStringLiteral("modules.jsonl"));
}

QString RotatedModuleLogFile() {
    return QDir(ModuleLogFolder()).filePath(QStringLiteral("modules.1.jsonl"));
}

void SetModuleLogFolder(const QString& Folder) {
    CloseModuleLog();
    State().OverrideFolder = Folder;
    State().JustSetAside.clear();
    DamageSeen = false;
    State().FailureSaid = false;
    State().Failing = false;
    State().Pending.clear();
    State().Problem.clear();
    State().Spool.clear();
}

// Qt wants no query left on a connection when it is removed, so CloseDatabase drops the prepared
// insert first.
void CloseModuleLog() {
    CloseDatabase();
    if (QSqlDatabase::contains(Connection))
        QSqlDatabase::removeDatabase(Connection);
}

bool ModuleLogFailing() {
    return State().Failing;
}

int SpooledModuleRecords() {
    return State().Failing ? int(State().Pending.size()) : 0;
}

QString ModuleLogSpoolFile() {
    return State().Spool;
}

QString ModuleLogProblemText() {
    const TLogState& S = State();
    const int N = SpooledModuleRecords();
    if (N == 0)
        return {};
    const QString Records = N == 1 ? QStringLiteral("1 post") : QStringLiteral("%1 poster").arg(N);
    const QString Where =
        S.Spool.isEmpty()
            ? QString::fromUtf8("%1 venter i hukommelsen og går tabt, hvis programmet lukkes")
                  .arg(Records)
            : QStringLiteral("%1 gemt i %2").arg(Records, QDir::toNativeSeparators(S.Spool));
    return QStringLiteral("Modulloggen kan ikke skrives: %1; %2")
        .arg(S.Problem.isEmpty() ? QStringLiteral("ukendt fejl") : S.Problem, Where);
}

bool RetryModuleLog() {
    TLogState& S = State();
    if (!S.Failing)
        return true;
    const bool Written = Flush();
    if (Written) {
        S.FailureSaid = false;
        S.Failing = false;
        if (S.Written)
            S.Written();
    }
    return Written;
}

void SetModuleLogSpoolFolder(const QString& Folder) {
    State().OverrideSpool = Folder;
}

bool AppendModuleRecord(const TModuleRecord& Record) {
    TPending P{Record, NewRecordUid()};
    if (P.Record.Station.isEmpty())
        P.Record.Station = StationName();
    if (P.Record.Technician.isEmpty())
        P.Record.Technician = Settings().TechnicianName();
    TLogState& S = State();
    S.Pending.append(P);
    if (S.Pending.size() > PendingLimit)
        S.Pending.removeFirst();
    const bool Written = Flush();
    if (Written && S.Failing)
        S.FailureSaid = false; // a new failure is news again
    S.Failing = !Written;
    if (Written && S.Written)
        S.Written();
    return Written;
}

void SetModuleRecordWritten(std::function<void()> Hook) {
    State().Written = std::move(Hook);
}

bool ForEachLocalText(QSqlDatabase& Db, const TLogQuery& Query, bool Unsent,
                      const std::function<bool(TLogRow&&)>& Row, QString* Why) {
    QSqlQuery Q(Db);
    TLogWhere Where = LogWhere(Query, LocalLogTable);
    if (Unsent)
        Where.Sql += Where.Sql.isEmpty() ? QStringLiteral(" WHERE shared = 0")
                                         : QStringLiteral(" AND shared = 0");
    QString Sql = QStringLiteral("SELECT uid, time_ms, record FROM records") + Where.Sql +
                  QStringLiteral(" ORDER BY time_ms DESC, seq DESC");
    if (Query.Limit > 0)
        Sql += QStringLiteral(" LIMIT %1").arg(Query.Limit + 1);
    QSqlError Error;
    if (const std::optional<bool> Whole = WalkSqliteRows(Db, Sql, Where.Binds, Row, Error)) {
        // A damaged page ends the walk as if the rows had run out: only the
        // query's error tells the two apart.
        if (!*Whole) {
            NoteDamagedLog(Error);
            if (Why)
                *Why = Error.text();
        }
        return *Whole;
    }
    Q.setForwardOnly(true);
    if (!Q.prepare(Sql)) {
        if (Why)
            *Why = Q.lastError().text();
        return false;
    }
    for (const QVariant& V : Where.Binds)
        Q.addBindValue(V);
    if (!Q.exec()) {
        NoteDamagedLog(Q.lastError());
        if (Why)
            *Why = Q.lastError().text();
        return false;
    }
    while (Q.next())
        if (!Row(TLogRow{Q.value(0).toString(), Q.value(1).toLongLong(),
                         Q.value(2).toString().toUtf8()}))
            return true;
    // A damaged page ends the walk as if the rows had run out: only the
    // query's error tells the two apart.
    if (Q.lastError().isValid()) {
        NoteDamagedLog(Q.lastError());
        if (Why)
            *Why = Q.lastError().text();
        return false;
    }
    return true;
}

bool ForEachLocalRow(QSqlDatabase& Db, const TLogQuery& Query, bool Unsent,
                     const std::function<bool(TUidRecord&&)>& Row, QString* Why) {
    return ForEachLocalText(
        Db, Query, Unsent,
        [&](TLogRow&& R) {
            std::optional<TModuleRecord> Record = RecordOfText(R.Text);
            return !Record || Row(TUidRecord{std::move(R.Uid), std::move(*Record)});
        },
        Why);
}

QList<TUidRecord> SearchLocalRows(const TLogQuery& Query, bool Unsent, QString* Why) {
    QList<TUidRecord> Rows;
    if (!EnsureOpen()) {
        if (Why)
            *Why = QStringLiteral("modulloggen kan ikke åbnes");
        return Rows;
    }
    QSqlDatabase Db = Database();
    (void)ForEachLocalRow(
        Db, Query, Unsent,
        [&](TUidRecord&& R) {
            Rows << std::move(R);
            return true;
        },
        Why);
    return Rows;
}

int SkippedLines(QSqlDatabase& Db) {
    QSqlQuery Q(Db);
    if (Q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'jsonl-skipped'")) && Q.next())
        return Q.value(0).toInt();
    return 0;
}

TModuleLogContents SearchLocalModuleLog(const TLogQuery& Query) {
    TModuleLogContents Contents;
    QString Why;
    for (TUidRecord& Row : SearchLocalRows(Query, false, &Why))
        Contents.Records << std::move(Row.Record);
    Contents.LocalFailure = Why;
    if (Query.Limit > 0 && Contents.Records.size() > Query.Limit) {
        Contents.Records.resize(Query.Limit);
        Contents.Truncated = true;
    }
    if (!State().Open)
        return Contents;
    QSqlDatabase Db = Database();
    Contents.Skipped = SkippedLines(Db);
    return Contents;
}

int UnsentModuleRecords() {
    if (!EnsureOpen())
        return 0;
    QSqlQuery Q(Database());
    if (Q.exec(QStringLiteral("SELECT count(*) FROM records WHERE shared = 0")) && Q.next())
        return Q.value(0).toInt();
    return 0;
}

bool OpenModuleLog() {
    return EnsureOpen();
}

QList<TRecordResult> RecordResults() {
    // The kinds are numbered from rrOk on; the first without a token ends them.
    QList<TRecordResult> Results;
    // This relies on the tokens having no gap: a kind without one would hide those numbered after
    // it.
    for (int I = rrOk; !ResultToken(TRecordResult(I)).isEmpty(); ++I)
        Results << TRecordResult(I);
    return Results;
}

std::optional<std::pair<QDateTime, QDateTime>> DateSpan(const QString& Text) {
    const QString T = Text.trimmed();
    const struct {
        qsizetype Length;
        const char* Format;
        int Months, Days;
    } Forms[] = {{4, "yyyy", 12, 0}, {7, "yyyy-MM", 1, 0}, {10, "yyyy-MM-dd", 0, 1}};
    const auto Span = [](const QDate& First, int Months,
                         int Days) -> std::optional<std::pair<QDateTime, QDateTime>> {
        if (!First.isValid())
            return std::nullopt;
        return std::pair{First.startOfDay(), First.addMonths(Months).addDays(Days).startOfDay()};
    };
    // A Danish day: the day first, then the month, then the year of four
    // digits, with one separator throughout ("15-03-2026", "15.03.2026",
    // "15/3/2026"); without the year ("15/3", "15.3.") a day of this year.
    // A year of two digits is refused: which century is a guess.
    static const QRegularExpression Danish(
        QStringLiteral("^(\\d{1,2})([-./])(\\d{1,2})(?:\\2(\\d{4})|\\.?)$"));
    if (const QRegularExpressionMatch M = Danish.match(T); M.hasMatch()) {
        const int Year = M.capturedLength(4) ? M.captured(4).toInt() : QDate::currentDate().year();
        return Span(QDate(Year, M.captured(3).toInt(), M.captured(1).toInt()), 0, 1);
    }
    for (const auto& F : Forms)
        if (T.size() == F.Length)
            return Span(QDate::fromString(T, QString::fromLatin1(F.Format)), F.Months, F.Days);
    return std::nullopt;
}

QString StationName() {
    const QString Name = Settings().Value(QStringLiteral("modullog/station")).toString().trimmed();
    return Name.isEmpty() ? QSysInfo::machineHostName() : Name;
}

// A blank name is stored as empty, which makes StationName fall back to the host name.
void SetStationName(const QString& Name) {
    Settings().SetValue(QStringLiteral("modullog/station"), Name.trimmed());
}

// ---- what the local and the shared log share

const TLogTable LocalLogTable{QStringLiteral("records"), QStringLiteral("seq"),
                              QStringLiteral("time_ms"), QStringLiteral("?"),
                              QStringLiteral("LIKE")};
// Whole milliseconds, added as an interval: no rounding through a float.
const TLogTable SharedLogTable{
    QStringLiteral("dinprog_module_log"), QStringLiteral("uid"), QStringLiteral("time"),
    QStringLiteral("'epoch'::timestamptz + ?::bigint * interval '1 millisecond'"),
    QStringLiteral("ILIKE")};

TLogWhere LogWhere(const TLogQuery& Query, const TLogTable& Table) {
    QStringList Clauses;
    TLogWhere W;
    const QString Id = IdKey(Query.Id);
    // The ID or the output ID, each by its own index: asked with OR, the
    // planner would rather walk the time index through the whole log.
    const auto ById = [&](const char* IdTest, const char* OutTest) {
        return QStringLiteral("%1 IN (SELECT %1 FROM %2 WHERE %3 UNION ALL "
                              "SELECT %1 FROM %2 WHERE %4)")
            .arg(Table.Key, Table.Name, QLatin1String(IdTest), QLatin1String(OutTest));
    };
    if (!Id.isEmpty() && Query.IdPrefix) {
        // A range, not LIKE: the index answers it, and a "%" typed is no
        // wildcard. U+FFFF sorts after every character an ID holds.
        Clauses << ById("id_key >= ? AND id_key < ?", "out_key >= ? AND out_key < ?");
        W.Binds << Id << Id + QChar(0xFFFF) << Id << Id + QChar(0xFFFF);
    } else if (!Id.isEmpty()) {
        Clauses << ById("id_key = ?", "out_key = ?");
        W.Binds << Id << Id;
    }
    if (Query.Since.isValid()) {
        Clauses << QStringLiteral("%1 >= %2").arg(Table.Time, Table.Moment);
        W.Binds << TimeKey(Query.Since);
    }
    if (Query.Until.isValid()) {
        Clauses << QStringLiteral("%1 < %2").arg(Table.Time, Table.Moment);
        W.Binds << TimeKey(Query.Until);
    }
    if (Query.Result) {
        Clauses << QStringLiteral("result = ?");
        W.Binds << ResultToken(*Query.Result);
    }
    const QString Station = Query.Station.trimmed();
    if (!Station.isEmpty() && Query.StationPrefix) {
        // A "%" or "_" typed is a letter of the name, not a wildcard.
        QString Pattern = Station;
        Pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        Clauses << QStringLiteral("station %1 ? ESCAPE '\\'").arg(Table.Like);
        W.Binds << Pattern + QLatin1Char('%');
    } else if (!Station.isEmpty()) {
        Clauses << QStringLiteral("station = ?");
        W.Binds << Station;
    }
    if (!Clauses.isEmpty())
        W.Sql = QStringLiteral(" WHERE ") + Clauses.join(QStringLiteral(" AND "));
    return W;
}

std::optional<TModuleRecord> RecordOfText(const QString& Text) {
    return RecordOfText(Text.toUtf8());
}

std::optional<TModuleRecord> RecordOfText(const QByteArray& Utf8) {
    const QJsonDocument Doc = QJsonDocument::fromJson(Utf8);
    return Doc.isObject() ? FromJson(Doc.object()) : std::nullopt;
}

QString RecordText(const TModuleRecord& Record) {
    return QString::fromUtf8(QJsonDocument(ToJson(Record)).toJson(QJsonDocument::Compact));
}

QString NewRecordUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void NoteDamagedLog(const QSqlError& Error) {
    if (IsDamagedDatabase(Error))
        DamageSeen = true;
}

bool IsDamagedDatabase(const QSqlError& Error) {
    // SQLITE_CORRUPT and SQLITE_NOTADB, as the driver gives them.
    const QString Code = Error.nativeErrorCode();
    // Other errors, such as a locked file, give false here, and the database then stays in place.
    return Code == QLatin1String("11") || Code == QLatin1String("26");
}

// Why is written only on failure and may be null.
bool Exec(QSqlQuery& Query, const QString& Sql, QString* Why) {
    if (Query.exec(Sql))
        return true;
    if (Why)
        *Why = Query.lastError().text();
    return false;
}
