#pragma once
// Tests: a real PostgreSQL server of its own in a temporary folder, on a free
// port of the loopback interface, started by initdb and pg_ctl from Debian's
// postgresql package and stopped again. The server refuses to run as root,
// so when the tests do, it runs as "nobody". It trusts every local user
// (nothing leaves the machine) and has a database "dinprog" owned by the
// role "dinprog".

#include <QString>
#include <QTemporaryDir>
#include <memory>

class TSpawned;

class TPgTestServer {
public:
    TPgTestServer();  // initdb and start; Failure() says why when it did not
    ~TPgTestServer(); // stops the server, removes the folder

    const QString& Failure() const { return FFailure; }
    int Port() const { return FPort; }

    // The shared log's address of database "dinprog" as User.
    QString Address(const QString& User = QStringLiteral("dinprog")) const;

    // Stops the server (Immediate: as a power cut would, no goodbye to the
    // clients) and starts it again on the same port.
    bool Stop(bool Immediate = false);
    bool Start();

    // Runs Sql with psql in Database as User; its output (one unaligned row
    // a line), or a null string on failure.
    QString Sql(const QString& Sql, const QString& User = QStringLiteral("dinprog"),
                const QString& Database = QStringLiteral("dinprog")) const;

    // Makes Role a login that must give Password (every other role stays
    // trusted), in force once this returns true.
    bool RequirePassword(const QString& Role, const QString& Password);

    // The psql of the server's installation.
    QString Psql() const { return FBin + QStringLiteral("/psql"); }

private:
    bool Run(const QString& Program, const QStringList& Arguments, bool AsServerUser,
             QString* Output = nullptr) const;

    QTemporaryDir FDir;
    QString FBin, FFailure;
    int FPort = 0;
};

// Holds Table locked (ACCESS EXCLUSIVE, as a long maintenance does) from a
// psql session of its own for as long as it lives: every query on the table
// waits meanwhile, as on a server that has stopped answering after the login.
class TPgTableLock {
public:
    TPgTableLock(const TPgTestServer& Server, const QString& Table);
    ~TPgTableLock(); // ends the session, and so the lock
    TPgTableLock(const TPgTableLock&) = delete;
    TPgTableLock& operator=(const TPgTableLock&) = delete;

    bool Held() const { return FHeld; }

private:
    const TPgTestServer& FServer;
    std::unique_ptr<TSpawned> FPsql;
    bool FHeld = false;
};
