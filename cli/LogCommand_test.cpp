#include "cli/Dinctl.h"

#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "records/SharedLog.h"

#include "records/PgTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class LogCommandTest : public testing::Test {
protected:
    void SetUp() override {
        SetSettingsFile(Dir.filePath("dinprog.conf"));
        SetStationName("ST1");
        SetModuleLogFolder(Dir.filePath("log"));
        const struct {
            const char* Id;
            const char* Time;
            TRecordResult Result;
        } Rows[] = {
            {"K12", "2026-11-30T16:00:00", rrOk},
            {"K12", "2026-12-16T10:00:00", rrNoReply},
            {"ZZ9", "2026-12-01T08:00:00", rrOk},
        };
        for (const auto& R : Rows) {
            TModuleRecord M;
            M.Time = QDateTime::fromString(R.Time, Qt::ISODate);
            M.Operation = roTest;
            M.Result = R.Result;
            M.Id = R.Id;
            M.Type = mdAnaIn;
            M.Values = QJsonObject{{"analogInMa", 12.5}};
            ASSERT_TRUE(AppendModuleRecord(M));
        }
    }
    void TearDown() override {
        SetModuleLogFolder({});
        SetSettingsFile({});
    }
    int Run(const QStringList& Arguments) { return RunCommand(QStringList{"log"} + Arguments); }
    int RunCommand(const QStringList& Arguments) {
        Out.clear();
        Err.clear();
        TDinctlIo Io;
        Io.Out = [this](const QString& L) { Out << L; };
        Io.Err = [this](const QString& L) { Err << L; };
        return RunDinctl(QStringList{"dinctl"} + Arguments, Io);
    }

    QTemporaryDir Dir;
    QStringList Out, Err;
};

} // namespace

TEST_F(LogCommandTest, FiltersAndFormats) {
    const struct {
        const char* Name;
        QStringList Arguments;
        QStringList Starts; // how each line of output begins
    } Cases[] = {
        {"everything, newest first",
         {},
         {"Tid\tStation", "2026-12-16 10:00:00\tST1", "2026-12-01", "2026-11-30"}},
        {"by ID, either case", {"--id", "k12"}, {"Tid\tStation", "2026-12-16", "2026-11-30"}},
        {"until a day, its whole day", {"--until", "2026-11-30"}, {"Tid\tStation", "2026-11-30"}},
        {"since a month", {"--since", "2026-12"}, {"Tid\tStation", "2026-12-16", "2026-12-01"}},
        {"by result", {"--result", "no-reply"}, {"Tid\tStation", "2026-12-16"}},
        {"by the result's word", {"--result", "Intet svar"}, {"Tid\tStation", "2026-12-16"}},
        {"by another station", {"--station", "ST2"}, {"Tid\tStation"}},
        {"the newest one", {"--limit", "1"}, {"Tid\tStation", "2026-12-16"}},
        {"CSV of a language with a point",
         {"--csv", "--id", "ZZ9"},
         {"Tid,Handling", "2026-12-01 08:00:00,Test,OK,"}},
        {"CSV asked with semicolons",
         {"--csv-semicolon", "--id", "ZZ9"},
         {"Tid;Handling", "2026-12-01 08:00:00;Test;OK;"}},
        {"JSON", {"--json", "--id", "ZZ9"}, {"{\"id\":\"ZZ9\""}},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(Run(C.Arguments), dsDone) << C.Name;
        EXPECT_TRUE(Err.isEmpty()) << C.Name << ": " << Err.join('\n').toStdString();
        ASSERT_EQ(Out.size(), C.Starts.size()) << C.Name << ":\n" << Out.join('\n').toStdString();
        for (int I = 0; I < Out.size(); ++I)
            EXPECT_TRUE(Out[I].startsWith(C.Starts[I])) << C.Name << ": " << Out[I].toStdString();
    }
    ASSERT_EQ(Run({"--csv-semicolon", "--id", "ZZ9"}), dsDone);
    EXPECT_TRUE(Out[1].contains("ind 12,500 mA")) << "a decimal comma with the semicolons";
}

// The table: a header, then one line per record of as many columns, a
// message's line breaks and tabs escaped.
TEST_F(LogCommandTest, TheTableIsOneLinePerRecord) {
    TModuleRecord M;
    M.Time = QDateTime::fromString("2026-12-20T09:00:00", Qt::ISODate);
    M.Operation = roProgram;
    M.Result = rrVerifyMismatch;
    M.Id = "Q01";
    M.Type = mdAnaIn;
    M.Message = "Modulet svarer ikke til det programmerede\nModul nr.: sendt 3, l\u00e6st 4\tC:\\x";
    ASSERT_TRUE(AppendModuleRecord(M));
    ASSERT_EQ(Run({"--id", "Q01"}), dsDone);
    ASSERT_EQ(Out.size(), 2) << qPrintable(Out.join('\n'));
    const QStringList Header = Out[0].split('\t');
    EXPECT_EQ(Header,
              QString::fromUtf8("Tid Station Handling Resultat Modul ID Nr. Ud-ID Tegn Værdier")
                  .split(' '));
    const QStringList Cells = Out[1].split('\t');
    ASSERT_EQ(Cells.size(), Header.size()) << qPrintable(Out[1]);
    EXPECT_EQ(Cells[5], "Q01");
    EXPECT_TRUE(Cells.last().endsWith(
        QString::fromUtf8("programmerede\\nModul nr.: sendt 3, læst 4\\tC:\\\\x")))
        << qPrintable(Cells.last());
}

// A listing longer than the rows handed between the search's thread and the
// command's at once: every record comes out once, newest first, in blocks,
// in the table and in --json; and SIGTERM while the search waits for the
// command to take its rows ends the command at once.
TEST_F(LogCommandTest, ALongListingComesOutWholeAndInOrderAndCanBeEnded) {
    constexpr int Count = 4000;
    QList<TModuleRecord> Many;
    const QDateTime First = QDateTime::fromString("2025-01-01T00:00:00Z", Qt::ISODate);
    for (int I = 0; I < Count; ++I) {
        TModuleRecord M;
        M.Time = First.addSecs(I);
        M.Operation = roTest;
        M.Result = rrOk;
        M.Id = QStringLiteral("N%1").arg(I, 4, 10, QLatin1Char('0'));
        M.Type = mdCountIn;
        M.Message = QString(300, QLatin1Char('x')); // 4000 rows of over 300 bytes: many blocks
        M.Values = QJsonObject{{"counter", I}};
        Many << M;
    }
    for (const TModuleRecord& M : Many)
        ASSERT_TRUE(AppendModuleRecord(M));
    QByteArray Blocks;
    int BlockCount = 0;
    std::function<void()> OnBlock;
    const auto RunInBlocks = [&](const QStringList& Arguments) {
        Blocks.clear();
        BlockCount = 0;
        Err.clear();
        TDinctlIo Io;
        Io.Out = [this](const QString& L) { Out << L; };
        Io.Err = [this](const QString& L) { Err << L; };
        Io.OutBlock = [&](const QByteArray& Lines) {
            Blocks += Lines;
            ++BlockCount;
            if (OnBlock)
                OnBlock();
        };
        return RunDinctl(QStringList{"dinctl", "log", "--until", "2025-01"} + Arguments, Io);
    };
    for (const bool Json : {false, true}) {
        SCOPED_TRACE(Json ? "--json" : "table");
        ASSERT_EQ(RunInBlocks(Json ? QStringList{"--json"} : QStringList{}), 0)
            << Err.join('\n').toStdString();
        QList<QByteArray> Lines = Blocks.split('\n');
        ASSERT_EQ(Lines.takeLast(), QByteArray());
        if (!Json)
            Lines.removeFirst(); // the header
        ASSERT_EQ(Lines.size(), Count);
        EXPECT_GT(BlockCount, 8);
        for (int I = 0; I < Count; ++I) {
            const QByteArray Id = "N" + QByteArray::number(Count - 1 - I).rightJustified(4, '0');
            ASSERT_TRUE(Lines[I].contains(Json ? "\"id\":\"" + Id + "\"" : "\t" + Id + "\t"))
                << I << ": " << Lines[I].toStdString();
        }
    }
    // A slow reader of the output (a pager): the search fills its room
    // meanwhile and waits for the command, which SIGTERM then stops.
    OnBlock = [&] {
        if (BlockCount == 1) {
            ::raise(SIGTERM);
            std::this_thread::sleep_for(200ms);
        }
    };
    const auto Started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunInBlocks({"--json"}), 130);
    EXPECT_LT(std::chrono::steady_clock::now() - Started, 2s);
    EXPECT_LT(Blocks.count('\n'), Count);
}

TEST_F(LogCommandTest, BadInputGetsOneLineAndTheUsageStatus) {
    const struct {
        QStringList Arguments;
        const char* Said;
    } Cases[] = {
        {{"--since", "16-12-26"}, "--since: ikke en dato: 16-12-26"}, // which century?
        {{"--result", "fine"}, "--result: ukendt resultat: fine"},
        {{"--limit", "0"}, "--limit: ikke et antal: 0"},
        {{"--json", "--csv"}, "Vælg én af"},
        {{"--bogus"}, "--bogus"},
        {{"extra"}, "Uventet argument: extra"},
        {{"--port", "COM1"}, "Tilvalget --port hører ikke til log"},
        // A password kept in the settings file would be readable by anyone
        // who reads it.
        {{"--set-shared-log", "postgresql://u:secret@h/db"}, "adgangskoden"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(Run(C.Arguments), dsUsage) << C.Said;
        ASSERT_EQ(Err.size(), 1) << C.Said;
        EXPECT_TRUE(Err[0].startsWith("dinctl: ")) << Err[0].toStdString();
        EXPECT_TRUE(Err[0].contains(QString::fromUtf8(C.Said))) << Err[0].toStdString();
        EXPECT_FALSE(Err[0].contains("secret"));
    }
    EXPECT_TRUE(SharedLogAddress().isEmpty()) << "nothing kept of a refused address";
}

TEST_F(LogCommandTest, TheSharedLogAndStationAreSetForTheWindowsToo) {
    EXPECT_EQ(Run({"--set-shared-log", "host=server dbname=dinprog user=st", "--set-station",
                   "Værksted 2"}),
              dsDone);
    EXPECT_EQ(Out,
              (QStringList{QString::fromUtf8("Fælles modullog: host=server dbname=dinprog user=st"),
                           QString::fromUtf8("Station: Værksted 2")}));
    // Read back from the settings, not just from what the command printed.
    EXPECT_EQ(SharedLogAddress(), "host=server dbname=dinprog user=st");
    EXPECT_EQ(StationName(), QString::fromUtf8("Værksted 2"));
    EXPECT_EQ(Run({"--set-shared-log", ""}), dsDone);
    EXPECT_EQ(Out.value(0), QString::fromUtf8("Fælles modullog: ingen"));
}

namespace {

// A port of the loopback that refuses: bound, and closed again.
int RefusingPort() {
    const int S = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
    ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
    ::close(S);
    return ntohs(A.sin_port);
}

class SharedLogCommandTest : public LogCommandTest {
protected:
    static void SetUpTestSuite() { Server = new TPgTestServer; }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(Server->Failure().isEmpty()) << qPrintable(Server->Failure());
        LogCommandTest::SetUp();
    }
    static inline TPgTestServer* Server = nullptr;
};

} // namespace

// A page of the log's table overwritten: what could be read is shown, and
// the command does not pass it off as the whole log.
TEST_F(LogCommandTest, ALogThatCannotBeReadWholeIsNoSuccess) {
    for (int I = 0; I < 400; ++I) {
        TModuleRecord M;
        M.Time = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(I);
        M.Operation = roRead;
        M.Id = QString("M%1").arg(I);
        M.Setup = QByteArray(200, 'x');
        ASSERT_TRUE(AppendModuleRecord(M));
    }
    CloseModuleLog();
    {
        // Folded into the file first, then a leaf page of the table in the middle.
        QSqlDatabase Db = QSqlDatabase::addDatabase("QSQLITE", "damage");
        Db.setDatabaseName(ModuleLogDatabase());
        ASSERT_TRUE(Db.open());
        QSqlQuery(Db).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        QSqlQuery Q(Db);
        ASSERT_TRUE(Q.exec("SELECT pageno FROM dbstat WHERE name = 'records' AND "
                           "pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 10") &&
                    Q.next())
            << qPrintable(Q.lastError().text());
        const qint64 Page = Q.value(0).toLongLong();
        Q.finish();
        Db.close();
        QFile File(ModuleLogDatabase());
        ASSERT_TRUE(File.open(QIODevice::ReadWrite));
        ASSERT_TRUE(File.seek((Page - 1) * 4096 + 8));
        File.write(QByteArray(200, '\xff'));
    }
    QSqlDatabase::removeDatabase("damage");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({}), 1);
    const std::string Said = testing::internal::GetCapturedStderr();
    EXPECT_GT(Out.size(), 0);
    EXPECT_LT(Out.size(), 403);
    ASSERT_FALSE(Err.isEmpty());
    EXPECT_TRUE(
        Err.last().startsWith(QString::fromUtf8("dinctl: modulloggen kunne ikke læses helt: ")))
        << qPrintable(Err.join('\n'));

    // Set aside on the way out, and what could be read of it (the records
    // of the damaged page among them) taken into a new log: the next search
    // reads it whole.
    EXPECT_NE(Said.find("dinctl: modulloggen var beskadiget og er lagt til side som"),
              std::string::npos)
        << Said;
    const qsizetype First = Out.size();
    EXPECT_EQ(Run({}), 0) << qPrintable(Err.join('\n'));
    EXPECT_GT(Out.size(), First);
    EXPECT_LE(Out.size(), 403);
}

// The server stopped: the search answers from here at once, and the three
// records waiting cost the command no more than a second before it says so.
TEST_F(LogCommandTest, ARefusedSharedLogCostsTheCommandAtMostASecond) {
    SetSharedLogAddress(
        QString("host=127.0.0.1 port=%1 dbname=dinprog user=dinprog").arg(RefusingPort()));
    const auto Started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - Started, 1500ms);
    EXPECT_EQ(Out.size(), 1 + 3); // the header and this station's records
    EXPECT_TRUE(Err.contains(QString::fromUtf8(
        "dinctl: den fælles modullog kan ikke nås; kun denne stations: ingen forbindelse")))
        << qPrintable(Err.join('\n'));
    EXPECT_TRUE(Err.contains(QString::fromUtf8("dinctl: Fælles modullog: ingen forbindelse, 3 "
                                               "poster venter")))
        << qPrintable(Err.join('\n'));
    EXPECT_EQ(UnsentModuleRecords(), 3) << "left in the outbox for the next run";
}

// A table locked on the server holds the search; SIGTERM (as Ctrl+C) ends
// each command that searches the log at once all the same.
TEST_F(SharedLogCommandTest, SigtermEndsASearchTheServerHolds) {
    ASSERT_FALSE(Server
                     ->Sql("CREATE TABLE IF NOT EXISTS dinprog_module_log (uid text, time_ms "
                           "bigint, id_key text, out_key text, result text, station text, "
                           "record text)")
                     .isNull());
    SetSharedLogAddress(Server->Address());
    const QString Plan = Dir.filePath("plan.csv"), Signals = Dir.filePath("signaler.csv");
    QFile PlanFile(Plan), SignalFile(Signals);
    ASSERT_TRUE(PlanFile.open(QIODevice::WriteOnly) && SignalFile.open(QIODevice::WriteOnly));
    PlanFile.write("Placering;Modultype;Modul ID;Modul nr.\nK1;diginput;D01;1\n");
    SignalFile.write("Placering;Kanal;Tag\nK1;Ind 1;PS-1\n");
    PlanFile.close();
    SignalFile.close();
    const TPgTableLock Lock(*Server, "dinprog_module_log");
    ASSERT_TRUE(Lock.Held());
    const QStringList Commands[] = {
        {"log", "--id", "K12"}, {"plan", "status", Plan}, {"loopcheck", "status", Plan, Signals}};
    for (const QStringList& Command : Commands) {
        SCOPED_TRACE(Command.join(' ').toStdString());
        QTimer::singleShot(300, [] { ::raise(SIGTERM); });
        const auto Started = std::chrono::steady_clock::now();
        EXPECT_EQ(RunCommand(Command), 130) << Err.join('\n').toStdString();
        EXPECT_LT(std::chrono::steady_clock::now() - Started, 2s);
    }
}

// A record reads the same whichever log gives it: as this station's log
// keeps it, or as the shared log's jsonb gives it back (its own spacing and
// order of keys).
TEST_F(SharedLogCommandTest, ARecordPrintsTheSameFromEitherLog) {
    ASSERT_FALSE(Server->Sql("DROP TABLE IF EXISTS dinprog_module_log").isNull());
    ASSERT_EQ(Run({"--json"}), dsDone);
    const QStringList Json = Out;
    ASSERT_EQ(Run({}), dsDone);
    const QStringList Rows = Out;
    ASSERT_EQ(Json.size(), 3);

    SetSharedLogAddress(Server->Address());
    ASSERT_EQ(Run({"--local"}), dsDone); // and on the way out, sends the three
    ASSERT_EQ(UnsentModuleRecords(), 0) << qPrintable(Err.join('\n'));
    ASSERT_EQ(Server->Sql("SELECT count(*) FROM dinprog_module_log"), "3");
    EXPECT_EQ(Run({"--json"}), dsDone);
    EXPECT_TRUE(Err.isEmpty()) << qPrintable(Err.join('\n'));
    EXPECT_EQ(Out, Json);
    EXPECT_EQ(Run({}), dsDone);
    EXPECT_EQ(Out, Rows);
}

// A refused login and missing rights are told as such, each in its words:
// the search falls back to this station's records, or reads the shared log
// but may not add to it, and the records waiting are counted.
TEST_F(SharedLogCommandTest, AWrongPasswordAndMissingRightsAreToldAsSuch) {
    ASSERT_FALSE(Server->Sql("DROP TABLE IF EXISTS dinprog_module_log").isNull());
    SetSharedLogAddress(Server->Address());
    ASSERT_EQ(Run({"--local"}), dsDone); // the owner makes the table, and sends the three
    ASSERT_EQ(UnsentModuleRecords(), 0) << qPrintable(Err.join('\n'));
    ASSERT_TRUE(Server->RequirePassword("guarded", "rigtig"));
    ASSERT_FALSE(Server->Sql("GRANT SELECT, INSERT ON dinprog_module_log TO guarded").isNull());
    ASSERT_FALSE(Server->Sql("CREATE ROLE reader LOGIN", "postgres", "postgres").isNull());
    ASSERT_FALSE(Server->Sql("GRANT SELECT ON dinprog_module_log TO reader").isNull());
    TModuleRecord Waiting;
    Waiting.Time = QDateTime::fromString("2026-12-17T08:00:00", Qt::ISODate);
    Waiting.Id = "W1";
    ASSERT_TRUE(AppendModuleRecord(Waiting));

    const struct {
        const char* Name;
        const char* Role;
        const char* Password;
        QStringList Said;
    } Cases[] = {
        {"a wrong password",
         "guarded",
         "forkert",
         {QString::fromUtf8("dinctl: den fælles modullog kan ikke nås; kun denne stations: "
                            "forkert adgangskode"),
          QString::fromUtf8("dinctl: Fælles modullog: forkert adgangskode, 1 post venter")}},
        {"a role that may only read",
         "reader",
         nullptr,
         {QString::fromUtf8("dinctl: Fælles modullog: ingen ret til at skrive, 1 post venter")}},
    };
    for (const auto& C : Cases) {
        if (C.Password)
            qputenv("PGPASSWORD", C.Password);
        else
            qunsetenv("PGPASSWORD");
        SetSharedLogAddress(Server->Address(C.Role));
        EXPECT_EQ(Run({}), dsDone) << C.Name;
        EXPECT_EQ(Err, C.Said) << C.Name;
        EXPECT_EQ(Out.size(), 1 + 4)
            << C.Name << ": the header, the three sent and the one waiting";
    }
    qunsetenv("PGPASSWORD");
    EXPECT_EQ(UnsentModuleRecords(), 1);
    ASSERT_FALSE(Server->Sql("DROP OWNED BY guarded, reader; DROP ROLE guarded, reader", "postgres")
                     .isNull());
}

int main(int argc, char** argv) {
    // dinctl's own loop: Ctrl+C and SIGTERM are heard through its events.
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dinctl"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
