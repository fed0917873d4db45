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
    const auto Row = [&](const TLogRow& Row) {
        // The local log's own text, its keys as they are: the quick way.
        if (Row.Exact && !Csv) {
            const auto Quick = Json ? AddDinctlLineOfLogText : AddLogTableLineOfText;
            if (QByteArray* Block = Lines.Block()) {
                if (Quick(Row.Text, *Block)) {
                    Lines.LineAdded();
                    return true;
                }
            } else if (QByteArray Line; Quick(Row.Text, Line)) {
                Lines.Add(QString::fromUtf8(Line));
                return true;
            }
        }
        const QJsonDocument Doc = QJsonDocument::fromJson(Row.Text);
        const std::optional<TModuleRecord> R =
            Doc.isObject() ? FromJson(Doc.object()) : std::nullopt;
        if (!R)
            return true;
        Lines.Add(Json ? QString::fromUtf8(
                             QJsonDocument(DinctlRecordLine(*R)).toJson(QJsonDocument::Compact))
                  : Csv ? CsvLine(*R, *Csv)
                        : LogTableLine(*R));
        return true;
    };
    // Off this thread, so Ctrl+C and SIGTERM are heard while a server holds
    // the search; either cuts it.
    TLogSearch Search(
        Query, !Set("local") && !SharedLogAddress().isEmpty(),
        [] {
            // Wakes the wait below; an event of no type of Qt's own goes unheard.
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
        },
        SearchLimit, Row);
    while (!Search.Finished()) {
        if (Run.Interrupt().Requested() || Application().Terminated()) {
            Search.Cut();
            return dsInterrupted;
        }
        if (QCoreApplication::instance()) {
            Application().WaitMessages(1000);
            Application().ProcessMessages();
        } else {
            (void)Search.Wait(std::chrono::milliseconds(100));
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
