/*
 * Turns module records into log lines and back, and failures and test readings into record fields.
 * Two tables tie each operation and result to a log token and a Danish text, and the lookups in
 * both directions go through them. ToJson leaves out empty optional fields and FromJson reads
 * missing ones as empty or zero, so the two must change together. RecordFailure, SetPortLost and
 * SetClosed set only Result and Message, while TestValues builds the object a test's record
 * carries in Values.
 */
#include "module/ModuleRecord.h"

#include "link/DataCom.h" // ECommError: the port's failures, as the link hands them on
#include "link/NoReply.h"
#include "platform/Exception.h"
#include "platform/Win1252.h"

#include <QJsonValue>
#include <cmath>

namespace {

struct TOperationName {
    TRecordOperation Operation;
    const char* Token;
    const char* Text;
};
// Each operation needs a row here: without one ToJson writes an empty token, and FromJson then
// refuses the line. A changed token likewise makes lines already logged with the old one
// unreadable. The row order is the order RecordOperations returns.
const TOperationName OperationNames[] = {
    {roIdentify, "identify", "Identifikation"}, {roRead, "read", "Læs modul"},
    {roProgram, "program", "Prog. modul"},      {roFileLoad, "file-load", "Læs fil"},
    {roFileSave, "file-save", "Skriv fil"},     {roTest, "test", "Test"},
    {roTestStart, "test-start", "Test start"},  {roTestEnd, "test-end", "Test slut"},
    {roLineTest, "line-test", "Linjetest"},     {roLoopCheck, "loop-check", "Sløjfetest"},
};

struct TResultName {
    TRecordResult Result;
    const char* Token;
    const char* Text;
};
// Tokens are plain ASCII and can be read as Latin-1, while the texts hold Danish letters and have
// to go through fromUtf8.
const TResultName ResultNames[] = {
    {rrOk, "ok", "OK"},
    {rrWrongType, "wrong-type", "anden type modul"},
    {rrNoReply, "no-reply", "intet svar"},
    {rrVerifyMismatch, "verify-mismatch", "kontrol fejl"},
    {rrRefused, "refused", "afvist"},
    {rrError, "error", "fejl"},
    {rrGarbled, "garbled", "uforståeligt svar"},
    {rrDeviceLost, "device-lost", "forbindelse afbrudt"},
    {rrClosed, "closed", "lukket"},
    {rrStopped, "stopped", "stoppet"},
};

// Setup characters are single bytes; the log keeps them as the characters
// they stand for, so a line reads as the window shows it.
QString SetupText(const QByteArray& Bytes) {
    return FromAnsi(Bytes);
}

} // namespace

QString OperationToken(TRecordOperation Operation) {
    for (const auto& N : OperationNames)
        if (N.Operation == Operation)
            return QString::fromLatin1(N.Token);
    return {};
}

QString ResultToken(TRecordResult Result) {
    for (const auto& N : ResultNames)
        if (N.Result == Result)
            return QString::fromLatin1(N.Token);
    return {};
}

QString OperationText(TRecordOperation Operation) {
    for (const auto& N : OperationNames)
        if (N.Operation == Operation)
            return QString::fromUtf8(N.Text);
    return {};
}

QList<TRecordOperation> RecordOperations() {
    QList<TRecordOperation> All;
    for (const auto& N : OperationNames)
        All << N.Operation;
    return All;
}

QString ResultText(TRecordResult Result) {
    for (const auto& N : ResultNames)
        if (N.Result == Result)
            return QString::fromUtf8(N.Text);
    return {};
}

QJsonObject ToJson(const TModuleRecord& R) {
    QJsonObject O;
    O["time"] = R.Time.toUTC().toString(Qt::ISODateWithMs);
    O["operation"] = OperationToken(R.Operation);
    O["result"] = ResultToken(R.Result);
    if (!R.Message.isEmpty())
        O["message"] = R.Message;
    if (!R.Port.isEmpty())
        O["port"] = R.Port;
    if (!R.ModuleName.isEmpty())
        O["module"] = R.ModuleName;
    if (R.Type)
        O["type"] = QString::fromLatin1(ModuleName(*R.Type));
    if (!R.Id.isEmpty())
        O["id"] = R.Id;
    if (!R.OutputId.isEmpty())
        O["outputId"] = R.OutputId;
    if (!R.Number.isEmpty())
        O["number"] = R.Number;
    if (!R.Setup.isEmpty())
        O["setup"] = SetupText(R.Setup);
    if (!R.ReadBack.isEmpty())
        O["readBack"] = SetupText(R.ReadBack);
    if (!R.File.isEmpty())
        O["file"] = R.File;
    if (!R.Values.isEmpty())
        O["values"] = R.Values;
    // Written even when 0, so a run without failures says so in the log. Other operations get no
    // such keys, and whatever Count they hold is lost on the way back.
    if (R.Operation == roTestEnd || R.Operation == roLineTest) {
        O["count"] = R.Count;
        O["failures"] = R.Failures;
    }
    if (!R.Plan.isEmpty())
        O["plan"] = R.Plan;
    if (!R.Place.isEmpty())
        O["place"] = R.Place;
    if (R.PlanRow > 0)
        O["planRow"] = R.PlanRow;
    if (!R.Station.isEmpty())
        O["station"] = R.Station;
    if (!R.Technician.isEmpty())
        O["technician"] = R.Technician;
    O["source"] = R.Source;
    return O;
}

std::optional<TModuleRecord> FromJson(const QJsonObject& O) {
    TModuleRecord R;
    R.Time = QDateTime::fromString(O["time"].toString(), Qt::ISODateWithMs);
    if (!R.Time.isValid())
        return std::nullopt;
    const QString Operation = O["operation"].toString();
    bool Known = false;
    for (const auto& N : OperationNames)
        if (Operation == QLatin1String(N.Token)) {
            R.Operation = N.Operation;
            Known = true;
        }
    // An unknown operation or result drops the whole line, as neither has a value that could mean
    // unknown. An unknown type, further down, only leaves Type empty.
    if (!Known)
        return std::nullopt;
    const QString Result = O["result"].toString();
    Known = false;
    for (const auto& N : ResultNames)
        if (Result == QLatin1String(N.Token)) {
            R.Result = N.Result;
            Known = true;
        }
    if (!Known)
        return std::nullopt;
    R.Message = O["message"].toString();
    R.Port = O["port"].toString();
    R.ModuleName = O["module"].toString();
    // The log names a type by its module's name; dinctl's lines by its
    // command-line name, which the one parser of a type's name takes.
    const QString Type = O["type"].toString();
    for (TModuleType T : AllModuleTypes)
        if (Type == QLatin1String(ModuleName(T)))
            R.Type = T;
    if (!R.Type && !Type.isEmpty())
        R.Type = TypeFromName(Type);
    R.Id = O["id"].toString();
    R.OutputId = O["outputId"].toString();
    R.Number = O["number"].toString();
    // Undoes the FromAnsi of ToJson, so the setup is single bytes again.
    R.Setup = ToAnsi(O["setup"].toString());
    R.ReadBack = ToAnsi(O["readBack"].toString());
    R.File = O["file"].toString();
    R.Values = O["values"].toObject();
    R.Count = O["count"].toInt();
    R.Failures = O["failures"].toInt();
    R.Source = O["source"].toString(QStringLiteral("dinprog"));
    R.Plan = O["plan"].toString();
    R.Place = O["place"].toString();
    R.PlanRow = O["planRow"].toInt();
    R.Station = O["station"].toString();
    R.Technician = O["technician"].toString();
    return R;
}

// Failure is thrown again so that the catch clauses can sort it by type. It must hold an
// exception, since std::rethrow_exception may not be given a null pointer. The clauses are tried
// from the top, so the broad Exception and std::exception have to stay last, or they would take
// failures that have a kind of their own.
void RecordFailure(TModuleRecord& Record, const std::exception_ptr& Failure) {
    try {
        std::rethrow_exception(Failure);
    } catch (const EGarbledReply& Garbled) {
        Record.Result = rrGarbled;
        Record.Message = Garbled.Message;
    } catch (const ENoReply& NoReply) {
        Record.Result = rrNoReply;
        Record.Message = NoReply.Message;
    } catch (const EConvertError& Garbled) {
        Record.Result = rrGarbled;
        Record.Message = Garbled.Message;
    } catch (const ECommError& Error) {
        Record.Result = Error.Kind == ceDeviceGone ? rrDeviceLost : rrError;
        Record.Message = Error.Message;
    } catch (const EAbort&) {
        // Told already: only a device lost under a reply wait ends so.
        SetPortLost(Record);
    } catch (const Exception& Other) {
        Record.Result = rrError;
        Record.Message = Other.Message;
    } catch (const std::exception& Other) {
        Record.Result = rrError;
        Record.Message = QString::fromLocal8Bit(Other.what());
    }
}

// Uses a fixed text, as the EAbort that leads here from RecordFailure is caught without its
// message.
void SetPortLost(TModuleRecord& Record) {
    Record.Result = rrDeviceLost;
    Record.Message = QStringLiteral("Forbindelsen til porten blev afbrudt");
}

void SetClosed(TModuleRecord& Record) {
    Record.Result = rrClosed;
    Record.Message = QStringLiteral("Programmet blev lukket");
}

// An empty Value means nothing was read: the reading's key is then left out rather than written as
// 0. Outputs and the analog output come from Target, so they are what was set, not what the module
// reported.
QJsonObject TestValues(const TModuleTarget& Target, std::optional<int32_t> Value) {
    // Counts of 0.005 mA, as the module and the test window reckon them.
    const auto Milliamperes = [](double Counts) { return std::round(Counts * 5.0) / 1000.0; };
    QJsonObject Values;
    const TModuleTypeFacts& Facts = TypeFacts(Target.Type);
    // One bit per input: 4 inputs give 15, and a reading of 0xF3 is then stored as 3.
    const int InputBits = (1 << Facts.Inputs) - 1;
    switch (Facts.TestFamily) {
    case tfAnalogIn:
        if (Value)
            Values["analogInMa"] = Milliamperes(*Value);
        break;
    // The 32-bit count is unsigned but arrives in a signed integer: -1 has to be written as
    // 4294967295.
    case tfCounter:
        if (Value)
            Values["counter"] = double(uint32_t(*Value));
        break;
    case tfDigitalIn:
        if (Value)
            Values["inputs"] = *Value & InputBits;
        break;
    case tfDigitalInOut:
        Values["outputs"] = Target.Outputs;
        if (Value)
            Values["inputs"] = *Value & InputBits;
        break;
    case tfDigitalOut:
        Values["outputs"] = Target.Outputs;
        break;
    // Only a code that starts with $ gives a value, its rest read as hex: $320 is 800 counts,
    // hence 4 mA. Any other code leaves the key out.
    case tfAnalogOut:
        if (Target.AnalogCode.startsWith('$'))
            Values["analogOutMa"] =
                Milliamperes(HexNumber(QByteArrayView(Target.AnalogCode).sliced(1)).value_or(0));
        break;
    }
    return Values;
}
