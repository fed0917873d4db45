/*
 * Reads a signal list, a CSV file that names the field signal on each channel of a plant, and
 * checks it against the plan the plant was set up from. Bytes pass from the file checks to the CSV
 * records, then to a header map that lets columns stand in any order, and from there row by row
 * into points. The first fault ends the reading with an ESignalListError that carries a Danish
 * message, so a caller gets a complete list or none. Channel names and the channels a module type
 * offers are worked out here too, and the row checks build on both.
 */
#include "module/SignalList.h"

#include "module/CsvText.h"
#include "module/SetupFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// The values index ColumnNames and ColumnCaptions, so a new column needs an entry at the same
// place in both; coCount stays last because it sizes them.
enum TColumn {
    coPlace,
    coChannel,
    coTag,
    coDescription,
    coExpected,
    coTolerance,
    coSetPoints,
    coPulses,
    coNote,
    coCount
};

// The names a column is known by: its caption first, then the forms a
// technician writes in a header.
const char* const ColumnNames[coCount][3] = {
    {"placering", "plads", "place"},
    {"kanal", "channel", nullptr},
    {"tag", "signal", nullptr},
    {"beskrivelse", "tekst", "description"},
    {"forventet", "forventet ma", "forventet (ma)"},
    {"tolerance", "tolerance ma", "tolerance (ma)"},
    {"sætpunkter", "sætpunkter ma", "sætpunkter (ma)"},
    {"pulser", "impulser", nullptr},
    {"note", "bemærkning", nullptr},
};

// The captions used in error messages, whatever form the header itself was written in. They are
// UTF-8 and are decoded as such where a message is put together.
const char* const ColumnCaptions[coCount] = {"Placering",   "Kanal",     "Tag",
                                             "Beskrivelse", "Forventet", "Tolerance",
                                             "Sætpunkter",  "Pulser",    "Note"};

// The highest current a module measures or sends: the reply's counts of
// 0.005 mA reach a little over 20 mA.
constexpr double MaxMa = 20.475;

// A row of the list; its currents read as the list writes them.
class TRowReader : public TCsvRowReader<TColumn, ESignalListError> {
public:
    using TCsvRowReader::TCsvRowReader;

    // A current in mA, 0 to MaxMa, a decimal comma read like a point.
    std::optional<double> Ma(TColumn Column, const QString& Text, const QString& Name) const {
        QString T = Text.trimmed();
        // Empty is no error here: the caller decides whether the channel needs the value, and can
        // tell a missing current from 0 mA.
        if (T.isEmpty())
            return std::nullopt;
        T.replace(QLatin1Char(','), QLatin1Char('.'));
        bool Ok = false;
        const double V = T.toDouble(&Ok);
        if (!Ok || !(V >= 0 && V <= MaxMa))
            Fail(Column, QStringLiteral("%1 skal være 0.000 til 20.475 mA").arg(Name));
        return V;
    }
};

// Builds one point and stops at the first fault. The code counts on Fail not returning: the lines
// after a check use the iterator or optional that was just tested. The channel must be known
// before the currents, because its kind decides which of them are required.
TSignalPoint ReadPoint(const TRowReader& Reader, int Row, const TPlan& Plan) {
    TSignalPoint P;
    P.Row = Row;
    P.Place = Reader.Field(coPlace);
    if (P.Place.isEmpty())
        Reader.Fail(coPlace, QStringLiteral("Placering mangler"));
    // The place must match the plan's exactly, upper and lower case included. If the plan held a
    // place twice, its first row would be taken.
    const auto InPlan = std::find_if(Plan.Rows.begin(), Plan.Rows.end(),
                                     [&](const TPlanRow& R) { return R.Place == P.Place; });
    if (InPlan == Plan.Rows.end())
        Reader.Fail(coPlace, QStringLiteral("'%1' findes ikke i anlægget").arg(P.Place));
    P.PlanIndex = int(InPlan - Plan.Rows.begin());
    const std::optional<TChannel> Channel = ChannelFromText(Reader.Field(coChannel));
    if (!Channel)
        Reader.Fail(coChannel, QStringLiteral("'%1' er ingen kanal (Ind 1-4, Ud 1-4, Analog ind, "
                                              "Analog ud, Tæller)")
                                   .arg(Reader.Field(coChannel)));
    // The text may name a real channel that this module type lacks, such as Ud 1 on a type without
    // outputs.
    if (!TypeChannels(InPlan->Type).contains(*Channel))
        Reader.Fail(coChannel, QStringLiteral("%1 har ingen %2")
                                   .arg(TypeCaption(InPlan->Type), ChannelText(*Channel)));
    P.Channel = *Channel;
    P.Tag = Reader.Field(coTag);
    if (P.Tag.isEmpty())
        Reader.Fail(coTag, QStringLiteral("Tag mangler"));
    P.Description = Reader.Field(coDescription);
    P.Note = Reader.Field(coNote);

    // Fields the channel has no use for are passed over, as the plan does.
    const bool Analog = P.Channel.Kind == ckAnalogIn || P.Channel.Kind == ckAnalogOut;
    if (Analog) {
        const std::optional<double> Tolerance =
            Reader.Ma(coTolerance, Reader.Field(coTolerance), QStringLiteral("Tolerance"));
        // A tolerance of 0 counts as missing. The expected value below may be 0, so there only an
        // empty field is refused.
        if (!Tolerance || *Tolerance <= 0)
            Reader.Fail(coTolerance, QStringLiteral("Tolerance i mA mangler"));
        P.ToleranceMa = *Tolerance;
    }
    if (P.Channel.Kind == ckAnalogIn) {
        const std::optional<double> Expected =
            Reader.Ma(coExpected, Reader.Field(coExpected), QStringLiteral("Forventet"));
        if (!Expected)
            Reader.Fail(coExpected, QStringLiteral("Forventet værdi i mA mangler"));
        P.ExpectedMa = *Expected;
    }
    if (P.Channel.Kind == ckAnalogOut) {
        // Set points are parted by white space or slashes, so "4 / 12/20" gives 4, 12 and 20. A
        // comma does not part them, as it is the decimal sign: "4,12" is the single set point
        // 4.12.
        static const QRegularExpression Between(QStringLiteral("[\\s/]+"));
        for (const QString& Text : Reader.Field(coSetPoints).split(Between, Qt::SkipEmptyParts))
            P.SetPointsMa << *Reader.Ma(coSetPoints, Text, QStringLiteral("Et sætpunkt"));
        if (P.SetPointsMa.isEmpty())
            Reader.Fail(coSetPoints, QStringLiteral("Sætpunkter i mA mangler"));
    }
    // The pulse count is optional: an empty field leaves the point's default. Otherwise it must be
    // a whole number from 1 up; 0, 2,5 and a number too large for an int are refused.
    if (P.Channel.Kind == ckCounter && !Reader.Field(coPulses).isEmpty()) {
        bool Ok = false;
        P.Pulses = Reader.Field(coPulses).toInt(&Ok);
        if (!Ok || P.Pulses < 1)
            Reader.Fail(coPulses, QStringLiteral("Pulser skal være et helt tal over 0"));
    }
    return P;
}

} // namespace

// Gives one spelling per channel, which ChannelFromText reads back. ParseSignalList relies on this
// for its duplicate check.
QString ChannelText(const TChannel& Channel) {
    switch (Channel.Kind) {
    case ckDigitalIn:
        return QStringLiteral("Ind %1").arg(Channel.Number);
    case ckDigitalOut:
        return QStringLiteral("Ud %1").arg(Channel.Number);
    case ckAnalogIn:
        return QStringLiteral("Analog ind");
    case ckAnalogOut:
        return QStringLiteral("Analog ud");
    case ckCounter:
        return QStringLiteral("Tæller");
    }
    // Reached only by a kind outside the cases above. With no default label, a compiler that
    // checks enum switches can point out a kind added later.
    return {};
}

std::optional<TChannel> ChannelFromText(const QString& Text) {
    // Case and extra blanks do not matter: "  IND   3" becomes "ind 3" and gives digital input 3,
    // and "ud4" works without its blank. "ind 5" matches nothing.
    const QString Name = Text.simplified().toLower();
    static const QRegularExpression Digital(QStringLiteral("^(ind|ud) ?([1-4])$"));
    if (const QRegularExpressionMatch M = Digital.match(Name); M.hasMatch())
        return TChannel{M.captured(1) == QLatin1String("ind") ? ckDigitalIn : ckDigitalOut,
                        M.captured(2).toInt()};
    // Channels without a number get 0, as in TypeChannels, so that the two compare equal when
    // ReadPoint looks a channel up.
    if (Name == QLatin1String("analog ind"))
        return TChannel{ckAnalogIn, 0};
    if (Name == QLatin1String("analog ud"))
        return TChannel{ckAnalogOut, 0};
    // Not a QLatin1String like the others: that takes each byte as a character, and the æ of a
    // UTF-8 source has two.
    if (Name == QStringLiteral("tæller"))
        return TChannel{ckCounter, 0};
    return std::nullopt;
}

// Lists digital inputs, then digital outputs, numbered from 1 as on the list, and last the one
// analog or counter channel that the test family implies.
QList<TChannel> TypeChannels(TModuleType Type) {
    const TModuleTypeFacts& Facts = TypeFacts(Type);
    QList<TChannel> Channels;
    for (int I = 1; I <= Facts.Inputs; ++I)
        Channels << TChannel{ckDigitalIn, I};
    for (int I = 1; I <= Facts.Outputs; ++I)
        Channels << TChannel{ckDigitalOut, I};
    switch (Facts.TestFamily) {
    case tfAnalogIn:
        Channels << TChannel{ckAnalogIn, 0};
        break;
    case tfAnalogOut:
        Channels << TChannel{ckAnalogOut, 0};
        break;
    case tfCounter:
        Channels << TChannel{ckCounter, 0};
        break;
    // Nothing to add: the loops above have already entered the digital channels by their counts.
    case tfDigitalIn:
    case tfDigitalOut:
    case tfDigitalInOut:
        break;
    }
    return Channels;
}

TSignalList ParseSignalList(const QByteArray& Bytes, const TPlan& Plan) {
    const QList<TCsvRecord> Records = CsvRecords(CsvText(Bytes));
    // Blank records before the header are skipped but still counted, so row numbers in messages
    // are positions in the file's records, starting at 1.
    qsizetype HeaderAt = 0;
    while (HeaderAt < Records.size() && BlankCsvRecord(Records[HeaderAt]))
        ++HeaderAt;
    if (HeaderAt == Records.size())
        throw ESignalListError(
            QStringLiteral("Signallisten er tom: ingen overskrift og ingen punkter"));

    const QStringList& Headers = Records[HeaderAt];
    // Maps a column to its position in the records.
    QHash<int, int> Columns;
    for (int At = 0; At < Headers.size(); ++At) {
        const std::optional<TColumn> Column = CsvColumnOf<TColumn>(ColumnNames, Headers[At]);
        if (!Column) {
            // A column without a caption is passed over, but an unknown caption is refused;
            // otherwise a misspelt heading would drop its values without a word.
            if (Headers[At].trimmed().isEmpty())
                continue;
            throw ESignalListError(QStringLiteral("Række %1: ukendt kolonne \"%2\"")
                                       .arg(HeaderAt + 1)
                                       .arg(Headers[At].simplified()));
        }
        // Compares columns, not captions, so "Tag" and "Signal" in one header are a repetition
        // too.
        if (Columns.contains(*Column))
            throw ESignalListError(QStringLiteral("Række %1: kolonnen \"%2\" står der to gange")
                                       .arg(HeaderAt + 1)
                                       .arg(Headers[At].simplified()));
        Columns.insert(*Column, At);
    }
    // Only these are required of each list. Whether a current is needed depends on the channel,
    // which ReadPoint decides row by row.
    for (TColumn Needed : {coPlace, coChannel, coTag})
        if (!Columns.contains(Needed))
            throw ESignalListError(QStringLiteral("Række %1: kolonnen \"%2\" mangler")
                                       .arg(HeaderAt + 1)
                                       .arg(QString::fromUtf8(ColumnCaptions[Needed])));

    TSignalList List;
    // The log keeps a point's results by its tag, and a channel is wired to
    // one field device: neither may stand twice.
    QHash<QString, int> Tags, Channels;
    for (qsizetype At = HeaderAt + 1; At < Records.size(); ++At) {
        if (BlankCsvRecord(Records[At]))
            continue;
        const int Row = int(At) + 1;
        const TRowReader Reader(Records[At], Row, Columns, Headers, ColumnCaptions);
        const TSignalPoint Point = ReadPoint(Reader, Row, Plan);
        // Both tables hold the row of the first use, so the message can lead the reader to the
        // other place.
        if (Tags.contains(Point.Tag))
            Reader.Fail(coTag, QStringLiteral("'%1' bruges også i række %2")
                                   .arg(Point.Tag)
                                   .arg(Tags.value(Point.Tag)));
        Tags.insert(Point.Tag, Row);
        // Built from ChannelText and not from the field as written, so "ud4" and "Ud 4" on the
        // same place count as one channel.
        const QString Channel = Point.Place + QLatin1Char('\n') + ChannelText(Point.Channel);
        if (Channels.contains(Channel))
            Reader.Fail(coChannel, QStringLiteral("%1 på %2 bruges også i række %3")
                                       .arg(ChannelText(Point.Channel), Point.Place)
                                       .arg(Channels.value(Channel)));
        Channels.insert(Channel, Row);
        List.Points << Point;
    }
    if (List.Points.isEmpty())
        throw ESignalListError(QStringLiteral("Signallisten har ingen punkter"));
    return List;
}

TSignalList ReadSignalList(const QString& FileName, const TPlan& Plan) {
    QFile File;
    try {
        OpenRegularFile(File, FileName);
    } catch (const EInOutError& E) {
        // Goes by the beginning of the message OpenRegularFile gives. If that wording changes, its
        // message is shown as it is instead of the shorter text.
        throw ESignalListError(QStringLiteral("Kan ikke læse signallisten %1: %2")
                                   .arg(FileName, E.Message.startsWith(QLatin1String("Ikke en"))
                                                      ? QStringLiteral("ikke en almindelig fil")
                                                      : E.Message));
    }
    // One byte beyond the limit is enough to tell a file that is too large from one that just
    // fits, without reading the rest.
    const QByteArray Bytes = File.read(MaxPlanBytes + 1);
    if (Bytes.size() > MaxPlanBytes)
        throw ESignalListError(
            QStringLiteral("Signallisten %1 er for stor (over 1 MB)").arg(FileName));
    if (std::any_of(Bytes.begin(), Bytes.end(), [](char C) {
            // Where char is signed, bytes from 0x80 up are negative and would pass for control
            // characters; the cast keeps letters such as æ. Zero bytes are refused, which also
            // stops UTF-16 text.
            const uchar U = uchar(C);
            return (U < 0x20 && U != '\t' && U != '\n' && U != '\r') || U == 0x7F;
        }))
        throw ESignalListError(
            QStringLiteral("Signallisten %1 er ikke en tekstfil (CSV)").arg(FileName));
    TSignalList List = ParseSignalList(Bytes, Plan);
    // Made absolute so that the name still leads to the file if the working directory changes
    // later.
    List.File = QFileInfo(FileName).absoluteFilePath();
    return List;
}
