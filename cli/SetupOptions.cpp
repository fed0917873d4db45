/*
 * Turns option text into the list indexes, bits and letters that the setup and test code work
 * with, and some of them back into text. A parser either returns a value in range or throws
 * EUsageError quoting the offending input, so callers need no check of their own. NextNumber and
 * NextId instead return nothing when the count runs out. FormValuesOf starts from setup bytes
 * rather than text, and its result goes to BuildSetup, which decides whether a record can be made
 * of it.
 */
#include "cli/SetupOptions.h"

#include "platform/Win1252.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace {

// A current in mA, with a decimal point or the Danish comma.
std::optional<double> MilliAmps(const QString& Text) {
    QString Plain = Text;
    Plain.replace(QLatin1Char(','), QLatin1Char('.'));
    bool Ok = false;
    const double Ma = Plain.toDouble(&Ok);
    return Ok ? std::optional<double>(Ma) : std::nullopt;
}

} // namespace

// The position matters: CurrentOption returns it, and dinctl test uses it for both AnalogCodes and
// this table, so the two must keep the same order. The texts are also parsed as numbers, so they
// need a decimal point.
const char* const CurrentTexts[5] = {"3.5", "4.0", "12.0", "19.5", "20.0"};

QString TypeToken(TModuleType Type) {
    return TypeCliName(Type);
}

QString TypeTokens() {
    QStringList Tokens;
    for (TModuleType Type : AllModuleTypes)
        Tokens << TypeCliName(Type);
    return Tokens.join(QStringLiteral(", "));
}

QString TypeTokensWhere(bool (*Which)(const TModuleTypeFacts&)) {
    QStringList Tokens;
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        if (Which(F))
            Tokens << TypeCliName(F.Type);
    // Taking the last name off first lets " og " stand before it alone: three names give "a, b og
    // c", one stands by itself, none gives an empty text.
    const QString Last = Tokens.isEmpty() ? QString() : Tokens.takeLast();
    return Tokens.isEmpty() ? Last
                            : Tokens.join(QStringLiteral(", ")) + QStringLiteral(" og ") + Last;
}

TTypeLetters LettersOf(TModuleType Type) {
    const TModuleTypeFacts& F = TypeFacts(Type);
    return {QLatin1Char(F.TypeDigit), QLatin1Char(F.FileFamily), QLatin1Char(F.FileDirection)};
}

QString ModuleIdOption(const QString& Text) {
    const QString Id = ModuleIdText(Text);
    for (QChar C : Id)
        // A control character cannot be seen in the window and cuts the
        // request it travels in; one with no single byte cannot be stored.
        if (!IsAnsiChar(C) || C.category() == QChar::Other_Control)
            throw EUsageError(QStringLiteral("Modul ID kan ikke indeholde tegnet '%1'").arg(C));
    return Id;
}

QString NumberOption(const QString& Text) {
    const QString Number = Text.toUpper();
    // The check runs on the upper-case text, so "c" passes as "C", while the message quotes what
    // was typed.
    if (NumberItem(Number) < 0)
        throw EUsageError(QStringLiteral("Modul nr. skal være 1-9 eller A-F: '%1'").arg(Text));
    return Number;
}

int LevelOption(const QString& Text) {
    const std::optional<double> Ma = MilliAmps(Text);
    const double Steps = Ma ? *Ma / 0.005 : -1;
    const long Item = std::lround(Steps);
    // Division leaves a small rounding error, hence the tolerance. "1.275" gives 255 and passes;
    // "0.003" gives 0.6, rounds to 1 and is refused for being 0.4 off.
    if (!Ma || Item < 0 || Item >= LevelItems || std::fabs(Steps - double(Item)) > 1e-6)
        throw EUsageError(
            QStringLiteral("Ændring på skal være 0.000 til 1.275 mA i trin på 0.005: '%1'")
                .arg(Text));
    return int(Item);
}

TDelay DelayOption(const QString& Text) {
    static const QRegularExpression Form(QStringLiteral("^(\\d):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch Match = Form.match(Text);
    TDelay Delay;
    if (Match.hasMatch()) {
        Delay.Hour = Match.captured(1).toInt();
        Delay.Minute = Match.captured(2).toInt();
        Delay.Second = Match.captured(3).toInt();
    }
    // The pattern bounds only the digit count, so "0:60:00" matches and is stopped here by its
    // minutes.
    if (!Match.hasMatch() || Delay.Hour >= HourItems || Delay.Minute >= MinuteItems ||
        Delay.Second >= SecondItems)
        throw EUsageError(QStringLiteral("Delay skal være t:mm:ss, højst 2:59:59: '%1'").arg(Text));
    return Delay;
}

int OutputsOption(const QString& Text, int Count) {
    int Bits = 0;
    for (int I = 0; I < Text.size(); ++I) {
        if (Text[I] != QLatin1Char('0') && Text[I] != QLatin1Char('1'))
            Bits = -1;
        else if (Text[I] == QLatin1Char('1'))
            Bits |= 1 << I;
        if (Bits < 0)
            break;
    }
    if (Text.isEmpty() || Text.size() > Count || Bits < 0)
        throw EUsageError(
            QStringLiteral("Udgange skal være op til %1 tegn 0 eller 1, udgang 1 først: '%2'")
                .arg(Count)
                .arg(Text));
    return Bits;
}

QString BitsText(int Bits, int Count) {
    QString Text;
    // Lowest bit first, the mirror of OutputsOption: 5 with Count 4 gives "1010".
    for (int I = 0; I < Count; ++I)
        Text += (Bits >> I & 1) ? QLatin1Char('1') : QLatin1Char('0');
    return Text;
}

int CurrentOption(const QString& Text) {
    const std::optional<double> Ma = MilliAmps(Text);
    // Compared as numbers, so "4", "4.0" and "4,0" all find index 1. Text that is no number skips
    // the loop and reaches the throw.
    for (int I = 0; Ma && I < 5; ++I)
        if (std::fabs(*Ma - QByteArray(CurrentTexts[I]).toDouble()) < 1e-9)
            return I;
    throw EUsageError(
        QStringLiteral("Strøm skal være 3.5, 4.0, 12.0, 19.5 eller 20.0 mA: '%1'").arg(Text));
}

std::optional<QString> NextNumber(const QString& Number) {
    const int At = NumberItem(Number);
    // The last number has no successor; the count doesn't wrap round to the first.
    if (At < 0 || At + 1 >= NumberItems)
        return std::nullopt;
    return NumberText(At + 1);
}

std::optional<QString> NextId(const QString& Id) {
    QString Next = Id;
    // Adds one with carry from the right. In "A09" the 9 becomes 0 and the 0 becomes 1, giving
    // "A10". In "A99" both digits turn to 0 and the loop stops at the letter, so the half-changed
    // copy is dropped.
    for (qsizetype I = Next.size() - 1; I >= 0 && Next[I].isDigit(); --I) {
        if (Next[I] != QLatin1Char('9')) {
            Next[I] = QChar(Next[I].unicode() + 1);
            return Next;
        }
        Next[I] = QLatin1Char('0');
    }
    return std::nullopt;
}

TSetupFormValues FormValuesOf(const TModulSetup& Setup, TModuleType Type) {
    const TSetupSelection Sel = ReadSetup(Setup);
    TSetupFormValues Values;
    // As the window's fields show them: a number outside the list as no
    // number at all.
    Values.Id = ModuleIdText(Sel.Id);
    Values.OutputId = ModuleIdText(Sel.OutputId);
    Values.Number = NumberText(Sel.Number);
    Values.ChangeLevel = Sel.ChangeLevel;
    Values.Hour = Sel.Hour;
    Values.Minute = Sel.Minute;
    Values.Second = Sel.Second;
    // The digit follows the caller's Type, not the setup bytes, so both type fields agree.
    Values.TypeDigit = LettersOf(Type).Digit;
    Values.Type = Type;
    return Values;
}
