// dinctl log: the module log searched from a terminal - this station's, or
// every station's when the shared log is set - and the shared log's settings.

#include "cli/Commands.h"
#include "cli/DinctlRecord.h"
#include "cli/DinctlRun.h"
#include "cli/LogTable.h"
#include "cli/RecordText.h"
#include "cli/SetupOptions.h"
#include "platform/AppServices.h"
#include "platform/CommandLine.h"
#include "platform/Win1252.h"
#include "records/LogCsv.h"
#include "records/ModuleLog.h"
#include "records/SharedLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QScopeGuard>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A date as the filters take it: the first moment of a day, month or year,
// or a moment of its own. Until takes the whole day (month, year) named.
QDateTime Moment(const QString& Option, const QString& Text, bool End) {
    if (const auto Span = DateSpan(Text))
        return End ? Span->second : Span->first;
    const QDateTime Exact = QDateTime::fromString(Text.trimmed(), Qt::ISODate);
    if (Exact.isValid())
        return End ? Exact.addMSecs(1) : Exact;
    throw EUsageError(QStringLiteral("--%1: ikke en dato: %2").arg(Option, Text));
}

// The token ("no-reply") or the word the table shows ("intet svar"), so a
// result read off the output can be searched for as it reads.
TRecordResult ResultOf(const QString& Token) {
    for (TRecordResult R : RecordResults())
        if (ResultToken(R) == Token || ResultText(R).compare(Token, Qt::CaseInsensitive) == 0)
            return R;
    throw EUsageError(QStringLiteral("--result: ukendt resultat: %1").arg(Token));
}

// Standard output's lines: in blocks where the caller writes blocks (a file
// or a pipe), else a line at a time. Written from the command's thread.
class TLines {
public:
    explicit TLines(const TDinctlIo& Io) : FIo(Io) {}
    bool Blocks() const { return bool(FIo.OutBlock); }
    void Add(const QString& Line) {
        if (FIo.OutBlock)
            FHeld += Line.toUtf8() + '\n';
        else
            FIo.Out(Line);
    }
    // Whole lines, each ended by a line feed.
    void AddLines(const QByteArray& Utf8) {
        if (FIo.OutBlock) {
            Flush();
            FIo.OutBlock(Utf8);
            return;
        }
        qsizetype From = 0;
        for (qsizetype End; (End = Utf8.indexOf('\n', From)) >= 0; From = End + 1)
            FIo.Out(QString::fromUtf8(Utf8.constData() + From, End - From));
    }
    void Flush() {
        if (!FHeld.isEmpty())
            FIo.OutBlock(FHeld);
        FHeld.clear();
    }

private:
    const TDinctlIo& FIo;
    QByteArray FHeld; // the header, until the first rows
};

// The rows the search reads, made into lines on threads of their own and
// written by the command's thread in the order read: SQLite reads the next
// rows while the last ones are made and written, so a long listing takes
// about as long as its reading. Rows go in batches; a few are under way at
// most, the search then waits for room, or stops once the command has
// stopped taking.
class TRowPipeline {
public:
    struct TBatch {
        QByteArray Texts;
        QList<std::pair<qsizetype, bool>> Rows; // each row's end in Texts, and whether it is exact
    };
    // Makes a batch's lines (each ended by a line feed) at the end of Out.
    using TMake = std::function<void(const TBatch& Batch, QByteArray& Out)>;

    TRowPipeline(qsizetype BatchBytes, int Makers, TMake Make, std::function<void()> Wake)
        : FBatchBytes(BatchBytes), FMake(std::move(Make)), FWake(std::move(Wake)) {
        FFilling.Texts.reserve(FBatchBytes + 4096);
        for (int I = 0; I < Makers; ++I)
            FMakers.emplace_back([this] { MakeLines(); });
    }
    ~TRowPipeline() {
        Close();
        for (std::thread& Maker : FMakers)
            Maker.join();
    }

    // From the search's thread: false once the command takes no more.
    bool Add(const QByteArray& Text, bool Exact) {
        AddBytes(FFilling.Texts, Text);
        FFilling.Rows.append({FFilling.Texts.size(), Exact});
        if (FFilling.Texts.size() < FBatchBytes)
            return true;
        {
            std::unique_lock Lock(FMutex);
            FChanged.wait(Lock, [&] { return FClosed || FUnderWay < MostUnderWay; });
            if (FClosed)
                return false;
            Hand(std::move(FFilling));
        }
        FFilling = {};
        FFilling.Texts.reserve(FBatchBytes + 4096);
        return true;
    }

    // From the command's thread once the search has ended: its last rows
    // go on too.
    void SearchEnded() {
        const std::lock_guard Lock(FMutex);
        if (!FFilling.Rows.isEmpty())
            Hand(std::exchange(FFilling, {}));
        FEnded = true;
    }

    // From the command's thread: the next batch's lines in the order read,
    // if they are made; after SearchEnded, waits for them (the making of a
    // few batches). Nothing once all are taken.
    std::optional<QByteArray> Take() {
        std::unique_lock Lock(FMutex);
        if (FEnded)
            FChanged.wait(Lock, [&] { return FMade.count(FNextOut) || FNextOut == FNextIn; });
        const auto It = FMade.find(FNextOut);
        if (It == FMade.end())
            return std::nullopt;
        QByteArray Lines = std::move(It->second);
        FMade.erase(It);
        ++FNextOut;
        --FUnderWay;
        FChanged.notify_all();
        return Lines;
    }

    // No more taken: a search waiting for room stops, and so do the makers.
    void Close() {
        const std::lock_guard Lock(FMutex);
        FClosed = true;
        FChanged.notify_all();
    }

private:
    static constexpr int MostUnderWay = 8;

    // Under FMutex.
    void Hand(TBatch&& Batch) {
        FToMake.push_back({FNextIn++, std::move(Batch)});
        ++FUnderWay;
        FChanged.notify_all();
    }

    void MakeLines() {
        std::unique_lock Lock(FMutex);
        for (;;) {
            FChanged.wait(Lock, [&] { return FClosed || !FToMake.empty(); });
            if (FClosed)
                return;
            auto [Number, Batch] = std::move(FToMake.front());
            FToMake.pop_front();
            Lock.unlock();
            QByteArray Lines;
            Lines.reserve(Batch.Texts.size() + Batch.Texts.size() / 2);
            FMake(Batch, Lines);
            Lock.lock();
            FMade.emplace(Number, std::move(Lines));
            FChanged.notify_all();
            FWake();
        }
    }

    const qsizetype FBatchBytes;
    const TMake FMake;
    const std::function<void()> FWake;
    TBatch FFilling; // the search's own until handed on
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::pair<quint64, TBatch>> FToMake;
    std::map<quint64, QByteArray> FMade;
    quint64 FNextIn = 0, FNextOut = 0;
    int FUnderWay = 0; // handed on and not yet taken
    bool FEnded = false, FClosed = false;
    std::vector<std::thread> FMakers;
};

} // namespace

int LogCommand(TDinctlRun& Run) {
    const TDinctlIo& Io = Run.Io();
    const auto Set = [&](const char* Name) { return Run.Set(Name); };
    const auto Value = [&](const char* Name) { return Run.Value(Name); };
    if (Set("set-shared-log") || Set("set-station")) {
        if (Set("set-shared-log")) {
            QString Why;
            if (!SharedLogAddressValid(Value("set-shared-log"), &Why))
                throw EUsageError(QStringLiteral("--set-shared-log: ") + Why);
            SetSharedLogAddress(Value("set-shared-log"));
        }
        if (Set("set-station"))
            SetStationName(Value("set-station"));
        // The address as set, never a password: there is none in it.
        Io.Out(
            QString::fromUtf8("Fælles modullog: %1")
                .arg(SharedLogAddress().isEmpty() ? QStringLiteral("ingen") : SharedLogAddress()));
        Io.Out(QStringLiteral("Station: %1").arg(StationName()));
        return dsDone;
    }

    const int Formats =
        int(Set("json")) + int(Set("csv")) + int(Set("csv-semicolon")) + int(Set("csv-comma"));
    if (Formats > 1)
        throw EUsageError(
            QStringLiteral("Vælg én af --json, --csv, --csv-semicolon og --csv-comma"));

    TLogQuery Query;
    Query.Id = Value("id").trimmed();
    if (Set("since"))
        Query.Since = Moment(QStringLiteral("since"), Value("since"), false);
    if (Set("until"))
        Query.Until = Moment(QStringLiteral("until"), Value("until"), true);
    if (Set("result"))
        Query.Result = ResultOf(Value("result").trimmed());
    Query.Station = Value("station").trimmed();
    if (Set("limit")) {
        bool Ok = false;
        Query.Limit = Value("limit").toInt(&Ok);
        if (!Ok || Query.Limit <= 0)
            throw EUsageError(QStringLiteral("--limit: ikke et antal: %1").arg(Value("limit")));
    }
    // Each row is written as it is read, none kept: a search of the whole
    // log holds one at a time. --json prints each in dinctl's one shape,
    // as the command that made it printed it.
    const bool Json = Set("json");
    const std::optional<TCsvFormat> Csv =
        Formats == 0 || Json   ? std::nullopt
        : Set("csv-semicolon") ? std::optional(CsvFormatOf(QLocale(QLocale::Danish)))
        : Set("csv-comma")     ? std::optional(TCsvFormat{})
                               : std::optional(CsvFormatOf(QLocale()));
    TLines Lines(Io);
    if (Csv)
        Lines.Add(CsvHeader(*Csv));
    else if (!Json)
        Lines.Add(LogTableHeader());
    // A row's line at the end of Out: the local log's own text, its keys as
    // they are, the quick way; else through the record.
    const auto Make = [Json, Csv](const QByteArray& Text, bool Exact, QByteArray& Out) {
        if (Exact && !Csv && (Json ? AddDinctlLineOfLogText : AddLogTableLineOfText)(Text, Out)) {
            AddByte(Out, '\n');
            return;
        }
        const QJsonDocument Doc = QJsonDocument::fromJson(Text);
        const std::optional<TModuleRecord> R =
            Doc.isObject() ? FromJson(Doc.object()) : std::nullopt;
        if (!R)
            return;
        Out += Json  ? QJsonDocument(DinctlRecordLine(*R)).toJson(QJsonDocument::Compact)
               : Csv ? CsvLine(*R, *Csv).toUtf8()
                     : LogTableLine(*R).toUtf8();
        AddByte(Out, '\n');
    };
    const auto Wake = [] {
        // Wakes the wait below; an event of no type of Qt's own goes unheard.
        if (QCoreApplication::instance())
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
    };
    // A terminal's reader sees each row as it comes; a file or a pipe takes
    // them in blocks, made on two threads beside the search's.
    TRowPipeline Pipeline(
        Lines.Blocks() ? 64 * 1024 : 1, 2,
        [&Make](const TRowPipeline::TBatch& Batch, QByteArray& Out) {
            qsizetype From = 0;
            for (const auto& [End, Exact] : Batch.Rows) {
                Make(QByteArray::fromRawData(Batch.Texts.constData() + From, End - From), Exact,
                     Out);
                From = End;
            }
        },
        Wake);
    // The lines made, a few batches at most while the search goes on, so
    // Ctrl+C and SIGTERM are heard between them; whether there were any.
    const auto WriteMade = [&](bool SearchEnded) {
        int Written = 0;
        for (; SearchEnded || Written < 4; ++Written) {
            const std::optional<QByteArray> Made = Pipeline.Take();
            if (!Made)
                break;
            Lines.AddLines(*Made);
        }
        return Written > 0;
    };
    // Off this thread, so Ctrl+C and SIGTERM are heard while a server holds
    // the search; either cuts it.
    TLogSearch Search(Query, !Set("local") && !SharedLogAddress().isEmpty(), Wake, SearchLimit,
                      [&](const TLogRow& Row) { return Pipeline.Add(Row.Text, Row.Exact); });
    // However this ends, a search waiting for room stops before it is joined.
    const auto StopTaking = qScopeGuard([&] { Pipeline.Close(); });
    for (;;) {
        if (Run.Interrupt().Requested() || Application().Terminated()) {
            Search.Cut();
            return dsInterrupted;
        }
        const bool Ended = Search.Finished();
        if (Ended)
            Pipeline.SearchEnded();
        const bool Wrote = WriteMade(Ended);
        if (Ended)
            break;
        if (Wrote) {
            if (QCoreApplication::instance())
                Application().ProcessMessages();
        } else if (QCoreApplication::instance()) {
            Application().WaitMessages(1000);
            Application().ProcessMessages();
        } else {
            (void)Search.Wait(std::chrono::milliseconds(10));
        }
    }
    TModuleLogContents Found = Search.Take();
    Lines.Flush();
    if (!Found.SharedFailure.isEmpty() && Found.Unfinished.isEmpty())
        Io.Err(QString::fromUtf8("dinctl: den fælles modullog kan ikke nås; kun denne stations: %1")
                   .arg(Found.SharedFailure));
    // The shared log lost after its first rows: what was shown is not all.
    if (!Found.Unfinished.isEmpty()) {
        Io.Err(QString::fromUtf8("dinctl: modulloggen kunne ikke læses helt: %1")
                   .arg(Found.Unfinished));
        return dsFailed;
    }
    // Rows a damaged page hid are no "nothing more found". The file is set
    // aside now, and what can be read of it taken into a new one, so the
    // next search finds it all.
    if (!Found.LocalFailure.isEmpty()) {
        Io.Err(QString::fromUtf8("dinctl: modulloggen kunne ikke læses helt: %1")
                   .arg(Found.LocalFailure));
        (void)OpenModuleLog();
        return dsFailed;
    }
    return dsDone;
}
