#include "module/SetupCompare.h"

#include <gtest/gtest.h>

namespace {

TModulSetup Record(const char (&Chars)[15]) {
    TModulSetup S;
    std::copy_n(Chars, 14, S.begin());
    return S;
}

} // namespace

TEST(SetupCompare, NamesEachFieldThatDiffers) {
    struct Case {
        const char* Name;
        TModulSetup Read;
        TModuleType Type;
        QString Text;
    } Cases[] = {
        {"equal", Record("ABC1C805DC0XYZ"), mdDigInOut, ""},
        {"ID", Record("ABD1C805DC0XYZ"), mdDigInOut, "Modul ID: ABC / ABD"},
        {"number and level", Record("ABC2C905DC0XYZ"), mdDigInOut,
         "Modul nr.: 1 / 2\nÆndring på: 1.000 mA / 1.005 mA"},
        {"delay, as hours, minutes and seconds", Record("ABC1C800640XYZ"), mdDigInOut,
         "delay: 0:05:00 / 0:00:20"},
        // 12..14 are not sent to other types, so they cannot differ there.
        {"output ID of in/out", Record("ABC1C805DC0XYQ"), mdDigInOut, "Modul ID output: XYZ / XYQ"},
        {"output ID of digital output", Record("ABC1C805DC0\r\n "), mdDigOut, ""},
        // A garbled read-back shows its characters.
        {"not hexadecimal", Record("ABC1C8?5DC0XYZ"), mdDigInOut, "delay: 0:05:00 / ?5DC"},
        // A line end in a box would break its lines.
        {"control characters by name", Record("A\r\n1C805DC0XYZ"), mdDigInOut,
         "Modul ID: ABC / A<CR><LF>"},
    };
    const TModulSetup Sent = Record("ABC1C805DC0XYZ");
    for (const auto& C : Cases)
        EXPECT_EQ(DifferencesText(CompareSetups(Sent, C.Read, C.Type)), C.Text) << C.Name;
}
