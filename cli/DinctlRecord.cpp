#include "cli/DinctlRecord.h"

#include "link/Protocol.h"
#include "module/SetupRecord.h"

#include <QJsonValue>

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
