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
#include <mutex>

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
// or a pipe), else a line at a time. Written from the search's thread while
// it runs, from the command's after it.
class TLines {
public:
    explicit TLines(const TDinctlIo& Io) : FIo(Io) {
        if (FIo.OutBlock)
            FBlock.reserve(BlockSize + 4096);
    }
    void Add(const QString& Line) {
        if (FIo.OutBlock)
            Add(Line.toUtf8());
        else
            FIo.Out(Line);
    }
    void Add(const QByteArray& Utf8) {
        if (!FIo.OutBlock) {
            FIo.Out(QString::fromUtf8(Utf8));
            return;
        }
        AddBytes(FBlock, Utf8);
        LineAdded();
    }
    // The block itself, for a line put straight at its end: nothing where
    // lines go out one at a time.
    QByteArray* Block() { return FIo.OutBlock ? &FBlock : nullptr; }
    // The end of a line put at the block's end.
    void LineAdded() {
        AddByte(FBlock, '\n');
        if (FBlock.size() >= BlockSize)
            Flush();
    }
    void Flush() {
        if (!FBlock.isEmpty())
            FIo.OutBlock(FBlock);
        FBlock.resize(0); // its room kept for the next block
    }

private:
    static constexpr qsizetype BlockSize = 64 * 1024;
    const TDinctlIo& FIo;
    QByteArray FBlock;
};

// The rows the search reads, handed to the command's thread in batches:
// SQLite reads the next rows while this thread writes the last ones, so a
// long listing takes about the longer of the two, not both. A few batches
// wait at most; the search then waits for room, or stops once the command
// has stopped taking.
class TRowHandOff {
public:
    struct TBatch {
        QByteArray Texts;
        QList<std::pair<qsizetype, bool>> Rows; // each row's end in Texts, and whether it is exact
    };

    TRowHandOff(qsizetype BatchBytes, std::function<void()> Wake)
        : FBatchBytes(BatchBytes), FWake(std::move(Wake)) {
        FFilling.Texts.reserve(FBatchBytes + 4096);
    }

    // From the search's thread: false once the command takes no more.
    bool Add(const QByteArray& Text, bool Exact) {
        AddBytes(FFilling.Texts, Text);
        FFilling.Rows.append({FFilling.Texts.size(), Exact});
        if (FFilling.Texts.size() < FBatchBytes)
            return true;
        {
            std::unique_lock Lock(FMutex);
            FRoom.wait(Lock, [&] { return FClosed || FReady.size() < MostWaiting; });
            if (FClosed)
                return false;
            FReady.push_back(std::move(FFilling));
        }
        FFilling = {};
        FFilling.Texts.reserve(FBatchBytes + 4096);
        FWake();
        return true;
    }

    // From the command's thread: the next batch, if one waits; after the
    // search has ended, also the rows it had not handed on yet.
    std::optional<TBatch> Take(bool SearchEnded) {
        const std::lock_guard Lock(FMutex);
        if (FReady.empty()) {
            if (!SearchEnded || FFilling.Rows.isEmpty())
                return std::nullopt;
            return std::exchange(FFilling, {});
        }
        TBatch Batch = std::move(FReady.front());
        FReady.pop_front();
        FRoom.notify_all();
        return Batch;
    }

    // No more taken: a search waiting for room stops.
    void Close() {
        const std::lock_guard Lock(FMutex);
        FClosed = true;
        FRoom.notify_all();
    }

private:
    static constexpr size_t MostWaiting = 4;
    const qsizetype FBatchBytes;
    const std::function<void()> FWake;
    TBatch FFilling; // the search's own until handed on
    std::mutex FMutex;
    std::condition_variable FRoom;
    std::deque<TBatch> FReady;
    bool FClosed = false;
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
    const auto Write = [&](const QByteArray& Text, bool Exact) {
        // The local log's own text, its keys as they are: the quick way.
        if (Exact && !Csv) {
            const auto Quick = Json ? AddDinctlLineOfLogText : AddLogTableLineOfText;
            if (QByteArray* Block = Lines.Block()) {
                if (Quick(Text, *Block)) {
                    Lines.LineAdded();
                    return;
                }
            } else if (QByteArray Line; Quick(Text, Line)) {
                Lines.Add(QString::fromUtf8(Line));
                return;
            }
        }
        const QJsonDocument Doc = QJsonDocument::fromJson(Text);
        const std::optional<TModuleRecord> R =
            Doc.isObject() ? FromJson(Doc.object()) : std::nullopt;
        if (!R)
            return;
        Lines.Add(Json ? QString::fromUtf8(
                             QJsonDocument(DinctlRecordLine(*R)).toJson(QJsonDocument::Compact))
                  : Csv ? CsvLine(*R, *Csv)
                        : LogTableLine(*R));
    };
    const auto Wake = [] {
        // Wakes the wait below; an event of no type of Qt's own goes unheard.
        if (QCoreApplication::instance())
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
    };
    // A terminal's reader sees each row as it comes; a file or a pipe takes
    // them in blocks.
    TRowHandOff HandOff(Lines.Block() ? 64 * 1024 : 1, Wake);
    // The batches waiting, a few at most while the search goes on, so
    // Ctrl+C and SIGTERM are heard between them; whether there were any.
    const auto WriteBatches = [&](bool SearchEnded) {
        int Written = 0;
        for (; SearchEnded || Written < 4; ++Written) {
            const std::optional<TRowHandOff::TBatch> Batch = HandOff.Take(SearchEnded);
            if (!Batch)
                break;
            qsizetype From = 0;
            for (const auto& [End, Exact] : Batch->Rows) {
                Write(QByteArray::fromRawData(Batch->Texts.constData() + From, End - From), Exact);
                From = End;
            }
        }
        return Written > 0;
    };
    // Off this thread, so Ctrl+C and SIGTERM are heard while a server holds
    // the search; either cuts it.
    TLogSearch Search(Query, !Set("local") && !SharedLogAddress().isEmpty(), Wake, SearchLimit,
                      [&](const TLogRow& Row) { return HandOff.Add(Row.Text, Row.Exact); });
    // However this ends, a search waiting for room stops before it is joined.
    const auto StopTaking = qScopeGuard([&] { HandOff.Close(); });
    for (;;) {
        if (Run.Interrupt().Requested() || Application().Terminated()) {
            Search.Cut();
            return dsInterrupted;
        }
        const bool Ended = Search.Finished();
        const bool Wrote = WriteBatches(Ended);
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
