#include "records/ModuleLog.h"

#include "records/LogSql.h"
#include "records/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>
#include <cstdio>
#include <set>

namespace {

const QString Connection = QStringLiteral("dinprog-log");

// Records that could not be written yet wait here for the next append that
// can; beyond this many the oldest give way, so a log that stays broken for
// days cannot eat the memory.
constexpr int PendingLimit = 100000;

struct TPending {
    TModuleRecord Record;
    QString Uid;
};

struct TLogState {
    QString OverrideFolder;
    bool Open = false;
    bool FailureSaid = false;
    bool Failing = false;
    QList<TPending> Pending;
    std::optional<QSqlQuery> Insert;
    std::function<void()> Written;
};

TLogState& State() {
    static TLogState S;
    return S;
}

QSqlDatabase Database() {
    return QSqlDatabase::contains(Connection)
               ? QSqlDatabase::database(Connection, false)
               : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
}

void SayOnce(const QString& Text) {
    if (State().FailureSaid)
        return;
    State().FailureSaid = true;
    fprintf(stderr, "dinprog: %s\n", qPrintable(Text));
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

bool PrepareInsert(QSqlDatabase& Db) {
    QSqlQuery Insert(Db);
    if (!Insert.prepare(
            QStringLiteral("INSERT INTO records (uid, time_ms, id_key, out_key, result, station, "
                           "record) VALUES (?, ?, ?, ?, ?, ?, ?)")))
        return false;
    State().Insert = Insert;
    return true;
}

bool InsertRow(const TModuleRecord& R, const QString& Uid) {
    QSqlQuery& Q = *State().Insert;
    Q.bindValue(0, Uid);
    Q.bindValue(1, TimeKey(R.Time));
    Q.bindValue(2, IdKey(R.Id));
    Q.bindValue(3, IdKey(R.OutputId));
    Q.bindValue(4, ResultToken(R.Result));
    Q.bindValue(5, R.Station.isNull() ? QStringLiteral("") : R.Station);
    Q.bindValue(6, RecordText(R));
    return Q.exec();
}

// The JSON-lines logs of earlier versions, oldest first, into the new
// database. A line's identity comes from its text, so the same history
// taken in at two stations' or twice (after a damaged database was set
// aside) is one record in the shared log, not two.
bool ImportJsonLines(QSqlDatabase& Db, const QString& Station) {
    int Skipped = 0;
    std::set<QByteArray> Seen;
    if (!Db.transaction())
        return false;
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

enum TPrepared { prOk, prDamaged, prFailed };

TPrepared Prepare(QSqlDatabase& Db, QString& Why) {
    QSqlQuery Q(Db);
    // A damaged file shows itself at the first read of its header.
    if (!Q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'records'"))) {
        Why = Q.lastError().text();
        return IsDamagedDatabase(Q.lastError()) ? prDamaged : prFailed;
    }
    const bool Fresh = Q.next() && Q.value(0).toInt() == 0;
    Q.finish();
    for (const char* Pragma :
         {"PRAGMA busy_timeout = 5000", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
        if (!Exec(Q, QString::fromLatin1(Pragma), &Why))
            return IsDamagedDatabase(Q.lastError()) ? prDamaged : prFailed;
    for (const char* Sql : Schema)
        if (!Exec(Q, QString::fromLatin1(Sql), &Why))
            return IsDamagedDatabase(Q.lastError()) ? prDamaged : prFailed;
    if (!PrepareInsert(Db)) {
        Why = Db.lastError().text();
        return prFailed;
    }
    if (Fresh && !ImportJsonLines(Db, StationName())) {
        Why = State().Insert->lastError().text();
        return prFailed;
    }
    return prOk;
}

void CloseDatabase() {
    State().Insert.reset();
    State().Open = false;
    if (QSqlDatabase::contains(Connection))
        Database().close();
}

// Moves a damaged database (and its write-ahead log) aside under a name of
// its own, so that what it still holds can be rescued by hand.
void SetAside(const QString& File) {
    const QString Stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QFileInfo Info(File);
    const QString Aside =
        Info.dir().filePath(Info.completeBaseName() + QStringLiteral(".damaged-") + Stamp +
                            QStringLiteral(".") + Info.suffix());
    QFile::rename(File, Aside);
    QFile::rename(File + QStringLiteral("-wal"), Aside + QStringLiteral("-wal"));
    QFile::remove(File + QStringLiteral("-shm"));
    fprintf(stderr, "dinprog: %s\n",
            qPrintable(QStringLiteral("modulloggen var beskadiget og er lagt til side som %1; "
                                      "en ny er startet")
                           .arg(QDir::toNativeSeparators(Aside))));
}

bool EnsureOpen() {
    if (State().Open)
        return true;
    if (!QDir().mkpath(ModuleLogFolder())) {
        SayFailure(QStringLiteral("mappen kan ikke oprettes"));
        return false;
    }
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        QSqlDatabase Db = Database();
        Db.setDatabaseName(ModuleLogDatabase());
        if (!Db.open()) {
            SayFailure(Db.lastError().text());
            return false;
        }
        QString Why;
        const TPrepared Prepared = Prepare(Db, Why);
        if (Prepared == prOk) {
            State().Open = true;
            return true;
        }
        CloseDatabase();
        if (Prepared != prDamaged || Attempt > 0) {
            SayFailure(Why);
            return false;
        }
        SetAside(ModuleLogDatabase());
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
        Db.rollback();
        return false;
    }
    State().Pending.clear();
    return true;
}

bool Flush() {
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        if (!EnsureOpen())
            return false;
        QSqlError Error;
        if (WritePending(Error))
            return true;
        CloseDatabase();
        // A file damaged under a running program shows itself only now.
        if (!IsDamagedDatabase(Error) || Attempt > 0) {
            SayFailure(Error.text());
            return false;
        }
        SetAside(ModuleLogDatabase());
    }
    return false;
}

} // namespace

QString IdKey(const QString& Id) {
    // Never null: the columns are NOT NULL, and a null string binds as NULL.
    return Id.isEmpty() ? QStringLiteral("") : Id.trimmed().toUpper();
}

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
    State().FailureSaid = false;
    State().Failing = false;
    State().Pending.clear();
}

void CloseModuleLog() {
    CloseDatabase();
    if (QSqlDatabase::contains(Connection))
        QSqlDatabase::removeDatabase(Connection);
}

bool ModuleLogFailing() {
    return State().Failing;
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

QList<TUidRecord> SearchLocalRows(const TLogQuery& Query, bool Unsent) {
    QList<TUidRecord> Rows;
    if (!EnsureOpen())
        return Rows;
    QSqlQuery Q(Database());
    TLogWhere Where = LogWhere(Query, QStringLiteral("records"), QStringLiteral("seq"));
    if (Unsent)
        Where.Sql += Where.Sql.isEmpty() ? QStringLiteral(" WHERE shared = 0")
                                         : QStringLiteral(" AND shared = 0");
    QString Sql = QStringLiteral("SELECT uid, record FROM records") + Where.Sql +
                  QStringLiteral(" ORDER BY time_ms DESC, seq DESC");
    if (Query.Limit > 0)
        Sql += QStringLiteral(" LIMIT %1").arg(Query.Limit + 1);
    Q.setForwardOnly(true);
    Q.prepare(Sql);
    for (const QVariant& V : Where.Binds)
        Q.addBindValue(V);
    if (Q.exec())
        while (Q.next())
            if (std::optional<TModuleRecord> R = RecordOfText(Q.value(1).toString()))
                Rows << TUidRecord{Q.value(0).toString(), *R};
    return Rows;
}

TModuleLogContents SearchLocalModuleLog(const TLogQuery& Query) {
    TModuleLogContents Contents;
    for (TUidRecord& Row : SearchLocalRows(Query, false))
        Contents.Records << std::move(Row.Record);
    if (Query.Limit > 0 && Contents.Records.size() > Query.Limit) {
        Contents.Records.resize(Query.Limit);
        Contents.Truncated = true;
    }
    if (!State().Open)
        return Contents;
    QSqlQuery Q(Database());
    if (Q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'jsonl-skipped'")) && Q.next())
        Contents.Skipped = Q.value(0).toInt();
    return Contents;
}

QList<TRecordResult> RecordResults() {
    // The kinds are numbered from rrOk on; the first without a token ends them.
    QList<TRecordResult> Results;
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

void SetStationName(const QString& Name) {
    Settings().SetValue(QStringLiteral("modullog/station"), Name.trimmed());
}

// ---- what the local and the shared log share

TLogWhere LogWhere(const TLogQuery& Query, const QString& Table, const QString& Key) {
    QStringList Clauses;
    TLogWhere W;
    const QString Id = IdKey(Query.Id);
    // The ID or the output ID, each by its own index: asked with OR, the
    // planner would rather walk the time index through the whole log.
    const auto ById = [&](const char* IdTest, const char* OutTest) {
        return QStringLiteral("%1 IN (SELECT %1 FROM %2 WHERE %3 UNION ALL "
                              "SELECT %1 FROM %2 WHERE %4)")
            .arg(Key, Table, QLatin1String(IdTest), QLatin1String(OutTest));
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
        Clauses << QStringLiteral("time_ms >= ?");
        W.Binds << TimeKey(Query.Since);
    }
    if (Query.Until.isValid()) {
        Clauses << QStringLiteral("time_ms < ?");
        W.Binds << TimeKey(Query.Until);
    }
    if (Query.Result) {
        Clauses << QStringLiteral("result = ?");
        W.Binds << ResultToken(*Query.Result);
    }
    if (!Query.Station.trimmed().isEmpty()) {
        Clauses << QStringLiteral("station = ?");
        W.Binds << Query.Station.trimmed();
    }
    if (!Clauses.isEmpty())
        W.Sql = QStringLiteral(" WHERE ") + Clauses.join(QStringLiteral(" AND "));
    return W;
}

std::optional<TModuleRecord> RecordOfText(const QString& Text) {
    const QJsonDocument Doc = QJsonDocument::fromJson(Text.toUtf8());
    return Doc.isObject() ? FromJson(Doc.object()) : std::nullopt;
}

QString RecordText(const TModuleRecord& Record) {
    return QString::fromUtf8(QJsonDocument(ToJson(Record)).toJson(QJsonDocument::Compact));
}

QString NewRecordUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool IsDamagedDatabase(const QSqlError& Error) {
    // SQLITE_CORRUPT and SQLITE_NOTADB, as the driver gives them.
    const QString Code = Error.nativeErrorCode();
    return Code == QLatin1String("11") || Code == QLatin1String("26");
}

bool Exec(QSqlQuery& Query, const QString& Sql, QString* Why) {
    if (Query.exec(Sql))
        return true;
    if (Why)
        *Why = Query.lastError().text();
    return false;
}
