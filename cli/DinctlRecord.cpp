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
const std::array<TTypeNames, ModuleTypeCount>& AllNames() {
    static const std::array<TTypeNames, ModuleTypeCount> Names = [] {
        std::array<TTypeNames, ModuleTypeCount> All;
        for (const TModuleType T : AllModuleTypes)
            All[size_t(T - 1)] = {QByteArray(ModuleName(T)), '"' + TypeCliName(T).toLatin1() + '"',
                                  '"' + QByteArray(ModuleName(T)) + '"'};
        return All;
    }();
    return Names;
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
    // The four keys the line looks at, in one pass; each compare is of a
    // constant length, written out in place.
    const TTopKey *TypeKey = nullptr, *PortKey = nullptr, *ModuleKey = nullptr, *SetupKey = nullptr;
    for (const TTopKey& K : Keys) {
        const char* N = K.Name.data();
        switch (K.Name.size()) {
        case 4:
            if (!TypeKey && std::memcmp(N, "type", 4) == 0)
                TypeKey = &K;
            else if (!PortKey && std::memcmp(N, "port", 4) == 0)
                PortKey = &K;
            break;
        case 5:
            if (!SetupKey && std::memcmp(N, "setup", 5) == 0)
                SetupKey = &K;
            break;
        case 6:
            if (!ModuleKey && std::memcmp(N, "module", 6) == 0)
                ModuleKey = &K;
            break;
        default:
            break;
        }
    }
    const std::array<TTypeNames, ModuleTypeCount>& Names = AllNames();
    std::optional<TModuleType> Type;
    qsizetype TypeEnd = 0;
    if (TypeKey) {
        const std::optional<QByteArrayView> Name = PlainString(Text, TypeKey->Value);
        if (!Name)
            return false;
        for (const TModuleType T : AllModuleTypes)
            if (*Name == Names[size_t(T - 1)].Module)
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
    if (!PortKey)
        Added.append(TAdded("port", "null"));
    if (!ModuleKey)
        Added.append(TAdded("module", Type ? Names[size_t(*Type - 1)].Quoted : QByteArray("null")));
    if (SetupKey && Type) {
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

    // Made in place: the line's room taken once, at most all of Text and
    // what is added, and cut to what was written.
    qsizetype Most = Text.size() + (Type ? Names[size_t(*Type - 1)].Cli.size() : 0);
    for (const TAdded& A : Added)
        Most += A.first.size() + A.second.size() + 4;
    const qsizetype Begin = Out.size();
    Out.resize(Begin + Most);
    char* const Line = Out.data() + Begin;
    qsizetype At = 0;   // of Line, written up to here
    qsizetype From = 0; // of Text, copied up to here
    qsizetype Next = 0; // of Added
    const auto Put = [&](const char* Bytes, qsizetype Size) {
        if (Size > 0) // an empty view may have no bytes at all
            std::memcpy(Line + At, Bytes, size_t(Size));
        At += Size;
    };
    const auto Copy = [&](qsizetype Before) {
        // Before: where a key's opening quote stands, or the closing "}".
        Put(Text.constData() + From, Before - From);
        From = Before;
    };
    const auto PutAdded = [&](const TAdded& A) {
        Line[At++] = '"';
        Put(A.first.data(), A.first.size());
        Put("\":", 2);
        Put(A.second.constData(), A.second.size());
    };
    for (const TTopKey& K : Keys) {
        Copy(K.Start);
        for (; Next < Added.size() && Added[Next].first < K.Name; ++Next) {
            PutAdded(Added[Next]);
            Line[At++] = ',';
        }
        if (&K == TypeKey) {
            Copy(K.Value);
            const QByteArray& Cli = Names[size_t(*Type - 1)].Cli;
            Put(Cli.constData(), Cli.size());
            From = TypeEnd;
        }
    }
    Copy(Text.size() - 1);
    for (; Next < Added.size(); ++Next) {
        if (At > 1)
            Line[At++] = ',';
        PutAdded(Added[Next]);
    }
    Line[At++] = '}';
    Out.resize(Begin + At);
    return true;
}

QByteArray DinctlLineOfLogText(const QByteArray& Text) {
    QByteArray Line;
    Line.reserve(Text.size() + 96);
    if (!AddDinctlLineOfLogText(Text, Line))
        return {};
    return Line;
}
