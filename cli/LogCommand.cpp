// dinctl log: the module log searched from a terminal - this station's, or
// every station's when the shared log is set - and the shared log's settings.

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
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

TRecordResult ResultOf(const QString& Token) {
    for (TRecordResult R : RecordResults())
        if (ResultToken(R) == Token)
            return R;
    throw EUsageError(QStringLiteral("--result: ukendt resultat: %1").arg(Token));
}

// One record a line, as the log window's columns read.
QString RowText(const TModuleRecord& R) {
    const QStringList Cells = {RecordTime(R),
                               R.Station,
                               OperationText(R.Operation),
                               ResultText(R.Result),
                               R.Type ? QString::fromLatin1(ModuleName(*R.Type)) : QString(),
                               R.Id,
                               R.Number,
                               R.OutputId,
                               FromAnsi(R.Setup),
                               RecordValues(R)};
    return Cells.join(QLatin1Char('\t'));
}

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
    // Off this thread, so Ctrl+C and SIGTERM are heard while a server holds
    // the search; either cuts it.
    TLogSearch Search(Query, !Set("local") && !SharedLogAddress().isEmpty(), [] {
        // Wakes the wait below; an event of no type of Qt's own goes unheard.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
    });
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
    const TModuleLogContents Found = Search.Take();
    if (!Found.SharedFailure.isEmpty())
        Io.Err(QString::fromUtf8("dinctl: den fælles modullog kan ikke nås; kun denne stations: %1")
                   .arg(Found.SharedFailure));

    if (Set("json")) {
        for (const TModuleRecord& R : Found.Records)
            Io.Out(QString::fromUtf8(QJsonDocument(ToJson(R)).toJson(QJsonDocument::Compact)));
    } else if (Formats == 1) {
        const TCsvFormat Format = Set("csv-semicolon") ? CsvFormatOf(QLocale(QLocale::Danish))
                                  : Set("csv-comma")   ? TCsvFormat{}
                                                       : CsvFormatOf(QLocale());
        QByteArray Csv = ModuleLogCsv(Found.Records, Format);
        Csv.chop(2); // the last line's end: Out ends each line
        for (const QByteArray& Line : Csv.split('\n'))
            Io.Out(QString::fromUtf8(Line.endsWith('\r') ? Line.chopped(1) : Line));
    } else {
        for (const TModuleRecord& R : Found.Records)
            Io.Out(RowText(R));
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
