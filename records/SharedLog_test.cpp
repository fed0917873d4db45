// The shared log against a real PostgreSQL server of the test's own.

#include "records/SharedLog.h"

#include "comm/ScriptedServer.h"
#include "platform/Exception.h"
#include "records/PgTestServer.h"
#include "records/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Long enough for a loaded machine; a pass that works takes milliseconds.
constexpr auto Bound = 60s;

class SharedLogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Server = new TPgTestServer; }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(Server->Failure().isEmpty()) << qPrintable(Server->Failure());
        ASSERT_FALSE(Server->Sql("DROP TABLE IF EXISTS dinprog_module_log").isNull());
        SetSettingsFile(Dir.filePath("dinprog.conf"));
        Station("ST1");
        SetSharedLogAddress(Server->Address());
    }
    void TearDown() override {
        Senders.clear();
        SetModuleLogFolder({});
        SetSettingsFile({});
    }

    // This process is the station Name from now on, with a log of its own.
    void Station(const QString& Name) {
        SetStationName(Name);
        SetModuleLogFolder(Dir.filePath(Name));
    }

    TSharedLogSender& StartSender(const QString& Address = {}) {
        Senders.push_back(std::make_unique<TSharedLogSender>(
            ModuleLogDatabase(), Address.isEmpty() ? Server->Address() : Address));
        TSharedLogSender& S = *Senders.back();
        S.SetRetryDelay(20ms, 200ms);
        QObject::connect(&S, &TSharedLogSender::Behind, [this](int) { ++BehindSaid; });
        QObject::connect(&S, &TSharedLogSender::CaughtUp, [this] { ++CaughtUpSaid; });
        S.Start();
        return S;
    }

    static TModuleRecord Record(const QString& Id, int Minute = 0) {
        TModuleRecord R;
        R.Time = QDateTime(QDate(2026, 12, 16), QTime(10, Minute % 60));
        R.Operation = roProgram;
        R.Id = Id;
        R.Number = "1";
        R.Type = mdDigInp;
        return R;
    }
    static void Append(const QString& Prefix, int Count) {
        for (int I = 0; I < Count; ++I)
            ASSERT_TRUE(AppendModuleRecord(Record(QString("%1%2").arg(Prefix).arg(I), I)));
    }

    // Rows in the shared table, and how many distinct record identities.
    static std::pair<int, int> SharedCount() {
        const QStringList Out =
            Server->Sql("SELECT count(*), count(DISTINCT uid) FROM dinprog_module_log").split('|');
        return {Out.value(0).toInt(), Out.value(1).toInt()};
    }

    static inline TPgTestServer* Server = nullptr;
    QTemporaryDir Dir;
    std::vector<std::unique_ptr<TSharedLogSender>> Senders;
    std::atomic<int> BehindSaid{0}, CaughtUpSaid{0};
};

// A listener that takes connections into its backlog and never answers: a
// server that hangs.
class THangingServer {
public:
    THangingServer() {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof A);
        ::listen(FSocket, 16);
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&A), &Len);
        FPort = ntohs(A.sin_port);
    }
    ~THangingServer() { ::close(FSocket); }
    QString Address() const {
        return QString("host=127.0.0.1 port=%1 dbname=dinprog user=dinprog").arg(FPort);
    }

private:
    int FSocket = -1;
    int FPort = 0;
};

} // namespace

TEST(SharedLogAddress, AsPostgreSQLWritesIt) {
    const struct {
        const char* Address;
        const char* Refused; // part of the reason, or nullptr when it is taken
    } Cases[] = {
        {"postgresql://dinprog@server.local:5433/dinprog", nullptr},
        {"postgres://server/dinprog?sslmode=require", nullptr},
        {"host=server port=5432 dbname=dinprog user=station", nullptr},
        {"", nullptr}, // no shared log
        // A password kept in the settings would be readable by anyone who
        // reads the file, and shown where the address is.
        {"postgresql://dinprog:secret@server/dinprog", "adgangskoden"},
        {"host=server dbname=dinprog password=secret", "adgangskoden"},
        // Keys the program does not know could change what it connects as.
        {"host=server dbname=dinprog service=other", "Ukendt felt"},
        // A semicolon would end one connect option and begin another.
        {"host=server;sslmode=disable dbname=dinprog", "kan ikke læses"},
        {"host=server port=99999 dbname=dinprog", "port"},
        {"host=server", "databasens navn"},
        {"just-a-name", "kan ikke læses"},
        // Every value is data: spaces, quotes and equals signs decoded from
        // a URI would otherwise reach the driver as keywords of their own.
        {"postgresql://u@192.0.2.1:5432/db?application_name=x%20host=127.0.0.1%20port=15433%20"
         "password=secret",
         "Ugyldig værdi for application_name"},
        {"postgresql://u@server/db?sslrootcert=%2Ftmp%2Fa%20sslmode=disable", "sslrootcert"},
        {"postgresql://u%20host=evil@server/db", "Ugyldig værdi for user"},
        {"postgresql://u@server/db%20host=evil", "Ugyldig værdi for dbname"},
        {"host=server dbname=dinprog application_name=x'host=evil", "application_name"},
        {"host=server dbname=dinprog connect_timeout=0", "connect_timeout"},
        {"host=server dbname=dinprog sslmode=whatever", "sslmode"},
        // Either would send the password to a server that refuses TLS.
        {"host=server dbname=dinprog sslmode=prefer", "sslmode"},
        {"host=server dbname=dinprog sslmode=allow", "sslmode"},
        {"host=server dbname=dinprog sslmode=disable", nullptr},
        {"host=server dbname=dinprog passfile=/tmp/pw", "Ukendt felt"},
        {"host=/var/run/postgresql dbname=dinprog application_name=station-7", nullptr},
        {"postgresql://station@[fd00::7]:5432/dinprog?connect_timeout=5", nullptr},
    };
    for (const auto& C : Cases) {
        QString Why;
        const bool Valid = SharedLogAddressValid(QString::fromUtf8(C.Address), &Why);
        EXPECT_EQ(Valid, C.Refused == nullptr) << C.Address << ": " << qPrintable(Why);
        if (C.Refused) {
            EXPECT_TRUE(Why.contains(QString::fromUtf8(C.Refused))) << qPrintable(Why);
        }
        EXPECT_FALSE(Why.contains("secret")) << "the password is never repeated";
    }
}

// A refused address leaves the one set before, in the settings and at the
// server; a taken one reaches the driver with its values quoted.
TEST_F(SharedLogTest, ASmuggledKeywordIsRefusedAndNothingStored) {
    const QString Before = SharedLogAddress();
    EXPECT_THROW(SetSharedLogAddress(Server->Address() + " application_name=x%20password=secret"),
                 EConvertError);
    EXPECT_THROW(SetSharedLogAddress(QString("postgresql://dinprog@127.0.0.1:%1/dinprog?"
                                             "application_name=x%20port=1%20password=secret")
                                         .arg(Server->Port())),
                 EConvertError);
    EXPECT_EQ(SharedLogAddress(), Before);
    QFile File(Settings().FileName());
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    EXPECT_FALSE(File.readAll().contains("secret"));

    SetSharedLogAddress(Server->Address() + " application_name=station-7");
    QSqlDatabase Db = QSqlDatabase::addDatabase("QPSQL", "quoted");
    ConfigureSharedConnection(Db, SharedLogAddress());
    ASSERT_TRUE(Db.open()) << qPrintable(Db.lastError().text());
    QSqlQuery Q(Db);
    ASSERT_TRUE(Q.exec("SHOW application_name") && Q.next());
    EXPECT_EQ(Q.value(0).toString(), "station-7");
    Q = QSqlQuery();
    Db.close();
    Db = QSqlDatabase();
    QSqlDatabase::removeDatabase("quoted");
}

// A server (or anyone between) that refuses encryption and asks for the
// password in clear text: without a word in the address, nothing of the
// station's password goes to it.
TEST(SharedLogTls, NoPasswordToAServerThatRefusesEncryption) {
    qputenv("PGPASSWORD", "hunter2");
    QByteArray Heard;
    TScriptedServer Peer([&](TScriptedServer& S) {
        Heard = S.Read(8); // SSLRequest, or a startup message without TLS
        if (Heard.size() == 8 && Heard.endsWith(QByteArray("\x04\xd2\x16\x2f", 4)))
            S.Send("N"); // no TLS here
        const QByteArray Length = S.Read(4);
        Heard += Length;
        if (Length.size() == 4) {
            const int Size = qFromBigEndian<qint32>(Length.constData());
            Heard += S.Read(Size - 4);
            S.Send(QByteArray("R\0\0\0\x08\0\0\0\x03", 9)); // clear-text password, please
        }
        Heard += S.Read(1000);
    });
    QSqlDatabase Db = QSqlDatabase::addDatabase("QPSQL", "peer");
    ConfigureSharedConnection(
        Db, QString("host=127.0.0.1 port=%1 dbname=dinprog user=dinprog").arg(Peer.Port()));
    EXPECT_FALSE(Db.open());
    Peer.Join();
    EXPECT_FALSE(Heard.contains("hunter2")) << "the password went to an unverified server";
    qunsetenv("PGPASSWORD");
    Db = QSqlDatabase();
    QSqlDatabase::removeDatabase("peer");

    EXPECT_TRUE(SharedLogUnencrypted("host=server dbname=dinprog sslmode=disable"));
    EXPECT_FALSE(SharedLogUnencrypted("host=server dbname=dinprog"));
    EXPECT_FALSE(SharedLogUnencrypted("host=server dbname=dinprog sslmode=require"));
}

TEST_F(SharedLogTest, EveryRecordArrivesOnceAcrossAServerStoppedAndStarted) {
    TSharedLogSender& Sender = StartSender();
    Append("A", 10);
    ASSERT_TRUE(Sender.WaitUntilSent(Bound));
    EXPECT_EQ(SharedCount(), std::pair(10, 10));

    // Down: the records wait, said once.
    ASSERT_TRUE(Server->Stop(true));
    Append("B", 20);
    ASSERT_TRUE(Sender.WaitForPass(Bound));
    ASSERT_TRUE(Sender.WaitForPass(Bound));
    EXPECT_EQ(Sender.Waiting(), 20);
    EXPECT_EQ(BehindSaid, 1);

    // Back, and cut again in the middle of a backlog of many batches.
    Append("C", 3000);
    ASSERT_TRUE(Server->Start());
    Sender.Nudge();
    ASSERT_TRUE(Sender.WaitForPass(Bound));
    ASSERT_TRUE(Server->Stop(true));
    ASSERT_TRUE(Server->Start());
    ASSERT_TRUE(Sender.WaitUntilSent(Bound));
    EXPECT_EQ(SharedCount(), std::pair(3030, 3030));
    EXPECT_EQ(BehindSaid, 1) << "said once, not once a pass";
    EXPECT_EQ(CaughtUpSaid, 1);
}

TEST_F(SharedLogTest, TheOutboxSurvivesARestartOfTheProgram) {
    ASSERT_TRUE(Server->Stop(true));
    Append("A", 5);
    {
        TSharedLogSender& First = StartSender();
        ASSERT_TRUE(First.WaitForPass(Bound));
        EXPECT_EQ(First.Waiting(), 5);
        Senders.clear(); // the program ends with records waiting
    }
    CloseModuleLog();
    ASSERT_TRUE(Server->Start());
    TSharedLogSender& Second = StartSender();
    ASSERT_TRUE(Second.WaitUntilSent(Bound));
    EXPECT_EQ(SharedCount(), std::pair(5, 5));
}

TEST_F(SharedLogTest, ABatchSentAgainIsTakenOnce) {
    Append("A", 10);
    ASSERT_TRUE(StartSender().WaitUntilSent(Bound));
    Senders.clear();
    // The server took the batch, but the mark here was lost (a crash
    // between the two): the whole batch goes again.
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase("QSQLITE", "mark");
        Db.setDatabaseName(ModuleLogDatabase());
        ASSERT_TRUE(Db.open());
        QSqlQuery Q(Db);
        ASSERT_TRUE(Q.exec("UPDATE records SET shared = 0"));
    }
    QSqlDatabase::removeDatabase("mark");
    ASSERT_TRUE(StartSender().WaitUntilSent(Bound));
    EXPECT_EQ(SharedCount(), std::pair(10, 10));
}

TEST_F(SharedLogTest, AHangingServerNeverStopsTheWork) {
    const THangingServer Hanging;
    SetSharedLogAddress(Hanging.Address());
    TSharedLogSender& Sender = StartSender(Hanging.Address());
    Append("H", 5); // each returns at once: written here, the sender waits
    // A pass that began before the last record was written counts fewer.
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    do
        ASSERT_TRUE(Sender.WaitForPass(Bound));
    while (Sender.Waiting() != 5 && std::chrono::steady_clock::now() < Deadline);
    EXPECT_EQ(Sender.Waiting(), 5);
    EXPECT_EQ(BehindSaid, 1);
    // The search answers from this station's log, and says why.
    const TModuleLogContents Found = SearchModuleLog({});
    EXPECT_EQ(Found.Records.size(), 5);
    EXPECT_FALSE(Found.SharedFailure.isEmpty());
    Senders.clear(); // and the program can end
}

// The server has taken the login and then holds every query: a table locked
// by a long maintenance. A search is cut at its limit and answered from here;
// stopping the sender cuts the batch that waits.
TEST_F(SharedLogTest, AServerThatHoldsItsQueriesIsCutAtTheLimit) {
    Append("A", 2);
    ASSERT_TRUE(StartSender().WaitUntilSent(Bound)); // the table is there
    Senders.clear();
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase("QPSQL", "socket");
        ConfigureSharedConnection(Db, Server->Address());
        ASSERT_TRUE(Db.open());
        EXPECT_GE(SharedSocketOf(Db), 0) << "the handle found by the type name Qt gives it";
    }
    QSqlDatabase::removeDatabase("socket");
    Append("B", 3);
    const TPgTableLock Lock(*Server, "dinprog_module_log");
    ASSERT_TRUE(Lock.Held());

    const auto Started = std::chrono::steady_clock::now();
    TLogSearch Search({}, true, {}, 300ms);
    ASSERT_TRUE(Search.Wait(Bound));
    EXPECT_LT(std::chrono::steady_clock::now() - Started, 2s);
    const TModuleLogContents Found = Search.Take();
    EXPECT_EQ(Found.SharedFailure, "ingen forbindelse");
    EXPECT_EQ(Found.Records.size(), 5) << "this station's, sent or not";

    TSharedLogSender& Sender = StartSender();
    Sender.Nudge();
    // Its batch waiting on the lock: the server says so. (The search's
    // session waits there too, until the lock ends: a server notices a
    // client gone only when it next speaks to it.)
    const QString Waits = "SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                          "'dinprog' AND wait_event_type = 'Lock' AND query LIKE '%INSERT INTO%'";
    for (int Look = 0; Look < 2000 && Server->Sql(Waits) != "1"; ++Look)
        (void)Sender.WaitForPass(10ms);
    ASSERT_EQ(Server->Sql(Waits), "1") << qPrintable(Server->Sql(
        "SELECT application_name, state, wait_event_type, left(query, 40) FROM pg_stat_activity"));
    const auto Stopping = std::chrono::steady_clock::now();
    Senders.clear();
    EXPECT_LT(std::chrono::steady_clock::now() - Stopping, 2s);
}

TEST_F(SharedLogTest, TwoStationsWriteToOneSharedLogAndFindEachOthersModules) {
    Station("ST1");
    Append("K", 3);
    TSharedLogSender& One = StartSender();
    Station("ST2");
    Append("K", 2);
    TSharedLogSender& Two = StartSender();
    ASSERT_TRUE(One.WaitUntilSent(Bound));
    ASSERT_TRUE(Two.WaitUntilSent(Bound));
    EXPECT_EQ(SharedCount(), std::pair(5, 5));

    // ST2 not yet sent: found too, once.
    ASSERT_TRUE(Server->Stop(true));
    ASSERT_TRUE(AppendModuleRecord(Record("K1", 59)));
    ASSERT_TRUE(Server->Start());
    TLogQuery K1;
    K1.Id = "k1";
    TModuleLogContents Found = SearchModuleLog(K1);
    EXPECT_TRUE(Found.SharedFailure.isEmpty()) << qPrintable(Found.SharedFailure);
    ASSERT_EQ(Found.Records.size(), 3);
    EXPECT_EQ(Found.Records[0].Station, "ST2");
    EXPECT_EQ(Found.Records[0].Time.time(), QTime(10, 59)) << "newest first";
    QStringList Stations;
    for (const TModuleRecord& R : Found.Records)
        Stations << R.Station;
    Stations.sort();
    EXPECT_EQ(Stations, (QStringList{"ST1", "ST2", "ST2"}));

    TLogQuery OfOne;
    OfOne.Station = "ST1";
    EXPECT_EQ(SearchModuleLog(OfOne).Records.size(), 3);
    TLogQuery OfStart; // as the log window's filter asks
    OfStart.Station = "st";
    OfStart.StationPrefix = true;
    EXPECT_EQ(SearchModuleLog(OfStart).Records.size(), 3 + 3);
    OfStart.Station = "st_";
    EXPECT_EQ(SearchModuleLog(OfStart).Records.size(), 0) << "_ is no wildcard";
    ASSERT_TRUE(Two.WaitUntilSent(Bound));
    EXPECT_EQ(SearchModuleLog(K1).Records.size(), 3) << "sent, and still once";
}

TEST_F(SharedLogTest, ARoleThatMayOnlyInsertAndReadCanUseATableMadeForIt) {
    Append("A", 1);
    ASSERT_TRUE(StartSender().WaitUntilSent(Bound)); // the owner made the table
    Senders.clear();
    ASSERT_FALSE(Server->Sql("CREATE ROLE station LOGIN", "postgres", "postgres").isNull());
    ASSERT_FALSE(Server->Sql("GRANT SELECT, INSERT ON dinprog_module_log TO station").isNull());
    const QString Station = Server->Address("station");
    SetSharedLogAddress(Station);
    Append("B", 2);
    ASSERT_TRUE(StartSender(Station).WaitUntilSent(Bound));
    EXPECT_EQ(SharedCount(), std::pair(3, 3));
    TLogQuery B;
    B.Id = "B1";
    const TModuleLogContents Found = SearchModuleLog(B);
    EXPECT_TRUE(Found.SharedFailure.isEmpty()) << qPrintable(Found.SharedFailure);
    EXPECT_EQ(Found.Records.size(), 1);
    ASSERT_FALSE(Server->Sql("DROP OWNED BY station; DROP ROLE station", "postgres").isNull());
}

namespace {

// Spoils the closed log's file as a stray write or a failing disk does: its
// header; the last page of records (the one the next record goes to) from
// its start up to its records; or the pointers to the records of the first
// page and of the one before the last. The records themselves stay whole.
enum TDamage { dHeader, dLastPage, dFirstAndNextToLastPage };

void Damage(const QString& File, TDamage Damage) {
    QList<qint64> Pages;
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase("QSQLITE", "damage");
        Db.setDatabaseName(File);
        ASSERT_TRUE(Db.open());
        QSqlQuery Q(Db);
        ASSERT_TRUE(Q.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE(Q.exec("SELECT pageno FROM dbstat WHERE name = 'records' AND "
                           "pagetype = 'leaf' ORDER BY path"))
            << qPrintable(Q.lastError().text());
        while (Q.next())
            Pages << Q.value(0).toLongLong();
        Q.finish();
        Db.close();
    }
    QSqlDatabase::removeDatabase("damage");
    ASSERT_GE(Pages.size(), 4) << "the records fill a few pages";
    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::ReadWrite));
    if (Damage == dHeader) {
        // The name, the page size and the format bytes, and the size.
        F.write(QByteArray(24, '\0'));
        return;
    }
    const QList<qint64> Spoilt = Damage == dLastPage
                                     ? QList<qint64>{Pages.last()}
                                     : QList<qint64>{Pages.first(), Pages[Pages.size() - 2]};
    const int From = Damage == dLastPage ? 0 : 8; // the page's header too, or only after it
    for (qint64 Page : Spoilt) {
        ASSERT_TRUE(F.seek((Page - 1) * 4096));
        const QByteArray Head = F.read(8);
        const int Content = qFromBigEndian<quint16>(Head.constData() + 5);
        ASSERT_GT(Content, 8);
        ASSERT_TRUE(F.seek((Page - 1) * 4096 + From));
        F.write(QByteArray(Content - From, '\xff'));
    }
}

QStringList SortedIds(const TModuleLogContents& Log) {
    QStringList Ids;
    for (const TModuleRecord& R : Log.Records)
        Ids << R.Id;
    Ids.sort();
    return Ids;
}

} // namespace

// A damaged log file, however it is found (at the open, by a write that
// fails, by the outbox that cannot read it), is set aside and what it held
// taken into a new one: sent records stay sent, and those not sent yet
// reach the shared log from there.
TEST_F(SharedLogTest, ADamagedLogGivesUpNoneOfItsRecords) {
    const struct {
        const char* Name;
        TDamage Damage;
        bool FoundByTheOutbox;
    } Cases[] = {
        {"a spoilt header, found at the open", dHeader, false},
        {"the page the next record goes to, found by the write", dLastPage, false},
        {"a page of sent records and one of unsent, found by the outbox", dFirstAndNextToLastPage,
         true},
    };
    for (const auto& C : Cases) {
        ASSERT_FALSE(Server->Sql("DROP TABLE IF EXISTS dinprog_module_log").isNull());
        Station(QString("D%1").arg(int(C.Damage)));
        QStringList Expected;
        const auto Add = [&](const QString& Prefix, int Count) {
            for (int I = 0; I < Count; ++I) {
                TModuleRecord R = Record(QString("%1%2").arg(Prefix).arg(I), I);
                R.Setup = QByteArray(60, 'x'); // a few records a page
                ASSERT_TRUE(AppendModuleRecord(R));
                Expected << R.Id;
            }
        };
        Add("S", 40);
        ASSERT_TRUE(StartSender().WaitUntilSent(Bound)) << C.Name;
        Senders.clear();
        Add("U", 40); // not sent yet
        CloseModuleLog();
        Damage(ModuleLogDatabase(), C.Damage);

        testing::internal::CaptureStderr();
        if (C.FoundByTheOutbox) {
            TSharedLogSender& Sender = StartSender();
            ASSERT_TRUE(Sender.WaitForPass(Bound));
            EXPECT_EQ(SharedCount(), std::pair(40, 40)) << C.Name << ": nothing more could go";
            Senders.clear();
        }
        Add("N", 1);
        const std::string Said = testing::internal::GetCapturedStderr();
        EXPECT_NE(Said.find("beskadiget og er lagt til side"), std::string::npos)
            << C.Name << ": " << Said;
        EXPECT_NE(Said.find("med de 80 poster, der kunne læses"), std::string::npos)
            << C.Name << ": " << Said;
        EXPECT_EQ(QDir(Dir.filePath(QString("D%1").arg(int(C.Damage))))
                      .entryList({"modules.damaged-*.sqlite"}, QDir::Files)
                      .size(),
                  1)
            << C.Name;

        Expected.sort();
        EXPECT_EQ(SortedIds(SearchLocalModuleLog({})), Expected) << C.Name << ": in the new log";
        EXPECT_EQ(UnsentModuleRecords(), 41) << C.Name << ": the sent ones stay sent";
        ASSERT_TRUE(StartSender().WaitUntilSent(Bound)) << C.Name;
        Senders.clear();
        EXPECT_EQ(SharedCount(), std::pair(81, 81)) << C.Name << ": each once in the shared log";
        const TModuleLogContents Shared = SearchModuleLog({});
        EXPECT_TRUE(Shared.SharedFailure.isEmpty()) << qPrintable(Shared.SharedFailure);
        EXPECT_EQ(SortedIds(Shared), Expected) << C.Name;
    }
}

namespace {

// The shared table as earlier versions made it and sent into it.
const char* const OldSharedTable[] = {
    "CREATE TABLE dinprog_module_log (uid text PRIMARY KEY, time_ms bigint NOT NULL,"
    " id_key text COLLATE \"C\" NOT NULL, out_key text COLLATE \"C\" NOT NULL,"
    " result text NOT NULL, station text NOT NULL, record text NOT NULL,"
    " received timestamptz NOT NULL DEFAULT now())",
    "CREATE INDEX dinprog_module_log_time ON dinprog_module_log (time_ms)",
    "CREATE INDEX dinprog_module_log_id ON dinprog_module_log (id_key, time_ms)",
    "CREATE INDEX dinprog_module_log_out ON dinprog_module_log (out_key, time_ms)",
    "CREATE INDEX dinprog_module_log_result ON dinprog_module_log (result, time_ms)",
    "CREATE INDEX dinprog_module_log_station ON dinprog_module_log (station, time_ms)",
};

// The report queries README shows the table's owner.
const char* const ReportQueries[] = {
    "SELECT DISTINCT ON (plan, place) plan, place, id_key AS module, time, station, result"
    " FROM dinprog_module_log WHERE operation = 'program' AND plan IS NOT NULL"
    " ORDER BY plan, place, time DESC",
    "SELECT station, date_trunc('week', time) AS week, result, count(*),"
    " max(record->>'message') AS a_message FROM dinprog_module_log"
    " WHERE result <> 'ok' AND time > now() - interval '90 days'"
    " GROUP BY station, week, result ORDER BY week DESC, station",
};

} // namespace

// A table of the older form, rows and rights on it, is brought to the present
// form in place by the owner's program at its start (with nothing of its own
// to send): a station that may only insert and read is told to wait for the
// owner meanwhile, and after it every row reads as before and the station
// sends on into it.
TEST_F(SharedLogTest, AnOldTableIsBroughtToThePresentFormByItsOwner) {
    for (const char* Sql : OldSharedTable)
        ASSERT_FALSE(Server->Sql(Sql).isNull()) << Sql;
    struct TOld {
        const char* Uid;
        TModuleRecord Record;
    };
    TModuleRecord Programmed = Record("K12", 1), Failed = Record("K13", 2), Odd = Record("K14", 3);
    Programmed.Time = QDateTime(QDate(2026, 12, 16), QTime(10, 1, 2, 345), Qt::UTC);
    Programmed.Plan = "anlæg 7.csv";
    Programmed.Place = "K3-01";
    Programmed.Station = "OLD";
    Failed.Operation = roTest;
    Failed.Result = rrNoReply;
    Failed.Message = "Kan ikke læse modul";
    Failed.Station = "OLD";
    Odd.Message = QString("før") + QChar(0) + "efter"; // jsonb holds no NUL
    Odd.OutputId = "k14o";
    Odd.Station = "OLD";
    const TOld Old[] = {{"old-1", Programmed}, {"old-2", Failed}, {"old-3", Odd}};
    for (const TOld& O : Old)
        ASSERT_FALSE(
            Server
                ->Sql(QString("INSERT INTO dinprog_module_log (uid, time_ms, id_key, "
                              "out_key, result, station, record) VALUES ('%1', %2, "
                              "'%3', '%4', '%5', 'OLD', $j$%6$j$)")
                          .arg(O.Uid)
                          .arg(O.Record.Time.toMSecsSinceEpoch())
                          .arg(O.Record.Id.toUpper(), O.Record.OutputId.toUpper(),
                               ResultToken(O.Record.Result),
                               QString::fromUtf8(
                                   QJsonDocument(ToJson(O.Record)).toJson(QJsonDocument::Compact))))
                .isNull());
    ASSERT_FALSE(Server->Sql("CREATE ROLE oldstation LOGIN", "postgres", "postgres").isNull());
    ASSERT_FALSE(Server->Sql("GRANT SELECT, INSERT ON dinprog_module_log TO oldstation").isNull());
    const QString StationAddress = Server->Address("oldstation");

    // A station first: it may not change the table; its record waits.
    SetSharedLogAddress(StationAddress);
    Append("B", 1);
    {
        TSharedLogSender& Sender = StartSender(StationAddress);
        ASSERT_TRUE(Sender.WaitForPass(Bound));
        EXPECT_EQ(Sender.Reason(), "tabellen skal opdateres af dens ejer");
        EXPECT_EQ(Sender.Waiting(), 1);
        EXPECT_EQ(SearchModuleLog({}).SharedFailure, "tabellen skal opdateres af dens ejer");
        Senders.clear();
    }

    // The owner's program starts, with nothing of its own to send.
    Station("OWNER");
    SetSharedLogAddress(Server->Address());
    {
        TSharedLogSender& Owner = StartSender();
        ASSERT_TRUE(Owner.WaitForPass(Bound));
        EXPECT_TRUE(Owner.Reason().isEmpty()) << qPrintable(Owner.Reason());
        Senders.clear();
    }
    EXPECT_EQ(Server->Sql("SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY "
                          "ordinal_position) FROM information_schema.columns WHERE table_name = "
                          "'dinprog_module_log' AND column_name IN ('time', 'record', "
                          "'operation', 'plan', 'place', 'station', 'time_ms')"),
              "station text, record jsonb, time timestamp with time zone, operation text, plan "
              "text, place text");
    EXPECT_EQ(Server->Sql("SELECT string_agg(indexname, ' ' ORDER BY indexname) FROM pg_indexes "
                          "WHERE tablename = 'dinprog_module_log'"),
              "dinprog_module_log_id dinprog_module_log_operation dinprog_module_log_out "
              "dinprog_module_log_pkey dinprog_module_log_plan dinprog_module_log_result "
              "dinprog_module_log_station dinprog_module_log_time");
    EXPECT_EQ(Server->Sql("SELECT string_agg(uid || ' ' || operation || ' ' || coalesce(plan, "
                          "'-') || ' ' || coalesce(place, '-') || ' ' || (extract(epoch FROM "
                          "time) * 1000)::bigint || ' ' || (record->>'id'), '; ' ORDER BY uid) "
                          "FROM dinprog_module_log"),
              QString("old-1 program anlæg 7.csv K3-01 %1 K12; old-2 test - - %2 K13; old-3 "
                      "program - - %3 K14")
                  .arg(Programmed.Time.toMSecsSinceEpoch())
                  .arg(Failed.Time.toMSecsSinceEpoch())
                  .arg(Odd.Time.toMSecsSinceEpoch()));
    EXPECT_EQ(Server->Sql("SELECT has_table_privilege('oldstation', 'dinprog_module_log', "
                          "'INSERT')"),
              "t")
        << "the rights given on it kept";
    EXPECT_EQ(Server->Sql(ReportQueries[0]).section('|', 0, 2), "anlæg 7.csv|K3-01|K12");
    EXPECT_FALSE(Server->Sql(ReportQueries[1]).isNull());

    // The station sends on into it, and finds the old rows as before.
    Station("ST1");
    SetSharedLogAddress(StationAddress);
    ASSERT_TRUE(StartSender(StationAddress).WaitUntilSent(Bound));
    Senders.clear();
    EXPECT_EQ(SharedCount(), std::pair(4, 4));
    TLogQuery OutSide, Day;
    OutSide.Id = "K14O";
    Day.Since = Programmed.Time.addSecs(-1);
    Day.Until = Programmed.Time.addMSecs(1);
    const TModuleLogContents ByOutput = SearchModuleLog(OutSide);
    EXPECT_TRUE(ByOutput.SharedFailure.isEmpty()) << qPrintable(ByOutput.SharedFailure);
    ASSERT_EQ(ByOutput.Records.size(), 1);
    EXPECT_EQ(ByOutput.Records[0].Message, QString("før") + QChar(0xFFFD) + "efter");
    const TModuleLogContents ByTime = SearchModuleLog(Day);
    ASSERT_EQ(ByTime.Records.size(), 1) << "to the millisecond";
    EXPECT_EQ(ByTime.Records[0].Place, "K3-01");
    EXPECT_EQ(SearchModuleLog({}).Records.size(), 4);
    ASSERT_FALSE(
        Server->Sql("DROP OWNED BY oldstation; DROP ROLE oldstation", "postgres").isNull());
}

// A search given a taker of rows hands each on as it reads it - the first
// before the search has ended - newest first across the shared log and the
// records here not sent yet, each once, and keeps none.
TEST_F(SharedLogTest, ASearchGivesItsRowsAsItReadsThem) {
    const auto At = [](const QString& Id, int Minute) {
        ASSERT_TRUE(AppendModuleRecord(Record(Id, Minute)));
    };
    At("A0", 0);
    At("A1", 2);
    At("A2", 4);
    ASSERT_TRUE(StartSender().WaitUntilSent(Bound));
    Senders.clear();
    At("B0", 1);
    At("B1", 3);

    std::mutex Mutex;
    std::condition_variable Seen;
    bool FirstGiven = false, Looked = false;
    QStringList Ids;
    TLogSearch Search({}, true, {}, SearchLimit, [&](const TLogRow& Row) {
        std::unique_lock Lock(Mutex);
        Ids << QJsonDocument::fromJson(Row.Text).object()["id"].toString();
        if (!FirstGiven) {
            FirstGiven = true;
            Seen.notify_all();
            // Held until the test has looked at the search meanwhile.
            Seen.wait_for(Lock, Bound, [&] { return Looked; });
        }
        return true;
    });
    {
        std::unique_lock Lock(Mutex);
        ASSERT_TRUE(Seen.wait_for(Lock, Bound, [&] { return FirstGiven; }));
        EXPECT_FALSE(Search.Finished()) << "the first row given before the search ended";
        Looked = true;
        Seen.notify_all();
    }
    ASSERT_TRUE(Search.Wait(Bound));
    const TModuleLogContents Found = Search.Take();
    EXPECT_TRUE(Found.SharedFailure.isEmpty()) << qPrintable(Found.SharedFailure);
    EXPECT_TRUE(Found.Records.isEmpty()) << "none kept";
    EXPECT_EQ(Ids, (QStringList{"A2", "B1", "A1", "B0", "A0"}));
}

// The server gone while its rows come: the rows handed on stay so, and the
// search says it stopped short (it cannot take them back, as a search that
// keeps them for the window can).
TEST_F(SharedLogTest, AServerLostMidwayEndsTheRowsShort) {
    Append("L", 3);
    ASSERT_TRUE(StartSender().WaitUntilSent(Bound)); // the table made
    Senders.clear();
    // More rows than the sockets between hold, so the server is still
    // sending when it goes.
    const QString Json =
        QString::fromUtf8(QJsonDocument(ToJson(Record("S", 5))).toJson(QJsonDocument::Compact));
    ASSERT_FALSE(Server
                     ->Sql(QString("INSERT INTO dinprog_module_log (uid, time, operation, result, "
                                   "id_key, out_key, station, record) SELECT 'srv-' || n, "
                                   "now() - n * interval '1 second', 'program', 'ok', 'S', '', "
                                   "'ST9', $j$%1$j$::jsonb || jsonb_build_object('pad', "
                                   "repeat('x', 400)) FROM generate_series(1, 60000) n")
                               .arg(Json))
                     .isNull());
    int Given = 0;
    TLogSearch Search({}, true, {}, SearchLimit, [&](const TLogRow&) {
        if (++Given == 1) {
            EXPECT_TRUE(Server->Stop(true));
        }
        return true;
    });
    ASSERT_TRUE(Search.Wait(Bound));
    const TModuleLogContents Found = Search.Take();
    EXPECT_LT(Given, 60003) << "the server went before its last row";
    EXPECT_EQ(Found.Unfinished, "ingen forbindelse");
    ASSERT_TRUE(Server->Start());
}

// A refused login and missing rights each give their own reason, the words
// the status line's field and dinctl show, and the records wait for a
// station that may send them.
TEST_F(SharedLogTest, AWrongPasswordAndMissingRightsGiveTheirOwnReasons) {
    Append("A", 1);
    ASSERT_TRUE(StartSender().WaitUntilSent(Bound)); // the owner made the table
    Senders.clear();
    ASSERT_TRUE(Server->RequirePassword("guarded", "rigtig"));
    ASSERT_FALSE(Server->Sql("GRANT SELECT, INSERT ON dinprog_module_log TO guarded").isNull());
    ASSERT_FALSE(Server->Sql("CREATE ROLE reader LOGIN", "postgres", "postgres").isNull());
    ASSERT_FALSE(Server->Sql("GRANT SELECT ON dinprog_module_log TO reader").isNull());
    Append("B", 2);
    const struct {
        const char* Name;
        const char* Role;
        const char* Password; // PGPASSWORD, or none
        const char* Reason;   // empty: sent
        bool Searched;        // the search reads the shared log
    } Cases[] = {
        {"a wrong password", "guarded", "forkert", "forkert adgangskode", false},
        {"no password at all", "guarded", nullptr, "forkert adgangskode", false},
        {"a role that may only read", "reader", nullptr, "ingen ret til at skrive", true},
        {"the right password", "guarded", "rigtig", "", true},
    };
    for (const auto& C : Cases) {
        if (C.Password)
            qputenv("PGPASSWORD", C.Password);
        else
            qunsetenv("PGPASSWORD");
        const QString Address = Server->Address(C.Role);
        SetSharedLogAddress(Address);
        TSharedLogSender& Sender = StartSender(Address);
        if (*C.Reason) {
            ASSERT_TRUE(Sender.WaitForPass(Bound)) << C.Name;
            EXPECT_EQ(Sender.Reason(), C.Reason) << C.Name;
            EXPECT_EQ(SharedLogStateText(Sender.Waiting(), Sender.Reason()),
                      QString::fromUtf8("Fælles modullog: %1, 2 poster venter").arg(C.Reason))
                << C.Name;
        } else {
            ASSERT_TRUE(Sender.WaitUntilSent(Bound)) << C.Name;
            EXPECT_EQ(SharedLogStateText(Sender.Waiting(), Sender.Reason()),
                      QString::fromUtf8("Fælles modullog: ajour"));
        }
        Senders.clear();
        const TModuleLogContents Found = SearchModuleLog({});
        EXPECT_EQ(Found.SharedFailure, C.Searched ? "" : C.Reason) << C.Name;
        EXPECT_EQ(Found.Records.size(), 3) << C.Name << ": the station's own, sent or not";
    }
    qunsetenv("PGPASSWORD");
    EXPECT_EQ(SharedCount(), std::pair(3, 3));
    ASSERT_FALSE(Server->Sql("DROP OWNED BY guarded, reader; DROP ROLE guarded, reader", "postgres")
                     .isNull());
}
