#pragma once
// A window's searches of the module log, each on a thread of its own
// (TLogSearch), so that a shared log whose server stalls never holds up the
// window's thread: its result is handed to the window on the window's thread
// once the search has ended. A new search cuts the one before (whose result
// is never heard); the object going away cuts them all.
//
// A search's thread reaches the window only through a mailbox under a lock:
// the thread puts its number (and rows) there and posts an event that says
// only "look", posted under the same lock, so an object going away meanwhile
// takes its posted events with it and ThreadSanitizer can follow every
// hand-over.
//
// Live on the thread that writes the log (the GUI thread).

#include "records/ModuleLog.h"

#include <QObject>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class TLogSearch;
struct TUidRecord;

class TBackgroundSearch : public QObject {
    Q_OBJECT
public:
    using TFound = std::function<void(const TModuleLogContents& Log)>;

    explicit TBackgroundSearch(QObject* Parent = nullptr);
    ~TBackgroundSearch() override;

    // Whether results should wait (an exchange with a module runs): they are
    // handed on at ExchangeEnded, so handling them never holds up a reply.
    // Empty: never.
    std::function<bool()> Busy;
    void ExchangeEnded();

    // Searches Query (every station's records when the shared log is set),
    // off this thread; Found hears the result once the search has ended.
    void Start(const TLogQuery& Query, TFound Found);

    // The records known now: this station's log read at once (a local file,
    // never the network) with the last result the shared log gave a search
    // of this object, each record once. With the shared log set, a search of
    // it starts as Start does; Found hears its rows merged with this
    // station's log as it is by then (and, when the shared log could not be
    // reached, with its last result still). One object serves one query.
    TModuleLogContents Fresh(const TLogQuery& Query, TFound Found);

    // Cuts the running search; its result is never heard.
    void Cut();
    // Whether a search runs, or its result waits for an exchange's end.
    bool Running() const;

private:
    struct TMailbox;
    struct TEnded;
    void customEvent(QEvent* Event) override;
    void Launch(const TLogQuery& Query, TFound Found, bool Merged);
    void Ended(TEnded&& Done);
    void Deliver(TEnded&& Done);

    std::shared_ptr<TMailbox> FMailbox;
    std::unique_ptr<TLogSearch> FSearch; // the newest
    TFound FFound;                       // what hears the newest
    bool FMerged = false;                // the newest is Fresh's
    unsigned FNumber = 0;
    std::list<std::unique_ptr<TLogSearch>> FCut;    // cut, until their threads have ended
    std::unique_ptr<TEnded> FPending;               // ended during an exchange
    TLogQuery FQuery;                               // Fresh's
    std::shared_ptr<QList<TUidRecord>> FLastShared; // Fresh's last whole result of the shared log
};

// What a note of a file written from a search adds when the shared log could
// not be reached: " (kun denne stations poster: den fælles modullog kan ikke
// nås: REASON)".
QString SharedShortfallNote(const QString& Reason);
