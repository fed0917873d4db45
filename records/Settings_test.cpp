#include "records/Settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// The technician's name is kept as one line of plain words: what is typed
// with stray blanks or a line break fills one line of a report.
TEST(Settings, TechniciansNameKeptAsOneLine) {
    QTemporaryDir Dir;
    SetSettingsFile(Dir.filePath("dinprog.conf"));
    EXPECT_EQ(Settings().TechnicianName(), QString()) << "none before one is set";
    Settings().SetTechnicianName(QString::fromUtf8("  Søren \n Ærø "));
    EXPECT_EQ(Settings().TechnicianName(), QString::fromUtf8("Søren Ærø"));
    Settings().SetTechnicianName(QString());
    EXPECT_EQ(Settings().TechnicianName(), QString());
    SetSettingsFile({});
}

// A window that has no place of its own any more opens where the program
// puts it.
TEST(Settings, AWindowsPlaceCanBeForgotten) {
    QTemporaryDir Dir;
    SetSettingsFile(Dir.filePath("dinprog.conf"));
    Settings().SetWindowRect("LiveValues", QRect(40, 60, 500, 300));
    Settings().ForgetWindowRect("LiveValues");
    EXPECT_FALSE(Settings().WindowRect("LiveValues"));
    QSettings Stored(Dir.filePath("dinprog.conf"), QSettings::IniFormat);
    EXPECT_FALSE(Stored.contains("windows/LiveValues"));
    SetSettingsFile({});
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

// The file names the shared log's server and user: under the usual umask
// (022) a file made by QSettings is readable by every local user.
TEST(Settings, TheFileIsTheUsersAlone) {
    QTemporaryDir Dir;
    const mode_t Old = ::umask(022);
    SetSettingsFile(Dir.filePath("dinprog.conf"));
    Settings().SetPortName("/dev/ttyUSB0");
    struct stat St {};
    ASSERT_EQ(::stat(qPrintable(Dir.filePath("dinprog.conf")), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0600u) << "a new file";
    ::chmod(qPrintable(Dir.filePath("dinprog.conf")), 0644);
    Settings().SetLastDir("/tmp");
    ASSERT_EQ(::stat(qPrintable(Dir.filePath("dinprog.conf")), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0600u) << "a file an earlier version left readable";
    EXPECT_EQ(Settings().PortName(), "/dev/ttyUSB0");
    ::umask(Old);
    SetSettingsFile({});
}
