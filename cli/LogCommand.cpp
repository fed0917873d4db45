#include "cli/LogCommand.h"

#include "cli/SetupOptions.h"
#include "platform/CommandLine.h"
#include "platform/Win1252.h"
#include "records/LogCsv.h"
#include "records/ModuleLog.h"
#include "records/SharedLog.h"

#include <QCommandLineParser>
#include <QJsonDocument>

namespace {

struct TLogOption {
    const char* Name;
    const char* Value; // nullptr: a flag
    const char* Help;
};
const TLogOption LogOptions[] = {
    {"id", "ID", "modulets ID eller ud-ID (store eller små bogstaver)"},
    {"since", "DATO", "fra og med DATO (åååå-mm-dd, åååå-mm, åååå eller et tidspunkt)"},
    {"until", "DATO", "til og med DATO"},
    {"result", "RESULTAT",
     "ok, wrong-type, no-reply, verify-mismatch, refused, error, garbled, device-lost eller "
     "closed"},
    {"station", "STATION", "kun den stations poster"},
    {"limit", "N", "kun de N nyeste"},
    {"local", nullptr, "kun denne stations log, også når den fælles er sat"},
    {"json", nullptr, "én JSON-linje pr. post"},
    {"csv", nullptr, "CSV som sprogets regneark læser det"},
    {"csv-semicolon", nullptr, "CSV med semikolon og decimalkomma"},
    {"csv-comma", nullptr, "CSV med komma og decimalpunktum"},
    {"set-shared-log", "ADRESSE", "sætter den fælles modullogs adresse (tom: ingen)"},
    {"set-station", "NAVN", "sætter stationens navn i den fælles modullog"},
};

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

int Run(const QStringList& Arguments, const TDinctlIo& Io) {
    QCommandLineParser Parser;
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const TLogOption& O : LogOptions)
        Parser.addOption(
            O.Value ? QCommandLineOption(QString::fromLatin1(O.Name), QString::fromUtf8(O.Help),
                                         QString::fromUtf8(O.Value))
                    : QCommandLineOption(QString::fromLatin1(O.Name), QString::fromUtf8(O.Help)));
    Parser.addOption(QCommandLineOption(QStringLiteral("help")));
    if (!Parser.parse(Arguments))
        throw EUsageError(CommandLineError(Parser));
    const auto Set = [&](const char* Name) { return Parser.isSet(QString::fromLatin1(Name)); };
    const auto Value = [&](const char* Name) { return Parser.value(QString::fromLatin1(Name)); };
    if (Set("help")) {
        for (const QString& Line : LogCommandHelp().split(QLatin1Char('\n')))
            Io.Out(Line);
        return dsDone;
    }
    if (Parser.positionalArguments().size() > 1)
        throw EUsageError(
            QStringLiteral("Uventet argument: %1").arg(Parser.positionalArguments()[1]));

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
    const TModuleLogContents Found =
        Set("local") ? SearchLocalModuleLog(Query) : SearchModuleLog(Query);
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
    return dsDone;
}

} // namespace

int RunLogCommand(const QStringList& Arguments, const TDinctlIo& Io) {
    try {
        return Run(Arguments, Io);
    } catch (const EUsageError& Error) {
        Io.Err(QStringLiteral("dinctl: ") + Error.Message);
        return dsUsage;
    } catch (const Exception& Error) {
        Io.Err(QStringLiteral("dinctl: ") + Error.Message);
        return dsFailed;
    }
}

QString LogCommandHelp() {
    QStringList Lines = {
        QString::fromUtf8("  log [TILVALG]                  søger i modulloggen, nyeste først")};
    for (const TLogOption& O : LogOptions) {
        QString Option = QStringLiteral("      --") + QString::fromLatin1(O.Name);
        if (O.Value)
            Option += QLatin1Char(' ') + QString::fromUtf8(O.Value);
        Lines << Option.leftJustified(33) + QString::fromUtf8(O.Help);
    }
    return Lines.join(QLatin1Char('\n'));
}
