// dinctl log's table made the quick way, from the log's own text: for every
// kind of record the line is the one reading the record gives, and a text
// the quick way cannot vouch for is left to the long way.

#include "cli/LogTable.h"
#include "module/ModuleRecord.h"
#include "records/LogCsv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

TModuleRecord Made(TRecordOperation Operation, TRecordResult Result) {
    TModuleRecord R;
    R.Time = QDateTime::fromString("2026-03-29T00:59:59.999Z", Qt::ISODateWithMs);
    R.Operation = Operation;
    R.Result = Result;
    R.Type = mdAnaIn;
    R.Setup = "K121AI00200";
    R.Port = QStringLiteral("/dev/ttyUSB0");
    R.Id = QStringLiteral("K12");
    R.Number = QStringLiteral("3");
    return R;
}

QByteArray TextOf(const TModuleRecord& R) {
    return QJsonDocument(ToJson(R)).toJson(QJsonDocument::Compact);
}

// The long way: the record read from its text, and its line.
QByteArray LongLine(const QByteArray& Text) {
    const std::optional<TModuleRecord> R = FromJson(QJsonDocument::fromJson(Text).object());
    return R ? LogTableLine(*R).toUtf8() : QByteArray();
}

struct TCase {
    std::string Name;
    QByteArray Text;
    bool Quick; // the quick way takes it
};

std::vector<TCase> Cases() {
    std::vector<TCase> Cases;
    for (TRecordOperation O : RecordOperations())
        for (TRecordResult Result : {rrOk, rrNoReply, rrStopped})
            Cases.push_back(
                {OperationToken(O).toStdString() + " " + ResultToken(Result).toStdString(),
                 TextOf(Made(O, Result)), true});
    for (const TModuleType Type : AllModuleTypes) {
        TModuleRecord R = Made(roTest, rrOk);
        R.Type = Type;
        R.Values = QJsonObject{{"inputs", 5}, {"outputs", 10}};
        Cases.push_back({"bits of " + TypeCliName(Type).toStdString(), TextOf(R), true});
    }
    const auto With = [&](const char* Name, auto Change, bool Quick = true) {
        TModuleRecord R = Made(roTest, rrOk);
        Change(R);
        Cases.push_back({Name, TextOf(R), Quick});
    };
    With("every reading", [](TModuleRecord& R) {
        R.Values = QJsonObject{{"analogInMa", 12.3456},
                               {"analogOutMa", -0.05},
                               {"counter", 4294967296.0},
                               {"inputs", 3},
                               {"outputs", 0}};
    });
    With("a counter beyond 64 bits", [](TModuleRecord& R) {
        R.Values = QJsonObject{{"counter", 1e30}};
    });
    With("a value of 1000 mA and more", [](TModuleRecord& R) {
        R.Values = QJsonObject{{"analogInMa", 1234.5}};
    });
    With("minus nothing", [](TModuleRecord& R) { R.Values = QJsonObject{{"analogOutMa", -0.0}}; });
    With("readings the table does not show", [](TModuleRecord& R) {
        R.Values = QJsonObject{{"replyMs", 12}, {"analogInMa", 4}};
    });
    With("a continuous run's end", [](TModuleRecord& R) {
        R.Operation = roTestEnd;
        R.Count = 120;
        R.Failures = 3;
        R.File = QStringLiteral("/home/tekniker/opsætning.txt");
    });
    With("Danish words everywhere", [](TModuleRecord& R) {
        R.Station = QString::fromUtf8("Værksted Ø");
        R.Message = QString::fromUtf8("Kan ikke læse modul: uforståeligt svar");
        R.Id = QString::fromUtf8("Æ1");
        R.OutputId = QStringLiteral("XYZ");
    });
    With("no type, no setup", [](TModuleRecord& R) {
        R.Type.reset();
        R.Setup.clear();
    });
    With(
        "a year before 1000",
        [](TModuleRecord& R) {
            R.Time = QDateTime(QDate(999, 12, 31), QTime(12, 0), QTimeZone::utc());
        },
        false);
    // What the long way must read: escapes, control characters, text beyond
    // the code page, strings among the values.
    With(
        "a message over lines",
        [](TModuleRecord& R) { R.Message = QStringLiteral("Kontrol fejl:\n\tID: a\\b"); }, false);
    With(
        "a setup beyond ASCII",
        [](TModuleRecord& R) {
            R.Setup = "K12\xC6"
                      "0000000";
        },
        false);
    With(
        "a loop check's point",
        [](TModuleRecord& R) {
            R.Operation = roLoopCheck;
            R.Values = QJsonObject{{"tag", "TT-101"}, {"analogInMa", 8}};
        },
        false);
    With(
        "a counter of a fraction",
        [](TModuleRecord& R) {
            R.Values = QJsonObject{{"counter", 2.75}, {"inputs", 1.5}};
        },
        false);
    // Texts no ToJson wrote: the long way decides, and the line must not
    // differ from what it gives.
    const QByteArray Plain = TextOf(Made(roRead, rrOk));
    const auto Edited = [&](const char* Name, const char* From, const char* To) {
        QByteArray Text = Plain;
        Text.replace(From, To);
        Cases.push_back({Name, Text, false});
    };
    Edited("a key twice", "\"id\":\"K12\"", "\"id\":\"K12\",\"id\":\"K13\"");
    Edited("a number for a string", "\"id\":\"K12\"", "\"id\":12");
    Edited("a type by its command-line name", "\"analogt input ver 1\"", "\"anain\"");
    Edited("an unknown operation", "\"read\"", "\"reed\"");
    Edited("a time without milliseconds", ".999Z", "Z");
    Edited("the 30th of February", "2026-03-29", "2026-02-30");
    Edited("bytes that are no UTF-8", "\"K12\"", "\"K\xC3\x28\"");
    Edited("values in an array", "\"type\"", "\"values\":[1,2],\"type\"");
    return Cases;
}

TEST(LogTableLine, TheLogsTextGivesTheLineTheRecordGives) {
    for (const QLocale& Locale : {QLocale::c(), QLocale(QLocale::Danish, QLocale::Denmark)}) {
        QLocale::setDefault(Locale);
        for (const TCase& C : Cases()) {
            SCOPED_TRACE(C.Name + " in " + Locale.name().toStdString());
            QByteArray Quick = "before\t";
            const bool Taken = AddLogTableLineOfText(C.Text, Quick);
            EXPECT_EQ(Taken, C.Quick) << C.Text.toStdString();
            if (Taken)
                EXPECT_EQ(Quick, "before\t" + LongLine(C.Text)) << C.Text.toStdString();
            else
                EXPECT_EQ(Quick, "before\t");
        }
    }
    QLocale::setDefault(QLocale::c());
}

// A counter no module gives (a hand-made or damaged log) is shown held at
// the end of what 64 bits hold, not as whatever the conversion made of it.
TEST(LogTableLine, ACounterBeyond64BitsIsHeldAtItsEnd) {
    TModuleRecord R = Made(roTest, rrOk);
    for (const auto& [Value, Shown] :
         {std::pair{1e30, "tæller 9223372036854774784"},
          std::pair{-1e30, "tæller -9223372036854774784"}, std::pair{12.9, "tæller 12"}}) {
        R.Values = QJsonObject{{"counter", Value}};
        EXPECT_EQ(RecordValues(R), QString::fromUtf8(Shown)) << Value;
    }
}

// The local time of a listing, its offset kept between the zone's
// transitions, against Qt's own conversion: around every transition of a
// few years, in zones of whole, half and three-quarter hours, walked the
// way a listing walks (newest first) and the other way.
TEST(LocalClock, GivesQtsLocalTimeAroundEveryTransition) {
    const QDateTime From(QDate(2023, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime To(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (const char* Name : {"Europe/Copenhagen", "America/St_Johns", "Australia/Lord_Howe",
                             "Asia/Kathmandu", "UTC"}) {
        const QTimeZone Zone(Name);
        ASSERT_TRUE(Zone.isValid()) << Name;
        std::vector<qint64> Moments;
        for (const QTimeZone::OffsetData& T : Zone.transitions(From, To))
            for (const qint64 Step : {-3600001, -1000, -1, 0, 1, 999, 1000, 3599999})
                Moments.push_back(T.atUtc.toMSecsSinceEpoch() + Step);
        for (qint64 Ms = From.toMSecsSinceEpoch(); Ms < To.toMSecsSinceEpoch();
             Ms += 7 * 3600 * 1000 + 12345)
            Moments.push_back(Ms);
        std::sort(Moments.begin(), Moments.end());
        for (const bool Newest : {true, false}) {
            if (Newest)
                std::reverse(Moments.begin(), Moments.end());
            TLocalClock Clock(Zone);
            for (const qint64 Ms : Moments) {
                char Text[19];
                ASSERT_TRUE(Clock.Digits(Ms, Text));
                const QString Qt = QDateTime::fromMSecsSinceEpoch(Ms, QTimeZone::utc())
                                       .toTimeZone(Zone)
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                ASSERT_EQ(QString::fromLatin1(Text, 19), Qt) << Name << " " << Ms;
            }
        }
    }
}

} // namespace
