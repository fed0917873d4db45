/*
 * Checks how a module type is judged from a file name, how names are built and split, and how
 * setup records travel to and from disk. The name tests work on strings alone, while the file
 * tests share a fixture that gives each test its own temporary directory. There a test plants raw
 * bytes or a folder, calls the function under test, and then compares the bytes, the record or the
 * EInOutError that comes back. Records are 14 bytes and may contain NULs, so comparisons that
 * involve NULs carry an explicit length.
 */
#include "editor/SetupFile.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

struct TNameCase {
    const char* Path;
    TNameType::TKind Kind;
    // Compared only when Kind is nkType; in the other rows mdCountIn merely fills the field.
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

// The matching names have six characters before the extension, in either case: in K12A3I the
// fourth, A, is the family and the last, I, the direction, giving mdAnaIn. K12X3Q has that shape
// but no known letters and yields nkKeep, while a blank family or a seventh character yields
// nkNone. The ß literal is split because a hex escape would otherwise swallow the digits "12A3"
// after it.
INSTANTIATE_TEST_SUITE_P(
    Names, TypeFromFileNameTest,
    testing::Values(TNameCase{"/x/K12A3I.eep", TNameType::nkType, mdAnaIn},
                    TNameCase{"/x/K12C3I.eep", TNameType::nkType, mdCountIn},
                    TNameCase{"/x/K12D3I.eep", TNameType::nkType, mdDigInp},
                    TNameCase{"/x/K12A3O.eep", TNameType::nkType, mdAnaOut},
                    TNameCase{"/x/K12D3O.eep", TNameType::nkType, mdDigOut},
                    TNameCase{"/x/k12d3b.eep", TNameType::nkType, mdDigInOut},
                    // "B" takes any family letter but a blank.
                    TNameCase{"/x/K12Q3B.EEP", TNameType::nkType, mdDigInOut},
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

// A file directly under the root must give "/", not an empty string.
TEST(SetupFileNames, DirectoryOfDropsTheName) {
    EXPECT_EQ(DirectoryOf("/a/b/K12A3I.eep"), "/a/b");
    EXPECT_EQ(DirectoryOf("/K12A3I.eep"), "/");
}

class SetupFileTest : public testing::Test {
protected:
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    // The ASSERT macros need a void function, and a failure leaves only Put, not the calling test.
    // The file closes on return, so the code under test sees all the bytes.
    void Put(const QString& Name, const QByteArray& Bytes) const {
        QFile F(Path(Name));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        ASSERT_EQ(F.write(Bytes), Bytes.size());
    }
    // The marker keeps a file that cannot be opened distinct from an empty one.
    QByteArray Get(const QString& Name) const {
        QFile F(Path(Name));
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir Dir;
};

// Copies exactly 14 characters without stopping at a NUL, so Text must have at least that many:
// "ABC1C800001" is 11 and needs its three trailing blanks.
TModulSetup Record(const char* Text) {
    TModulSetup Setup;
    std::copy(Text, Text + 14, Setup.begin());
    return Setup;
}

TEST_F(SetupFileTest, WritesExactlyTheFourteenBytes) {
    WriteSetupFile(Path("K12C3I.eep"), Record("K12300000000\0\0"));
    // Without the length, QByteArray would stop at the first NUL and expect only 12 bytes.
    EXPECT_EQ(Get("K12C3I.eep"), QByteArray("K12300000000\0\0", 14));
}

TEST_F(SetupFileTest, OverwritesAnExistingFile) {
    // The old content is longer than 14 bytes, so a tail left behind by the write would show.
    Put("a.eep", "old content that is longer");
    WriteSetupFile(Path("a.eep"), Record("ABC1C800001   "));
    EXPECT_EQ(Get("a.eep"), "ABC1C800001   ");
}

TEST_F(SetupFileTest, FailedWriteLeavesTheOldFile) {
    Put("a.eep", "OLD1C800001   ");
    // A file size limit makes the write itself fail, also for root; the
    // signal it raises is ignored so write() reports EFBIG instead.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Old{};
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit Small = Old;
    // Four bytes is less than the 14-byte record. Only the soft limit drops; the hard limit stays,
    // so the old value can be restored without privileges.
    Small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &Small);
    QString Reason;
    try {
        WriteSetupFile(Path("a.eep"), Record("NEW1C800001   "));
    } catch (const EInOutError& E) {
        Reason = E.Message;
    }
    // The limit and the signal handler belong to the whole process, so both are restored before
    // the checks and any later test writes files.
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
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
    // The 11 bytes read are followed by three blanks, filling the record to 14.
    EXPECT_EQ(std::string(S.begin(), S.end()), "ABC1C805DC0   ");
}

TEST_F(SetupFileTest, ReadsFourteenBytesAsTheyAre) {
    Put("new.eep", QByteArray("ABC1C805DC0\0\0\0", 14));
    const TModulSetup S = ReadSetupFile(Path("new.eep"));
    // NULs stored in a full-length file must stay NULs and not turn into the blanks used for a
    // short file.
    EXPECT_EQ(std::string(S.begin(), S.end()), std::string("ABC1C805DC0\0\0\0", 14));
}

TEST_F(SetupFileTest, SizeOfEachFile) {
    Put("empty.eep", "");
    // Twelve bytes is neither of the record lengths read above, yet the size is reported as it is,
    // without an exception.
    Put("twelve.eep", "ABC1C805DC01");
    EXPECT_EQ(SetupFileSize(Path("empty.eep")), 0);
    EXPECT_EQ(SetupFileSize(Path("twelve.eep")), 12);
}

TEST_F(SetupFileTest, MissingFileThrowsWithTheSystemsReason) {
    try {
        SetupFileSize(Path("none.eep"));
        // FAIL leaves the test at once, so the read check below runs only after the size check has
        // thrown.
        FAIL() << "no exception";
    } catch (const EInOutError& E) {
        EXPECT_FALSE(E.Message.isEmpty());
    }
    EXPECT_THROW(ReadSetupFile(Path("none.eep")), EInOutError);
}

TEST_F(SetupFileTest, ForceDirectoriesCreatesMissingParents) {
    const QString Deep = Path("a/b/c");
    ForceDirectories(Deep);
    EXPECT_TRUE(QFileInfo(Deep).isDir());
    ForceDirectories(Deep); // existing: nothing happens
}

TEST_F(SetupFileTest, ForceDirectoriesThroughAFileThrows) {
    // A regular file stands where a parent folder is needed, so nothing can be created beneath it.
    Put("file", "x");
    EXPECT_THROW(ForceDirectories(Path("file/sub")), EInOutError);
}

} // namespace
