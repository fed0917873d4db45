/*
 * Lets the log's own append create the tables, then inserts generated rows straight through SQL on
 * a second connection. Apart from uid and time, a row's content follows from its index alone.
 */
#include "bench/LogFill.h"

#include "records/LogSql.h"
#include "records/ModuleLog.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

// Writes N in base 36, highest digit first: 37 gives 011, 19999 gives FFJ. From 46656 on it wraps
// round to 000.
QString IdOf(int N) {
    static const char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return QString(QLatin1Char(Digits[N / 1296 % 36])) + QLatin1Char(Digits[N / 36 % 36]) +
           QLatin1Char(Digits[N % 36]);
}

TModuleRecord Sample(int N, const QDateTime& Time) {
    TModuleRecord R;
    R.Time = Time;
    R.Operation = N % 3 == 0 ? roProgram : roTest;
    R.Result = N % 50 == 0 ? rrNoReply : rrOk;
    R.Id = IdOf(N % 20000);
    R.Number = QStringLiteral("1");
    R.Type = mdAnaIn;
    R.Setup = "K121AI00200";
    R.Port = QStringLiteral("/dev/ttyUSB0");
    R.Values = QJsonObject{{"analogInMa", 12.5}};
    return R;
}

void Fill(int Count) {
    (void)AppendModuleRecord(Sample(0, QDateTime::currentDateTime())); // makes the schema
    CloseModuleLog();
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    Db.setDatabaseName(ModuleLogDatabase());
    Db.open();
    Db.transaction();
    QSqlQuery Q(Db);
    Q.prepare(QStringLiteral("INSERT INTO records (uid, time_ms, id_key, out_key, result, "
                             "station, record, shared) VALUES (?, ?, ?, '', ?, 'bench', ?, 1)"));
    const QDateTime Start = QDateTime::currentDateTime().addYears(-3);
    const qint64 Step = Start.msecsTo(QDateTime::currentDateTime()) / Count;
    // Starts at 1 because record 0 is appended above, so an empty log ends with Count records.
    for (int N = 1; N < Count; ++N) {
        const TModuleRecord R = Sample(N, Start.addMSecs(Step * N));
        // Values bind by position, so these calls must follow the order of the placeholders.
        Q.addBindValue(NewRecordUid());
        Q.addBindValue(TimeKey(R.Time));
        Q.addBindValue(IdKey(R.Id));
        Q.addBindValue(ResultToken(R.Result));
        Q.addBindValue(RecordText(R));
        Q.exec();
    }
    Db.commit();
    // Comes after the inserts so that SQLite's planner statistics cover the new rows.
    Q.exec(QStringLiteral("ANALYZE"));
    Db.close();
    Db = {};
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}
