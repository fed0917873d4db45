/*
 * Keeps the remembered values in an INI file: each one goes through Value or SetValue, which open
 * the file anew by way of Store. The typed getters and setters add just a key and a default, so
 * nothing is cached and TSettings itself holds no state. What is shared is the file name behind
 * OverrideFile, which SetSettingsFile changes for the whole process, with no lock around it.
 */
#include "records/Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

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

QVariant TSettings::Value(const QString& Key, const QVariant& Default) const {
    return Store()->value(Key, Default);
}

void TSettings::SetValue(const QString& Key, const QVariant& Value) {
    // A folder that refuses the write costs the remembered value, never the
    // work: QSettings reports it in status(), and nothing depends on it.
    Store()->setValue(Key, Value);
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
