#include "module/SetupFile.h"

#include "platform/Exception.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Upper case letter by letter: the name must keep its length (QString's
// whole-text conversion turns "ß" into "SS").
QString UpperSameLength(const QString& Text) {
    QString Upper = Text;
    for (QChar& C : Upper)
        C = C.toUpper();
    return Upper;
}

QString SystemReason(int Errno) {
    return SystemErrorText(Errno);
}

// Puts Count bytes at the start of File; gives how many it put before a
// failure, with the system's reason in Reason.
qint64 PutAtStart(QFile& File, const char* Bytes, qint64 Count, QString& Reason) {
    if (!File.seek(0)) {
        Reason = SystemReasonText(File.errorString());
        return 0;
    }
    qint64 Done = 0;
    while (Done < Count) {
        const qint64 Written = File.write(Bytes + Done, Count - Done);
        if (Written <= 0) {
            Reason = SystemReasonText(File.errorString());
            break;
        }
        Done += Written;
    }
    return Done;
}

bool Synced(QFile& File, QString& Reason) {
    if (::fsync(File.handle()) == 0)
        return true;
    Reason = SystemReason(errno);
    return false;
}

} // namespace

QString ProposedFileName(const QString& Id, QChar TypeLetter, const QString& Number,
                         QChar DirLetter) {
    return SafeFileName(Id + TypeLetter + Number + DirLetter);
}

QString SafeFileName(const QString& Name) {
    QString Safe = Name;
    for (QChar& C : Safe)
        if (!(C.isLetterOrNumber() || C == QLatin1Char('-') || C == QLatin1Char('_')))
            C = QLatin1Char('_');
    return Safe;
}

void OpenRegularFile(QFile& File, const QString& FileName) {
    const int Fd = ::open(QFile::encodeName(FileName).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0)
        throw EInOutError(SystemReason(errno));
    struct stat St {};
    if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        ::close(Fd);
        throw EInOutError(QStringLiteral("Ikke en almindelig fil: %1").arg(FileName));
    }
    (void)::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
    if (!File.open(Fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(Fd);
        throw EInOutError(SystemReasonText(File.errorString()));
    }
}

TNameType TypeFromFileName(const QString& Path) {
    const QString Name = UpperSameLength(QFileInfo(Path).fileName());
    const QChar Blank(' ');
    const QChar Family = Name.size() == 10 ? Name[3] : Blank;
    const QChar Dir = Name.size() == 10 ? Name[5] : Blank;
    if (Family == Blank)
        return {TNameType::nkNone};
    // A direction letter that only one type has names it whatever the family.
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        int Sharing = 0;
        for (const TModuleTypeFacts& Other : ModuleTypeTable)
            Sharing += Other.FileDirection == F.FileDirection ? 1 : 0;
        if (Dir == QLatin1Char(F.FileDirection) && Sharing == 1)
            return {TNameType::nkType, F.Type};
    }
    if (const std::optional<TModuleType> Type = TypeFromFileLetters(Family, Dir))
        return {TNameType::nkType, *Type};
    return {TNameType::nkKeep};
}

QString DirectoryOf(const QString& Path) {
    return QFileInfo(Path).path();
}

void ForceDirectories(const QString& Dir) {
    std::error_code Error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(Dir).toStdString()),
                                        Error);
    if (Error)
        throw EInOutError(QString::fromLocal8Bit(Error.message()));
}

int64_t SetupFileSize(const QString& FileName) {
    QFile File;
    OpenRegularFile(File, FileName);
    return File.size();
}

TModulSetup ReadSetupFile(const QString& FileName) {
    QFile File;
    OpenRegularFile(File, FileName);
    TModulSetup Setup;
    Setup.fill(' ');
    const qint64 Read = File.read(Setup.data(), qint64(Setup.size()));
    if (Read < 0)
        throw EInOutError(SystemReasonText(File.errorString()));
    return Setup;
}

TModulSetup ReadSetupFile(const QString& FileName, int64_t Size) {
    QFile File;
    OpenRegularFile(File, FileName);
    TModulSetup Setup;
    Setup.fill(' ');
    const qint64 Want = std::min<qint64>(Size, qint64(Setup.size()));
    qint64 Done = 0;
    while (Done < Want) {
        const qint64 Read = File.read(Setup.data() + Done, Want - Done);
        if (Read < 0)
            throw EInOutError(SystemReasonText(File.errorString()));
        if (Read == 0)
            throw EInOutError(QStringLiteral("Read beyond end of file"));
        Done += Read;
    }
    return Setup;
}

void WriteSetupFileInPlace(const QString& FileName, const TModulSetup& Setup) {
    QFile File(FileName);
    // ExistingOnly: where the folder does let a new file in, a file that
    // vanished meanwhile must not come back as a non-atomic one. Unbuffered,
    // so a short write shows at once with the system's reason.
    if (!File.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        throw EInOutError(SystemReasonText(File.errorString()));
    const QByteArray Old = File.readAll();
    if (File.error() != QFileDevice::NoError)
        throw EInOutError(SystemReasonText(File.errorString()));

    // Without truncating first: the record's bytes land on blocks the old
    // file holds already (a setup file has 11 or 14 bytes), so a full disk
    // has nothing to refuse until the file would grow. The truncation of a
    // longer file comes last, when the new bytes are known to be on disk.
    const qint64 Size = qint64(Setup.size());
    QString Reason;
    const qint64 Put = PutAtStart(File, Setup.data(), Size, Reason);
    bool Truncated = false;
    if (Put == Size && Synced(File, Reason)) {
        if (Old.size() <= Size)
            return;
        Truncated = File.resize(Size);
        if (!Truncated)
            Reason = SystemReasonText(File.errorString());
        else if (Synced(File, Reason))
            return;
    }

    // The old bytes go back where the new ones went, so the file is never
    // left half written; the first failure is what the technician hears of.
    QString Ignored;
    PutAtStart(File, Old.constData(), Truncated ? Old.size() : std::min<qint64>(Put, Old.size()),
               Ignored);
    File.resize(Old.size());
    Synced(File, Ignored);
    throw EInOutError(Reason);
}

void RefuseLinkIntoAnotherFolder(const QString& FileName) {
    const QFileInfo Info(FileName);
    if (!Info.isSymLink())
        return;
    // Saving replaces what the link points at: a link planted in a shared
    // folder must not have the save written into somebody else's.
    const QFileInfo Target(Info.canonicalFilePath().isEmpty() ? Info.symLinkTarget()
                                                              : Info.canonicalFilePath());
    if (QFileInfo(Target.path()).canonicalFilePath() != QFileInfo(Info.path()).canonicalFilePath())
        throw EInOutError(
            QStringLiteral("Filen er en henvisning til en anden mappe: %1").arg(FileName));
}

void WriteSetupFile(const QString& FileName, const TModulSetup& Setup) {
    RefuseLinkIntoAnotherFolder(FileName);
    QSaveFile File(FileName);
    // Without a fallback: writing in place would truncate the old file first.
    File.setDirectWriteFallback(false);
    // Unbuffered, so a short write (a full disk, a size limit) shows here
    // instead of vanishing in the buffer's flush; the next write then fails
    // with the system's reason.
    if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // The folder refuses the new file beside the old one (no right to
        // write into it), yet the old file itself may be writable, as it
        // was before saving became atomic.
        if (QFileInfo(FileName).isFile())
            return WriteSetupFileInPlace(FileName, Setup);
        throw EInOutError(SystemReasonText(File.errorString()));
    }
    qint64 Done = 0;
    while (Done < qint64(Setup.size())) {
        const qint64 Written = File.write(Setup.data() + Done, qint64(Setup.size()) - Done);
        if (Written <= 0)
            throw EInOutError(SystemReasonText(File.errorString()));
        Done += Written;
    }
    if (!File.commit())
        throw EInOutError(SystemReasonText(File.errorString()));
}
