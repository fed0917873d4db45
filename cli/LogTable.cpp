// dinctl log's table, from a record or straight from the text the log keeps.

#include "cli/LogTable.h"

#include "cli/RecordText.h"
#include "platform/Win1252.h"
#include "records/LogCsv.h"
#include "records/ModuleLog.h"

#include <QStringList>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// A cell on one line of its own: a message's line breaks and tabs (a verify
// mismatch names its fields a line each) written as \n and \t, and the
// backslash doubled, so one record is one line and its columns stay.
QString CellText(const QString& Text) {
    QString Cell;
    // Room for the text as it stands; it grows only when a character turns into an escape of two.
    Cell.reserve(Text.size());
    for (const QChar C : Text) {
        switch (C.unicode()) {
        // Doubled so the cell can be read back without doubt: otherwise a backslash and an n in
        // the text would look the same as a line break shown as \n.
        case '\\':
            Cell += QStringLiteral("\\\\");
            break;
        case '\n':
            Cell += QStringLiteral("\\n");
            break;
        case '\r':
            Cell += QStringLiteral("\\r");
            break;
        case '\t':
            Cell += QStringLiteral("\\t");
            break;
        default:
            Cell += C;
        }
    }
    return Cell;
}

// The log's tokens and the words the table shows for them, made once.
struct TWord {
    // Token is compared byte for byte with the log's text, so it is kept in Latin-1; Text goes
    // straight into the UTF-8 line.
    QByteArray Token, Text;
};
struct TWords {
    // The operation itself stays beside its words, since a run's end needs more of the record read
    // than the other operations do.
    QList<std::pair<TWord, TRecordOperation>> Operations;
    QList<TWord> Results;
    // Indexed by the type minus one. One text serves both ways here: the log's name for a type is
    // also what the column shows.
    std::array<QByteArray, ModuleTypeCount> Types;
};
const TWords& Words() {
    // A local static is made at the first call, once even with several threads, and lives until
    // the program ends, so pointers into it stay good.
    static const TWords W = [] {
        TWords All;
        for (TRecordOperation O : RecordOperations())
            All.Operations.append({{OperationToken(O).toLatin1(), OperationText(O).toUtf8()}, O});
        for (TRecordResult R : RecordResults())
            All.Results.append({ResultToken(R).toLatin1(), ResultText(R).toUtf8()});
        for (const TModuleType T : AllModuleTypes)
            All.Types[size_t(T - 1)] = QByteArray(ModuleName(T));
        return All;
    }();
    return W;
}

// Milliseconds since 1970 of "yyyy-MM-ddTHH:mm:ss.zzzZ", as ToJson writes
// a record's time; nothing for any other text, or a moment of no calendar.
std::optional<qint64> UtcMs(QByteArrayView T) {
    // The length comes first: it keeps each index here and in Number within the text.
    if (T.size() != 24 || T[4] != '-' || T[7] != '-' || T[10] != 'T' || T[13] != ':' ||
        T[16] != ':' || T[19] != '.' || T[23] != 'Z')
        return std::nullopt;
    // Gives -1 where a character is no digit, which the range checks below turn away along with
    // the values out of range.
    const auto Number = [&](int At, int Count) {
        int Value = 0;
        for (int I = At; I < At + Count; ++I) {
            if (T[I] < '0' || T[I] > '9')
                return -1;
            Value = Value * 10 + (T[I] - '0');
        }
        return Value;
    };
    const int Y = Number(0, 4), Mo = Number(5, 2), D = Number(8, 2), H = Number(11, 2),
              Mi = Number(14, 2), S = Number(17, 2), Ms = Number(20, 3);
    // A second of 60 is refused too, so a leap second goes the long way.
    if (Y < 1000 || Mo < 1 || Mo > 12 || D < 1 || H < 0 || H > 23 || Mi < 0 || Mi > 59 || S < 0 ||
        S > 59 || Ms < 0)
        return std::nullopt;
    // 2000 is a leap year by the 400 rule, 1900 is none. With the month's length checked below,
    // 2026-02-30 is refused, as February has 28 days that year.
    const bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
    static constexpr int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (D > MonthDays[Mo - 1] + (Mo == 2 && Leap ? 1 : 0))
        return std::nullopt;
    // Days from the civil date.
    const int Year = Mo <= 2 ? Y - 1 : Y;
    // The year is counted from March, so a leap day comes last in it and shifts no month. Years
    // start at 1000 here, so the division never meets a negative number.
    const int Era = Year / 400;
    const int YearOfEra = Year - Era * 400;
    // Days before the month, March being 0: April gives (153 + 2) / 5 = 31, May (306 + 2) / 5 =
    // 61.
    const int DayOfYear = (153 * (Mo > 2 ? Mo - 3 : Mo + 9) + 2) / 5 + D - 1;
    const int DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    // 400 years are 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself: year 1969, era 4, year of era 369, day of year 306, day of era 135080;
    // 584388 + 135080 - 719468 = 0.
    const qint64 Days = qint64(Era) * 146097 + DayOfEra - 719468;
    return ((Days * 24 + H) * 60 + Mi) * 60000 + qint64(S) * 1000 + Ms;
}

// The value of a JSON number's text, or nothing when the text is no number
// of JSON's form.
std::optional<double> JsonNumber(QByteArrayView Text) {
    // The form is walked by hand first, because from_chars alone also takes what JSON does not:
    // "inf", "nan", "007" or "1.".
    qsizetype I = 0;
    const qsizetype N = Text.size();
    const auto Digits = [&] {
        const qsizetype From = I;
        while (I < N && Text[I] >= '0' && Text[I] <= '9')
            ++I;
        return I - From;
    };
    if (I < N && Text[I] == '-')
        ++I;
    // A leading zero stands alone: in "012" the walk stops after the 0, and the test for the
    // text's end then refuses it.
    if (I < N && Text[I] == '0')
        ++I;
    else if (Digits() == 0)
        return std::nullopt;
    if (I < N && Text[I] == '.') {
        ++I;
        if (Digits() == 0)
            return std::nullopt;
    }
    if (I < N && (Text[I] == 'e' || Text[I] == 'E')) {
        ++I;
        if (I < N && (Text[I] == '+' || Text[I] == '-'))
            ++I;
        if (Digits() == 0)
            return std::nullopt;
    }
    if (I != N)
        return std::nullopt;
    double Value = 0;
    // from_chars reads a decimal point whatever the locale. A number beyond a double, such as
    // 1e999, comes back as an error and gives nothing.
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + N, Value);
    if (Error != std::errc() || End != Text.data() + N || !std::isfinite(Value))
        return std::nullopt;
    return Value;
}

// A whole number that an int holds exactly, as QJsonValue::toInt reads one.
std::optional<int> JsonInt(QByteArrayView Text) {
    const std::optional<double> Value = JsonNumber(Text);
    // The range is tested before the cast, as converting a double outside int's range is
    // undefined. "3.0" gives 3, "1.5" nothing.
    if (!Value || *Value != std::trunc(*Value) || *Value < -2147483648.0 || *Value > 2147483647.0)
        return std::nullopt;
    return int(*Value);
}

// The readings of a flat object of numbers ("values" as the log writes it).
std::optional<TRecordReadings> Readings(QByteArrayView Object) {
    TRecordReadings R;
    if (Object.size() < 2 || Object.front() != '{' || Object.back() != '}')
        return std::nullopt;
    if (Object.size() == 2)
        return R;
    qsizetype I = 1;
    // Views into Object, not copies; up to eight keys need no heap memory.
    QVarLengthArray<QByteArrayView, 8> Seen;
    for (;;) {
        const std::optional<QByteArrayView> Key = PlainString(Object, I);
        if (!Key || Seen.contains(*Key))
            return std::nullopt;
        Seen.append(*Key);
        // Past the key and its two quotes, to the colon.
        I += Key->size() + 2;
        if (I >= Object.size() || Object[I] != ':')
            return std::nullopt;
        const qsizetype From = ++I;
        // A number holds neither a comma nor a brace, so the first of them ends it. A string or a
        // nested object cut off here fails as a number, and the whole object is given up.
        while (I < Object.size() && Object[I] != ',' && Object[I] != '}')
            ++I;
        if (I >= Object.size())
            return std::nullopt;
        const QByteArrayView Value = Object.sliced(From, I - From);
        const std::optional<double> Number = JsonNumber(Value);
        if (!Number)
            return std::nullopt;
        // A key not named here, such as "replyMs", must still hold a number but is otherwise
        // passed over.
        if (*Key == "analogInMa")
            R.AnalogInMa = *Number;
        else if (*Key == "analogOutMa")
            R.AnalogOutMa = *Number;
        else if (*Key == "counter")
            R.Counter = CounterReading(*Number);
        else if (*Key == "inputs" || *Key == "outputs") {
            const std::optional<int> Bits = JsonInt(Value);
            if (!Bits)
                return std::nullopt;
            (*Key == "inputs" ? R.Inputs : R.Outputs) = *Bits;
        }
        // The closing brace counts only as the last character; anything after it means the object
        // was not flat.
        if (Object[I] == '}')
            return I == Object.size() - 1 ? std::optional(R) : std::nullopt;
        ++I;
    }
}

// The keys the table reads, each once at most.
enum TTableKey {
    tkTime,
    tkOperation,
    tkResult,
    tkType,
    tkStation,
    tkId,
    tkNumber,
    tkOutputId,
    tkSetup,
    tkValues,
    tkCount,
    tkFailures,
    tkMessage,
    tkFile,
    // Not a key but their count, the size of the array that AddLogTableLineOfText fills; new keys
    // go before it.
    tkKeys
};
// Which of them Name is: by its length first, each compare of a constant
// length, which the compiler writes out in place.
std::optional<TTableKey> TableKeyOf(QByteArrayView Name) {
    // The name is a view with no zero at its end, so each compare must stay within the length of
    // its case.
    const char* N = Name.data();
    switch (Name.size()) {
    case 2:
        if (std::memcmp(N, "id", 2) == 0)
            return tkId;
        break;
    case 4:
        if (std::memcmp(N, "time", 4) == 0)
            return tkTime;
        if (std::memcmp(N, "type", 4) == 0)
            return tkType;
        if (std::memcmp(N, "file", 4) == 0)
            return tkFile;
        break;
    case 5:
        if (std::memcmp(N, "setup", 5) == 0)
            return tkSetup;
        if (std::memcmp(N, "count", 5) == 0)
            return tkCount;
        break;
    case 6:
        if (std::memcmp(N, "result", 6) == 0)
            return tkResult;
        if (std::memcmp(N, "number", 6) == 0)
            return tkNumber;
        if (std::memcmp(N, "values", 6) == 0)
            return tkValues;
        break;
    case 7:
        if (std::memcmp(N, "station", 7) == 0)
            return tkStation;
        if (std::memcmp(N, "message", 7) == 0)
            return tkMessage;
        break;
    case 8:
        if (std::memcmp(N, "outputId", 8) == 0)
            return tkOutputId;
        if (std::memcmp(N, "failures", 8) == 0)
            return tkFailures;
        break;
    case 9:
        if (std::memcmp(N, "operation", 9) == 0)
            return tkOperation;
        break;
    default:
        break;
    }
    // No key of the table: the caller skips it and does not give the record up for it.
    return std::nullopt;
}

} // namespace

// Ten columns, in the order in which LogTableLine and AddLogTableLineOfText lay out their cells; a
// change to one has to be made in all three.
QString LogTableHeader() {
    return QString::fromUtf8(
        "Tid\tStation\tHandling\tResultat\tModul\tID\tNr.\tUd-ID\tTegn\tVærdier");
}

QString LogTableLine(const TModuleRecord& R) {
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
    QStringList Shown;
    // Each cell is escaped before the joining, so the only real tabs in the line are those between
    // columns.
    for (const QString& Cell : Cells)
        Shown << CellText(Cell);
    return Shown.join(QLatin1Char('\t'));
}

// Works on views into Text: the keys are located, each value needed is checked, and the cells are
// copied in one go at the end. Every refusal comes before Out is resized, which is what leaves it
// untouched.
bool AddLogTableLineOfText(const QByteArray& Text, QByteArray& Out) {
    if (Text.size() < 2 || !Text.startsWith('{') || !Text.endsWith('}'))
        return false;
    // Found points into Keys, so Keys must not change once the loop below has run.
    TTopKeys Keys;
    if (!TopKeys(Text, Keys))
        return false;
    std::array<const TTopKey*, tkKeys> Found{};
    for (const TTopKey& K : Keys)
        if (const std::optional<TTableKey> Key = TableKeyOf(K.Name)) {
            if (Found[*Key])
                return false; // a key twice: which one counts is the parser's
            Found[*Key] = &K;
        }
    // A string value where the key is there, empty where it is not, as
    // FromJson's toString gives them.
    bool Readable = true;
    const auto String = [&](TTableKey Key) -> QByteArrayView {
        if (!Found[Key])
            return {};
        // A value that cannot be read gives an empty view and clears Readable for good, so many
        // strings can be fetched in a row and judged by one test.
        const std::optional<QByteArrayView> Value = TextString(Text, Found[Key]->Value);
        Readable = Readable && Value;
        return Value.value_or(QByteArrayView());
    };
    const TWords& W = Words();
    if (!Found[tkTime] || !Found[tkOperation] || !Found[tkResult])
        return false;
    const std::optional<qint64> Ms = UtcMs(String(tkTime));
    // Exactly the 19 characters of "yyyy-MM-dd HH:mm:ss" with no zero after them; the cell made of
    // it states its length.
    char Time[19];
    if (!Ms || !LocalTimeDigits(*Ms, Time))
        return false;
    const QByteArrayView OperationToken = String(tkOperation), ResultToken = String(tkResult);
    const std::pair<TWord, TRecordOperation>* Operation = nullptr;
    for (const auto& O : W.Operations)
        if (O.first.Token == OperationToken)
            Operation = &O;
    const TWord* Result = nullptr;
    for (const TWord& R : W.Results)
        if (R.Token == ResultToken)
            Result = &R;
    if (!Operation || !Result)
        return false;
    std::optional<TModuleType> Type;
    // No type at all is fine and leaves its cell empty; a type that is there under an unknown
    // name, such as "anain", is not.
    if (Found[tkType]) {
        const QByteArrayView Name = String(tkType);
        for (const TModuleType T : AllModuleTypes)
            if (Name == W.Types[size_t(T - 1)])
                Type = T;
        if (!Type)
            return false;
    }
    const QByteArrayView Station = String(tkStation), Id = String(tkId), Number = String(tkNumber),
                         OutputId = String(tkOutputId), Setup = String(tkSetup),
                         Message = String(tkMessage), File = String(tkFile);
    // Must stand before any of the strings is used: until here an unreadable one looks the same as
    // an absent one.
    if (!Readable)
        return false;
    // A setup is kept as the characters of its bytes: beyond ASCII that is
    // the code page's business.
    for (const char C : Setup)
        if (static_cast<unsigned char>(C) >= 0x80)
            return false;
    TRecordReadings Values;
    if (Found[tkValues]) {
        const qsizetype From = Found[tkValues]->Value;
        // The first brace ends the object only if it is flat. With a nested object or a brace
        // inside a string the piece is cut short, and Readings refuses it.
        const qsizetype End = Text.indexOf('}', From);
        if (End < 0)
            return false;
        const std::optional<TRecordReadings> Read =
            Readings(QByteArrayView(Text).sliced(From, End + 1 - From));
        if (!Read)
            return false;
        Values = *Read;
    }
    int Count = 0, Failures = 0;
    // Only a run's end shows these two, so in other records they are not even looked at.
    if (Operation->second == roTestEnd) {
        const auto Whole = [&](TTableKey Key, int& Into) {
            // An absent count stays 0, while one that is there and no whole number sends the
            // record the long way.
            if (!Found[Key])
                return true;
            const qsizetype From = Found[Key]->Value;
            qsizetype End = From;
            while (End < Text.size() && Text[End] != ',' && Text[End] != '}')
                ++End;
            const std::optional<int> Value = JsonInt(QByteArrayView(Text).sliced(From, End - From));
            Into = Value.value_or(0);
            return bool(Value);
        };
        if (!Whole(tkCount, Count) || !Whole(tkFailures, Failures))
            return false;
    }
    // The values' words as RecordValues makes them (a message's and a file's
    // text among them).
    const bool Plain = !Values.AnalogInMa && !Values.AnalogOutMa && !Values.Counter &&
                       !Values.Inputs && !Values.Outputs && Operation->second != roTestEnd &&
                       File.isEmpty();
    // In the plain case the message alone is the cell and no text is built. Shown has to live
    // until the copying is done, as the last cell may be a view of it.
    const QByteArray Shown =
        Plain ? QByteArray()
              : RecordValuesText(Values, Type, Operation->second, Count, Failures, Message, File);
    // No CellText here: JSON writes a backslash, tab or line break in a string as an escape, and
    // strings with escapes have been refused by now.
    const std::array<QByteArrayView, 10> Cells = {QByteArrayView(Time, 19),
                                                  Station,
                                                  Operation->first.Text,
                                                  Result->Text,
                                                  Type ? QByteArrayView(W.Types[size_t(*Type - 1)])
                                                       : QByteArrayView(),
                                                  Id,
                                                  Number,
                                                  OutputId,
                                                  Setup,
                                                  Plain ? Message : QByteArrayView(Shown)};
    // Made in place: the line's room taken once.
    qsizetype Size = qsizetype(Cells.size()) - 1;
    // Size starts at nine, the tabs between ten cells.
    for (const QByteArrayView& C : Cells)
        Size += C.size();
    qsizetype At = Out.size();
    Out.resize(At + Size);
    // Taken after the resize, which may move the bytes. What Out held before stays in front, as At
    // starts at its old size.
    char* To = Out.data();
    for (size_t I = 0; I < Cells.size(); ++I) {
        if (I > 0)
            To[At++] = '\t';
        if (!Cells[I].isEmpty()) // an empty cell may have no bytes at all
            std::memcpy(To + At, Cells[I].data(), size_t(Cells[I].size()));
        At += Cells[I].size();
    }
    // No line break is added; ending the line is left to the caller.
    return true;
}
