/*
 * Checks the defaults, the values read back and what reaches the file, all through the
 * process-wide Settings() object. Each test points it at a temporary folder first and clears that
 * override last, since the folder goes when the test ends.
 */
#include "records/Settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Settings, DefaultsAndRememberedValues) {
    QTemporaryDir Dir;
    SetSettingsFile(Dir.filePath("dinprog.conf"));
    EXPECT_TRUE(Settings().VerifyAfterProgramming()) << "verify is on until switched off";
    EXPECT_FALSE(Settings().OutputsOffAtExit()) << "outputs stay as they were by default";
    Settings().SetVerifyAfterProgramming(false);
    Settings().SetOutputsOffAtExit(true);
    EXPECT_FALSE(Settings().VerifyAfterProgramming());
    EXPECT_TRUE(Settings().OutputsOffAtExit());
    // Only the name is asked for once the override is cleared, so the test writes nothing to the
    // user's own file.
    SetSettingsFile({});
    EXPECT_TRUE(Settings().FileName().endsWith("/dinprog/dinprog.conf"));
}

TEST(Settings, PortFolderAndWindowsRememberedInTheFile) {
    QTemporaryDir Dir;
    SetSettingsFile(Dir.filePath("dinprog.conf"));
    EXPECT_EQ(Settings().PortName(), QString()) << "no port before the first choice";
    EXPECT_FALSE(Settings().WindowRect("PDin")) << "no place before the first close";
    Settings().SetPortName("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    Settings().SetLastDir("/home/tekniker/tavle 7");
    Settings().SetWindowRect("PDin", QRect(40, 60, 500, 300));
    // What another process (the program's next start) finds in the file.
    QSettings Stored(Dir.filePath("dinprog.conf"), QSettings::IniFormat);
    // Read by its literal key: a renamed key fails here, though setter and getter would still
    // agree.
    EXPECT_EQ(Stored.value("port/name").toString(),
              "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    EXPECT_EQ(Settings().LastDir(), "/home/tekniker/tavle 7");
    EXPECT_EQ(Settings().WindowRect("PDin"), QRect(40, 60, 500, 300));
    SetSettingsFile({});
}
