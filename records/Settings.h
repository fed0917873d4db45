#pragma once
// What the program remembers between runs, in the user's configuration folder
// ($XDG_CONFIG_HOME/dinprog/dinprog.conf), through QSettings. One object per
// process; the windows and the command line read and write it here, never
// through their own QSettings.
//
// Tests point it at a folder of their own with SetSettingsFile.

#include <QRect>
#include <QString>
#include <QVariant>
#include <optional>

class TSettings {
public:
    // The module's setup is read back and compared after programming.
    bool VerifyAfterProgramming() const;
    void SetVerifyAfterProgramming(bool Value);

    // "EXIT TEST" switches the tested module's outputs off first.
    bool OutputsOffAtExit() const;
    void SetOutputsOffAtExit(bool Value);

    // The port chosen last: "COM1" to "COM4" or a device path, for a USB
    // adapter its /dev/serial/by-id name, which stays the same on another
    // socket; never a pseudo-terminal. Empty before any choice.
    QString PortName() const;
    void SetPortName(const QString& Value);

    // The technician's name (Indstillinger > Tekniker..., dinctl
    // --technician): who the records and the reports say did the work;
    // empty before any is set.
    QString TechnicianName() const;
    void SetTechnicianName(const QString& Value);

    // The folder of the last setup file loaded or saved; empty before any.
    QString LastDir() const;
    void SetLastDir(const QString& Value);

    // Where a window (by its objectName) was last: its client area, without
    // the frame the window manager adds; nothing before it was ever placed.
    std::optional<QRect> WindowRect(const QString& Window) const;
    void SetWindowRect(const QString& Window, const QRect& Rect);
    // The window has no place of its own any more (it opens where the
    // program puts it).
    void ForgetWindowRect(const QString& Window);

    // Any other remembered value, by key; Default when none is stored.
    QVariant Value(const QString& Key, const QVariant& Default = {}) const;
    void SetValue(const QString& Key, const QVariant& Value);

    // The file the settings live in.
    QString FileName() const;
};

// The settings in force.
TSettings& Settings();

// Keeps the settings in FileName from now on (tests); an empty name goes back
// to the user's configuration folder.
void SetSettingsFile(const QString& FileName);
