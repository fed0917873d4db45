/*
 * Sets up a throwaway PostgreSQL server for tests by running its own command-line programs, with
 * no client library. Run starts each of these programs and waits for it. The constructor goes
 * through finding the binaries, preparing the folder, picking a port, initdb, Start and the role
 * and database, and stops at the first step that fails, leaving the reason in FFailure. The table
 * lock is a second psql session, held open while the server's own Sql looks on, so the server
 * object must outlive it.
 */
#include "records/PgTestServer.h"

#include "platform/Spawned.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The newest server Debian installed: /usr/lib/postgresql/VERSION/bin.
QString ServerBin() {
    QString Best;
    QVersionNumber BestVersion;
    for (const QFileInfo& Info : QDir(QStringLiteral("/usr/lib/postgresql"))
                                     .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Compared as numbers, so 15 beats 9.6, which plain text order would put last. A folder
        // whose name is no number gives a null version, never greater than BestVersion, and is
        // passed over.
        const QVersionNumber V = QVersionNumber::fromString(Info.fileName());
        if (QFileInfo::exists(Info.filePath() + QStringLiteral("/bin/initdb")) && V > BestVersion) {
            BestVersion = V;
            Best = Info.filePath() + QStringLiteral("/bin");
        }
    }
    return Best;
}

// A port nobody listens on now: the kernel's choice for a socket bound to 0.
int FreePort() {
    const int S = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    int Port = 0;
    // getsockname writes the port the kernel chose back into A; if either call fails, Port stays
    // 0.
    if (::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 &&
        ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len) == 0)
        Port = ntohs(A.sin_port);
    ::close(S);
    return Port;
}

constexpr int Bound = 60000; // ms for any one command

} // namespace

TPgTestServer::TPgTestServer() {
    FBin = ServerBin();
    if (FBin.isEmpty()) {
        FFailure =
            QStringLiteral("no PostgreSQL server in /usr/lib/postgresql (package postgresql)");
        return;
    }
    if (!FDir.isValid()) {
        FFailure = QStringLiteral("no temporary folder");
        return;
    }
    // initdb and the server then run as nobody, who could not enter a temporary folder that only
    // root may open. The folder is still empty here, so changing its own owner is enough.
    if (::geteuid() == 0) {
        const passwd* Nobody = ::getpwnam("nobody");
        if (!Nobody || ::chown(qPrintable(FDir.path()), Nobody->pw_uid, Nobody->pw_gid) != 0) {
            FFailure = QStringLiteral("cannot give the folder to nobody");
            return;
        }
    }
    // Chosen once and kept, so an address handed out earlier still fits after Stop and Start.
    FPort = FreePort();
    // The trust rule lets psql in without a password, the C locale keeps sort order the same on
    // every machine, and flushing to disk is skipped for data that is soon deleted.
    if (!Run(FBin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), FDir.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QStringLiteral("postgres"), QStringLiteral("-A"), QStringLiteral("trust"),
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
              QStringLiteral("--no-sync")},
             true)) {
        FFailure = QStringLiteral("initdb failed");
        return;
    }
    if (!Start())
        return;
    // One statement a call: CREATE DATABASE runs in no transaction.
    const QString Postgres = QStringLiteral("postgres");
    // The role comes first because the database names it as owner. Success here prints nothing,
    // which Sql returns as an empty string that is not null, so only isNull tells a failure.
    if (Sql(QStringLiteral("CREATE ROLE dinprog LOGIN"), Postgres, Postgres).isNull() ||
        Sql(QStringLiteral("CREATE DATABASE dinprog OWNER dinprog"), Postgres, Postgres).isNull())
        FFailure = QStringLiteral("cannot create the database");
}

TPgTestServer::~TPgTestServer() {
    // The pid file is there while the server runs, so one already stopped by the test is not
    // stopped twice. This body runs before FDir is destroyed, so the server is down before its
    // folder goes.
    if (!FBin.isEmpty() && QFileInfo::exists(FDir.filePath(QStringLiteral("data/postmaster.pid"))))
        Stop(true);
}

QString TPgTestServer::Address(const QString& User) const {
    // The test's server has no certificate: the one case an address says so.
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=dinprog user=%2 sslmode=disable")
        .arg(FPort)
        .arg(User);
}

bool TPgTestServer::Start() {
    // The Unix socket goes into the temporary folder too, since nobody may lack the right to write
    // in the default one.
    const QString Options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                .arg(FPort)
                                .arg(FDir.path());
    // With -w pg_ctl returns only once the server accepts connections, so a caller may connect
    // right after true.
    if (!Run(FBin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), FDir.filePath(QStringLiteral("data")), QStringLiteral("-l"),
              FDir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
              QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), Options,
              QStringLiteral("start")},
             true)) {
        FFailure = QStringLiteral("pg_ctl start failed");
        return false;
    }
    return true;
}

bool TPgTestServer::Stop(bool Immediate) {
    // Fast rolls back open transactions and shuts down in order; immediate skips that, and the
    // next Start recovers from the write-ahead log.
    return Run(FBin + QStringLiteral("/pg_ctl"),
               {QStringLiteral("-D"), FDir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                Immediate ? QStringLiteral("immediate") : QStringLiteral("fast"),
                QStringLiteral("-w"), QStringLiteral("stop")},
               true);
}

QString TPgTestServer::Sql(const QString& Sql, const QString& User, const QString& Database) const {
    QStringList Arguments = {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("-p"), QString::number(FPort),
                             QStringLiteral("-X"), QStringLiteral("-q"),
                             QStringLiteral("-A"), QStringLiteral("-t"),
                             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
    // Never asks for a password: a login that wants one and has none fails.
    Arguments << QStringLiteral("-w") << QStringLiteral("-U") << User << QStringLiteral("-d")
              << Database;
    Arguments << QStringLiteral("-c") << Sql;
    QString Output;
    if (!Run(FBin + QStringLiteral("/psql"), Arguments, false, &Output))
        return {};
    // A statement without rows must not look like a failure, so a null result becomes an empty
    // one.
    return Output.trimmed().isNull() ? QStringLiteral("") : Output.trimmed();
}

bool TPgTestServer::Run(const QString& Program, const QStringList& Arguments, bool AsServerUser,
                        QString* Output) const {
    // Only the server's programs refuse root; psql runs as the caller. The "--" ends setpriv's own
    // options, so that "-D" reaches initdb or pg_ctl.
    const bool AsNobody = AsServerUser && ::geteuid() == 0;
    TSpawned P(AsNobody ? QStringLiteral("setpriv") : Program,
               AsNobody ? QStringList{QStringLiteral("--reuid=nobody"),
                                      QStringLiteral("--regid=nogroup"),
                                      QStringLiteral("--clear-groups"), QStringLiteral("--")}
                              << Program << Arguments
                        : Arguments);
    if (!P.WaitForFinished(Bound) || P.ExitCode() != 0) {
        fprintf(stderr, "%s: %s\n", qPrintable(QFileInfo(Program).fileName()),
                P.TakeErrors().constData());
        // Printed only when the caller did not ask for the output; on failure *Output is left
        // untouched.
        if (!Output)
            fprintf(stderr, "%s\n", P.TakeOutput().constData());
        return false;
    }
    if (Output)
        *Output = QString::fromUtf8(P.TakeOutput());
    return true;
}

bool TPgTestServer::RequirePassword(const QString& Role, const QString& Password) {
    const QString Postgres = QStringLiteral("postgres");
    if (Sql(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(Role, Password), Postgres,
            Postgres)
            .isNull())
        return false;
    // The first line that matches decides: this one before the trusting ones.
    QFile Hba(FDir.filePath(QStringLiteral("data/pg_hba.conf")));
    if (!Hba.open(QIODevice::ReadOnly))
        return false;
    const QByteArray Rules = Hba.readAll();
    Hba.close();
    // Truncating the same file keeps its owner, so a server running as nobody can still read it.
    if (!Hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        Hba.write("host all " + Role.toUtf8() + " 127.0.0.1/32 scram-sha-256\n" + Rules) < 0)
        return false;
    // Closing writes out what is still buffered, so it has to come before the reload.
    Hba.close();
    if (Sql(QStringLiteral("SELECT pg_reload_conf()"), Postgres, Postgres).isNull())
        return false;
    // The server reads the rules again when it gets to it: in force once a
    // login without the password is refused.
    for (int Look = 0; Look < 200; ++Look)
        if (Sql(QStringLiteral("SELECT 1"), Role).isNull())
            return true;
    return false;
}

TPgTableLock::TPgTableLock(const TPgTestServer& Server, const QString& Table) : FServer(Server) {
    // The transaction is never committed, and pg_sleep keeps it open, and the lock with it, for up
    // to 600 seconds. PGAPPNAME gives the session the name by which the destructor finds it.
    FPsql = std::make_unique<TSpawned>(
        Server.Psql(),
        QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    QString::number(Server.Port()), QStringLiteral("-X"), QStringLiteral("-q"),
                    QStringLiteral("-U"), QStringLiteral("dinprog"), QStringLiteral("-d"),
                    QStringLiteral("dinprog"), QStringLiteral("-c"),
                    QStringLiteral("BEGIN; LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE; "
                                   "SELECT pg_sleep(600)")
                        .arg(Table)},
        QStringList{QStringLiteral("PGAPPNAME=dinprog-test-lock")});
    // Held once the server says so; each look is a psql run, no sleep.
    const QString Granted =
        QStringLiteral("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                       "WHERE c.relname = '%1' AND l.mode = 'AccessExclusiveLock' AND l.granted")
            .arg(Table);
    // Ends early when psql does, for instance because the table does not exist; FHeld then stays
    // false.
    for (int Look = 0; Look < 2000 && !FHeld && !FPsql->Finished(); ++Look) {
        // The count is "0" while LOCK TABLE still waits for another session, and a failed query
        // gives null; neither equals "1".
        FHeld = Server.Sql(Granted) == QLatin1String("1");
        if (!FHeld)
            (void)FPsql->WaitForFinished(10);
    }
}

// Ended on the server's side, because a backend inside pg_sleep may not notice that its client has
// gone and would keep the lock.
TPgTableLock::~TPgTableLock() {
    (void)FServer.Sql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                     "WHERE application_name = 'dinprog-test-lock'"),
                      QStringLiteral("postgres"), QStringLiteral("dinprog"));
}
