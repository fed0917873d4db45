/*
 * Turns module log records into text: local times, a line of readings, and CSV built from both.
 * ModuleLogCsv joins the header and a CsvLine for each record; CsvLine takes its time from
 * RecordTime and its readings from RecordValues, which passes through RecordReadings to
 * RecordValuesText. Times go through a clock kept for each thread, which remembers a zone offset
 * between calls, and RecordValuesText likewise keeps the last locale's signs for each thread, so
 * long listings repeat little work.
 */
#include "records/LogCsv.h"

#include "link/ModuleTypes.h"
#include "module/CsvText.h"
#include "platform/Win1252.h"

#include <QJsonValue>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString TypeText(const TModuleRecord& R) {
    return R.Type ? QString::fromLatin1(ModuleName(*R.Type)) : QString();
}

} // namespace

TLocalClock::TLocalClock(const QTimeZone& Zone) : FZone(Zone) {}

// Writes exactly 19 characters and no terminating zero, so callers must pass the length on, as
// RecordTime does.
bool TLocalClock::Digits(qint64 UtcMs, char (&Text)[19]) {
    if (!FZone.isValid())
        return false;
    // The span starts out empty (FLow 1, FHigh 0), so the first call always asks the zone.
    if (UtcMs < FLow || UtcMs >= FHigh) {
        // The offset and the span of time it holds for, between the zone's
        // transitions: a listing asks the zone once a span, not once a line.
        const QDateTime At = QDateTime::fromMSecsSinceEpoch(UtcMs, QTimeZone::utc());
        FOffsetMs = qint64(FZone.offsetFromUtc(At)) * 1000;
        constexpr qint64 Never = std::numeric_limits<qint64>::max();
        if (FZone.hasTransitions()) {
            const QTimeZone::OffsetData Next = FZone.nextTransition(At);
            // previousTransition looks strictly before the moment it is given; the extra
            // millisecond lets a transition at exactly UtcMs count as the start of its own span.
            const QTimeZone::OffsetData Last = FZone.previousTransition(At.addMSecs(1));
            FHigh = Next.atUtc.isValid() ? Next.atUtc.toMSecsSinceEpoch() : Never;
            FLow = Last.atUtc.isValid() ? Last.atUtc.toMSecsSinceEpoch() : -Never;
        } else if (FZone.hasDaylightTime()) {
            FLow = UtcMs; // rules without a table: this moment only
            FHigh = UtcMs + 1;
        } else {
            FLow = -Never;
            FHigh = Never;
        }
        // Should the transitions reported not enclose UtcMs, the offset is kept for this one
        // moment only and not reused for its neighbours.
        if (UtcMs < FLow || UtcMs >= FHigh) {
            FLow = UtcMs;
            FHigh = UtcMs + 1;
        }
    }
    // The civil date of a count of days (days from civil, turned round).
    const qint64 LocalMs = UtcMs + FOffsetMs;
    // Division rounds down, also before 1970: LocalMs -1 gives day -1 and second 86399, that is
    // 1969-12-31 23:59:59. Plain division would give day 0 and a negative time.
    const qint64 Days = LocalMs >= 0 ? LocalMs / 86400000 : (LocalMs - 86399999) / 86400000;
    const qint64 InDay = (LocalMs - Days * 86400000) / 1000;
    // Days are counted from 1 March of year 0, so a leap day falls last in its year; an era is 400
    // years, 146097 days. Day 0 gives Z 719468, era 4, day of era 135080, year of era 369, day of
    // year 306 and month index 10: 1 January. January and February belong to the next calendar
    // year, hence 369 + 1600 + 1 = 1970.
    const qint64 Z = Days + 719468;
    const qint64 Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const qint64 DayOfEra = Z - Era * 146097;
    const qint64 YearOfEra =
        (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const qint64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const qint64 MonthIndex = (5 * DayOfYear + 2) / 153;
    const qint64 Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
    const qint64 Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
    const qint64 Year = YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0);
    // Checked before anything is written: the layout has room for four year digits, and a caller
    // may rely on Text being untouched after false.
    if (Year < 1000 || Year > 9999)
        return false;
    // Fills from the right, so short values get leading zeros: 7 in two places becomes "07".
    const auto Put = [&Text](int At, qint64 Value, int Count) {
        for (int I = Count - 1; I >= 0; --I, Value /= 10)
            Text[At + I] = char('0' + Value % 10);
    };
    Put(0, Year, 4);
    Put(5, Month, 2);
    Put(8, Day, 2);
    Put(11, InDay / 3600, 2);
    Put(14, InDay / 60 % 60, 2);
    Put(17, InDay % 60, 2);
    Text[4] = Text[7] = '-';
    Text[10] = ' ';
    Text[13] = Text[16] = ':';
    return true;
}

// The clock is one for each thread because Digits changes its remembered span without a lock.
bool LocalTimeDigits(qint64 UtcMs, char (&Text)[19]) {
    // The system's zone read once: local time through the C library looks
    // at /etc/localtime again for every record of a long listing.
    thread_local TLocalClock Clock(QTimeZone::systemTimeZone());
    return Clock.Digits(UtcMs, Text);
}

QString RecordTime(const TModuleRecord& Record) {
    char Text[19];
    if (Record.Time.isValid() && LocalTimeDigits(Record.Time.toMSecsSinceEpoch(), Text))
        return QString::fromLatin1(Text, 19);
    // Reached for what Digits declines, such as years outside its range; an invalid time comes out
    // as an empty string.
    static const QTimeZone Zone = QTimeZone::systemTimeZone();
    const QDateTime Local =
        Zone.isValid() ? Record.Time.toTimeZone(Zone) : Record.Time.toLocalTime();
    return Local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 CounterReading(double Value) {
    // A count beyond what 64 bits hold is no count a module gives: held at
    // the nearest end rather than turned into an arbitrary one.
    constexpr double Most = 9223372036854774784.0; // the largest double below 2^63
    // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it is
    // taken out first.
    if (std::isnan(Value))
        return 0;
    return qint64(std::clamp(Value, -Most, Most));
}

// A missing key leaves its reading unset, and RecordValuesText then omits that part. A key that is
// present but holds no number reads as 0 and is still shown.
TRecordReadings RecordReadings(const QJsonObject& V) {
    TRecordReadings R;
    if (V.contains("analogInMa"))
        R.AnalogInMa = V["analogInMa"].toDouble();
    if (V.contains("analogOutMa"))
        R.AnalogOutMa = V["analogOutMa"].toDouble();
    if (V.contains("counter"))
        R.Counter = CounterReading(V["counter"].toDouble());
    if (V.contains("inputs"))
        R.Inputs = V["inputs"].toInt();
    if (V.contains("outputs"))
        R.Outputs = V["outputs"].toInt();
    return R;
}

QString RecordValues(const TModuleRecord& R, const QLocale& Locale) {
    return QString::fromUtf8(RecordValuesText(RecordReadings(R.Values), R.Type, R.Operation,
                                              R.Count, R.Failures, R.Message.toUtf8(),
                                              R.File.toUtf8(), Locale));
}

QByteArray RecordValuesText(const TRecordReadings& V, std::optional<TModuleType> Type,
                            TRecordOperation Operation, int Count, int Failures,
                            QByteArrayView Message, QByteArrayView File, const QLocale& Locale) {
    // A value of a few digits as Locale writes it, without the locale's whole
    // number formatter where that would give the same: Western digits and
    // no group separator below 1000. In UTF-8 throughout: dinctl's listing
    // writes it as it is.
    thread_local QLocale Known = QLocale::c();
    // These starting values are those of the C locale in Known, so the two agree before any other
    // locale is seen.
    thread_local bool Plain = true;
    thread_local QByteArray Point = ".", Minus = "-";
    if (Locale != Known) {
        Known = Locale;
        Plain = Locale.zeroDigit() == QLatin1String("0");
        Point = Locale.decimalPoint().toUtf8();
        Minus = Locale.negativeSign().toUtf8();
    }
    QByteArray Text;
    Text.reserve(64);
    // The separator goes before each part except the first, so absent readings leave no stray ";
    // ". An input of 4 mA and a count of 12 under a Danish locale give "ind 4,000 mA; tæller 12".
    const auto Part = [&Text](std::initializer_list<QByteArrayView> Pieces) {
        if (!Text.isEmpty())
            Text += "; ";
        for (const QByteArrayView& Piece : Pieces)
            Text.append(Piece);
    };
    const auto Number = [&](double Value, int Decimals) {
        // Written as a negated comparison so that NaN, which compares false, also goes to the
        // locale's formatter.
        if (!Plain || !(std::abs(Value) < 1000))
            return Locale.toString(Value, 'f', Decimals).toUtf8();
        QByteArray Digits = QByteArray::number(Value, 'f', Decimals);
        if (Point != ".")
            Digits.replace('.', Point);
        if (Minus != "-" && Digits.startsWith('-'))
            Digits.replace(0, 1, Minus);
        return Digits;
    };
    if (V.AnalogInMa)
        Part({"ind ", Number(*V.AnalogInMa, 3), " mA"});
    if (V.AnalogOutMa)
        Part({"ud ", Number(*V.AnalogOutMa, 1), " mA"});
    // The count is written without the locale, so it has no group separators however large it is.
    if (V.Counter)
        Part({"tæller ", QByteArray::number(*V.Counter)});
    // Bit 0 is input or output 1, written first as the window's boxes go.
    const auto Bits = [](int Value, int Count) {
        // Value 5 at width 4 gives "1010": bits 0 and 2 are set, and the lowest is written first.
        // Bits beyond the width are not shown.
        QByteArray S(Count, '0');
        for (int I = 0; I < Count; ++I)
            if ((Value >> I) & 1)
                S[I] = '1';
        return S;
    };
    // As many as the type has; four where the record names no type.
    const auto Width = [&Type](int TModuleTypeFacts::*Count) {
        // A type whose own count is 0 also falls back to four, so a reading recorded for it still
        // shows.
        return Type && TypeFacts(*Type).*Count > 0 ? TypeFacts(*Type).*Count : 4;
    };
    if (V.Inputs)
        Part({"ind ", Bits(*V.Inputs, Width(&TModuleTypeFacts::Inputs))});
    if (V.Outputs)
        Part({"ud ", Bits(*V.Outputs, Width(&TModuleTypeFacts::Outputs))});
    if (Operation == roTestEnd)
        Part({QByteArray::number(Count), " gennemløb, ", QByteArray::number(Failures), " fejl"});
    if (!Message.isEmpty())
        Part({Message});
    if (!File.isEmpty())
        Part({File});
    return Text;
}

// Any Danish locale gets Denmark's number format, whatever its territory; others keep the defaults
// of TCsvFormat.
TCsvFormat CsvFormatOf(const QLocale& Locale) {
    if (Locale.language() == QLocale::Danish)
        return {QLatin1Char(';'), QLocale(QLocale::Danish, QLocale::Denmark)};
    return {};
}

QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records) {
    return ModuleLogCsv(Records, CsvFormatOf(QLocale()));
}

// The column names contain no commas, so replacing every comma changes separators only. Their
// order must match Fields in CsvLine.
QString CsvHeader(const TCsvFormat& Format) {
    return QString::fromUtf8("Tid,Handling,Resultat,Port,Modul,Type,ID,Nummer,Ud-ID,Setup,"
                             "Tilbagelæst,Værdier,Kilde,Station")
        .replace(QLatin1Char(','), Format.Separator);
}

// The number locale and the separator come from the same Format, and CsvField is told the
// separator since the readings may contain a decimal comma.
QString CsvLine(const TModuleRecord& R, const TCsvFormat& Format) {
    const QString Fields[] = {RecordTime(R),
                              OperationText(R.Operation),
                              ResultText(R.Result),
                              R.Port,
                              R.ModuleName,
                              TypeText(R),
                              R.Id,
                              R.Number,
                              R.OutputId,
                              FromAnsi(R.Setup),
                              FromAnsi(R.ReadBack),
                              RecordValues(R, Format.Numbers),
                              R.Source,
                              R.Station};
    QStringList Quoted;
    for (const QString& F : Fields)
        Quoted << CsvField(F, Format.Separator);
    return Quoted.join(Format.Separator);
}

// The last line is ended too, so an empty list gives the header and one line end.
QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records, const TCsvFormat& Format) {
    QStringList Lines;
    Lines << CsvHeader(Format);
    for (const TModuleRecord& R : Records)
        Lines << CsvLine(R, Format);
    return (Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}
