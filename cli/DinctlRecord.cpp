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

// A key of the top level of compact object text: its name, where its opening
// quote stands and where its value begins.
struct TTopKey {
    QByteArrayView Name;
    qsizetype Start = 0, Value = 0;
};

// The top-level keys of compact object text, in the text's order; nothing
// when it is not one object.
std::optional<QList<TTopKey>> TopKeys(const QByteArray& Text) {
    QList<TTopKey> Keys;
    int Depth = 0;
    const qsizetype Size = Text.size();
    const char* Data = Text.constData();
    for (qsizetype I = 0; I < Size; ++I) {
        const char C = Data[I];
        if (C == '"') {
            const qsizetype Open = I;
            for (++I; I < Size && Data[I] != '"'; ++I)
                if (Data[I] == '\\')
                    ++I;
            if (I >= Size)
                return std::nullopt;
            if (Depth == 1 && (Data[Open - 1] == '{' || Data[Open - 1] == ',') && I + 1 < Size &&
                Data[I + 1] == ':')
                Keys.append({QByteArrayView(Data + Open + 1, I - Open - 1), Open, I + 2});
        } else if (C == '{' || C == '[') {
            ++Depth;
        } else if (C == '}' || C == ']') {
            if (--Depth == 0 && I != Size - 1)
                return std::nullopt;
        }
    }
    if (Depth != 0)
        return std::nullopt;
    return Keys;
}

// The plain string value at At ("..." without escapes, ASCII), or nothing.
std::optional<QByteArrayView> PlainString(const QByteArray& Text, qsizetype At) {
    if (At >= Text.size() || Text[At] != '"')
        return std::nullopt;
    const qsizetype Close = Text.indexOf('"', At + 1);
    if (Close < 0)
        return std::nullopt;
    const QByteArrayView Value(Text.constData() + At + 1, Close - At - 1);
    for (const char C : Value)
        if (C == '\\' || static_cast<unsigned char>(C) >= 0x80)
            return std::nullopt;
    return Value;
}

QByteArray JsonNumber(double Value) {
    return QByteArray::number(Value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QByteArray DinctlLineOfLogText(const QByteArray& Text) {
    if (Text.size() < 2 || !Text.startsWith('{') || !Text.endsWith('}'))
        return {};
    const std::optional<QList<TTopKey>> Keys = TopKeys(Text);
    if (!Keys)
        return {};
    const auto Find = [&](QByteArrayView Name) -> const TTopKey* {
        for (const TTopKey& K : *Keys)
            if (K.Name == Name)
                return &K;
        return nullptr;
    };
    std::optional<TModuleType> Type;
    const TTopKey* TypeKey = Find("type");
    qsizetype TypeEnd = 0;
    if (TypeKey) {
        const std::optional<QByteArrayView> Name = PlainString(Text, TypeKey->Value);
        if (!Name)
            return {};
        for (const TModuleType T : AllModuleTypes)
            if (*Name == ModuleName(T))
                Type = T;
        if (!Type)
            return {};
        TypeEnd = TypeKey->Value + Name->size() + 2;
    }
    // What the line adds, each to go where its name sorts among the keys.
    using TAdded = std::pair<QByteArrayView, QByteArray>;
    QList<TAdded> Added;
    if (!TypeKey)
        Added.append(TAdded("type", "null"));
    if (!Find("port"))
        Added.append(TAdded("port", "null"));
    if (!Find("module"))
        Added.append(TAdded("module",
                            Type ? '"' + QByteArray(ModuleName(*Type)) + '"' : QByteArray("null")));
    if (const TTopKey* SetupKey = Find("setup"); SetupKey && Type) {
        const std::optional<QByteArrayView> Setup = PlainString(Text, SetupKey->Value);
        if (!Setup)
            return {};
        QJsonObject Fields;
        AddSetupFields(Fields, *Type, Setup->toByteArray());
        if (Fields.contains("changeLevelMa"))
            Added.append(TAdded("changeLevelMa", JsonNumber(Fields["changeLevelMa"].toDouble())));
        if (Fields.contains("delay")) {
            Added.append(TAdded("delay", '"' + Fields["delay"].toString().toLatin1() + '"'));
            Added.append(TAdded("delayFifths", QByteArray::number(Fields["delayFifths"].toInt())));
        }
    }
    std::sort(Added.begin(), Added.end(),
              [](const auto& A, const auto& B) { return A.first < B.first; });

    QByteArray Line;
    Line.reserve(Text.size() + 96);
    qsizetype From = 0; // of Text, copied up to here
    qsizetype Next = 0; // of Added
    const auto Put = [&](qsizetype Before) {
        // Before: where a key's opening quote stands, or the closing "}".
        Line.append(QByteArrayView(Text.constData() + From, Before - From));
        From = Before;
    };
    for (const TTopKey& K : *Keys) {
        Put(K.Start);
        for (; Next < Added.size() && Added[Next].first < K.Name; ++Next)
            Line.append('"')
                .append(Added[Next].first)
                .append("\":")
                .append(Added[Next].second)
                .append(',');
        if (&K == TypeKey) {
            Put(K.Value);
            Line.append('"').append(TypeCliName(*Type).toLatin1()).append('"');
            From = TypeEnd;
        }
    }
    Put(Text.size() - 1);
    for (; Next < Added.size(); ++Next) {
        if (Line.size() > 1)
            Line.append(',');
        Line.append('"').append(Added[Next].first).append("\":").append(Added[Next].second);
    }
    Line.append('}');
    return Line;
}
