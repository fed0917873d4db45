/*
 * Checks that BuildSetup turns form values into the fixed-width setup record and that ReadSetup
 * turns a record back into ID texts and list indices. The build tests start from one worked
 * example, change the fields they are about and compare the record as plain text, so that a
 * shifted field shows up in the comparison. The read tests feed hand-written records, broken ones
 * included, and a round trip joins both directions over the whole delay range. The last tests tie
 * the delay to the module type: which types hold it, how long it may be and whether it reaches the
 * record.
 */
#include "module/SetupRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text shorter than the record leaves zero bytes behind it, and text beyond its end is cut off.
// Record("") is therefore a previous record of zero bytes, used where the kept positions 12-14 do
// not matter.
TModulSetup Record(const std::string& Text) {
    TModulSetup Setup;
    Setup.fill('\0');
    for (size_t I = 0; I < Text.size() && I < Setup.size(); ++I)
        Setup[I] = Text[I];
    return Setup;
}

// Built from the iterators, so zero bytes count as characters and the result has the record's full
// length. A string made from the data pointer alone would end at the first zero byte.
std::string Text(const TModulSetup& Setup) {
    return std::string(Setup.begin(), Setup.end());
}

// ID ABC, number 1, level item 200 (1.000 mA), delay 0 h 5 min 0 s.
TSetupFormValues Example(std::optional<TModuleType> Type, QChar TypeDigit) {
    // Level 200 is C8, and 5 minutes are 300 s or 1500 fifths, 05DC in hex. Before a type mask is
    // applied the text is therefore ABC1C805DC and the type digit; the expected records below are
    // this text with masked positions replaced.
    TSetupFormValues V;
    V.Id = "ABC";
    V.Number = "1";
    V.ChangeLevel = 200;
    V.Hour = 0;
    V.Minute = 5;
    V.Second = 0;
    V.TypeDigit = TypeDigit;
    V.Type = Type;
    // Long enough for an in/out type and with another first letter than the module ID, so the
    // example is accepted for each type. Types without an output ID ignore it.
    V.OutputId = "XYZ";
    return V;
}

// One module type and the complete record expected for it. Name becomes part of the GoogleTest
// name, so it must be unique in its table and hold only letters, digits and underscores.
struct TBuildCase {
    const char* Name;
    std::optional<TModuleType> Type;
    char TypeDigit;
    std::string Expected;
};

class BuildSetupTest : public testing::TestWithParam<TBuildCase> {};

TEST_P(BuildSetupTest, MasksTheBuiltTextPerType) {
    const TBuildCase& C = GetParam();
    // What the caller's record held: only counter input and "no type" keep it.
    const TModulSetup Previous = Record("..............");
    const TSetupBuild B = BuildSetup(Example(C.Type, QChar(C.TypeDigit)), Previous);
    // A refused build carries a blank setup, so comparing it would say little; stopping here
    // prints the warning that explains the refusal.
    ASSERT_TRUE(B.Built) << B.Warning.toStdString();
    EXPECT_EQ(Text(B.Setup), C.Expected);
}

// Compare each row with the unmasked ABC1C805DC. A digital input loses the second level digit and
// the whole delay, giving C0 and 0000; an analog input keeps C8 but loses the delay; a digital
// output turns C8 into C0 and keeps 05DC. The dots at the end of the last two rows come from
// Previous.
INSTANTIATE_TEST_SUITE_P(
    WorkedExample, BuildSetupTest,
    testing::Values(TBuildCase{"AnalogInput", mdAnaIn, '1', "ABC1C800001   "},
                    TBuildCase{"DigitalInput", mdDigInp, '0', "ABC1C000000   "},
                    TBuildCase{"DigitalOutput", mdDigOut, '0', "ABC1C005DC0   "},
                    TBuildCase{"AnalogOutput", mdAnaOut, '1', "ABC1C000001   "},
                    TBuildCase{"DigitalInOut", mdDigInOut, '0', "ABC1C000000XYZ"},
                    TBuildCase{"CounterInput", mdCountIn, '0', "ABC1C805DC0..."},
                    // After a file load without type nothing masks the text.
                    TBuildCase{"NoType", std::nullopt, '1', "ABC1C805DC1..."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// 2:59:59 is 10799 s or 53995 fifths, D2EB in hex. With level 255 as FF and number F, each field
// is at its largest and must still fit its width.
TEST(BuildSetup, LongestDelayFitsFourDigits) {
    TSetupFormValues V = Example(mdCountIn, '0');
    V.Hour = 2;
    V.Minute = 59;
    V.Second = 59;
    V.ChangeLevel = 255;
    V.Number = "F";
    EXPECT_EQ(Text(BuildSetup(V, Record("")).Setup).substr(0, 11), "ABCFFFD2EB0");
}

TEST(BuildSetup, ListWithoutSelectionCountsAsFirstItem) {
    // After reading the delay FFFF the hour list has no item; the fields must
    // still line up.
    TSetupFormValues V = Example(mdCountIn, '0');
    // The missing hour counts as 0, so the delay is 38 * 60 + 27 = 2307 s, or 11535 fifths: 2D0F.
    // The missing level becomes 00, two digits wide like any other level.
    V.Hour = -1;
    V.Minute = 38;
    V.Second = 27;
    V.ChangeLevel = -1;
    EXPECT_EQ(Text(BuildSetup(V, Record("")).Setup).substr(0, 11), "ABC1002D0F0");
}

// The comparison covers the first characters alone: B also occurs in ABC, but in second place, so
// BXY is accepted.
TEST(BuildSetup, InOutOutputIdMayNotStartLikeTheId) {
    TSetupFormValues V = Example(mdDigInOut, '0');
    V.OutputId = "BXY";
    EXPECT_EQ(Text(BuildSetup(V, Record("")).Setup), "ABC1C000000BXY");
}

// Each case breaks one rule and leaves the other values valid, so the expected warning does not
// depend on the order in which BuildSetup checks them.
struct TRefusalCase {
    const char* Name;
    const char* Id;
    const char* Number;
    TModuleType Type;
    const char* OutputId;
    const char* Warning;
    const char* Caption;
};

class RefusalTest : public testing::TestWithParam<TRefusalCase> {};

TEST_P(RefusalTest, RefusesWithItsWarning) {
    const TRefusalCase& C = GetParam();
    TSetupFormValues V = Example(C.Type, '0');
    // The case texts are UTF-8 literals with Danish letters, so they are decoded explicitly before
    // they are used or compared.
    V.Id = QString::fromUtf8(C.Id);
    V.Number = QString::fromUtf8(C.Number);
    V.OutputId = QString::fromUtf8(C.OutputId);
    const TSetupBuild B = BuildSetup(V, Record(""));
    EXPECT_FALSE(B.Built);
    EXPECT_EQ(B.Warning, QString::fromUtf8(C.Warning));
    EXPECT_EQ(B.Caption, QString::fromUtf8(C.Caption));
}

// These repeat the user-visible texts of BuildSetup word for word, the leading blank of the
// caption included; a change of wording there must be made here as well.
const char* const IdLength = "Modul ID skal være på 3 tegn";
const char* const OutLength = "Modul ID output skal være på 3 tegn";
const char* const SameLetter = "ID på input/output moduler må IKKE starte med samme bogstav";
const char* const IdCaption = " MODUL ID FEJL";

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    testing::Values(
        // Short IDs would shift every later field one place to the left.
        TRefusalCase{"ShortId", "AB", "1", mdAnaIn, "", IdLength, IdCaption},
        TRefusalCase{"EmptyId", "", "1", mdCountIn, "", IdLength, IdCaption},
        TRefusalCase{"LongId", "ABCD", "1", mdDigInp, "", IdLength, IdCaption},
        // A record read with module number 0 leaves the list empty.
        TRefusalCase{"NoNumber", "ABC", "", mdAnaIn, "", "Vælg modul nr.", " MODUL NR FEJL"},
        TRefusalCase{"ShortOutputId", "ABC", "1", mdDigInOut, "XY", OutLength, IdCaption},
        TRefusalCase{"EmptyOutputId", "ABC", "1", mdDigInOut, "", OutLength, IdCaption},
        TRefusalCase{"SameFirstLetter", "ABC", "1", mdDigInOut, "AXY", SameLetter, IdCaption}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A is both too short and begins like the module ID, so it would be refused twice over for an
// in/out module. A digital input does not write it, and the build goes through.
TEST(BuildSetup, OutputIdOfOtherTypesIsNotChecked) {
    TSetupFormValues V = Example(mdDigInp, '0');
    V.OutputId = "A";
    EXPECT_TRUE(BuildSetup(V, Record("")).Built);
}

// The length rule counts characters, while the record holds bytes. Each of these three has a
// single Windows-1252 byte, so the module number still lands in position 4.
TEST(BuildSetup, IdOfSingleByteCharactersGoesInByteForByte) {
    TSetupFormValues V = Example(mdAnaIn, '1');
    V.Id = QStringLiteral("ÆØ€");
    const TSetupBuild B = BuildSetup(V, Record(""));
    ASSERT_TRUE(B.Built);
    // The literal is split because a hex escape takes in as many hex digits as follow: \x80
    // directly before 1 would be read as one longer escape.
    EXPECT_EQ(Text(B.Setup).substr(0, 4), std::string("\xC6\xD8\x80"
                                                      "1"));
}

// Delay is the four characters of positions 7-10; the rest are the expected list indices, -1 where
// the list has no such item.
struct TDelayCase {
    const char* Name;
    const char* Delay;
    int Hour, Minute, Second;
};

class ReadDelayTest : public testing::TestWithParam<TDelayCase> {};

TEST_P(ReadDelayTest, SelectsHourMinuteSecond) {
    const TDelayCase& C = GetParam();
    // Six characters stand before the delay and five after it, which puts it in positions 7-10 and
    // fills the record to its end.
    const TSetupSelection S = ReadSetup(Record(std::string("ABC1C8") + C.Delay + "1   "));
    EXPECT_EQ(S.Hour, C.Hour);
    EXPECT_EQ(S.Minute, C.Minute);
    EXPECT_EQ(S.Second, C.Second);
}

INSTANTIATE_TEST_SUITE_P(Delays, ReadDelayTest,
                         testing::Values(TDelayCase{"Longest", "D2EB", 2, 59, 59},
                                         // 7 fifths: the remaining 2 fifths are dropped.
                                         TDelayCase{"FifthsDropped", "0007", 0, 0, 1},
                                         // 13107 s is 3 h 38 min 27 s: no hour item.
                                         TDelayCase{"BeyondHours", "FFFF", -1, 38, 27},
                                         TDelayCase{"LowerCase", "05dc", 0, 5, 0},
                                         // Reading stops at Z: "05" is 5 fifths.
                                         TDelayCase{"StopsAtBadDigit", "05ZZ", 0, 0, 1},
                                         TDelayCase{"BadFirstDigit", "G5DC", 0, 0, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Number is a list index, one less than the digit in the record: F is 15 and gives item 14, while
// 0 gives -1, no item. Level is the value itself, so an unreadable level gives item 0 and not -1.
struct TFieldCase {
    const char* Name;
    const char* Record;
    int Number, Level;
};

class ReadFieldsTest : public testing::TestWithParam<TFieldCase> {};

TEST_P(ReadFieldsTest, ReadsHexAsFarAsItGoes) {
    const TFieldCase& C = GetParam();
    const TSetupSelection S = ReadSetup(Record(C.Record));
    EXPECT_EQ(S.Number, C.Number);
    EXPECT_EQ(S.ChangeLevel, C.Level);
}

INSTANTIATE_TEST_SUITE_P(Fields, ReadFieldsTest,
                         testing::Values(TFieldCase{"Plain", "ABC1C805DC1   ", 0, 200},
                                         TFieldCase{"LastNumber", "ABCFFF05DC1   ", 14, 255},
                                         TFieldCase{"LowerCaseLevel", "ABC1c805DC1   ", 0, 200},
                                         // Module number 0 is no item of the list.
                                         TFieldCase{"NumberZero", "ABC0C805DC1   ", -1, 200},
                                         TFieldCase{"NumberNotHex", "ABCGC805DC1   ", -1, 200},
                                         TFieldCase{"LevelStopsAtSecondDigit", "ABC11G05DC1   ", 0,
                                                    1},
                                         TFieldCase{"LevelNotHex", "ABC1 805DC1   ", 0, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The records differ in position 11 alone, and G is no hexadecimal digit. Equal results show that
// this position neither selects anything nor disturbs its neighbours.
TEST(ReadSetup, FamilyDigitIsNotRead) {
    const TSetupSelection A = ReadSetup(Record("ABC1C805DC0XYZ"));
    const TSetupSelection B = ReadSetup(Record("ABC1C805DCGXYZ"));
    EXPECT_EQ(
        std::make_tuple(A.Id, A.OutputId, A.Number, A.ChangeLevel, A.Hour, A.Minute, A.Second),
        std::make_tuple(B.Id, B.OutputId, B.Number, B.ChangeLevel, B.Hour, B.Minute, B.Second));
}

TEST(ReadSetup, TextFieldsEndAtAZeroByte) {
    // The length 14 is passed because the text has zero bytes inside, where a plain literal would
    // end. The split after the first \0 keeps the following 1 from joining it as an octal escape.
    const TSetupSelection S = ReadSetup(Record(std::string("AB\0"
                                                           "1C805DC0X\0Z",
                                                           14)));
    EXPECT_EQ(S.Id, "AB");
    EXPECT_EQ(S.OutputId, "X");
}

TEST(ReadSetup, TextFieldsAreWindows1252) {
    // Split after \x80 and \xC5, since the 1 and the B behind them are hex digits and would be
    // drawn into the escape.
    const TSetupSelection S = ReadSetup(Record("\xC6\xD8\x80"
                                               "1C805DC0\xC5"
                                               "BC"));
    EXPECT_EQ(S.Id, QStringLiteral("ÆØ€"));
    EXPECT_EQ(S.OutputId, QStringLiteral("ÅBC"));
}

// Record is a std::string and not a character pointer, so that a case can carry a zero byte; such
// a case needs the s suffix on its literal to keep its full length.
struct TIdCase {
    const char* Name;
    std::string Record;
    QString Id, OutputId;
};

class ReadIdsTest : public testing::TestWithParam<TIdCase> {};

// Both IDs are checked in each case, because a control character empties the ID it stands in and
// must leave the other one as it is.
TEST_P(ReadIdsTest, ShowsNoControlCharacter) {
    const TIdCase& C = GetParam();
    const TSetupSelection S = ReadSetup(Record(C.Record));
    EXPECT_EQ(S.Id, C.Id);
    EXPECT_EQ(S.OutputId, C.OutputId);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(Ids, ReadIdsTest,
                         testing::Values(
                             // A module that answers 11 characters leaves its line end in 12-14.
                             TIdCase{"CrLfBlankAfterElevenCharacters", "ABC1C805DC1\r\n ", "ABC",
                                     ""},
                             TIdCase{"TabInModuleId", "A\tC1C805DC1XYZ", "", "XYZ"},
                             TIdCase{"EscapeInBothIds",
                                     "\x1B"
                                     "BC1C805DC1XY\x1B",
                                     "", ""},
                             TIdCase{"UnitSeparatorInOutputId", "ABC1C805DC1XY\x1F", "ABC", ""},
                             TIdCase{"DeleteInOutputId", "ABC1C805DC1X\x7FZ", "ABC", ""},
                             // Undefined in Windows-1252: it reads as a C1 control character.
                             TIdCase{"UndefinedByteInModuleId",
                                     "A\x81"
                                     "C1C805DC1XYZ",
                                     "", "XYZ"},
                             // What follows a zero byte never reaches the edit.
                             TIdCase{"LineFeedAfterZeroByte", "ABC1C805DC1X\0\n"s, "ABC", "X"},
                             // The neighbours of the control characters are shown.
                             TIdCase{"BlankOutputId", "ABC1C805DC1   ", "ABC", "   "},
                             TIdCase{"TildeAndNoBreakSpace",
                                     "A~\xA0"
                                     "1C805DC1XYZ",
                                     QStringLiteral("A~\u00A0"), "XYZ"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Goes through all 3 * 60 * 60 = 10800 delays the lists offer. It uses a counter because that type
// keeps all four delay digits; the ASSERT ends the test at the first mismatch instead of reporting
// thousands.
TEST(ReadSetup, RoundTripsEveryDelay) {
    for (int H = 0; H < HourItems; ++H)
        for (int M = 0; M < MinuteItems; ++M)
            for (int S = 0; S < SecondItems; ++S) {
                TSetupFormValues V = Example(mdCountIn, '0');
                V.Hour = H;
                V.Minute = M;
                V.Second = S;
                const TSetupSelection Sel = ReadSetup(BuildSetup(V, Record("")).Setup);
                ASSERT_EQ(std::make_tuple(Sel.Hour, Sel.Minute, Sel.Second),
                          std::make_tuple(H, M, S));
            }
}

} // namespace

// A digital output keeps three of the delay's four digits: a longer delay
// would reach the module as another one, so it is refused before anything
// is sent or written, naming the longest the type holds.
TEST(BuildSetup, DigitalOutputRefusesADelayItsRecordCannotHold) {
    // 0:13:39 is 819 s or 4095 fifths, FFF, the last value of three digits. One second more is
    // 4100 fifths, 1004, and needs a fourth. 1:02:03 is 18615 fifths, 48B7; cut to 8B7 it would be
    // 2231 fifths, or 7 min 26 s.
    struct Case {
        const char* Name;
        TModuleType Type;
        int Hour, Minute, Second;
        const char* Expected; // the first 11 characters, or nullptr for a refusal
    } Cases[] = {
        {"the longest a digital output holds", mdDigOut, 0, 13, 39, "ABC1C00FFF0"},
        {"one second more", mdDigOut, 0, 13, 40, nullptr},
        {"1 h 2 min 3 s, once stored as 0 h 7 min 26 s", mdDigOut, 1, 2, 3, nullptr},
        {"an in/out module sends no delay", mdDigInOut, 1, 2, 3, "ABC1C000000"},
        {"a counter keeps all four digits", mdCountIn, 2, 59, 59, "ABC1C8D2EB0"},
    };
    for (const auto& C : Cases) {
        TSetupFormValues V = Example(C.Type, '0');
        V.Hour = C.Hour;
        V.Minute = C.Minute;
        V.Second = C.Second;
        const TSetupBuild B = BuildSetup(V, Record(""));
        // The limit in the warning is DelayTimeText of the type's maximum, so both refused rows
        // expect the same text whatever delay they ask for.
        if (!C.Expected) {
            EXPECT_FALSE(B.Built) << C.Name;
            EXPECT_EQ(B.Warning, QStringLiteral("Delay kan højst være 0:13:39 for denne modultype"))
                << C.Name;
            EXPECT_EQ(B.Caption, QStringLiteral(" DELAY FEJL")) << C.Name;
        } else {
            ASSERT_TRUE(B.Built) << C.Name;
            EXPECT_EQ(Text(B.Setup).substr(0, 11), C.Expected) << C.Name;
        }
    }
}

// The main window's delay tips say "sendes i opsætningen" where the row says
// the record carries the delay: there, and only there, another delay
// programs another record.
TEST(BuildSetup, TheDelayReachesTheRecordWhereTheRowSaysSo) {
    // Runs over the type table itself, so a type added there is covered without a change here.
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        if (!F.Delay)
            continue;
        // The two builds differ in the delay alone, 1 s (0005) against 5 min (05DC), so a
        // difference between the records can come from nothing else.
        TSetupFormValues Short = Example(F.Type, QLatin1Char(F.TypeDigit));
        Short.Minute = 0;
        Short.Second = 1;
        const TSetupBuild A = BuildSetup(Short, Record(""));
        const TSetupBuild B = BuildSetup(Example(F.Type, QLatin1Char(F.TypeDigit)), Record(""));
        ASSERT_TRUE(A.Built && B.Built) << F.CliName;
        // Holds in both directions: a type that claims to send the delay must show it in the
        // record, and one that does not must give two equal records.
        EXPECT_EQ(Text(A.Setup) != Text(B.Setup), F.DelaySent()) << F.CliName;
    }
}
