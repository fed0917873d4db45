#include "records/Settings.h"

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
    SetSettingsFile({});
    EXPECT_TRUE(Settings().FileName().endsWith("/dinprog/dinprog.conf"));
}
