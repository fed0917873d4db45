#pragma once
// What the program remembers between runs, in the user's configuration folder
// ($XDG_CONFIG_HOME/dinprog/dinprog.conf), through QSettings. One object per
// process; the windows and the command line read and write it here, never
// through their own QSettings.
//
// Tests point it at a folder of their own with SetSettingsFile.

#include <QString>
#include <QVariant>

class TSettings {
public:
    // The module's setup is read back and compared after programming.
    bool VerifyAfterProgramming() const;
    void SetVerifyAfterProgramming(bool Value);

    // "EXIT TEST" switches the tested module's outputs off first.
    bool OutputsOffAtExit() const;
    void SetOutputsOffAtExit(bool Value);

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
