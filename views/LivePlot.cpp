#include "views/LivePlot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The user's own group under the usual scheme of a group per user: the
// user's primary group, named as the user, with no other member.
std::optional<gid_t> OwnGroup(uid_t User) {
    std::vector<char> Buffer(64 * 1024);
    passwd Pw{};
    passwd* P = nullptr;
    if (getpwuid_r(User, &Pw, Buffer.data(), Buffer.size(), &P) != 0 || !P)
        return std::nullopt;
    const std::string Name = P->pw_name;
    const gid_t Gid = P->pw_gid;
    group Gr{};
    group* G = nullptr;
    if (getgrgid_r(Gid, &Gr, Buffer.data(), Buffer.size(), &G) != 0 || !G || Name != G->gr_name)
        return std::nullopt;
    for (char** Member = G->gr_mem; *Member; ++Member)
        if (Name != *Member)
            return std::nullopt;
    return Gid;
}

QByteArray FdPath(int Fd) {
    return "/proc/" + QByteArray::number(getpid()) + "/fd/" + QByteArray::number(Fd);
}

// Whether only the user and root can change what Fd is open on (S, its
// status): owned by one of them, writable by no group but the user's own
// and by nobody else. With an access ACL the group's bits are the mask of
// what named users and groups may do, so a group that may write is then
// refused whatever it is. A sticky folder may be writable by all: nobody can
// remove or rename there what another owns, and what is gone through next is
// checked for its own owner.
bool OnlyOurs(int Fd, const struct stat& S, uid_t User, std::optional<gid_t> Own) {
    if (S.st_uid != 0 && S.st_uid != User)
        return false;
    if (S_ISDIR(S.st_mode) && (S.st_mode & S_ISVTX))
        return true;
    if (S.st_mode & S_IWOTH)
        return false;
    if (!(S.st_mode & S_IWGRP))
        return true;
    if (!Own || S.st_gid != *Own)
        return false;
    return getxattr(FdPath(Fd).constData(), "system.posix_acl_access", nullptr, 0) < 0 &&
           (errno == ENODATA || errno == ENOTSUP);
}

} // namespace

TPluginFile::TPluginFile(TPluginFile&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FRefused(std::move(Other.FRefused)) {}

TPluginFile& TPluginFile::operator=(TPluginFile&& Other) noexcept {
    if (this != &Other) {
        if (FFd >= 0)
            close(FFd);
        FFd = std::exchange(Other.FFd, -1);
        FRefused = std::move(Other.FRefused);
    }
    return *this;
}

TPluginFile::~TPluginFile() {
    if (FFd >= 0)
        close(FFd);
}

TPluginFile OpenPluginFile(const QString& Path) {
    TPluginFile Result;
    // Links resolved once; the walk below follows none, so a link put in
    // since ends it.
    const QString File = QFileInfo(Path).canonicalFilePath();
    if (File.isEmpty())
        return Result; // missing
    const uid_t User = geteuid();
    const std::optional<gid_t> Own = OwnGroup(User);
    const QStringList Parts = File.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int Fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    QString Walked = QStringLiteral("/");
    for (qsizetype I = 0; Fd >= 0; ++I) {
        struct stat S {};
        const bool Last = I == Parts.size();
        if (fstat(Fd, &S) != 0 || !OnlyOurs(Fd, S, User, Own) ||
            (Last ? !S_ISREG(S.st_mode) : !S_ISDIR(S.st_mode))) {
            close(Fd);
            Result.FRefused = Walked;
            return Result;
        }
        if (Last) {
            Result.FFd = Fd;
            return Result;
        }
        const QByteArray Name = QFile::encodeName(Parts[I]);
        const bool NextLast = I + 1 == Parts.size();
        // The file without waiting, should it be a named pipe by now.
        const int Next = openat(Fd, Name.constData(),
                                (NextLast ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY) |
                                    O_NOFOLLOW | O_CLOEXEC);
        const int Error = errno;
        close(Fd);
        Fd = Next;
        Walked = QDir(Walked).filePath(Parts[I]);
        // A link, or a file where a folder was, put in since the name was
        // resolved; anything else (gone, not for us to read) is no plugin.
        if (Fd < 0 && (Error == ELOOP || Error == ENOTDIR))
            Result.FRefused = Walked;
    }
    return Result;
}

TLivePlotFactory* LoadPluginFile(TPluginFile File) {
    if (File.FFd < 0)
        return nullptr;
    // The library stays named by the descriptor as long as it is loaded, so
    // the descriptor stays open with it.
    void* Library = dlopen(FdPath(File.FFd).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!Library)
        return nullptr;
    File.FFd = -1;
    using TInstance = QObject* (*)();
    const auto Instance = reinterpret_cast<TInstance>(dlsym(Library, "qt_plugin_instance"));
    return Instance ? qobject_cast<TLivePlotFactory*>(Instance()) : nullptr;
}

QString LivePlotFile() {
    return QDir::cleanPath(
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral(DINPROG_PLUGIN_RELDIR "/libdinprog_liveplot.so")));
}

TLivePlot* CreateLivePlot(const QStringList& Captions, QWidget* Parent, QString* Refused) {
    struct TFound {
        TLivePlotFactory* Factory = nullptr;
        QString Refused;
    };
    static const TFound Found = [] {
        TPluginFile File = OpenPluginFile(LivePlotFile());
        TFound F;
        F.Refused = File.Refused();
        F.Factory = LoadPluginFile(std::move(File));
        return F;
    }();
    if (Refused)
        *Refused = Found.Refused;
    return Found.Factory ? Found.Factory->Create(Captions, Parent) : nullptr;
}
