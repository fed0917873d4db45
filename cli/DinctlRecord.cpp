#include "cli/DinctlRecord.h"

#include "link/Protocol.h"
#include "module/SetupRecord.h"

#include <QJsonValue>
#include <QLocale>

namespace {

QJsonValue TextOrNull(const QString& Text) {
    return Text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Text);
}

std::optional<uint32_t> Field(const QByteArray& Setup, int From, int Count) {
    if (Setup.size() < From + Count)
        return std::nullopt;
    return HexNumber(QByteArrayView(Setup).sliced(From, Count));
}

} // namespace

QJsonObject DinctlLine(const QString& Operation, const QString& Port, const QString& Result,
                       std::optional<TModuleType> Type, const QDateTime& Time) {
    return QJsonObject{
        {"time", Time.toUTC().toString(Qt::ISODateWithMs)},
        {"port", TextOrNull(Port)},
        {"operation", Operation},
        {"result", Result},
        {"type", Type ? QJsonValue(TypeCliName(*Type)) : QJsonValue(QJsonValue::Null)},
        {"module",
         Type ? QJsonValue(QString::fromLatin1(ModuleName(*Type))) : QJsonValue(QJsonValue::Null)},
    };
}

void AddSetupFields(QJsonObject& Line, TModuleType Type, const QByteArray& Setup) {
    // Where the setup record keeps them: the change level in steps of
    // 0.005 mA at positions 5-6, the delay in fifths of a second at 7-10.
    const TModuleTypeFacts& Facts = TypeFacts(Type);
    if (Facts.ChangeLevel)
        if (const std::optional<uint32_t> Steps = Field(Setup, 4, 2))
            Line["changeLevelMa"] = double(*Steps) * 5 / 1000;
    if (Facts.Delay)
        if (const std::optional<uint32_t> Fifths = Field(Setup, 6, 4)) {
            Line["delay"] = DelayTimeText(int(*Fifths));
            Line["delayFifths"] = int(*Fifths);
        }
}

QJsonObject DinctlRecordLine(const TModuleRecord& Record) {
    QJsonObject Line = ToJson(Record);
    const QJsonObject Head = DinctlLine(OperationToken(Record.Operation), Record.Port,
                                        ResultToken(Record.Result), Record.Type, Record.Time);
    for (auto It = Head.begin(); It != Head.end(); ++It)
        Line[It.key()] = It.value();
    // The module's own words where it gave them: another type's module, or
    // one of a later version, says so there.
    if (!Record.ModuleName.isEmpty())
        Line["module"] = Record.ModuleName;
    if (Record.Type && !Record.Setup.isEmpty())
        AddSetupFields(Line, *Record.Type, Record.Setup);
    return Line;
}

namespace {

// Where a key of the top level stands in compact JSON text: right after the
// object's "{" or a ",", and never inside a string, whose quotes are all
// escaped. -1 when not there.
qsizetype KeyAt(const QByteArray& Text, const char* Key) {
    const QByteArray Quoted = '"' + QByteArray(Key) + "\":";
    for (qsizetype At = Text.indexOf(Quoted); At > 0; At = Text.indexOf(Quoted, At + 1))
        if (Text[At - 1] == '{' || Text[At - 1] == ',')
            return At + Quoted.size();
    return -1;
}

// The plain string value at At ("..." without escapes, ASCII), or nothing.
std::optional<QByteArray> PlainString(const QByteArray& Text, qsizetype At, qsizetype* End) {
    if (At < 0 || At >= Text.size() || Text[At] != '"')
        return std::nullopt;
    const qsizetype Close = Text.indexOf('"', At + 1);
    if (Close < 0)
        return std::nullopt;
    const QByteArray Value = Text.mid(At + 1, Close - At - 1);
    for (const char C : Value)
        if (C == '\\' || static_cast<unsigned char>(C) >= 0x80)
            return std::nullopt;
    *End = Close + 1;
    return Value;
}

// Puts "Key":Value into compact object text where QJsonDocument writes it:
// among the top-level keys in their sorted order.
void InsertKey(QByteArray& Text, const QByteArray& Key, const QByteArray& Value) {
    const QByteArray Pair = '"' + Key + "\":" + Value;
    int Depth = 0;
    bool InString = false;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (InString) {
            if (C == '\\')
                ++I;
            else if (C == '"')
                InString = false;
            continue;
        }
        if (C == '"') {
            // A key of the top level begins after "{" or ",".
            if (Depth == 1 && (Text[I - 1] == '{' || Text[I - 1] == ',')) {
                const qsizetype Close = Text.indexOf('"', I + 1);
                if (Close > I && Text.mid(I + 1, Close - I - 1) > Key) {
                    Text.insert(I, Pair + ',');
                    return;
                }
            }
            InString = true;
        } else if (C == '{' || C == '[') {
            ++Depth;
        } else if (C == '}' || C == ']') {
            --Depth;
        }
    }
    Text.insert(Text.size() - 1, (Text.size() > 2 ? "," : "") + Pair);
}

QByteArray JsonNumber(double Value) {
    return QByteArray::number(Value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QByteArray DinctlLineOfLogText(const QByteArray& Text) {
    if (!Text.startsWith('{') || !Text.endsWith('}') || Text.size() < 2)
        return {};
    QByteArray Line = Text;
    std::optional<TModuleType> Type;
    if (const qsizetype At = KeyAt(Line, "type"); At >= 0) {
        qsizetype End = 0;
        const std::optional<QByteArray> Name = PlainString(Line, At, &End);
        if (!Name)
            return {};
        for (const TModuleType T : AllModuleTypes)
            if (*Name == ModuleName(T))
                Type = T;
        if (!Type)
            return {};
        Line.replace(At, End - At, '"' + TypeCliName(*Type).toLatin1() + '"');
    } else {
        InsertKey(Line, "type", "null");
    }
    if (KeyAt(Line, "port") < 0)
        InsertKey(Line, "port", "null");
    if (KeyAt(Line, "module") < 0)
        InsertKey(Line, "module", Type ? '"' + QByteArray(ModuleName(*Type)) + '"' : "null");
    if (const qsizetype At = KeyAt(Line, "setup"); At >= 0 && Type) {
        qsizetype End = 0;
        const std::optional<QByteArray> Setup = PlainString(Line, At, &End);
        if (!Setup)
            return {};
        QJsonObject Fields;
        AddSetupFields(Fields, *Type, *Setup);
        if (Fields.contains("changeLevelMa"))
            InsertKey(Line, "changeLevelMa", JsonNumber(Fields["changeLevelMa"].toDouble()));
        if (Fields.contains("delay")) {
            InsertKey(Line, "delay", '"' + Fields["delay"].toString().toLatin1() + '"');
            InsertKey(Line, "delayFifths", QByteArray::number(Fields["delayFifths"].toInt()));
        }
    }
    return Line;
}
