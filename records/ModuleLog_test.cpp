/*
 * Exercises the module log through its public functions, on temporary folders, so the user's own
 * log and settings stay out of it. The fixture points the settings, the log folder and the
 * fallback spool folder there before each test and lets go of them afterwards. A test then appends
 * records, sometimes under a fault made on purpose (a damaged file, a size limit, a read-only
 * folder, a full disk, a held lock), and reads them back to check number, order and content. The
 * log's state is shared by the whole process, so closing it or setting its folder again is how a
 * test plays a new start.
 */
#include "records/ModuleLog.h"
#include "records/SharedLog.h"

#include "platform/FileFaultSupport.h"
#include "records/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Fixture for the tests below. GoogleTest builds a new one for each test, so each starts with two
// empty temporary folders and no database.
class ModuleLogTest : public ::testing::Test {
protected:
    // The settings file is redirected first because the station's name is itself a setting; the
    // other way round, "ST1" would be set while the user's settings were still in use.
    void SetUp() override {
        SetSettingsFile(Dir.filePath("dinprog.conf"));
        SetStationName("ST1");
        // The folder is named here but not made: a test that appends straight away also shows that
        // the log makes its own folder.
        SetModuleLogFolder(Folder());
        // The runtime folder's stand-in, open to the "nobody" of TNoNewFiles.
        QFile::setPermissions(Run.path(), QFileDevice::Permissions(0x7777));
        SetModuleLogSpoolFolder(Run.path());
    }
    // Runs before Dir and Run are destroyed. Setting the folder closes the database, so no
    // connection is left open on files that are about to be deleted.
    void TearDown() override {
        SetModuleLogFolder({});
        SetModuleLogSpoolFolder({});
        SetSettingsFile({});
    }
    QString Folder() const { return Dir.filePath("dinprog"); }

    // The time text carries no zone, so it is read as local time, the same as DateSpan's limits.
    // Station is left empty, so the log has to stamp it.
    static TModuleRecord Record(const QString& Id, const char* Time = "2026-12-16T10:00:00",
                                TRecordOperation Operation = roRead, TRecordResult Result = rrOk) {
        TModuleRecord R;
        R.Time = QDateTime::fromString(QString::fromLatin1(Time), Qt::ISODate);
        R.Operation = Operation;
        R.Result = Result;
        R.Id = Id;
        R.Number = "1";
        R.Type = mdAnaIn;
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, the zeros and the 2 would become part of the escape.
        R.Setup = "ABC1A\xe6"
                  "00200";
        return R;
    }
    // Keeps the order and the duplicates of the result, so comparing with a list checks sorting
    // and repeated records too.
    static QStringList Ids(const TModuleLogContents& Contents) {
        QStringList L;
        for (const TModuleRecord& R : Contents.Records)
            L << R.Id;
        return L;
    }
    // Compact JSON has no line breaks of its own, so the newline added here is what ends the
    // record in a JSON-lines file.
    static QByteArray Line(const TModuleRecord& R) {
        return QJsonDocument(ToJson(R)).toJson(QJsonDocument::Compact) + '\n';
    }
    // Name is a full path inside Folder(). Call it before the log is first used, since old logs
    // and damaged files are looked at on opening. A failed ASSERT leaves this helper only; the
    // test goes on, marked as failed.
    void WriteFile(const QString& Name, const QByteArray& Bytes) {
        ASSERT_TRUE(QDir().mkpath(Folder()));
        QFile File(Name);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Bytes);
    }

    // Two separate folders, so that the data folder can refuse new files while the spool's
    // fallback still takes them.
    QTemporaryDir Dir, Run;
};

// A file system of Bytes of its own (a tmpfs; root only), filled to the brim
// by Fill and emptied by Empty.
class TSmallDisk {
public:
    // Without root, or when the mount fails, Path is left as an ordinary folder and FMounted stays
    // false, so ask Mounted() before using the object.
    TSmallDisk(const QString& Path, int Bytes) : FPath(Path) {
        QDir().mkpath(Path);
        FMounted =
            ::geteuid() == 0 && ::mount("tmpfs", qPrintable(Path), "tmpfs", 0,
                                        qPrintable(QString("size=%1,mode=0777").arg(Bytes))) == 0;
    }
    // MNT_DETACH takes the mount out of the tree even while a file on it is still open, where a
    // plain unmount would fail as busy.
    ~TSmallDisk() {
        if (FMounted)
            ::umount2(qPrintable(FPath), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    // Writes blocks of 4096 bytes until one fails. The flush matters: QFile buffers, so write
    // alone could report success for bytes the disk has no room for. Call it on a mounted disk
    // only, or it fills the file system that holds Path.
    void Fill() {
        QFile F(FPath + "/filler");
        if (F.open(QIODevice::WriteOnly))
            while (F.write(QByteArray(4096, 'x')) == 4096 && F.flush()) {
            }
    }
    void Empty() { QFile::remove(FPath + "/filler"); }

private:
    QString FPath;
    bool FMounted = false;
};

} // namespace

TEST_F(ModuleLogTest, ReadBackNewestFirstByTimeWithEveryField) {
    TModuleRecord Late = Record("AAA", "2026-12-16T11:00:00");
    Late.ModuleName = "DIN AnaIn";
    Late.Port = "/dev/serial/by-id/usb-X";
    ASSERT_TRUE(AppendModuleRecord(Late));
    // Written after, done before: the clock decides the order, not the file.
    TModuleRecord Early = Record("BBB", "2026-12-16T09:00:00", roTestEnd);
    Early.Count = 12;
    Early.Failures = 1;
    Early.Values = QJsonObject{{"analogInMa", 1.0}};
    ASSERT_TRUE(AppendModuleRecord(Early));
    const TModuleLogContents Log = ReadModuleLog();
    EXPECT_EQ(Ids(Log), (QStringList{"AAA", "BBB"}));
    EXPECT_EQ(Log.Skipped, 0);
    const TModuleRecord& Back = Log.Records[0];
    EXPECT_EQ(Back.ModuleName, "DIN AnaIn");
    EXPECT_EQ(Back.Port, "/dev/serial/by-id/usb-X");
    EXPECT_EQ(Back.Setup, Late.Setup) << "the setup's Danish letter survives the database";
    EXPECT_EQ(Back.Type, mdAnaIn);
    EXPECT_EQ(Back.Station, "ST1") << "stamped with the station's name";
    EXPECT_EQ(Back.Time, Late.Time);
    EXPECT_EQ(Log.Records[1].Count, 12);
    EXPECT_EQ(Log.Records[1].Failures, 1);
    EXPECT_EQ(Log.Records[1].Values["analogInMa"].toDouble(), 1.0);
    EXPECT_FALSE(ModuleLogFailing());
    // The path is spelled out rather than taken from ModuleLogDatabase(), so a change of the
    // file's name or place shows up here.
    EXPECT_TRUE(QFile::exists(Dir.filePath("dinprog/modules.sqlite")));
}

TEST_F(ModuleLogTest, EarlierJsonLinesAreTakenInOnceAndLeftWhereTheyAre) {
    const QByteArray Rotated =
        Line(Record("OLD1", "2025-01-02T08:00:00")) +
        "{\"time\":\"2025-01-02T09:00:00.000+01:00\",\"opera\n" + // cut by a power loss
        Line(Record("OLD2", "2025-01-03T08:00:00"));
    const QByteArray Current = Line(Record("NEW1", "2026-06-01T08:00:00")) +
                               "not json at all\n" +           // edited by hand
                               "{\"name\":\"other tool\"}\n" + // an object of something else
                               "\n" +                          // empty: no record, no damage
                               Line(Record("NEW1", "2026-06-01T08:00:00")); // the same twice
    // Both files must be in place before the first reading below, because they are taken in when
    // the database is first started.
    WriteFile(RotatedModuleLogFile(), Rotated);
    WriteFile(ModuleLogFile(), Current);

    const TModuleLogContents Log = ReadModuleLog();
    EXPECT_EQ(Ids(Log), (QStringList{"NEW1", "NEW1", "OLD2", "OLD1"}));
    // One cut line in the older file plus two in the newer, the text that is not JSON and the
    // foreign object. The empty line is not counted.
    EXPECT_EQ(Log.Skipped, 3);
    EXPECT_EQ(Log.Records.last().Station, "ST1");

    // Left where they are, and not taken in again at the next start.
    CloseModuleLog();
    EXPECT_TRUE(QFile::exists(ModuleLogFile()));
    EXPECT_TRUE(QFile::exists(RotatedModuleLogFile()));
    // Opens the database again. Had the old files been taken in a second time, the list below
    // would hold further NEW1, OLD1 and OLD2 entries.
    ASSERT_TRUE(AppendModuleRecord(Record("NEXT", "2026-12-16T08:00:00")));
    EXPECT_EQ(Ids(ReadModuleLog()), (QStringList{"NEXT", "NEW1", "NEW1", "OLD2", "OLD1"}));
}

TEST_F(ModuleLogTest, SearchesFilterTheWholeHistory) {
    struct TRow {
        const char* Id;
        const char* OutputId;
        const char* Time;
        TRecordResult Result;
        const char* Station;
    };
    // The times sit on the edges of the spans searched: ab7 is one second before December, and Z9
    // is at the very midnight where 16 December ends, so it belongs to the next day.
    const TRow Rows[] = {
        {"K12", "", "2025-03-01T10:00:00", rrOk, "ST1"},
        {"K12", "", "2026-12-16T10:00:00", rrNoReply, "ST2"},
        {"K123", "", "2026-12-16T11:00:00", rrOk, "ST1"},
        {"ab7", "K12", "2026-11-30T23:59:59", rrOk, "ST1"}, // an in/out module's output side
        {"Z9", "", "2026-12-17T00:00:00", rrVerifyMismatch, "ST2"},
    };
    for (const TRow& R : Rows) {
        TModuleRecord M = Record(R.Id, R.Time, roProgram, R.Result);
        M.OutputId = R.OutputId;
        // Set by hand, so that appending does not stamp ST1 on the rows meant for ST2.
        M.Station = R.Station;
        ASSERT_TRUE(AppendModuleRecord(M));
    }
    // Dereferences the result unchecked, so give it valid date texts only.
    const auto Day = [](const char* Text) { return *DateSpan(QString::fromLatin1(Text)); };
    struct TCase {
        const char* Name;
        TLogQuery Query;
        QStringList Ids; // newest first
    };
    TLogQuery ById, ByPrefix, ByLowerCase, Since, Until, Between, ByResult, ByStation, Limited,
        Combined, Nothing, StationStart, StationWildcard;
    ById.Id = "K12";
    ByPrefix.Id = "K12";
    ByPrefix.IdPrefix = true;
    ByLowerCase.Id = "AB7";
    Since.Since = Day("2026-12-16").first;
    Until.Until = Day("2026-12").first;
    Between.Since = Day("2026-12-16").first;
    Between.Until = Day("2026-12-16").second;
    ByResult.Result = rrNoReply;
    ByStation.Station = "ST2";
    StationStart.Station = "st2";
    StationStart.StationPrefix = true;
    // In an SQL LIKE pattern "_" matches any one character, so unescaped this would find both ST1
    // and ST2; the case expects nothing.
    StationWildcard.Station = "S_";
    StationWildcard.StationPrefix = true;
    Limited.Limit = 2;
    // Of the rows with K12 as either ID, the first falls to the year and the second to the
    // station, which leaves ab7 with its output ID.
    Combined.Id = "K12";
    Combined.Station = "ST1";
    Combined.Since = Day("2026").first;
    Nothing.Id = "K1"; // an ID that is only the start of others is no match on its own
    const TCase Cases[] = {
        {"exact ID, the output side too", ById, {"K12", "ab7", "K12"}},
        {"start of an ID", ByPrefix, {"K123", "K12", "ab7", "K12"}},
        {"either case", ByLowerCase, {"ab7"}},
        {"since a day", Since, {"Z9", "K123", "K12"}},
        {"until a month", Until, {"ab7", "K12"}},
        {"within a day, its last second in", Between, {"K123", "K12"}},
        {"by result", ByResult, {"K12"}},
        {"by station", ByStation, {"Z9", "K12"}},
        {"the start of a station's name, either case", StationStart, {"Z9", "K12"}},
        {"a wildcard typed is a letter", StationWildcard, {}},
        {"the newest few", Limited, {"Z9", "K123"}},
        {"every filter at once", Combined, {"ab7"}},
        {"no match", Nothing, {}},
    };
    for (const TCase& C : Cases) {
        const TModuleLogContents Found = SearchModuleLog(C.Query);
        EXPECT_EQ(Ids(Found), C.Ids) << C.Name;
        // Works because the one case with a limit, 2, matches all five rows. A case whose limit is
        // not exceeded would need an expectation of its own.
        EXPECT_EQ(Found.Truncated, C.Query.Limit > 0) << C.Name;
    }
}

// After is the first moment outside the span, so "2026-12" ends at the start of January 2027.
// "5/3/2026" shows that the day comes before the month.
TEST_F(ModuleLogTest, DateTextsAsTheFiltersTakeThem) {
    const struct {
        const char* Text;
        const char* First;
        const char* After;
    } Cases[] = {
        {"2026", "2026-01-01T00:00:00", "2027-01-01T00:00:00"},
        {"2026-12", "2026-12-01T00:00:00", "2027-01-01T00:00:00"},
        {"2026-02-28", "2026-02-28T00:00:00", "2026-03-01T00:00:00"},
        {" 2026-12-16 ", "2026-12-16T00:00:00", "2026-12-17T00:00:00"},
        // The Danish forms of a day, as a technician types it.
        {"15-03-2026", "2026-03-15T00:00:00", "2026-03-16T00:00:00"},
        {"15.03.2026", "2026-03-15T00:00:00", "2026-03-16T00:00:00"},
        {"5/3/2026", "2026-03-05T00:00:00", "2026-03-06T00:00:00"},
        {"31.12.2026", "2026-12-31T00:00:00", "2027-01-01T00:00:00"},
    };
    for (const auto& C : Cases) {
        const auto Span = DateSpan(QString::fromLatin1(C.Text));
        // Must stop the test on an empty result, since the next lines dereference Span.
        ASSERT_TRUE(Span) << C.Text;
        EXPECT_EQ(Span->first, QDateTime::fromString(C.First, Qt::ISODate)) << C.Text;
        EXPECT_EQ(Span->second, QDateTime::fromString(C.After, Qt::ISODate)) << C.Text;
    }
    // Without the year: a day of this year.
    const int Year = QDate::currentDate().year();
    for (const char* ThisYear : {"15/3", "15.3.", "15-03"}) {
        const auto Span = DateSpan(QString::fromLatin1(ThisYear));
        ASSERT_TRUE(Span) << ThisYear;
        EXPECT_EQ(Span->first, QDate(Year, 3, 15).startOfDay()) << ThisYear;
    }
    for (const char* Bad : {"", "26", "2026-13", "2026-02-30", "2026-12-16T10",
                            "30.02.2026",  // no such day
                            "15/13",       // no thirteenth month
                            "15.03.26",    // a year of two digits: which century?
                            "15-03.2026",  // two separators: not one form
                            "2026/03/15"}) // the year first is ISO's, with "-"
        EXPECT_FALSE(DateSpan(QString::fromLatin1(Bad))) << Bad; // no date, or none that exists
}

TEST_F(ModuleLogTest, ADamagedFileIsSetAsideAndANewOneStarted) {
    // 4800 bytes of text with no SQLite header, so the damage is found as soon as the database is
    // opened.
    WriteFile(ModuleLogDatabase(), QByteArray("this was a database once").repeated(200));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(AppendModuleRecord(Record("AAA")));
    EXPECT_TRUE(AppendModuleRecord(Record("BBB")));
    const std::string Said = testing::internal::GetCapturedStderr();
    // One line for two appends: the second goes into the new database and has nothing to report.
    EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
    EXPECT_NE(Said.find("beskadiget"), std::string::npos) << Said;
    EXPECT_EQ(ReadModuleLog().Records.size(), 2);
    const QStringList Aside = QDir(Folder()).entryList({"modules.damaged-*.sqlite"}, QDir::Files);
    ASSERT_EQ(Aside.size(), 1) << "kept for a rescue by hand";
    QFile Kept(QDir(Folder()).filePath(Aside[0]));
    ASSERT_TRUE(Kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Kept.readAll().startsWith("this was a database once"));
}

TEST_F(ModuleLogTest, AFullDiskKeepsTheRecordsUntilThereIsRoom) {
    ASSERT_TRUE(AppendModuleRecord(Record("AAA")));
    // Makes the first append under the limit open the database anew, so opening is put to the test
    // as well as writing.
    CloseModuleLog();
    testing::internal::CaptureStderr();
    {
        const TSizeLimit Full(4096); // not one page of the write-ahead log
        for (int I = 0; I < 50; ++I)
            (void)AppendModuleRecord(Record(QString("F%1").arg(I), "2026-12-16T12:00:00"));
        EXPECT_TRUE(ModuleLogFailing());
    }
    const std::string Said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << "said once: " << Said;
    ASSERT_TRUE(AppendModuleRecord(Record("DDD", "2026-12-16T13:00:00")));
    EXPECT_FALSE(ModuleLogFailing()) << "the log works again once there is room";
    const TModuleLogContents Log = ReadModuleLog();
    // AAA, the fifty F records that had to wait, and DDD.
    EXPECT_EQ(Log.Records.size(), 52) << "none lost to the full disk";
    EXPECT_EQ(Log.Records.first().Id, "DDD");
}

TEST_F(ModuleLogTest, AReadOnlyDataFolderNeverStopsTheWork) {
    // The folder has to exist before it can be closed to new files. It holds no database yet, so
    // here the log cannot even be made.
    ASSERT_TRUE(QDir().mkpath(Folder()));
    {
        const TNoNewFiles ReadOnly(Folder());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(AppendModuleRecord(Record("AAA")));
        EXPECT_FALSE(AppendModuleRecord(Record("BBB")));
        const std::string Said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ModuleLogFailing());
        EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
        EXPECT_NE(Said.find("modulloggen kan ikke skrives"), std::string::npos) << Said;
        // Waiting records are not part of a reading; they show once they are in the database.
        EXPECT_TRUE(ReadModuleLog().Records.isEmpty());
    }
    EXPECT_TRUE(AppendModuleRecord(Record("CCC")));
    EXPECT_EQ(ReadModuleLog().Records.size(), 3) << "the two waiting went in with the third";
}

// Whatever keeps the log from taking a record, the record is kept in a spool
// file, told where, and written at the next run that can: the memory of the
// run that could not is gone by then.
TEST_F(ModuleLogTest, ARecordTheLogCannotTakeIsSpooledAndWrittenAtTheNextRun) {
    // Makes the database beforehand, so the read-only and locked cases meet an existing file.
    ASSERT_TRUE(AppendModuleRecord(Record("OLD")));
    CloseModuleLog();
    enum TFault { fReadOnly, fFull, fLocked };
    const struct {
        const char* Name;
        TFault Fault;
        const char* Said;
    } Cases[] = {
        {"a read-only data folder", fReadOnly, "Mappen kan ikke skrives"},
        {"a full disk", fFull, "Disken er fuld"},
        {"another program holding the file", fLocked, "låst af et andet program"},
    };
    for (const auto& C : Cases) {
        // The fault's number goes into the IDs (A0, B0, then A1, B1 and so on), because cases
        // share a database and the counts at the end must see this case's records alone.
        const QString A = QString("A%1").arg(int(C.Fault)), B = QString("B%1").arg(int(C.Fault));
        const QString Small = Dir.filePath(QString("small-%1").arg(int(C.Fault)));
        std::optional<TSmallDisk> Disk;
        if (C.Fault == fFull) {
            Disk.emplace(Small, 1 << 20);
            if (!Disk->Mounted()) {
                // Counts as a failure, not a silent skip, yet lets the other cases run. The log's
                // folder has not been changed at this point, so nothing needs undoing.
                ADD_FAILURE() << "no tmpfs (not root?): " << C.Name << " not tried";
                continue;
            }
            SetModuleLogFolder(Small);
            // Written while there is still room, so the database exists on the small disk before
            // it is filled.
            ASSERT_TRUE(AppendModuleRecord(Record("FIRST")));
            Disk->Fill();
        }
        std::optional<TNoNewFiles> ReadOnly;
        if (C.Fault == fReadOnly)
            ReadOnly.emplace(Folder());
        QSqlDatabase Holder;
        if (C.Fault == fLocked) {
            Holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
            Holder.setDatabaseName(ModuleLogDatabase());
            ASSERT_TRUE(Holder.open());
            // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would wait for the first
            // statement and hold nothing against the log.
            ASSERT_TRUE(QSqlQuery(Holder).exec("BEGIN IMMEDIATE"));
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(AppendModuleRecord(Record(A))) << C.Name;
        EXPECT_FALSE(AppendModuleRecord(Record(B))) << C.Name;
        const std::string Said = testing::internal::GetCapturedStderr();
        EXPECT_NE(Said.find(C.Said), std::string::npos) << C.Name << ": " << Said;
        EXPECT_EQ(SpooledModuleRecords(), 2) << C.Name;
        // Kept now, because the path is needed after the records have gone in, to check that the
        // file was removed.
        const QString Spool = ModuleLogSpoolFile();
        EXPECT_FALSE(Spool.isEmpty()) << C.Name;
        EXPECT_TRUE(ModuleLogProblemText().contains(QString::fromUtf8(C.Said))) << C.Name;
        EXPECT_TRUE(ModuleLogProblemText().contains(Spool)) << qPrintable(ModuleLogProblemText());
        // A lock stops writes to the database but not new files beside it, so in that case the
        // spool need not move to the runtime folder.
        if (C.Fault != fLocked) {
            EXPECT_TRUE(Spool.startsWith(Run.path())) << "the data folder takes no file";
        }

        // Each fault is lifted before the next run is played; the reset does nothing in the cases
        // that have no read-only folder.
        ReadOnly.reset();
        if (Holder.isValid()) {
            QSqlQuery(Holder).exec("ROLLBACK");
            Holder.close();
            // Qt wants no QSqlDatabase object left on a connection when it is removed, so the
            // handle is emptied first.
            Holder = {};
            QSqlDatabase::removeDatabase("holder");
        }
        if (Disk)
            Disk->Empty();
        // The next run: nothing of this one's memory, only the spool.
        SetModuleLogFolder(Disk ? Small : Folder());
        ASSERT_TRUE(AppendModuleRecord(Record("NEXT"))) << C.Name;
        EXPECT_EQ(SpooledModuleRecords(), 0);
        EXPECT_FALSE(QFile::exists(Spool)) << C.Name;
        const QStringList Found = Ids(ReadModuleLog());
        // Exactly one: 0 would mean the spool was lost, 2 that a record was written both from
        // memory and from the spool.
        EXPECT_EQ(Found.count(A), 1) << C.Name << ": none lost, none twice";
        EXPECT_EQ(Found.count(B), 1) << C.Name;
        if (Disk) {
            // The order counts: close the database, unmount the disk under it, then go back to the
            // shared folder, which the locked case uses next.
            CloseModuleLog();
            Disk.reset();
            SetModuleLogFolder(Folder());
        }
    }
}
