// Every command's --json lines against the one shape written down in
// docs/dinctl-record.schema.json, run against simulated modules over real
// pseudo-terminals. The schema is read with a checker of the few keywords it
// uses (type, required, properties, enum, pattern, additionalProperties), so
// a keyword beyond them fails here rather than going unchecked.

#include "cli/Dinctl.h"
#include "cli/DinctlRecord.h"
#include "link/ModuleTypes.h"
#include "module/Plan.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "records/SharedLog.h"
#include "sim/ModuleSimulator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What is wrong with Value under Schema, a line each; empty when it fits.
QStringList SchemaFaults(const QJsonObject& Schema, const QJsonValue& Value, const QString& At) {
    static const QSet<QString> Known = {
        "$schema",  "$id",        "title", "description", "type",
        "required", "properties", "enum",  "pattern",     "additionalProperties"};
    QStringList Faults;
    for (auto It = Schema.begin(); It != Schema.end(); ++It)
        if (!Known.contains(It.key()))
            Faults << At + QStringLiteral(": the checker knows no keyword ") + It.key();
    if (Schema.contains(QStringLiteral("type"))) {
        const QJsonValue Type = Schema[QStringLiteral("type")];
        const QJsonArray Types = Type.isArray() ? Type.toArray() : QJsonArray{Type};
        const auto Is = [&](const QString& Name) {
            if (Name == QLatin1String("string"))
                return Value.isString();
            if (Name == QLatin1String("number"))
                return Value.isDouble();
            if (Name == QLatin1String("integer"))
                return Value.isDouble() && std::floor(Value.toDouble()) == Value.toDouble();
            if (Name == QLatin1String("boolean"))
                return Value.isBool();
            if (Name == QLatin1String("object"))
                return Value.isObject();
            if (Name == QLatin1String("array"))
                return Value.isArray();
            if (Name == QLatin1String("null"))
                return Value.isNull();
            return false;
        };
        bool Fits = false;
        for (const QJsonValue& T : Types)
            Fits = Fits || Is(T.toString());
        if (!Fits)
            return Faults << At + QStringLiteral(": not of type ") +
                                 QString::fromUtf8(QJsonDocument(QJsonObject{{"t", Type}})
                                                       .toJson(QJsonDocument::Compact));
    }
    if (Schema.contains(QStringLiteral("enum")) &&
        !Schema[QStringLiteral("enum")].toArray().contains(Value))
        Faults << At + QStringLiteral(": not one of the enum: ") + Value.toVariant().toString();
    if (Schema.contains(QStringLiteral("pattern")) && Value.isString() &&
        !QRegularExpression(Schema[QStringLiteral("pattern")].toString())
             .match(Value.toString())
             .hasMatch())
        Faults << At + QStringLiteral(": does not match the pattern: ") + Value.toString();
    if (!Value.isObject())
        return Faults;
    const QJsonObject Object = Value.toObject();
    for (const QJsonValue& Name : Schema[QStringLiteral("required")].toArray())
        if (!Object.contains(Name.toString()))
            Faults << At + QStringLiteral(": lacks ") + Name.toString();
    const QJsonObject Properties = Schema[QStringLiteral("properties")].toObject();
    for (auto It = Object.begin(); It != Object.end(); ++It) {
        const QString Path = At + QLatin1Char('.') + It.key();
        if (Properties.contains(It.key()))
            Faults << SchemaFaults(Properties[It.key()].toObject(), It.value(), Path);
        else if (Schema[QStringLiteral("additionalProperties")] == QJsonValue(false))
            Faults << Path + QStringLiteral(": not in the schema");
    }
    return Faults;
}

QJsonObject RecordSchema() {
    QFile File(QStringLiteral(DINCTL_RECORD_SCHEMA));
    EXPECT_TRUE(File.open(QIODevice::ReadOnly)) << DINCTL_RECORD_SCHEMA;
    QJsonParseError Error;
    const QJsonDocument Doc = QJsonDocument::fromJson(File.readAll(), &Error);
    EXPECT_EQ(Error.error, QJsonParseError::NoError) << Error.errorString().toStdString();
    return Doc.object();
}

// The checker itself: each keyword refuses what it should.
TEST(DinctlRecordSchema, TheCheckerRefusesWhatEachKeywordForbids) {
    const QJsonObject Schema = QJsonDocument::fromJson(R"({"type": "object", "required": ["a"],
            "additionalProperties": false,
            "properties": {"a": {"type": "integer"},
                           "b": {"type": ["string", "null"], "enum": ["x", null]},
                           "c": {"type": "string", "pattern": "^[0-9]+$"}}})")
                                   .object();
    const struct {
        const char* Line;
        bool Fits;
    } Cases[] = {
        {R"({"a": 1})", true},
        {R"({"a": 1, "b": null, "c": "12"})", true},
        {R"({"b": "x"})", false},          // required
        {R"({"a": 1.5})", false},          // integer
        {R"({"a": "1"})", false},          // type
        {R"({"a": 1, "b": "y"})", false},  // enum
        {R"({"a": 1, "c": "1a"})", false}, // pattern
        {R"({"a": 1, "d": 0})", false},    // additionalProperties
    };
    for (const auto& C : Cases)
        EXPECT_EQ(SchemaFaults(Schema, QJsonDocument::fromJson(C.Line).object(), "line").isEmpty(),
                  C.Fits)
            << C.Line;
    EXPECT_FALSE(SchemaFaults(QJsonObject{{"minimum", 0}}, QJsonValue(1), "x").isEmpty());
}

// The schema names the types as the command line does, each of the table.
TEST(DinctlRecordSchema, TheTypesAreTheTablesCommandLineNames) {
    const QJsonArray Enum =
        RecordSchema()["properties"].toObject()["type"].toObject()["enum"].toArray();
    QJsonArray Names;
    for (TModuleType T : AllModuleTypes)
        Names.append(TypeCliName(T));
    Names.append(QJsonValue::Null);
    EXPECT_EQ(Enum, Names);
}

const QByteArray OneRow = "Placering;Modultype;Modul ID;Modul nr.\n"
                          "K1;anain;K12;3\n";
const QByteArray LinePlan = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "K1;diginput;D01;1\n"
                            "K2;anain;A01;2\n"
                            "K3;digoutput;R01;1\n";
// Outputs only: a watched input with nobody at the field side would wait out
// its minute of readings.
const QByteArray Signals = "Placering;Kanal;Tag;Beskrivelse\n"
                           "K3;Ud 2;P-1;pumpen\n"
                           "K3;Ud 3;P-2;reservepumpen\n";

class DinctlJson : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetModuleLogFolder(Dir.path());
        SetSettingsFile(Dir.filePath(QStringLiteral("dinprog.conf")));
        // One module on the bench, answering any address.
        Bench = std::make_unique<TModuleSimulator>(mdAnaIn);
        Bench->SetSetup("K123C805DC1");
        Bench->SetAnalogIn(2400);
        // Another for the plan: a bench whose module was programmed last is
        // one left in place to a batch.
        PlanBench = std::make_unique<TModuleSimulator>(mdAnaIn);
        // A cabinet's line: each module at its own address; one is missing.
        const TPlan Plan = ParsePlan(LinePlan);
        Line = std::make_unique<TModuleSimulator>(mdDigOut);
        Line->SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        Line->AddModule(mdDigOut, QByteArray(Plan.Rows[2].Setup.data(), 11));
        Line->SetAddressRule(true);
        Put("one.csv", OneRow);
        Put("line.csv", LinePlan);
        Put("signals.csv", Signals);
        Put("answers.txt", "g\nf\ns\n");
    }
    void TearDown() override {
        SetModuleLogFolder(QString());
        SetSettingsFile(QString());
    }
    void Put(const char* Name, const QByteArray& Bytes) const {
        QFile File(Path(Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Bytes);
    }
    QString Path(const char* Name) const { return Dir.filePath(QString::fromLatin1(Name)); }
    QString BenchPort() const { return QString::fromStdString(Bench->SlavePath()); }
    QString LinePort() const { return QString::fromStdString(Line->SlavePath()); }

    int Run(QStringList Arguments) {
        Out.clear();
        Err.clear();
        Arguments.prepend(QStringLiteral("dinctl"));
        TDinctlIo Io;
        Io.Out = [this](const QString& L) { Out << L; };
        Io.Err = [this](const QString& L) { Err << L; };
        return RunDinctl(Arguments, Io);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TModuleSimulator> Bench, PlanBench, Line;
    QStringList Out, Err;
};

// Each command, in an order where the log has what the next reads; each line
// it prints to standard output fits the schema.
TEST_F(DinctlJson, EveryCommandsLinesFitTheSchema) {
    const QJsonObject Schema = RecordSchema();
    const QString B = BenchPort(), L = LinePort();
    const QStringList K12{"--type", "anain", "--id", "K12", "--number", "3"};
    const struct {
        const char* Name;
        QStringList Arguments;
        int Status;
        int AtLeast; // lines
    } Cases[] = {
        {"ports", {"ports"}, dsDone, 4},
        {"a batch", QStringList{"program", "-p", B, "--repeat", "--count", "1"} + K12, dsDone, 1},
        {"plan program",
         {"plan", "program", Path("one.csv"), "-p", QString::fromStdString(PlanBench->SlavePath())},
         dsDone,
         1},
        {"identify", {"identify", "-p", B}, dsDone, 1},
        {"identify with the exchanges", {"identify", "-p", B, "--log", "-"}, dsDone, 2},
        {"read", {"read", "-p", B}, dsDone, 1},
        {"read to a file", {"read", "-p", B, "-o", Dir.path()}, dsDone, 2},
        {"program", QStringList{"program", "-p", B} + K12, dsDone, 1},
        {"a refused program",
         {"program", "-p", B, "--type", "anain", "--id", "K1", "--number", "3"},
         dsUsage,
         1},
        {"test", QStringList{"test", "-p", B} + K12, dsDone, 1},
        {"a run of tests", QStringList{"test", "-p", B, "--count", "2"} + K12, dsDone, 4},
        {"plan status", {"plan", "status", Path("line.csv")}, dsDone, 3},
        {"plan check", {"plan", "check", Path("line.csv"), "-p", L}, dsFailed, 4},
        {"plan check with outputs",
         {"plan", "check", Path("line.csv"), "-p", L, "--include-outputs"},
         dsFailed,
         4},
        {"loopcheck run",
         {"loopcheck", "run", Path("line.csv"), Path("signals.csv"), "-p", L, "--answers",
          Path("answers.txt")},
         dsFailed,
         2},
        {"loopcheck status",
         {"loopcheck", "status", Path("line.csv"), Path("signals.csv")},
         dsDone,
         2},
        {"log", {"log", "--local"}, dsDone, 10},
    };
    QSet<QString> Operations;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Run(C.Arguments + QStringList{"--json"}), C.Status)
            << Err.join('\n').toStdString();
        EXPECT_GE(Out.size(), C.AtLeast) << Out.join('\n').toStdString();
        for (const QString& Text : Out) {
            QJsonParseError Error;
            const QJsonDocument Doc = QJsonDocument::fromJson(Text.toUtf8(), &Error);
            ASSERT_EQ(Error.error, QJsonParseError::NoError) << Text.toStdString();
            const QStringList Faults = SchemaFaults(Schema, Doc.object(), QStringLiteral("line"));
            EXPECT_TRUE(Faults.isEmpty()) << Text.toStdString() << "\n"
                                          << Faults.join('\n').toStdString();
            Operations << Doc.object()["operation"].toString();
        }
    }
    // Each kind of line was among them.
    for (const char* Operation :
         {"port", "identify", "exchange", "read", "file-save", "program", "test", "test-start",
          "test-end", "plan-status", "line-test-module", "line-test-round", "loop-check",
          "loop-status"})
        EXPECT_TRUE(Operations.contains(QLatin1String(Operation))) << Operation;
}

// What the shape adds to a record: the type by its command-line name, the
// module by its own, the setup decoded and values as numbers.
TEST_F(DinctlJson, ARecordCarriesItsTypeModuleAndSetupDecoded) {
    ASSERT_EQ(Run({"read", "-p", BenchPort(), "--json"}), dsDone);
    ASSERT_EQ(Out.size(), 1);
    const QJsonObject Read = QJsonDocument::fromJson(Out[0].toUtf8()).object();
    EXPECT_EQ(Read["type"].toString(), QStringLiteral("anain"));
    EXPECT_EQ(Read["module"].toString(), QStringLiteral("analogt input ver 1"));
    // "K123C805DC1": a change level of 0xC8 steps of 0.005 mA; an analog
    // input module has no delay.
    EXPECT_EQ(Read["changeLevelMa"].toDouble(), 1.0);
    EXPECT_FALSE(Read.contains("delay"));

    // A digital output module has a delay (0x05DC fifths of a second) and no
    // change level.
    TModuleSimulator DigOut(mdDigOut);
    DigOut.SetSetup("D0110005DC0");
    ASSERT_EQ(Run({"read", "-p", QString::fromStdString(DigOut.SlavePath()), "--json"}), dsDone)
        << Err.join('\n').toStdString();
    const QJsonObject Digital = QJsonDocument::fromJson(Out.value(0).toUtf8()).object();
    EXPECT_EQ(Digital["type"].toString(), QStringLiteral("digoutput"));
    EXPECT_FALSE(Digital.contains("changeLevelMa"));
    EXPECT_EQ(Digital["delayFifths"].toInt(), 1500);
    EXPECT_EQ(Digital["delay"].toString(), QStringLiteral("0:05:00"));

    // The line test's values are numbers: the current in mA, the inputs as bits.
    ASSERT_EQ(Run({"plan", "check", Path("one.csv"), "-p", BenchPort(), "--json"}), dsDone);
    ASSERT_EQ(Out.size(), 2);
    const QJsonObject Analog = QJsonDocument::fromJson(Out[0].toUtf8()).object();
    EXPECT_EQ(Analog["valueMa"].toDouble(), 12.0) << Out[0].toStdString();
    EXPECT_EQ(Analog["result"].toString(), QStringLiteral("ok"));
    ASSERT_EQ(Run({"plan", "check", Path("line.csv"), "-p", LinePort(), "--json"}), dsFailed);
    ASSERT_GE(Out.size(), 3);
    const QJsonObject First = QJsonDocument::fromJson(Out[0].toUtf8()).object();
    EXPECT_TRUE(First["inputs"].isDouble()) << Out[0].toStdString();
    const QJsonObject Missing = QJsonDocument::fromJson(Out[1].toUtf8()).object();
    EXPECT_EQ(Missing["result"].toString(), QStringLiteral("no-reply"));
    EXPECT_EQ(Missing["type"].toString(), QStringLiteral("anain"));
}

} // namespace

// dinctl log --json takes the local log's text the quick way: for every kind
// of record the line is the one reading the record and making its line gives.
TEST(DinctlRecordLine, TheLogsTextGivesTheSameLine) {
    const auto Made = [](TModuleType Type, QByteArray Setup, const char* Port, const char* Module) {
        TModuleRecord R;
        R.Time = QDateTime::fromString("2026-12-16T10:00:00.250Z", Qt::ISODateWithMs);
        R.Type = Type;
        R.Setup = std::move(Setup);
        R.Port = QString::fromUtf8(Port);
        R.ModuleName = QString::fromUtf8(Module);
        R.Id = QStringLiteral("K12");
        R.Number = QStringLiteral("3");
        return R;
    };
    struct TCase {
        std::string Name;
        TModuleRecord Record;
        bool Quick; // the quick way takes it (else: the long way's line)
    };
    std::vector<TCase> Cases;
    for (const TModuleType Type : AllModuleTypes) {
        QByteArray Setup = QByteArray("K1230C80BB8") + TypeFacts(Type).TypeDigit;
        Setup = Setup.left(TypeFacts(Type).SetupLength - (TypeFacts(Type).OutputId ? 3 : 0));
        if (TypeFacts(Type).OutputId)
            Setup += "XYZ";
        Cases.push_back(
            {TypeCliName(Type).toStdString(), Made(Type, Setup, "/dev/ttyUSB0", ""), true});
    }
    Cases.push_back({"no port, the module's own words",
                     Made(mdAnaIn, "K1230C8000001", "", "analogt input ver 2"), true});
    Cases.push_back({"no setup", Made(mdDigOut, "", "COM1", ""), true});
    Cases.push_back(
        {"a setup whose fields are no number", Made(mdAnaIn, "K123GG000001", "COM1", ""), true});
    TModuleRecord NoType = Made(mdAnaIn, "", "COM1", "ukendt modul");
    NoType.Type.reset();
    NoType.Result = rrGarbled;
    Cases.push_back({"no type", NoType, true});
    TModuleRecord Tricky = Made(mdCountIn, "K1230000000C", "COM2", "");
    Tricky.Message = QString::fromUtf8(R"(a "quote", a \ and ,"type":"x","port":1 in it; æøå)");
    Tricky.Values = QJsonObject{{"counter", 12}, {"type", "in the values"}};
    Cases.push_back({"a message and values that look like keys", Tricky, true});
    TModuleRecord Ansi = Made(mdDigInp, QByteArray("K12\xC6") + "000000", "COM1", "");
    Cases.push_back({"a setup of a letter beyond ASCII", Ansi, false});

    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const QByteArray Text = QJsonDocument(ToJson(C.Record)).toJson(QJsonDocument::Compact);
        const std::optional<TModuleRecord> Read = FromJson(QJsonDocument::fromJson(Text).object());
        ASSERT_TRUE(Read);
        const QJsonObject Long = DinctlRecordLine(*Read);
        const QByteArray Quick = DinctlLineOfLogText(Text);
        if (!C.Quick) {
            EXPECT_TRUE(Quick.isEmpty()) << Quick.toStdString();
            continue;
        }
        QJsonParseError Error;
        const QJsonObject Line = QJsonDocument::fromJson(Quick, &Error).object();
        ASSERT_EQ(Error.error, QJsonParseError::NoError) << Quick.toStdString();
        // The same text, byte for byte, as a line of the shared log gives.
        EXPECT_EQ(Quick, QJsonDocument(Long).toJson(QJsonDocument::Compact));
        // And the same where it goes on at the end of a block of lines.
        QByteArray Block = "{\"earlier\":1}\n";
        ASSERT_TRUE(AddDinctlLineOfLogText(Text, Block));
        EXPECT_EQ(Block, "{\"earlier\":1}\n" + Quick);
        EXPECT_EQ(Line, Long);
    }
    // What is no record's text takes the long way.
    for (const QByteArray& Odd : {QByteArray(), QByteArray("[]"), QByteArray("{\"type\":1}"),
                                  QByteArray("{\"type\":\"relay\"}")})
        EXPECT_TRUE(DinctlLineOfLogText(Odd).isEmpty()) << Odd.toStdString();
}
