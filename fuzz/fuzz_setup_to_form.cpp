// Showing any 14 bytes as a setup: every list gets a valid item or none, the
// edits get at most three characters and no control character, and the items
// are the ones the hexadecimal prefixes of the fields stand for.

#include "module/SetupRecord.h"
#include "fuzz/FuzzCheck.h"

#include <cstring>

namespace {

bool ValidOrNone(int Index, int Items) {
    return Index == -1 || (Index >= 0 && Index < Items);
}

int Hex(char C) {
    return C >= '0' && C <= '9'   ? C - '0'
           : C >= 'A' && C <= 'F' ? C - 'A' + 10
           : C >= 'a' && C <= 'f' ? C - 'a' + 10
                                  : -1;
}

// The value of the leading hexadecimal digits of a field.
int Prefix(const char* P, int Count) {
    int Value = 0;
    for (int I = 0; I < Count && Hex(P[I]) >= 0; ++I)
        Value = Value * 16 + Hex(P[I]);
    return Value;
}

int ItemOrNone(int Value, int Items) {
    return Value >= 0 && Value < Items ? Value : -1;
}

bool NoControl(const QString& Text) {
    for (QChar C : Text)
        if (C.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size != 14)
        return -1; // only records; keeps the corpus to records
    TModulSetup Setup;
    std::memcpy(Setup.data(), Data, 14);
    const TSetupSelection Sel = ReadSetup(Setup);

    FUZZ_CHECK(ValidOrNone(Sel.Number, NumberItems));
    FUZZ_CHECK(ValidOrNone(Sel.ChangeLevel, LevelItems));
    FUZZ_CHECK(ValidOrNone(Sel.Hour, HourItems));
    FUZZ_CHECK(ValidOrNone(Sel.Minute, MinuteItems));
    FUZZ_CHECK(ValidOrNone(Sel.Second, SecondItems));
    FUZZ_CHECK(Sel.Id.size() <= 3 && Sel.OutputId.size() <= 3);
    FUZZ_CHECK(NoControl(Sel.Id) && NoControl(Sel.OutputId));

    const char* P = Setup.data();
    FUZZ_CHECK(Sel.Number == ItemOrNone(Prefix(P + 3, 1) - 1, NumberItems));
    FUZZ_CHECK(Sel.ChangeLevel == ItemOrNone(Prefix(P + 4, 2), LevelItems));
    const int Seconds = Prefix(P + 6, 4) / 5;
    FUZZ_CHECK(Sel.Hour == ItemOrNone(Seconds / 3600, HourItems));
    // Minutes and seconds always have an item: the delay's four digits cannot
    // make them leave their lists.
    FUZZ_CHECK(Sel.Minute == Seconds % 3600 / 60 && Sel.Second == Seconds % 60);
    return 0;
}
