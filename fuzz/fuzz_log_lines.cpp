// dinctl log's quick lines against the long way: where the quick way takes a
// record's text, its line is byte for byte the line made through the record;
// and it never takes what is no record. The table's quick way reads any
// JSON object written compact (keys of later versions among them); --json's
// copies the text's keys as they stand, so it is held to the text this
// program's log writes of the record.
//
// Input: a JSON object's text (anything else is skipped).

#include "cli/DinctlRecord.h"
#include "cli/LogTable.h"
#include "fuzz/FuzzCheck.h"
#include "module/ModuleRecord.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray Compact(const QJsonObject& Object) {
    return QJsonDocument(Object).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QJsonDocument Doc = QJsonDocument::fromJson(FuzzBytes(Data, Size));
    if (!Doc.isObject())
        return -1;
    const QByteArray Any = Compact(Doc.object());
    const std::optional<TModuleRecord> Record = FromJson(Doc.object());
    QByteArray Table;
    const bool Quick = AddLogTableLineOfText(Any, Table);
    if (!Record) {
        FUZZ_CHECK(!Quick);
        return 0;
    }
    const QByteArray Line = LogTableLine(*Record).toUtf8();
    if (Quick)
        FUZZ_CHECK(Table == Line);
    // The record as the log writes it.
    const QByteArray Kept = Compact(ToJson(*Record));
    const std::optional<TModuleRecord> Read = FromJson(QJsonDocument::fromJson(Kept).object());
    FUZZ_CHECK(Read);
    Table.clear();
    if (AddLogTableLineOfText(Kept, Table))
        FUZZ_CHECK(Table == LogTableLine(*Read).toUtf8());
    QByteArray Json;
    if (AddDinctlLineOfLogText(Kept, Json))
        FUZZ_CHECK(Json == Compact(DinctlRecordLine(*Read)));
    return 0;
}
