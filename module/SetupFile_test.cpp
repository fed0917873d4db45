#include "module/SetupFile.h"

#include "platform/Exception.h"
#include "platform/FileFaultSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TNameCase {
    const char* Path;
    TNameType::TKind Kind;
    TModuleType Type;
};

class TypeFromFileNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(TypeFromFileNameTest, JudgesTheName) {
    const TNameCase& C = GetParam();
    const TNameType T = TypeFromFileName(QString::fromUtf8(C.Path));
    EXPECT_EQ(T.Kind, C.Kind);
    if (C.Kind == TNameType::nkType) {
        EXPECT_EQ(T.Type, C.Type);
    }
}

// The names of each type the window proposes are judged below
// (EachTypesProposedNameGivesItsType); these are the other names.
INSTANTIATE_TEST_SUITE_P(
    Names, TypeFromFileNameTest,
    testing::Values(TNameCase{"/x/K12Q3B.EEP", TNameType::nkType,
                              mdDigInOut}, // "B" takes any family letter but a blank.
                    // Only the name counts, not a directory that looks like one.
                    TNameCase{"/K12A3I.eep/setup.eep", TNameType::nkNone, mdCountIn},
                    TNameCase{"/x/K12X3Q.EEP", TNameType::nkKeep, mdCountIn},
                    TNameCase{"/x/setup.eep", TNameType::nkNone, mdCountIn},
                    TNameCase{"/x/K12 3I.eep", TNameType::nkNone, mdCountIn},
                    TNameCase{"/x/K12A3IX.eep", TNameType::nkNone, mdCountIn},
                    // "ß" upper-cased as a whole text would grow to "SS".
                    TNameCase{"/x/\xC3\x9F"
                              "12A3I.eep",
                              TNameType::nkType, mdAnaIn}));

TEST(SetupFileNames, ProposedNameCarriesTheType) {
    EXPECT_EQ(ProposedFileName("K12", 'A', "3", 'I'), "K12A3I");
}

// The ID comes from a module or from another station's record: a name
// proposed from it stays in the folder chosen.
TEST(SetupFileNames, ProposedNameIsOfSafeCharacters) {
    EXPECT_EQ(ProposedFileName("../", 'A', "3", 'I'), "___A3I");
    EXPECT_EQ(ProposedFileName("a/b", 'D', "1", 'O'), "a_bD1O");
    EXPECT_EQ(SafeFileName(QString::fromUtf8("K1 2\x1B.pdf")), "K1_2__pdf");
    EXPECT_EQ(SafeFileName(QString::fromUtf8("Kø-12_x")), QString::fromUtf8("Kø-12_x"));
}

// The name the window proposes for each type gives that type back, in any
// case: "K12A3I.eep" an analog input, "k12d3b.eep" a digital in/out.
TEST(SetupFileNames, EachTypesProposedNameGivesItsType) {
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        const QString Name =
            QStringLiteral("/x/") +
            ProposedFileName("K12", QLatin1Char(F.FileFamily), "3", QLatin1Char(F.FileDirection)) +
            QStringLiteral(".eep");
        for (const QString& Path : {Name, Name.toLower()}) {
            const TNameType T = TypeFromFileName(Path);
            EXPECT_EQ(T.Kind, TNameType::nkType) << Path.toStdString();
            EXPECT_EQ(T.Type, F.Type) << Path.toStdString();
        }
    }
}

TEST(SetupFileNames, DirectoryOfDropsTheName) {
    EXPECT_EQ(DirectoryOf("/a/b/K12A3I.eep"), "/a/b");
    EXPECT_EQ(DirectoryOf("/K12A3I.eep"), "/");
}

class SetupFileTest : public testing::Test {
protected:
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    void Put(const QString& Name, const QByteArray& Bytes) const {
        QFile F(Path(Name));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        ASSERT_EQ(F.write(Bytes), Bytes.size());
    }
    QByteArray Get(const QString& Name) const {
        QFile F(Path(Name));
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir Dir;
};

TModulSetup Record(const char* Text) {
    TModulSetup Setup;
    std::copy(Text, Text + 14, Setup.begin());
    return Setup;
}

// The identity of the file's contents: a file written in place keeps its
// inode, an atomic save brings a new one.
ino_t Inode(const QString& Path) {
    struct stat S {};
    return ::stat(QFile::encodeName(Path).constData(), &S) == 0 ? S.st_ino : 0;
}

TEST_F(SetupFileTest, WritesExactlyTheFourteenBytes) {
    WriteSetupFile(Path("K12C3I.eep"), Record("K12300000000\0\0"));
    EXPECT_EQ(Get("K12C3I.eep"), QByteArray("K12300000000\0\0", 14));
}

TEST_F(SetupFileTest, OverwritesAnExistingFile) {
    Put("a.eep", "old content that is longer");
    WriteSetupFile(Path("a.eep"), Record("ABC1C800001   "));
    EXPECT_EQ(Get("a.eep"), "ABC1C800001   ");
}

TEST_F(SetupFileTest, FailedWriteLeavesTheOldFile) {
    Put("a.eep", "OLD1C800001   ");
    QString Reason;
    try {
        const TSizeLimit Limit(4);
        WriteSetupFile(Path("a.eep"), Record("NEW1C800001   "));
    } catch (const EInOutError& E) {
        Reason = E.Message;
    }
    EXPECT_FALSE(Reason.isEmpty());
    EXPECT_EQ(Get("a.eep"), "OLD1C800001   ");
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"a.eep"})
        << "no stray temp file";
}

TEST_F(SetupFileTest, WriteIntoMissingFolderThrows) {
    EXPECT_THROW(WriteSetupFile(Path("gone/a.eep"), Record("ABC1C800001   ")), EInOutError);
}

TEST_F(SetupFileTest, WriteOverAFolderThrowsAndKeepsIt) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("a.eep"));
    EXPECT_THROW(WriteSetupFile(Path("a.eep"), Record("ABC1C800001   ")), EInOutError);
    EXPECT_TRUE(QFileInfo(Path("a.eep")).isDir());
}

TEST_F(SetupFileTest, ReadsElevenByteFilesWithBlankOutputId) {
    Put("old.eep", "ABC1C805DC0");
    const TModulSetup S = ReadSetupFile(Path("old.eep"));
    EXPECT_EQ(std::string(S.begin(), S.end()), "ABC1C805DC0   ");
}

TEST_F(SetupFileTest, ReadsFourteenBytesAsTheyAre) {
    Put("new.eep", QByteArray("ABC1C805DC0\0\0\0", 14));
    const TModulSetup S = ReadSetupFile(Path("new.eep"));
    EXPECT_EQ(std::string(S.begin(), S.end()), std::string("ABC1C805DC0\0\0\0", 14));
}

TEST_F(SetupFileTest, SizeOfEachFile) {
    Put("empty.eep", "");
    Put("twelve.eep", "ABC1C805DC01");
    EXPECT_EQ(SetupFileSize(Path("empty.eep")), 0);
    EXPECT_EQ(SetupFileSize(Path("twelve.eep")), 12);
}

TEST_F(SetupFileTest, MissingFileThrowsWithTheSystemsReason) {
    try {
        SetupFileSize(Path("none.eep"));
        FAIL() << "no exception";
    } catch (const EInOutError& E) {
        EXPECT_FALSE(E.Message.isEmpty());
    }
    EXPECT_THROW(ReadSetupFile(Path("none.eep")), EInOutError);
}

// A named pipe or a device under a setup file's name is refused at once,
// never waited on.
TEST_F(SetupFileTest, OnlyARegularFileIsRead) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("x.eep")).constData(), 0600), 0);
    for (const QString& Name : {Path("x.eep"), QString("/dev/zero"), Dir.path()}) {
        try {
            (void)SetupFileSize(Name);
            ADD_FAILURE() << Name.toStdString() << " taken for a setup file";
        } catch (const EInOutError& E) {
            EXPECT_EQ(E.Message, "Ikke en almindelig fil: " + Name);
        }
        EXPECT_THROW((void)ReadSetupFile(Name, 14), EInOutError);
    }
}

// A link planted where a setup is saved never has the save written into
// the folder it points at; a link beside its file is followed as before.
TEST_F(SetupFileTest, SavingNeverWritesThroughALinkIntoAnotherFolder) {
    QTemporaryDir Other;
    const QString Victim = Other.filePath("victim");
    {
        QFile F(Victim);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("precious");
    }
    ASSERT_TRUE(QFile::link(Victim, Path("K12A3I.eep")));
    try {
        WriteSetupFile(Path("K12A3I.eep"), Record("K123C805DC1OUT"));
        ADD_FAILURE() << "saved through the link";
    } catch (const EInOutError& E) {
        EXPECT_EQ(E.Message, "Filen er en henvisning til en anden mappe: " + Path("K12A3I.eep"));
    }
    QFile F(Victim);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    EXPECT_EQ(F.readAll(), "precious");

    Put("real.eep", "old");
    ASSERT_TRUE(QFile::link(Path("real.eep"), Path("beside.eep")));
    WriteSetupFile(Path("beside.eep"), Record("K123C805DC1OUT"));
    EXPECT_EQ(Get("real.eep"), "K123C805DC1OUT");
}

TEST_F(SetupFileTest, ForceDirectoriesCreatesMissingParents) {
    const QString Deep = Path("a/b/c");
    ForceDirectories(Deep);
    EXPECT_TRUE(QFileInfo(Deep).isDir());
    ForceDirectories(Deep); // existing: nothing happens
}

TEST_F(SetupFileTest, ForceDirectoriesThroughAFileThrows) {
    Put("file", "x");
    EXPECT_THROW(ForceDirectories(Path("file/sub")), EInOutError);
}

// The in-place write alone: the file keeps its inode, and it ends up either
// exactly the record or exactly what it was.
struct TInPlaceCase {
    const char* Name;
    QByteArray Old;
    rlim_t Limit; // a file size limit standing in for a full disk; 0: none
    bool Writes;
};

class InPlaceTest : public SetupFileTest, public testing::WithParamInterface<TInPlaceCase> {};

TEST_P(InPlaceTest, WritesTheRecordOrLeavesTheOldFile) {
    const TInPlaceCase& C = GetParam();
    Put("a.eep", C.Old);
    const ino_t Before = Inode(Path("a.eep"));
    QString Reason;
    try {
        std::optional<TSizeLimit> Limit;
        if (C.Limit)
            Limit.emplace(C.Limit);
        WriteSetupFileInPlace(Path("a.eep"), Record("NEW1C800001XYZ"));
    } catch (const EInOutError& E) {
        Reason = E.Message;
    }
    EXPECT_EQ(Get("a.eep"), C.Writes ? QByteArray("NEW1C800001XYZ") : C.Old);
    EXPECT_EQ(Reason.isEmpty(), C.Writes) << Reason.toStdString();
    EXPECT_EQ(Inode(Path("a.eep")), Before) << "written in place";
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.eep"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, InPlaceTest,
    testing::Values(TInPlaceCase{"ElevenByteFile", "OLD1C800001", 0, true},
                    TInPlaceCase{"FourteenByteFile", "OLD1C800001ABC", 0, true},
                    // Not a setup file, but what was chosen: cut to the record.
                    TInPlaceCase{"LongerFile", "old content that is longer", 0, true},
                    // The disk fills after four bytes of the record: those
                    // four must go back.
                    TInPlaceCase{"FourteenByteFileOnAFullDisk", "OLD1C800001ABC", 4, false},
                    TInPlaceCase{"ElevenByteFileOnAFullDisk", "OLD1C800001", 4, false},
                    TInPlaceCase{"LongerFileOnAFullDisk", "old content that is longer", 4, false},
                    // Room for the old eleven bytes, none for the three more.
                    TInPlaceCase{"ElevenByteFileThatCannotGrow", "OLD1C800001", 11, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SetupFileTest, InPlaceNeverMakesAFile) {
    EXPECT_THROW(WriteSetupFileInPlace(Path("none.eep"), Record("NEW1C800001XYZ")), EInOutError);
    EXPECT_FALSE(QFile::exists(Path("none.eep")));
}

// Saving into a folder that refuses new files: an existing file that may be
// written is, in place; otherwise the old file stays as it was.
struct TRefusingFolderCase {
    const char* Name;
    const char* Old; // nullptr: no file yet
    QFile::Permissions Mode;
    rlim_t Limit; // 0: none
    bool Writes;
};

class RefusingFolderTest : public SetupFileTest,
                           public testing::WithParamInterface<TRefusingFolderCase> {};

const QFile::Permissions AllWrite = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
const QFile::Permissions NoWrite = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

TEST_P(RefusingFolderTest, SavesInPlaceOrLeavesTheOldFile) {
    const TRefusingFolderCase& C = GetParam();
    // "nobody" must reach the folder to be refused by it, not before. The
    // group's bits too: root's file-system group stays root, whose bits then
    // decide.
    QFile::setPermissions(Dir.path(), QFile::permissions(Dir.path()) | QFile::ExeGroup |
                                          QFile::ReadGroup | QFile::ExeOther | QFile::ReadOther);
    ASSERT_TRUE(QDir(Dir.path()).mkdir("setups"));
    const QString Target = Path("setups/a.eep");
    ino_t Before = 0;
    if (C.Old) {
        Put("setups/a.eep", C.Old);
        ASSERT_TRUE(QFile::setPermissions(Target, C.Mode));
        Before = Inode(Target);
    }
    QString Reason;
    {
        const TNoNewFiles NoNewFiles(Path("setups"));
        if (!NoNewFiles.Holds())
            GTEST_SKIP() << "no way to make a folder refuse new files here";
        try {
            std::optional<TSizeLimit> Limit;
            if (C.Limit)
                Limit.emplace(C.Limit);
            WriteSetupFile(Target, Record("NEW1C800001XYZ"));
        } catch (const EInOutError& E) {
            Reason = E.Message;
        }
    }
    EXPECT_EQ(Reason.isEmpty(), C.Writes) << Reason.toStdString();
    EXPECT_EQ(Get("setups/a.eep"), C.Writes ? QByteArray("NEW1C800001XYZ")
                                   : C.Old  ? QByteArray(C.Old)
                                            : QByteArray("<missing>"));
    if (C.Old) {
        EXPECT_EQ(Inode(Target), Before) << "written in place";
    }
    EXPECT_EQ(QDir(Path("setups")).entryList(QDir::Files | QDir::Hidden),
              C.Old ? QStringList{"a.eep"} : QStringList{})
        << "no stray file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusingFolderTest,
    testing::Values(TRefusingFolderCase{"WritableFile", "OLD1C800001", AllWrite, 0, true},
                    TRefusingFolderCase{"ReadOnlyFile", "OLD1C800001", NoWrite, 0, false},
                    // Four bytes of the record fit, the rest finds the disk full.
                    TRefusingFolderCase{"WritableFileOnAFullDisk", "OLD1C800001ABC", AllWrite, 4,
                                        false},
                    // Nothing to write in place, and no new file may come.
                    TRefusingFolderCase{"NoFile", nullptr, AllWrite, 0, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
