#include "cli/Dinctl.h"

#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "records/SharedLog.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class LogCommandTest : public testing::Test {
protected:
    void SetUp() override {
        SetSettingsFile(Dir.filePath("dinprog.conf"));
        SetStationName("ST1");
        SetModuleLogFolder(Dir.filePath("log"));
        const struct {
            const char* Id;
            const char* Time;
            TRecordResult Result;
        } Rows[] = {
            {"K12", "2026-11-30T16:00:00", rrOk},
            {"K12", "2026-12-16T10:00:00", rrNoReply},
            {"ZZ9", "2026-12-01T08:00:00", rrOk},
        };
        for (const auto& R : Rows) {
            TModuleRecord M;
            M.Time = QDateTime::fromString(R.Time, Qt::ISODate);
            M.Operation = roTest;
            M.Result = R.Result;
            M.Id = R.Id;
            M.Type = mdAnaIn;
            M.Values = QJsonObject{{"analogInMa", 12.5}};
            ASSERT_TRUE(AppendModuleRecord(M));
        }
    }
    void TearDown() override {
        SetModuleLogFolder({});
        SetSettingsFile({});
    }
    int Run(const QStringList& Arguments) {
        Out.clear();
        Err.clear();
        TDinctlIo Io;
        Io.Out = [this](const QString& L) { Out << L; };
        Io.Err = [this](const QString& L) { Err << L; };
        return RunDinctl(QStringList{"dinctl", "log"} + Arguments, Io);
    }

    QTemporaryDir Dir;
    QStringList Out, Err;
};

} // namespace

TEST_F(LogCommandTest, FiltersAndFormats) {
    const struct {
        const char* Name;
        QStringList Arguments;
        QStringList Starts; // how each line of output begins
    } Cases[] = {
        {"everything, newest first", {}, {"2026-12-16 10:00:00\tST1", "2026-12-01", "2026-11-30"}},
        {"by ID, either case", {"--id", "k12"}, {"2026-12-16", "2026-11-30"}},
        {"until a day, its whole day", {"--until", "2026-11-30"}, {"2026-11-30"}},
        {"since a month", {"--since", "2026-12"}, {"2026-12-16", "2026-12-01"}},
        {"by result", {"--result", "no-reply"}, {"2026-12-16"}},
        {"by another station", {"--station", "ST2"}, {}},
        {"the newest one", {"--limit", "1"}, {"2026-12-16"}},
        {"CSV of a language with a point",
         {"--csv", "--id", "ZZ9"},
         {"Tid,Handling", "2026-12-01 08:00:00,Test,OK,"}},
        {"CSV asked with semicolons",
         {"--csv-semicolon", "--id", "ZZ9"},
         {"Tid;Handling", "2026-12-01 08:00:00;Test;OK;"}},
        {"JSON", {"--json", "--id", "ZZ9"}, {"{\"id\":\"ZZ9\""}},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(Run(C.Arguments), dsDone) << C.Name;
        EXPECT_TRUE(Err.isEmpty()) << C.Name << ": " << Err.join('\n').toStdString();
        ASSERT_EQ(Out.size(), C.Starts.size()) << C.Name << ":\n" << Out.join('\n').toStdString();
        for (int I = 0; I < Out.size(); ++I)
            EXPECT_TRUE(Out[I].startsWith(C.Starts[I])) << C.Name << ": " << Out[I].toStdString();
    }
    ASSERT_EQ(Run({"--csv-semicolon", "--id", "ZZ9"}), dsDone);
    EXPECT_TRUE(Out[1].contains("ind 12,500 mA")) << "a decimal comma with the semicolons";
}

TEST_F(LogCommandTest, BadInputGetsOneLineAndTheUsageStatus) {
    const struct {
        QStringList Arguments;
        const char* Said;
    } Cases[] = {
        {{"--since", "16-12-26"}, "--since: ikke en dato: 16-12-26"}, // which century?
        {{"--result", "fine"}, "--result: ukendt resultat: fine"},
        {{"--limit", "0"}, "--limit: ikke et antal: 0"},
        {{"--json", "--csv"}, "Vælg én af"},
        {{"--bogus"}, "--bogus"},
        {{"extra"}, "Uventet argument: extra"},
        {{"--port", "COM1"}, "Tilvalget --port hører ikke til log"},
        // A password kept in the settings file would be readable by anyone
        // who reads it.
        {{"--set-shared-log", "postgresql://u:secret@h/db"}, "adgangskoden"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(Run(C.Arguments), dsUsage) << C.Said;
        ASSERT_EQ(Err.size(), 1) << C.Said;
        EXPECT_TRUE(Err[0].startsWith("dinctl: ")) << Err[0].toStdString();
        EXPECT_TRUE(Err[0].contains(QString::fromUtf8(C.Said))) << Err[0].toStdString();
        EXPECT_FALSE(Err[0].contains("secret"));
    }
    EXPECT_TRUE(SharedLogAddress().isEmpty()) << "nothing kept of a refused address";
}

TEST_F(LogCommandTest, TheSharedLogAndStationAreSetForTheWindowsToo) {
    EXPECT_EQ(Run({"--set-shared-log", "host=server dbname=dinprog user=st", "--set-station",
                   "Værksted 2"}),
              dsDone);
    EXPECT_EQ(Out,
              (QStringList{QString::fromUtf8("Fælles modullog: host=server dbname=dinprog user=st"),
                           QString::fromUtf8("Station: Værksted 2")}));
    EXPECT_EQ(SharedLogAddress(), "host=server dbname=dinprog user=st");
    EXPECT_EQ(StationName(), QString::fromUtf8("Værksted 2"));
    EXPECT_EQ(Run({"--set-shared-log", ""}), dsDone);
    EXPECT_EQ(Out.value(0), QString::fromUtf8("Fælles modullog: ingen"));
}
