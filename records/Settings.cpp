#include "records/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString& OverrideFile() {
    static QString File;
    return File;
}

QString DefaultFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("dinprog/dinprog.conf"));
}

// A fresh QSettings each time: cheap, and a test's change of file, or another
// process's write, is seen at once.
std::unique_ptr<QSettings> Store() {
    // Chosen at each call, so clearing the override brings the default path back at once. The
    // object lives to the end of the caller's statement, and its destructor writes out what
    // setValue changed.
    const QString File = OverrideFile().isEmpty() ? DefaultFile() : OverrideFile();
    return std::make_unique<QSettings>(File, QSettings::IniFormat);
}

const QString VerifyKey = QStringLiteral("programming/verify");
const QString OutputsOffKey = QStringLiteral("test/outputsOffAtExit");
const QString PortKey = QStringLiteral("port/name");
const QString LastDirKey = QStringLiteral("files/lastDir");
const QString TechnicianKey = QStringLiteral("work/technician");

QString WindowKey(const QString& Window) {
    return QStringLiteral("windows/") + Window;
}

} // namespace

bool TSettings::VerifyAfterProgramming() const {
    return Value(VerifyKey, true).toBool();
}

void TSettings::SetVerifyAfterProgramming(bool Value) {
    SetValue(VerifyKey, Value);
}

bool TSettings::OutputsOffAtExit() const {
    return Value(OutputsOffKey, false).toBool();
}

void TSettings::SetOutputsOffAtExit(bool Value) {
    SetValue(OutputsOffKey, Value);
}

QString TSettings::PortName() const {
    return Value(PortKey).toString();
}

void TSettings::SetPortName(const QString& Value) {
    SetValue(PortKey, Value);
}

QString TSettings::TechnicianName() const {
    return Value(TechnicianKey).toString().simplified();
}

void TSettings::SetTechnicianName(const QString& Value) {
    SetValue(TechnicianKey, Value.simplified());
}

QString TSettings::LastDir() const {
    return Value(LastDirKey).toString();
}

void TSettings::SetLastDir(const QString& Value) {
    SetValue(LastDirKey, Value);
}

std::optional<QRect> TSettings::WindowRect(const QString& Window) const {
    // A missing key gives an empty QVariant and so a null QRect, which is not valid; a stored
    // rectangle without width or height counts as no place in the same way.
    const QRect Rect = Value(WindowKey(Window)).toRect();
    if (!Rect.isValid())
        return std::nullopt;
    return Rect;
}

void TSettings::SetWindowRect(const QString& Window, const QRect& Rect) {
    SetValue(WindowKey(Window), Rect);
}

void TSettings::ForgetWindowRect(const QString& Window) {
    if (!WindowRect(Window))
        return;
    const std::unique_ptr<QSettings> S = Store();
    S->remove(WindowKey(Window));
    S->sync();
}

QVariant TSettings::Value(const QString& Key, const QVariant& Default) const {
    return Store()->value(Key, Default);
}

void TSettings::SetValue(const QString& Key, const QVariant& Value) {
    // A folder that refuses the write costs the remembered value, never the
    // work: QSettings reports it in status(), and nothing depends on it.
    // The file is the user's alone (0600): it names the shared log's server
    // and user, and other local users have no business reading or changing
    // where this station connects. Made so before QSettings first writes it,
    // whose atomic save keeps the mode of the file it replaces.
    const std::unique_ptr<QSettings> S = Store();
    const QByteArray File = QFile::encodeName(S->fileName());
    QDir().mkpath(QFileInfo(S->fileName()).path());
    const int Fd = ::open(File.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd >= 0) {
        ::fchmod(Fd, 0600);
        ::close(Fd);
    }
    S->setValue(Key, Value);
    S->sync();
    ::chmod(File.constData(), 0600);
}

QString TSettings::FileName() const {
    return Store()->fileName();
}

TSettings& Settings() {
    static TSettings Instance;
    return Instance;
}

void SetSettingsFile(const QString& FileName) {
    OverrideFile() = FileName;
}
