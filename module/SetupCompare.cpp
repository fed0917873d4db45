/*
 * Compares two setup records field by field and turns the differences into text. A table gives
 * each field's place and the function that shows it; the comparison walks that table and calls the
 * function for both records only where their bytes differ. The single-field texts at the end use
 * the same functions, so a value reads alike everywhere.
 */
#include "module/SetupCompare.h"

#include "module/SetupRecord.h"
#include "platform/Win1252.h"

#include <QLocale>

namespace {

struct TField {
    const char* Name;
    int From, Count; // zero-based
    QString (*Show)(const TModulSetup&, int From, int Count);
};

// A garbled read-back may hold line ends and other control characters; in a
// box they would break the lines, so they show by name.
QString Chars(const TModulSetup& Setup, int From, int Count) {
    QString Text;
    for (int I = From; I < From + Count; ++I) {
        // Unsigned, because where char is signed a byte such as 0xE6 would be negative and pass
        // for a control character below.
        const auto Byte = static_cast<unsigned char>(Setup[size_t(I)]);
        if (Byte == '\r')
            Text += QStringLiteral("<CR>");
        else if (Byte == '\n')
            Text += QStringLiteral("<LF>");
        else if (Byte < 0x20 || Byte == 0x7F)
            Text += QStringLiteral("<%1>").arg(Byte, 2, 16, QLatin1Char('0')).toUpper();
        else
            Text += FromAnsi(QByteArray(1, char(Byte)));
    }
    return Text;
}

// The value of Count hexadecimal digits, -1 when one of them is none.
int HexValue(const TModulSetup& Setup, int From, int Count) {
    const std::optional<uint32_t> Value = HexNumber(QByteArrayView(Setup.data() + From, Count));
    // Four digits give at most 65535, so -1 cannot be mistaken for a value.
    return Value ? int(*Value) : -1;
}

QString Level(const TModulSetup& Setup, int From, int Count) {
    const int Steps = HexValue(Setup, From, Count);
    if (Steps < 0)
        return Chars(Setup, From, Count);
    // "C8" is 200 steps, shown as "1.000 mA".
    return QString::number(Steps * 0.005, 'f', 3) + QStringLiteral(" mA");
}

QString Delay(const TModulSetup& Setup, int From, int Count) {
    const int Fifths = HexValue(Setup, From, Count);
    if (Fifths < 0)
        return Chars(Setup, From, Count);
    // "05DC" is 1500 fifths, 300 seconds: 0:05:00.
    return DelayTimeText(Fifths);
}

// The order here is the order of the reported differences.
const TField Fields[] = {
    {"Modul ID", 0, 3, Chars}, {"Modul nr.", 3, 1, Chars},  {"Ændring på", 4, 2, Level},
    {"delay", 6, 4, Delay},    {"Modultype", 10, 1, Chars}, {"Modul ID output", 11, 3, Chars},
};

} // namespace

QList<TSetupDifference> CompareSetups(const TModulSetup& Sent, const TModulSetup& Read,
                                      TModuleType Type) {
    const int Length = TypeFacts(Type).SetupLength;
    QList<TSetupDifference> Result;
    for (const TField& F : Fields) {
        // With a length of 11 the last field, ending at 14, is skipped.
        if (F.From + F.Count > Length)
            continue;
        if (std::equal(Sent.begin() + F.From, Sent.begin() + F.From + F.Count,
                       Read.begin() + F.From))
            continue;
        Result.append({QString::fromUtf8(F.Name), F.Show(Sent, F.From, F.Count),
                       F.Show(Read, F.From, F.Count)});
    }
    return Result;
}

QString DifferencesText(const QList<TSetupDifference>& Differences) {
    QStringList Lines;
    for (const TSetupDifference& D : Differences)
        Lines << D.Field + QStringLiteral(": sendt ") + D.Sent + QString::fromUtf8(", læst ") +
                     D.Read;
    return Lines.join(QLatin1Char('\n'));
}

QString ChangeLevelText(const TModulSetup& Setup) {
    // Offset and count must match the table's entry, here and in DelayText.
    return Level(Setup, 4, 2);
}

QString DelayText(const TModulSetup& Setup) {
    return Delay(Setup, 6, 4);
}
