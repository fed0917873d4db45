#include "records/BackgroundSearch.h"

#include "records/LogSql.h"
#include "records/SharedLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSet>
#include <algorithm>
#include <mutex>
#include <vector>

namespace {

const auto SearchEndedEvent = QEvent::Type(QEvent::registerEventType());

// Each record once, by its identity, newest first; the first list's copy of
// a record wins.
QList<TModuleRecord> OnceEach(std::initializer_list<const QList<TUidRecord>*> Lists) {
    QSet<QString> Seen;
    QList<TModuleRecord> Records;
    for (const QList<TUidRecord>* List : Lists) {
        if (!List)
            continue;
        for (const TUidRecord& R : *List)
            if (!Seen.contains(R.Uid)) {
                Seen.insert(R.Uid);
                Records << R.Record;
            }
    }
    std::stable_sort(
        Records.begin(), Records.end(),
        [](const TModuleRecord& A, const TModuleRecord& B) { return A.Time > B.Time; });
    return Records;
}

} // namespace

struct TBackgroundSearch::TEnded {
    unsigned Number = 0;
    QList<TUidRecord> Rows; // Fresh's: the rows as the search gave them
    TModuleLogContents Contents;
    TFound Found;
    bool Merged = false;
};

struct TBackgroundSearch::TMailbox {
    std::mutex Mutex;
    TBackgroundSearch* Owner = nullptr;
    std::vector<TEnded> Ended;
};

TBackgroundSearch::TBackgroundSearch(QObject* Parent)
    : QObject(Parent), FMailbox(std::make_shared<TMailbox>()) {
    FMailbox->Owner = this;
}

TBackgroundSearch::~TBackgroundSearch() {
    {
        const std::lock_guard Lock(FMailbox->Mutex);
        FMailbox->Owner = nullptr;
    }
    Cut();
    for (auto& Old : FCut)
        Old->Cut();
}

void TBackgroundSearch::Start(const TLogQuery& Query, TFound Found) {
    Launch(Query, std::move(Found), false);
}

TModuleLogContents TBackgroundSearch::Fresh(const TLogQuery& Query, TFound Found) {
    FQuery = Query;
    TModuleLogContents Now;
    const QList<TUidRecord> Local = SearchLocalRows(Query, false, &Now.LocalFailure);
    Now.Records = OnceEach({&Local, FLastShared.get()});
    if (SharedLogAddress().isEmpty()) {
        // This station's log is the whole of it.
        Cut();
        FLastShared.reset();
    } else {
        Launch(Query, std::move(Found), true);
    }
    return Now;
}

void TBackgroundSearch::Launch(const TLogQuery& Query, TFound Found, bool Merged) {
    Cut();
    const unsigned Number = ++FNumber;
    FFound = std::move(Found);
    FMerged = Merged;
    // Fresh's rows keep their identities, to be merged by them; they are
    // read into records on the search's thread, and go to the mailbox with
    // the search's end.
    auto Kept = std::make_shared<QList<TUidRecord>>();
    std::function<bool(const TLogRow&)> Rows;
    if (Merged)
        Rows = [Kept](const TLogRow& Row) {
            if (std::optional<TModuleRecord> R = RecordOfText(Row.Text))
                Kept->append(TUidRecord{Row.Uid, std::move(*R)});
            return true;
        };
    FSearch = std::make_unique<TLogSearch>(
        Query, !SharedLogAddress().isEmpty(),
        [Mailbox = FMailbox, Number, Kept] {
            const std::lock_guard Lock(Mailbox->Mutex);
            TEnded Done;
            Done.Number = Number;
            Done.Rows = std::move(*Kept);
            Mailbox->Ended.push_back(std::move(Done));
            if (Mailbox->Owner)
                QCoreApplication::postEvent(Mailbox->Owner, new QEvent(SearchEndedEvent));
        },
        SearchLimit, std::move(Rows));
}

void TBackgroundSearch::Cut() {
    FPending.reset();
    FFound = {};
    if (FSearch) {
        FSearch->Cut();
        FCut.push_back(std::move(FSearch));
    }
}

bool TBackgroundSearch::Running() const {
    return FSearch != nullptr || FPending != nullptr;
}

void TBackgroundSearch::customEvent(QEvent* Event) {
    if (Event->type() != SearchEndedEvent)
        return;
    std::vector<TEnded> Ended;
    {
        const std::lock_guard Lock(FMailbox->Mutex);
        Ended.swap(FMailbox->Ended);
    }
    for (TEnded& Done : Ended)
        this->Ended(std::move(Done));
}

void TBackgroundSearch::Ended(TEnded&& Done) {
    FCut.remove_if([](const std::unique_ptr<TLogSearch>& Old) { return Old->Finished(); });
    if (Done.Number != FNumber || !FSearch)
        return;
    Done.Contents = FSearch->Take();
    FSearch.reset();
    Done.Found = std::move(FFound);
    FFound = {};
    Done.Merged = FMerged;
    if (Busy && Busy()) {
        FPending = std::make_unique<TEnded>(std::move(Done));
        return;
    }
    Deliver(std::move(Done));
}

void TBackgroundSearch::ExchangeEnded() {
    if (!FPending)
        return;
    TEnded Done = std::move(*FPending);
    FPending.reset();
    Deliver(std::move(Done));
}

void TBackgroundSearch::Deliver(TEnded&& Done) {
    TModuleLogContents& Log = Done.Contents;
    if (Done.Merged) {
        // A shared log that gave all its rows is the last word on the other
        // stations; one that could not be reached, or was lost midway, leaves
        // the last word as it was. This station's log is read again: records
        // written since the search began are in it.
        const bool Whole = Log.SharedFailure.isEmpty() && Log.Unfinished.isEmpty();
        QString LocalFailure;
        const QList<TUidRecord> Local = SearchLocalRows(FQuery, false, &LocalFailure);
        if (Whole)
            FLastShared = std::make_shared<QList<TUidRecord>>(std::move(Done.Rows));
        Log.Records = OnceEach({&Local, Whole ? nullptr : &Done.Rows, FLastShared.get()});
        if (Log.SharedFailure.isEmpty())
            Log.SharedFailure = Log.Unfinished;
        if (Log.LocalFailure.isEmpty())
            Log.LocalFailure = LocalFailure;
    }
    if (Done.Found)
        Done.Found(Log);
}

QString SharedShortfallNote(const QString& Reason) {
    return QString::fromUtf8(" (kun denne stations poster: den fælles modullog kan ikke nås: %1)")
        .arg(Reason);
}
