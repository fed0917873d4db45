// Saving and loading setup files while the file system works against the
// program: a folder without write permission (the file writable or not), a
// full file system, a file another process holds open, a folder that vanished
// after the dialog, and a file that shrinks or vanishes between the size
// check and the read.
//
// For every fault the technician gets one box with the system's reason, an
// old file is byte for byte what it was (nothing half-written, no stray
// temporary file beside it), the window shows what it showed, and the next
// save works. The tests run as root in CI, where permissions do not bind:
// there the save runs with the file-system identity of "nobody" (setfsuid
// drops the override capabilities for this thread only).

#include "editor/PrDin.h"

#include "platform/FileFaultSupport.h"
#include "platform/RecordingDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QByteArray OldBytes("OLD1C800001   ");
const QString SaveName = QStringLiteral("K12A3I.eep");
const QString ReportCaption = QStringLiteral("DinProg");

QByteArray FileBytes(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
}

bool PutFile(const QString& Path, const QByteArray& Bytes) {
    QFile File(Path);
    return File.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           File.write(Bytes) == Bytes.size();
}


// A full file system under a folder: a 16 KiB tmpfs filled to the last page,
// where the program may mount (root with the capability); otherwise a file
// size limit of 8 bytes for the process, which fails a write half-way just
// the same (with "File too large" instead of "No space left on device").
class TFullFileSystem {
public:
    explicit TFullFileSystem(const QString& Folder) : FFolder(Folder) {
        const QByteArray Path = QFile::encodeName(Folder);
        FMounted = mount("tmpfs", Path.constData(), "tmpfs", 0, "size=16k") == 0;
    }
    // Fills what is left; call after the old file has been put there.
    void Fill() {
        if (FMounted) {
            QFile Filler(FFolder + "/filler");
            Filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            const QByteArray Block(512, 'x');
            while (Filler.write(Block) > 0) {
            }
            const QByteArray Byte(1, 'x');
            while (Filler.write(Byte) > 0) {
            }
        } else {
            getrlimit(RLIMIT_FSIZE, &FOldLimit);
            FOldSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit Limit = FOldLimit;
            Limit.rlim_cur = 8;
            setrlimit(RLIMIT_FSIZE, &Limit);
            FLimited = true;
        }
    }
    ~TFullFileSystem() {
        if (FLimited) {
            setrlimit(RLIMIT_FSIZE, &FOldLimit);
            std::signal(SIGXFSZ, FOldSignal);
        }
        if (FMounted)
            umount2(QFile::encodeName(FFolder).constData(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    QStringList Entries() const {
        QStringList E = QDir(FFolder).entryList(QDir::Files | QDir::Hidden);
        E.removeAll("filler");
        return E;
    }

private:
    QString FFolder;
    bool FMounted = false, FLimited = false;
    rlimit FOldLimit{};
    void (*FOldSignal)(int) = SIG_DFL;
};

// A window whose size check lets a test act between the check and the read,
// where another program could change the file.
class TRacedWindow : public TPDin {
public:
    std::function<void(const QString&)> AfterSizeCheck;
    int64_t SetupFileSize(const QString& FileName) override {
        const int64_t Size = TPDin::SetupFileSize(FileName);
        if (AfterSizeCheck)
            AfterSizeCheck(FileName);
        return Size;
    }
};

struct TShown {
    QString Id, OutputId, Status;
    int Number, Level, Hour, Minute, Second;
    bool operator==(const TShown&) const = default;
};

TShown ShownBy(const TPDin& W) {
    return {W.modID->text(),         W.ModIDout->text(),      W.ModulNavn->text(),
            W.MODnr->currentIndex(), W.ADVar->currentIndex(), W.HourB->currentIndex(),
            W.MinB->currentIndex(),  W.SekB->currentIndex()};
}

enum TSaveFault {
    sfNoWriteRight,
    sfNoFolderWriteRight,
    sfFullFileSystem,
    sfHeldOpen,
    sfFolderVanished
};

} // namespace

Q_DECLARE_METATYPE(TSaveFault)

class TFileFaultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TScopedRecordingDialogs> Boxes;
    std::unique_ptr<TRacedWindow> W;
    std::unique_ptr<QTemporaryDir> Dir;

private slots:
    void init() {
        Boxes = std::make_unique<TScopedRecordingDialogs>();
        W = std::make_unique<TRacedWindow>();
        Dir = std::make_unique<QTemporaryDir>();
        // "nobody" must reach the folders to be refused by them, not before.
        // The group's bits too: root's file-system group stays root, whose
        // bits then decide (a 0705 folder would refuse it on the way).
        QFile::setPermissions(Dir->path(), QFile::permissions(Dir->path()) | QFile::ExeGroup |
                                               QFile::ReadGroup | QFile::ExeOther |
                                               QFile::ReadOther);
        W->modID->setText("K12");
        W->MODnr->setCurrentIndex(2);
        W->AnaIn->setChecked(true);
    }
    void cleanup() {
        W.reset();
        Boxes.reset();
        Dir.reset();
    }

    void SavingUnderAFault_data() {
        QTest::addColumn<TSaveFault>("Fault");
        QTest::addColumn<bool>("Saves"); // the fault does not stop a save on Linux
        QTest::newRow("folder and file without write permission") << sfNoWriteRight << false;
        // The folder refuses the new file of an atomic save; the old file
        // itself may be written, so it is, in place.
        QTest::newRow("folder without write permission, file writable")
            << sfNoFolderWriteRight << true;
        QTest::newRow("full file system") << sfFullFileSystem << false;
        // An open file does not keep a new one from taking its name: the
        // holder keeps reading the old bytes, whole.
        QTest::newRow("file held open by another process") << sfHeldOpen << true;
        QTest::newRow("folder vanished after the dialog") << sfFolderVanished << false;
    }
    void SavingUnderAFault() {
        QFETCH(TSaveFault, Fault);
        QFETCH(bool, Saves);
        const QString Folder = Dir->filePath("setups");
        QVERIFY(QDir().mkpath(Folder));
        const QString Target = Folder + "/" + SaveName;
        // The last folder starts as the current directory, which may lie in a
        // folder the save's account cannot reach (a checkout under /root run
        // as "nobody"): always put it out of reach, so the row never depends
        // on where the tests are started.
        const QString OutOfReach = Dir->filePath("private");
        if (Fault == sfNoWriteRight || Fault == sfNoFolderWriteRight) {
            QVERIFY(QDir().mkpath(OutOfReach));
            QVERIFY(QFile::setPermissions(OutOfReach, {}));
            W->LastDir = OutOfReach + "/last";
        }
        const QString LastDir = W->LastDir;

        QStringList EntriesBefore;
        std::unique_ptr<TNoNewFiles> NoRight;
        std::unique_ptr<TFullFileSystem> Full;
        QProcess Holder;
        bool HasOld = true;
        switch (Fault) {
        case sfNoWriteRight:
        case sfNoFolderWriteRight:
            QVERIFY(PutFile(Target, OldBytes));
            QVERIFY(QFile::setPermissions(
                Target, Fault == sfNoWriteRight
                            ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                  QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
            EntriesBefore = QDir(Folder).entryList(QDir::Files);
            NoRight = std::make_unique<TNoNewFiles>(Folder);
            if (!NoRight->Holds())
                QSKIP("no way to take the write right away here");
            break;
        case sfFullFileSystem:
            Full = std::make_unique<TFullFileSystem>(Folder);
            QVERIFY(PutFile(Target, OldBytes));
            Full->Fill();
            qInfo("full file system: %s", Full->Mounted() ? "16 KiB tmpfs" : "file size limit");
            break;
        case sfHeldOpen:
            QVERIFY(PutFile(Target, OldBytes));
            // Opens the file, says so, and reads it whole only when told.
            Holder.start("/bin/sh",
                         {"-c", "exec 3<\"$0\" && echo held && read _ && cat <&3", Target});
            QVERIFY(Holder.waitForReadyRead(10000));
            QCOMPARE(Holder.readLine(), QByteArray("held\n"));
            break;
        case sfFolderVanished:
            HasOld = false;
            QVERIFY(QDir(Folder).removeRecursively());
            break;
        }
        if (!NoRight)
            EntriesBefore = QDir(Folder).entryList(QDir::Files);

        Boxes->AnswerFileDialog(Target);
        W->WriteFileClick();

        if (Saves) {
            QVERIFY(Boxes->Boxes.empty());
            QCOMPARE(FileBytes(Target), QByteArray("K123C800001   "));
        } else {
            QCOMPARE(Boxes->Boxes.size(), size_t(1));
            const TRecordedBox& Box = Boxes->Boxes[0];
            qInfo("the technician sees: \"%s\"", qPrintable(Box.Text));
            QCOMPARE(Box.Caption, ReportCaption);
            QCOMPARE(Box.Type, TMsgDlgType::mtError);
            QVERIFY2(Box.Text.size() > 1, "the box carries the system's reason");
            QCOMPARE(W->LastDir, LastDir);
        }
        if (Full) {
            QCOMPARE(Full->Entries(), QStringList{SaveName});
        }
        NoRight.reset();
        QFile::setPermissions(OutOfReach, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (HasOld && !Saves)
            QCOMPARE(FileBytes(Target), OldBytes);
        if (!HasOld)
            QVERIFY(!QFile::exists(Target));
        if (Fault != sfFullFileSystem)
            QCOMPARE(QDir(Folder).entryList(QDir::Files), EntriesBefore);
        if (Fault == sfHeldOpen) {
            Holder.write("\n");
            Holder.closeWriteChannel();
            QVERIFY(Holder.waitForFinished(10000));
            QCOMPARE(Holder.readAll(), OldBytes);
        }
        Full.reset();

        // The window goes on working: the next save, into a sound folder.
        Boxes->Clear();
        const QString Sound = Dir->filePath("sound/" + SaveName);
        QVERIFY(QDir().mkpath(Dir->filePath("sound")));
        Boxes->AnswerFileDialog(Sound);
        W->WriteFileClick();
        QVERIFY(Boxes->Boxes.empty());
        QCOMPARE(FileBytes(Sound), QByteArray("K123C800001   "));
    }

    void LoadingAFileThatChangesAfterTheSizeCheck_data() {
        QTest::addColumn<QByteArray>("Before");
        QTest::addColumn<QByteArray>("After"); // "<gone>": removed
        QTest::addColumn<bool>("Loads");
        QTest::newRow("shrinks from 14 to 5 bytes")
            << QByteArray("ZZZ9C805DC0XYZ") << QByteArray("ZZZ9C") << false;
        QTest::newRow("shrinks from 14 to 11 bytes")
            << QByteArray("ZZZ9C805DC0XYZ") << QByteArray("ZZZ9C805DC0") << false;
        QTest::newRow("shrinks to nothing") << QByteArray("ZZZ9C805DC0") << QByteArray() << false;
        QTest::newRow("vanishes") << QByteArray("ZZZ9C805DC0XYZ") << QByteArray("<gone>") << false;
        // More than was checked: the checked bytes are read, as from any file.
        QTest::newRow("grows from 11 to 14 bytes")
            << QByteArray("ZZZ9C805DC0") << QByteArray("ZZZ9C805DC0XYZ") << true;
    }
    void LoadingAFileThatChangesAfterTheSizeCheck() {
        QFETCH(QByteArray, Before);
        QFETCH(QByteArray, After);
        QFETCH(bool, Loads);
        const QString Path = Dir->filePath("ZZZD9B.eep");
        QVERIFY(PutFile(Path, Before));
        W->AfterSizeCheck = [&](const QString& FileName) {
            if (After == "<gone>")
                QFile::remove(FileName);
            else
                PutFile(FileName, After);
        };
        const TShown Shown = ShownBy(*W);
        Boxes->AnswerFileDialog(Path);
        W->ReadFileClick();
        if (Loads) {
            QVERIFY(Boxes->Boxes.empty());
            QCOMPARE(W->modID->text(), QStringLiteral("ZZZ"));
            QCOMPARE(W->ModIDout->text(), QStringLiteral("   "));
            return;
        }
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        qInfo("the technician sees: \"%s\"", qPrintable(Boxes->Boxes[0].Text));
        QCOMPARE(Boxes->Boxes[0].Caption, ReportCaption);
        QCOMPARE(Boxes->Boxes[0].Type, TMsgDlgType::mtError);
        QVERIFY2(ShownBy(*W) == Shown, "a half-read file shows nothing");
        QVERIFY(W->AnaIn->isChecked());
    }
};

QTEST_MAIN(TFileFaultsTest)
#include "FileFaults_test.moc"
