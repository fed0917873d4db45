#include "cli/DinctlRecord.h"

#include "cli/RecordText.h"
#include "link/Protocol.h"
#include "module/SetupRecord.h"

#include <QJsonValue>
#include <QLocale>
#include <QVarLengthArray>
#include <array>
#include <cstring>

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

// Each type's names as the line writes them, made once.
struct TTypeNames {
    QByteArray Module; // the log's "type": what the module answers
    QByteArray Cli;    // the line's "type", quoted
    QByteArray Quoted; // the line's "module" for a module that said nothing of its own
};
const TTypeNames& NamesOf(TModuleType Type) {
    static const std::array<TTypeNames, ModuleTypeCount> Names = [] {
        std::array<TTypeNames, ModuleTypeCount> All;
        for (const TModuleType T : AllModuleTypes)
            All[size_t(T - 1)] = {QByteArray(ModuleName(T)), '"' + TypeCliName(T).toLatin1() + '"',
                                  '"' + QByteArray(ModuleName(T)) + '"'};
        return All;
    }();
    return Names[size_t(Type - 1)];
}

QByteArray JsonNumber(double Value) {
    return QByteArray::number(Value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

bool AddDinctlLineOfLogText(const QByteArray& Text, QByteArray& Out) {
    if (Text.size() < 2 || !Text.startsWith('{') || !Text.endsWith('}'))
        return false;
    TTopKeys Keys;
    if (!TopKeys(Text, Keys))
        return false;
    std::optional<TModuleType> Type;
    const TTopKey* TypeKey = FindKey(Keys, "type");
    qsizetype TypeEnd = 0;
    if (TypeKey) {
        const std::optional<QByteArrayView> Name = PlainString(Text, TypeKey->Value);
        if (!Name)
            return false;
        for (const TModuleType T : AllModuleTypes)
            if (*Name == NamesOf(T).Module)
                Type = T;
        if (!Type)
            return false;
        TypeEnd = TypeKey->Value + Name->size() + 2;
    }
    // What the line adds, each to go where its name sorts among the keys.
    using TAdded = std::pair<QByteArrayView, QByteArray>;
    QVarLengthArray<TAdded, 6> Added;
    if (!TypeKey)
        Added.append(TAdded("type", "null"));
    if (!FindKey(Keys, "port"))
        Added.append(TAdded("port", "null"));
    if (!FindKey(Keys, "module"))
        Added.append(TAdded("module", Type ? NamesOf(*Type).Quoted : QByteArray("null")));
    if (const TTopKey* SetupKey = FindKey(Keys, "setup"); SetupKey && Type) {
        const std::optional<QByteArrayView> Setup = PlainString(Text, SetupKey->Value);
        if (!Setup)
            return false;
        // As AddSetupFields decodes them, without building an object.
        const TModuleTypeFacts& Facts = TypeFacts(*Type);
        if (Facts.ChangeLevel && Setup->size() >= 6)
            if (const std::optional<uint32_t> Steps = HexNumber(Setup->sliced(4, 2)))
                Added.append(TAdded("changeLevelMa", JsonNumber(double(*Steps) * 5 / 1000)));
        if (Facts.Delay && Setup->size() >= 10)
            if (const std::optional<uint32_t> Fifths = HexNumber(Setup->sliced(6, 4))) {
                Added.append(TAdded("delay", '"' + DelayTimeText(int(*Fifths)).toLatin1() + '"'));
                Added.append(TAdded("delayFifths", QByteArray::number(int(*Fifths))));
            }
    }
    std::sort(Added.begin(), Added.end(),
              [](const auto& A, const auto& B) { return A.first < B.first; });

    qsizetype From = 0; // of Text, copied up to here
    qsizetype Next = 0; // of Added
    const auto Put = [&](qsizetype Before) {
        // Before: where a key's opening quote stands, or the closing "}".
        AddBytes(Out, Text.constData() + From, Before - From);
        From = Before;
    };
    const auto PutAdded = [&](const TAdded& A) {
        AddByte(Out, '"');
        AddBytes(Out, A.first);
        AddBytes(Out, "\":", 2);
        AddBytes(Out, A.second);
    };
    const qsizetype Begin = Out.size();
    for (const TTopKey& K : Keys) {
        Put(K.Start);
        for (; Next < Added.size() && Added[Next].first < K.Name; ++Next) {
            PutAdded(Added[Next]);
            AddByte(Out, ',');
        }
        if (&K == TypeKey) {
            Put(K.Value);
            AddBytes(Out, NamesOf(*Type).Cli);
            From = TypeEnd;
        }
    }
    Put(Text.size() - 1);
    for (; Next < Added.size(); ++Next) {
        if (Out.size() - Begin > 1)
            AddByte(Out, ',');
        PutAdded(Added[Next]);
    }
    AddByte(Out, '}');
    return true;
}

QByteArray DinctlLineOfLogText(const QByteArray& Text) {
    QByteArray Line;
    Line.reserve(Text.size() + 96);
    if (!AddDinctlLineOfLogText(Text, Line))
        return {};
    return Line;
}
