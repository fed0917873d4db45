#pragma once
// The shared log of a workshop: a PostgreSQL database that every station's
// records go to, so any station finds a module prepared at any other.
//
// A record is always written to the local log first; the outbox - the local
// records not yet marked as sent - goes to the shared log from a thread of
// its own (TSharedLogSender) with connections of its own, so no operation
// and no window ever waits for the network. A record's identity is unique in
// the shared table: a batch sent again after a cut (the server gone between
// its commit and our mark) is taken once. The outbox is the local database,
// so it survives a restart.
//
// The address is PostgreSQL's own: "postgresql://USER@HOST:PORT/DATABASE"
// or "host=HOST port=PORT dbname=DATABASE user=USER". It never carries a
// password: libpq finds one in PGPASSWORD, PGPASSFILE or ~/.pgpass, so none
// is kept in the settings or shown.

#include "records/ModuleLog.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The shared log's address as set; empty when there is none.
QString SharedLogAddress();

// Sets the address (empty: no shared log); throws EConvertError with the
// reason for one that cannot be used (a password in it, an unknown key).
void SetSharedLogAddress(const QString& Address);

// Whether Address can be used; the reason when not.
bool SharedLogAddressValid(const QString& Address, QString* Why = nullptr);

// Whether Address turns encryption off (sslmode=disable): the password and
// the records then cross the network in the clear.
bool SharedLogUnencrypted(const QString& Address);

// Configures Db (a QPSQL connection) for Address. Without an sslmode the
// connection requires encryption, verify-full when ~/.postgresql/root.crt
// is in place. Connecting gives up after 2 s (libpq's shortest time-out): a
// server that does not answer costs a search that long, and the outbox a
// retry.
void ConfigureSharedConnection(QSqlDatabase& Db, const QString& Address);

// Creates the shared table and its indexes unless it is there already (so a
// role with only the rights to insert and read can use it), and brings a
// table of the older form (time_ms bigint, record text) to the present one,
// its rows kept. False, with the station's reason (SharedFailureReason's,
// or "tabellen mangler" when this role may not make it, "tabellen skal
// opdateres af dens ejer" when it may not change it).
bool EnsureSharedTable(QSqlDatabase& Db, QString* Reason = nullptr);

// The socket of an open QPSQL connection (to cut it from another thread);
// -1 when there is none.
int SharedSocketOf(const QSqlDatabase& Db);

// Why the shared server refused or failed, in the station's words: "ingen
// forbindelse", "forkert adgangskode", "tabellen mangler", "ingen ret til
// at skrive" or "tabellen skal opdateres af dens ejer".
QString SharedFailureReason(const QSqlError& Error);

// A connection to the shared server that another thread may cut: a query
// waiting on a server that holds its bytes ends at once; a connect ends at
// its time-out. Cut before Hold cuts at Hold.
class TSharedCut {
public:
    void Hold(const QSqlDatabase& Db); // Db's socket, from now on
    void Release();
    void Cut();
    bool IsCut() const;
    bool Holds() const; // whether a socket is held, so a cut reaches it
private:
    mutable std::mutex FMutex;
    int FSocket = -1;
    bool FCut = false;
};

// How long a search may wait for the shared server, its connect included,
// before it is cut and the local log answers alone; a server that sends rows
// is waited for as long as it keeps sending them.
constexpr std::chrono::milliseconds SearchLimit{5000};

// One search of the module log on a thread of its own, with connections of
// its own: the window's thread and dinctl's stay free to serve their events
// (a keystroke, Ctrl+C) meanwhile. Shared: every station's records when the
// shared log is set (the local log alone, with the reason in SharedFailure,
// when it cannot be reached), else this station's. Done is called on the
// search's thread when it has ended. Made on the thread that writes the log.
//
// With Rows, each row goes to it on the search's thread as it is read,
// newest first, and none is kept (Take's Records stay empty): a search of
// the whole log holds one row at a time; a row's text is good for the call
// only (a taker that keeps it copies it). Rows ends the search by giving
// false. A shared log lost after its first rows were given leaves those
// given, with the reason in Unfinished.
class TLogSearch {
public:
    TLogSearch(const TLogQuery& Query, bool Shared, std::function<void()> Done = {},
               std::chrono::milliseconds Limit = SearchLimit,
               std::function<bool(const TLogRow&)> Rows = {});
    ~TLogSearch(); // cuts it, and waits for its thread (a connect: its time-out at most)
    TLogSearch(const TLogSearch&) = delete;
    TLogSearch& operator=(const TLogSearch&) = delete;

    // Ends the search: a wait on the server at once, a walk at its next row.
    // Its result is of no use then.
    void Cut();
    bool Finished() const;
    // Up to Bound for its end; whether it ended.
    bool Wait(std::chrono::milliseconds Bound);
    // The result, once finished.
    TModuleLogContents Take();

private:
    struct TState;
    std::shared_ptr<TState> FState;
    std::thread FThread, FWatch;
};

// Searches the shared log (and the records here not sent yet), waiting for
// the search (SearchLimit at most); the local log alone, with the reason in
// SharedFailure, when the shared one cannot be reached.
TModuleLogContents SearchSharedLog(const TLogQuery& Query);

// Searches every station's records when the shared log is set (and the
// records here not sent yet), else this station's.
TModuleLogContents SearchModuleLog(const TLogQuery& Query);

// The whole log, newest first, as SearchModuleLog finds it.
TModuleLogContents ReadModuleLog();

// Tells the running sender that there is something to send (it listens to
// each record written while it runs); nothing without a sender.
void NudgeSharedLog();

// Sends the local outbox to the shared log, off the calling thread.
// Create it on the thread that owns it (the GUI thread, or dinctl's); its
// signals arrive there. Behind says once, when records begin to wait because
// the shared log cannot be reached or hangs, how many wait; CaughtUp when
// they are all sent again.
class TSharedLogSender : public QObject {
    Q_OBJECT
public:
    // Sends the records of Database (the local log's file) to Address.
    TSharedLogSender(const QString& Database, const QString& Address);
    ~TSharedLogSender() override;

    // Starts the thread; Stop ends it, cutting a connection that hangs (a
    // connect that hangs ends at its time-out, a few seconds).
    void Start();
    void Stop();

    void Nudge();

    // The records waiting after the last pass; -1 before the first.
    int Waiting() const { return FWaiting; }
    // Whether the last pass could not send, and why (SharedFailureReason;
    // empty after a pass that could).
    bool LastPassFailed() const;
    QString Reason() const;

    // Nudges, and waits up to Bound for the outbox to be empty; false if it
    // is not.
    bool WaitUntilSent(std::chrono::milliseconds Bound);

    // Nudges, and waits up to Bound for one more pass of the sender (a batch
    // sent or tried, or found nothing to send).
    bool WaitForPass(std::chrono::milliseconds Bound);

    // How long the sender waits before trying an unreachable server again,
    // at first and at most (it doubles in between).
    void SetRetryDelay(std::chrono::milliseconds First, std::chrono::milliseconds Most);

    // A batch that has not ended after this long counts as hanging: Behind
    // is said, and the connection is cut so the sender can try again.
    void SetHangLimit(std::chrono::milliseconds Limit);

    // Checks for a hanging batch; a timer on the owner's thread calls it.
    void CheckHang();

signals:
    void Behind(int Waiting);
    void CaughtUp();
    // After a pass that changed how many wait or why (and after the first).
    void StateChanged();

private:
    void Run();
    bool SendBatch(QSqlDatabase& Local, QSqlDatabase& Shared, int& Waiting, bool& LocalFailed);
    // Connects, and makes the table or brings it to its present form.
    bool Reach(QSqlDatabase& Shared);
    bool Drop(QSqlDatabase& Shared, const QString& Reason); // false, closed with Reason
    void Begin();                                           // a batch's wait starts
    void End();
    void PassDone(int Waiting, bool Failed, bool Local);
    void CutConnection();

    const QString FDatabase, FAddress, FTag;
    std::thread FThread;
    mutable std::mutex FMutex;
    std::condition_variable FWake, FProgress;
    bool FStopping = false, FNudged = false;
    std::atomic<int> FWaiting{-1};
    long FPasses = 0;
    bool FBehindSaid = false, FFailed = false;
    QString FReason, FSaidReason;
    int FSocket = -1; // the shared connection's socket while a batch runs
    std::chrono::steady_clock::time_point FBatchSince{};
    bool FInBatch = false;
    bool FTableReady = false; // the sender's thread's: the server reached, its table in form
    std::chrono::milliseconds FRetryFirst{1000}, FRetryMost{30000}, FHangLimit{20000};
};

// The sender this process runs, if any: the program starts one when the
// shared log is set (StartSharedLog), and stops it at its end.
TSharedLogSender* SharedLogSender();
TSharedLogSender* StartSharedLog();
void StopSharedLog();

// What the status line says when records wait for the shared log:
// "Fælles modullog er bagud: 1 post venter", "... 3 poster venter".
QString SharedLogBehindText(int Waiting);
// "1 post venter", "N poster venter".
QString WaitingText(int Waiting);
// The status line's lasting field: "Fælles modullog: ajour", "...: 3 poster
// venter", "...: forkert adgangskode, 3 poster venter".
QString SharedLogStateText(int Waiting, const QString& Reason);

// dinctl: sends what waits before the process ends, the running sender's
// (a batch's) or one of its own: up to Bound while the server takes
// records, FirstContact when it does not answer at all. What still waits,
// and why.
struct TSharedLogOutcome {
    int Waiting = 0;
    QString Reason;
};
TSharedLogOutcome SendSharedLogBeforeExit(std::chrono::milliseconds Bound,
                                          std::chrono::milliseconds FirstContact);
