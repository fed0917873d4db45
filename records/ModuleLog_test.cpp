#include "records/ModuleLog.h"

#include "platform/FileFaultSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class ModuleLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetModuleLogFile(Dir.filePath("dinprog/modules.jsonl"));
        SetModuleLogLimit(4 * 1024 * 1024);
    }
    void TearDown() override {
        SetModuleLogFile({});
        SetModuleLogLimit(4 * 1024 * 1024);
    }

    static TModuleRecord Record(const QString& Id, TRecordOperation Operation = roRead) {
        TModuleRecord R;
        R.Operation = Operation;
        R.Id = Id;
        R.Number = "1";
        R.Type = mdAnaIn;
        R.Setup = "ABC1A\xe6"
                  "00200";
        return R;
    }
    static QStringList Ids(const TModuleLogContents& Contents) {
        QStringList L;
        for (const TModuleRecord& R : Contents.Records)
            L << R.Id;
        return L;
    }
    void AppendRaw(const QByteArray& Bytes) {
        QFile File(ModuleLogFile());
        ASSERT_TRUE(File.open(QIODevice::Append));
        File.write(Bytes);
    }

    QTemporaryDir Dir;
};


} // namespace

TEST_F(ModuleLogTest, ReadBackNewestFirstWithEveryField) {
    TModuleRecord First = Record("AAA");
    First.ModuleName = "DIN AnaIn";
    First.Port = "/dev/serial/by-id/usb-X";
    ASSERT_TRUE(AppendModuleRecord(First));
    TModuleRecord Second = Record("BBB", roTestEnd);
    Second.Count = 12;
    Second.Failures = 1;
    Second.Values = QJsonObject{{"analogInMa", 1.0}};
    ASSERT_TRUE(AppendModuleRecord(Second));
    const TModuleLogContents Log = ReadModuleLog();
    EXPECT_EQ(Ids(Log), (QStringList{"BBB", "AAA"}));
    EXPECT_EQ(Log.Skipped, 0);
    const TModuleRecord& Back = Log.Records[1];
    EXPECT_EQ(Back.ModuleName, "DIN AnaIn");
    EXPECT_EQ(Back.Port, "/dev/serial/by-id/usb-X");
    EXPECT_EQ(Back.Setup, First.Setup) << "the setup's Danish letter survives the JSON";
    EXPECT_EQ(Back.Type, mdAnaIn);
    EXPECT_EQ(Log.Records[0].Count, 12);
    EXPECT_EQ(Log.Records[0].Failures, 1);
    EXPECT_EQ(Log.Records[0].Values["analogInMa"].toDouble(), 1.0);
    EXPECT_FALSE(ModuleLogFailing());
}

TEST_F(ModuleLogTest, LinesThatAreNoRecordArePassedOverAndCounted) {
    ASSERT_TRUE(AppendModuleRecord(Record("AAA")));
    const QByteArray Bad[] = {
        "{\"time\":\"2026-12-16T10:00:00.000+01:00\",\"opera", // cut by a power loss
        "not json at all",                                     // edited by hand
        "{\"name\":\"other tool\"}",                           // an object of something else
        "{\"time\":\"2026-12-16T10:00:00\",\"operation\":\"dance\",\"result\":\"ok\"}", // unknown
                                                                                        // operation
        "[1,2,3]", // JSON, but no object
    };
    for (const QByteArray& Line : Bad)
        AppendRaw(Line + '\n');
    AppendRaw("\n"); // an empty line is no record and no damage either
    ASSERT_TRUE(AppendModuleRecord(Record("BBB")));
    const TModuleLogContents Log = ReadModuleLog();
    EXPECT_EQ(Ids(Log), (QStringList{"BBB", "AAA"}));
    EXPECT_EQ(Log.Skipped, int(std::size(Bad)));
}

TEST_F(ModuleLogTest, ARecordAfterACutLineStartsALineOfItsOwn) {
    ASSERT_TRUE(AppendModuleRecord(Record("AAA")));
    AppendRaw("{\"time\":\"2026-12-16T10:0"); // the power went, no line end
    ASSERT_TRUE(AppendModuleRecord(Record("BBB")));
    const TModuleLogContents Log = ReadModuleLog();
    EXPECT_EQ(Ids(Log), (QStringList{"BBB", "AAA"}));
    EXPECT_EQ(Log.Skipped, 1);
}

TEST_F(ModuleLogTest, RotatesAtTheLimitAndReadsAcrossBoth) {
    const qint64 LineSize =
        QJsonDocument(ToJson(Record("R00"))).toJson(QJsonDocument::Compact).size() + 1;
    SetModuleLogLimit(LineSize * 3);
    for (int I = 0; I < 7; ++I)
        ASSERT_TRUE(AppendModuleRecord(Record(QString("R%1").arg(I, 2, 10, QChar('0')))));
    EXPECT_LE(QFileInfo(ModuleLogFile()).size(), LineSize * 3);
    EXPECT_LE(QFileInfo(RotatedModuleLogFile()).size(), LineSize * 3);
    EXPECT_TRUE(RotatedModuleLogFile().endsWith("/modules.1.jsonl"));
    // Three lines a file: R06 alone in the current one, R03..R05 rotated, the
    // oldest gone with the second rotation.
    EXPECT_EQ(Ids(ReadModuleLog()), (QStringList{"R06", "R05", "R04", "R03"}));
}

TEST_F(ModuleLogTest, AFullDiskLosesTheLineQuietlyAndLeavesNoPiece) {
    ASSERT_TRUE(AppendModuleRecord(Record("AAA")));
    const qint64 Before = QFileInfo(ModuleLogFile()).size();
    {
        const TSizeLimit Full(Before + 20); // room for a piece of the next line only
        EXPECT_FALSE(AppendModuleRecord(Record("BBB")));
        EXPECT_TRUE(ModuleLogFailing());
        EXPECT_FALSE(AppendModuleRecord(Record("CCC")));
    }
    EXPECT_EQ(QFileInfo(ModuleLogFile()).size(), Before) << "no half line for the next to run into";
    ASSERT_TRUE(AppendModuleRecord(Record("DDD")));
    EXPECT_FALSE(ModuleLogFailing()) << "the log works again once there is room";
    const TModuleLogContents Log = ReadModuleLog();
    EXPECT_EQ(Ids(Log), (QStringList{"DDD", "AAA"}));
    EXPECT_EQ(Log.Skipped, 0);
}

TEST_F(ModuleLogTest, AReadOnlyDataFolderLosesTheLineQuietly) {
    const QString Folder = Dir.filePath("dinprog");
    ASSERT_TRUE(QDir().mkpath(Folder));
    {
        const TNoNewFiles ReadOnly(Folder);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(AppendModuleRecord(Record("AAA")));
        EXPECT_FALSE(AppendModuleRecord(Record("BBB")));
        const std::string Said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ModuleLogFailing());
        // Said once, not once an exchange.
        EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
        EXPECT_NE(Said.find("modulloggen kan ikke skrives"), std::string::npos) << Said;
        EXPECT_TRUE(ReadModuleLog().Records.isEmpty());
    }
    EXPECT_TRUE(AppendModuleRecord(Record("CCC")));
}
