/*
 * Reads a cabinet's plan from a CSV file into rows that are checked and carry their setup
 * characters. ReadPlan opens the file and hands its bytes to PlanFromBytes, which refuses
 * oversized or binary content and passes the rest to ParsePlan. That one maps the header's
 * columns, sends each filled line through ReadRow and compares module addresses over the whole
 * plan. The first fault ends the reading with an EPlanError, so a caller gets a complete plan or
 * none.
 */
#include "module/Plan.h"

#include "module/CsvText.h"
#include "module/SetupFile.h"
#include "module/SetupRecord.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>
#include <cmath>

namespace {

// The values index ColumnNames and ColumnCaptions, so a new column goes before coCount and needs a
// row in both at the same position.
enum TColumn { coPlace, coType, coId, coNumber, coLevel, coDelay, coOutputId, coNote, coCount };

// The names a column is known by: the main window's label first, then the
// short forms a technician writes in a header.
const char* const ColumnNames[coCount][4] = {
    {"placering", "plads", "place", nullptr},
    {"modultype", "type", nullptr, nullptr},
    {"modul id", "id", nullptr, nullptr},
    {"modul nr.", "modul nr", "nr.", "nr"},
    {"ændring på", "ændring", "level", nullptr},
    {"delay", "forsinkelse", nullptr, nullptr},
    {"modul id output", "id output", "output id", nullptr},
    {"note", "bemærkning", nullptr, nullptr},
};

const char* const ColumnCaptions[coCount] = {"Placering",       "Modultype",  "Modul ID",
                                             "Modul nr.",       "Ændring på", "Delay",
                                             "Modul ID output", "Note"};

using TRecord = TCsvRecord;

using TRowReader = TCsvRowReader<TColumn, EPlanError>;

// Length is the message for a wrong length, not a number. Characters are checked first, so an ID
// with a forbidden character is refused for that even if it is also too short. Each accepted
// character has a single byte, so the three make exactly 3 bytes.
QString IdField(const TRowReader& Reader, TColumn Column, const QString& Length) {
    const QString Id = ModuleIdText(Reader.Field(Column));
    for (const QChar C : Id)
        // A control character cannot be seen in the window and cuts the
        // request it travels in; one with no single byte cannot be stored.
        if (!IsAnsiChar(C) || C.category() == QChar::Other_Control)
            Reader.Fail(Column, QStringLiteral("Modul ID kan ikke indeholde tegnet '%1'").arg(C));
    if (Id.size() != 3)
        Reader.Fail(Column, Length);
    return Id;
}

// Gives the level as a count of 0.005 mA steps. An empty field means 200, which is 1.000 mA.
int LevelField(const TRowReader& Reader) {
    QString Text = Reader.Field(coLevel);
    if (Text.isEmpty())
        return 200;
    Text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool Ok = false;
    const double Steps = Text.toDouble(&Ok) / 0.005;
    const long Item = std::lround(Steps);
    // The division may not come out exact, so a value within a millionth of a step is taken as
    // whole. 0,125 becomes 0.125 and step 25; 0.007 is 1.4 steps, rounds to 1 and is refused.
    if (!Ok || Item < 0 || Item >= LevelItems || std::fabs(Steps - double(Item)) > 1e-6)
        Reader.Fail(coLevel,
                    QStringLiteral("Ændring på skal være 0.000 til 1.275 mA i trin på 0.005"));
    return int(Item);
}

void DelayField(const TRowReader& Reader, TPlanRow& Row) {
    const QString Text = Reader.Field(coDelay);
    if (Text.isEmpty())
        return;
    static const QRegularExpression Form(QStringLiteral("^(\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch Match = Form.match(Text);
    const int Hour = Match.captured(1).toInt();
    const int Minute = Match.captured(2).toInt();
    const int Second = Match.captured(3).toInt();
    // The captures are read before the match is tested; without a match they are empty and turn
    // into 0, and hasMatch then refuses the field. Row is written only after that, so 0:01:30 sets
    // 0, 1 and 30 together.
    if (!Match.hasMatch() || Hour >= HourItems || Minute >= MinuteItems || Second >= SecondItems)
        Reader.Fail(coDelay, QStringLiteral("Delay skal være t:mm:ss, højst 2:59:59"));
    Row.Hour = Hour;
    Row.Minute = Minute;
    Row.Second = Second;
}

TPlanRow ReadRow(const TRowReader& Reader, int Row) {
    TPlanRow Plan;
    Plan.Row = Row;
    Plan.Place = Reader.Field(coPlace);
    if (Plan.Place.isEmpty())
        Reader.Fail(coPlace, QStringLiteral("Placering mangler"));
    const std::optional<TModuleType> Type = TypeFromName(Reader.Field(coType));
    if (!Type)
        Reader.Fail(
            coType,
            QStringLiteral("Vælg modultype: '%1' er ingen modultype").arg(Reader.Field(coType)));
    // Relies on Reader.Fail throwing: if it returned, an empty Type would be read here. The checks
    // below count on it in the same way.
    Plan.Type = *Type;
    Plan.Id = IdField(Reader, coId, QStringLiteral("Modul ID skal være på 3 tegn"));
    Plan.Number = Reader.Field(coNumber).toUpper();
    if (Plan.Number.isEmpty())
        Reader.Fail(coNumber, QStringLiteral("Vælg modul nr."));
    if (NumberItem(Plan.Number) < 0)
        Reader.Fail(coNumber, QStringLiteral("Modul nr. skal være 1-9 eller A-F"));
    // Fields the type has no use for are passed over: a spreadsheet filled
    // down a column leaves values where the window would hide the field.
    const TModuleTypeFacts& Facts = TypeFacts(Plan.Type);
    if (Facts.ChangeLevel)
        Plan.ChangeLevel = LevelField(Reader);
    if (Facts.Delay)
        DelayField(Reader, Plan);
    if (Facts.OutputId)
        Plan.OutputId =
            IdField(Reader, coOutputId, QStringLiteral("Modul ID output skal være på 3 tegn"));
    Plan.Note = Reader.Field(coNote);

    TSetupFormValues Values;
    Values.Id = Plan.Id;
    Values.Number = Plan.Number;
    Values.ChangeLevel = Plan.ChangeLevel;
    Values.Hour = Plan.Hour;
    Values.Minute = Plan.Minute;
    Values.Second = Plan.Second;
    Values.TypeDigit = QLatin1Char(Facts.TypeDigit);
    Values.Type = Plan.Type;
    Values.OutputId = Plan.OutputId;
    TModulSetup Blank;
    Blank.fill(' ');
    const TSetupBuild Built = BuildSetup(Values, Blank);
    if (!Built.Built) {
        // The IDs' lengths are checked above; what is left is a delay longer
        // than the type's record keeps, or an in/out module's output ID.
        const int Fifths = 5 * (3600 * Plan.Hour + 60 * Plan.Minute + Plan.Second);
        // Picks the column to blame. Delays are compared in fifths of a second: 0:01:30 is 90
        // seconds, so 450. A delay above the type's limit comes first, then the output ID, and the
        // module ID is the fallback.
        Reader.Fail(Fifths > Facts.MaxDelayFifths ? coDelay
                    : Facts.OutputId              ? coOutputId
                                                  : coId,
                    Built.Warning);
    }
    Plan.Setup = Built.Setup;
    return Plan;
}

} // namespace

TModuleTarget TPlanRow::Target() const {
    TModuleTarget T;
    T.Type = Type;
    T.Id = ToAnsi(Id);
    T.OutputId = ToAnsi(OutputId);
    T.Number = ToAnsi(Number);
    T.AnalogCode = AnalogCodes[1]; // 4.0 mA: the output's off
    T.Outputs = 0;
    return T;
}

QByteArray TPlanRow::Address() const {
    return InputAddress(Target());
}

QString PlanTypeCaption(TModuleType Type) {
    return TypeCaption(Type);
}

QString PlanTypeToken(TModuleType Type) {
    return TypeCliName(Type);
}

TPlan ParsePlan(const QByteArray& Bytes) {
    const QList<TRecord> Records = CsvRecords(CsvText(Bytes));
    qsizetype HeaderAt = 0;
    while (HeaderAt < Records.size() && BlankCsvRecord(Records[HeaderAt]))
        ++HeaderAt;
    if (HeaderAt == Records.size())
        throw EPlanError(QStringLiteral("Anlægget er tomt: ingen overskrift og ingen moduler"));

    const QStringList& Headers = Records[HeaderAt];
    // Maps a TColumn to its place in the header, which lets the columns stand in any order.
    QHash<int, int> Columns;
    for (int At = 0; At < Headers.size(); ++At) {
        const std::optional<TColumn> Column = CsvColumnOf<TColumn>(ColumnNames, Headers[At]);
        if (!Column) {
            if (Headers[At].trimmed().isEmpty())
                continue;
            throw EPlanError(QStringLiteral("Række %1: ukendt kolonne \"%2\"")
                                 .arg(HeaderAt + 1)
                                 .arg(Headers[At].simplified()));
        }
        // Two spellings of one column clash too: modul id and id both mean coId.
        if (Columns.contains(*Column))
            throw EPlanError(QStringLiteral("Række %1: kolonnen \"%2\" står der to gange")
                                 .arg(HeaderAt + 1)
                                 .arg(Headers[At].simplified()));
        Columns.insert(*Column, At);
    }
    for (TColumn Needed : {coPlace, coType, coId, coNumber})
        if (!Columns.contains(Needed))
            throw EPlanError(QStringLiteral("Række %1: kolonnen \"%2\" mangler")
                                 .arg(HeaderAt + 1)
                                 .arg(QString::fromUtf8(ColumnCaptions[Needed])));

    TPlan Plan;
    // Every address a module answers on, with the row that has it: two
    // modules on one line must never answer the same request.
    QHash<QByteArray, int> Addresses;
    for (qsizetype At = HeaderAt + 1; At < Records.size(); ++At) {
        if (BlankCsvRecord(Records[At]))
            continue;
        // Counts from 1 and includes blank records and the header: with the header first, a module
        // right below it is row 2.
        const int Row = int(At) + 1;
        const TRowReader Reader(Records[At], Row, Columns, Headers, ColumnCaptions);
        const TPlanRow PlanRow = ReadRow(Reader, Row);
        // An in/out module has two addresses. Both go into the one table, so an output address is
        // also held against other modules' input addresses.
        QList<std::pair<QByteArray, TColumn>> Own = {{PlanRow.Address(), coId}};
        if (TypeFacts(PlanRow.Type).OutputId)
            Own.append({OutputAddress(PlanRow.Target()), coOutputId});
        for (const auto& [Address, Column] : Own) {
            if (Addresses.contains(Address))
                Reader.Fail(Column, QStringLiteral("adressen %1 bruges også i række %2")
                                        .arg(FromAnsi(Address))
                                        .arg(Addresses.value(Address)));
            // Inserted inside the loop, so that a row whose own two addresses are equal is caught
            // on its second pass, with its own row named.
            Addresses.insert(Address, Row);
        }
        Plan.Rows << PlanRow;
    }
    if (Plan.Rows.isEmpty())
        throw EPlanError(QStringLiteral("Anlægget har ingen moduler"));
    return Plan;
}

TPlan ReadPlan(const QString& FileName) {
    QFile File;
    try {
        OpenRegularFile(File, FileName);
    } catch (const EInOutError& E) {
        // Goes by the wording of OpenRegularFile's message: if that text changes, the whole
        // message is shown instead of the short one.
        throw EPlanError(QStringLiteral("Kan ikke læse anlægget %1: %2")
                             .arg(FileName, E.Message.startsWith(QLatin1String("Ikke en"))
                                                ? QStringLiteral("ikke en almindelig fil")
                                                : E.Message));
    }
    // A cabinet's plan is a few hundred rows: anything far bigger is some
    // other file, never read whole into memory.
    if (File.size() > MaxPlanBytes)
        throw EPlanError(QStringLiteral("Anlægget %1 er for stort (over 1 MB)").arg(FileName));
    // Asks for one byte above the limit: a file that grew after the size test then arrives too
    // large and is refused, instead of being parsed cut off.
    TPlan Plan = PlanFromBytes(File.read(MaxPlanBytes + 1), FileName);
    // Replaces the name PlanFromBytes stored with an absolute path, which still fits if the
    // working folder changes.
    Plan.File = QFileInfo(FileName).absoluteFilePath();
    return Plan;
}

TPlan PlanFromBytes(const QByteArray& Bytes, const QString& FileName) {
    if (Bytes.size() > MaxPlanBytes)
        throw EPlanError(QStringLiteral("Anlægget %1 er for stort (over 1 MB)").arg(FileName));
    // A spreadsheet's own file (.xlsx, .ods: a zip) or any other binary is
    // no CSV; said in one line, none of its bytes repeated.
    if (std::any_of(Bytes.begin(), Bytes.end(), [](char C) {
            // As a signed char, æ and other bytes from 0x80 up would be negative and count as
            // control characters; the cast keeps them text. Zero bytes are refused, which also
            // shuts out ordinary UTF-16 text.
            const uchar U = uchar(C);
            return (U < 0x20 && U != '\t' && U != '\n' && U != '\r') || U == 0x7F;
        }))
        throw EPlanError(QStringLiteral("Anlægget %1 er ikke en tekstfil (CSV)").arg(FileName));
    TPlan Plan = ParsePlan(Bytes);
    Plan.File = FileName;
    return Plan;
}
