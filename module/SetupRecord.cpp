#include "module/SetupRecord.h"

#include "platform/Win1252.h"

namespace {

const QString IdCaption = QStringLiteral(" MODUL ID FEJL");

QString Hex(int Value, int Width) {
    return QString::number(Value, 16).toUpper().rightJustified(Width, QChar('0'));
}

// A list without a selection would make the delay negative, which no longer
// fits its four digits and shifts every later field; such a list counts as 0.
int Picked(int Index, int Items) {
    return Index >= 0 && Index < Items ? Index : 0;
}

TSetupBuild Refused(const QString& Warning, const QString& Caption) {
    TSetupBuild Result;
    Result.Warning = Warning;
    Result.Caption = Caption;
    return Result;
}

int IndexIn(int Index, int Items) {
    return Index >= 0 && Index < Items ? Index : -1;
}

// An edit shows the bytes up to the first zero byte.
QString EditText(const char* Bytes, int Count) {
    QByteArray Text(Bytes, Count);
    const auto Zero = Text.indexOf('\0');
    if (Zero >= 0)
        Text.truncate(Zero);
    return FromAnsi(Text);
}

// A control character in an ID edit cannot be seen, and it would go back
// into the module with the next programming: an 11-character setup reply
// leaves its line end, CR LF, in positions 12-14. Such an ID is shown empty,
// so that programming or saving asks for a real one.
QString IdText(const char* Bytes, int Count) {
    const QString Text = EditText(Bytes, Count);
    for (QChar C : Text)
        if (C.category() == QChar::Other_Control)
            return QString();
    return Text;
}

} // namespace

QString NumberText(int Item) {
    return Item >= 0 && Item < NumberItems ? QString(QLatin1Char(NumberDigits[Item])) : QString();
}

int NumberItem(const QString& Number) {
    if (Number.size() != 1)
        return -1;
    for (int I = 0; I < NumberItems; ++I)
        if (Number[0] == QLatin1Char(NumberDigits[I]))
            return I;
    return -1;
}

QString DelayTimeText(int Fifths) {
    const int Seconds = Fifths / 5;
    return QStringLiteral("%1:%2:%3")
        .arg(Seconds / 3600)
        .arg(Seconds % 3600 / 60, 2, 10, QChar('0'))
        .arg(Seconds % 60, 2, 10, QChar('0'));
}

int HexPrefixValue(const char* Bytes, int Count) {
    int Value = 0;
    for (int I = 0; I < Count; ++I) {
        const int D = HexDigitValue(Bytes[I]);
        if (D < 0)
            break;
        Value = Value * 16 + D;
    }
    return Value;
}

TSetupBuild BuildSetup(const TSetupFormValues& Values, const TModulSetup& Previous) {
    // Every field has a fixed width: text that does not fill its field would
    // shift the fields behind it and program a wrong setup.
    if (Values.Id.size() != 3)
        return Refused(QStringLiteral("Modul ID skal være på 3 tegn"), IdCaption);
    if (Values.Number.size() != 1)
        return Refused(QStringLiteral("Vælg modul nr."), QStringLiteral(" MODUL NR FEJL"));

    const int Delay =
        5 * (3600 * Picked(Values.Hour, HourItems) + 60 * Picked(Values.Minute, MinuteItems) +
             Picked(Values.Second, SecondItems));
    const QByteArray Text =
        ToAnsi(Values.Id + Values.Number + Hex(Picked(Values.ChangeLevel, LevelItems), 2) +
               Hex(Delay, 4) + QString(Values.TypeDigit));

    TSetupBuild Result;
    Result.Setup = Previous;
    for (int P = 1; P <= 11; ++P)
        Result.Setup[P - 1] = Text[P - 1];

    TModulSetup& S = Result.Setup;
    // With no type, the record keeps what it was built from, as a counter's.
    const TModuleTypeFacts& Facts = TypeFacts(Values.Type.value_or(mdCountIn));
    if (Facts.OutputId) {
        if (Values.OutputId.size() != 3)
            return Refused(QStringLiteral("Modul ID output skal være på 3 tegn"), IdCaption);
        const QByteArray Out = ToAnsi(Values.OutputId);
        if (S[0] == Out[0])
            return Refused(
                QStringLiteral("ID på input/output moduler må IKKE starte med samme bogstav"),
                IdCaption);
    }
    if (Facts.Delay && Delay > Facts.MaxDelayFifths)
        return Refused(QStringLiteral("Delay kan højst være %1 for denne modultype")
                           .arg(DelayTimeText(Facts.MaxDelayFifths)),
                       QStringLiteral(" DELAY FEJL"));
    const QByteArray Out = ToAnsi(Values.OutputId);
    for (int P = 1; P <= 14; ++P) {
        const char M = Facts.Mask[P - 1];
        if (M == 'O')
            S[P - 1] = Out[P - 12];
        else if (M != '.')
            S[P - 1] = M;
    }
    Result.Built = true;
    return Result;
}

TSetupSelection ReadSetup(const TModulSetup& Setup) {
    const char* P = Setup.data();
    TSetupSelection Sel;
    Sel.Id = IdText(P, 3);
    Sel.OutputId = IdText(P + 11, 3);
    Sel.Number = IndexIn(HexPrefixValue(P + 3, 1) - 1, NumberItems);
    Sel.ChangeLevel = IndexIn(HexPrefixValue(P + 4, 2), LevelItems);
    const int Seconds = HexPrefixValue(P + 6, 4) / 5; // a remainder of fifths is dropped
    Sel.Hour = IndexIn(Seconds / 3600, HourItems);
    Sel.Minute = IndexIn(Seconds % 3600 / 60, MinuteItems);
    Sel.Second = IndexIn(Seconds % 60, SecondItems);
    return Sel;
}

QString ModuleIdText(const QString& Text) {
    QString Result = Text;
    for (QChar& C : Result) {
        const QChar Upper = C.toUpper();
        if (IsAnsiChar(Upper))
            C = Upper;
    }
    return Result;
}
