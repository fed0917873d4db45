/*
 * Checks the option parsers against tables of text and expected value, then the counting, naming
 * and rebuilding helpers. Where a parser gives an int, or a lambda can fold its result into one,
 * CheckTable runs the cases, refusals included. The last test goes further and sends setup bytes
 * through FormValuesOf and BuildSetup, the path dinctl read takes for its output file.
 */
#include "cli/SetupOptions.h"

#include <gtest/gtest.h>

namespace {

struct TTextCase {
    const char* Name;
    const char* Text;
    int Expected; // -1: refused
};

// A negative Expected can stand for a refusal because no accepted value here is below zero. Only
// EUsageError counts as one; another exception type fails the case. Parse is a template parameter
// so that plain functions and lambdas both fit.
template <class F> void CheckTable(const std::vector<TTextCase>& Cases, F&& Parse) {
    for (const TTextCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Expected < 0)
            EXPECT_THROW(Parse(QString::fromUtf8(C.Text)), EUsageError);
        else
            EXPECT_EQ(Parse(QString::fromUtf8(C.Text)), C.Expected);
    }
}

} // namespace

// Expected is the current divided by 0.005: 1.000 gives 200 and 1.275 gives 255, the last item.
TEST(SetupOptions, LevelIsAnItemOfTheWindowsList) {
    CheckTable(
        {
            {"window default", "1.000", 200},
            {"decimal comma as the Danish locale writes it", "1,000", 200},
            {"zero", "0", 0},
            {"last item", "1.275", 255},
            {"one step", "0.005", 1},
            {"between two steps: no item holds it", "0.003", -1},
            {"above the list", "1.280", -1},
            {"negative", "-0.005", -1},
            {"no number", "abc", -1},
            {"empty", "", -1},
        },
        LevelOption);
}

TEST(SetupOptions, DelayFitsTheWindowsLists) {
    CheckTable(
        {
            {"window default", "0:05:00", 300},
            {"single digits", "1:2:3", 3723},
            {"longest", "2:59:59", 3 * 3600 - 1},
            {"three hours: the hour list ends at 2", "3:00:00", -1},
            {"sixty minutes", "0:60:00", -1},
            {"sixty seconds", "0:00:60", -1},
            {"minutes and seconds only: ambiguous", "05:00", -1},
            {"no number", "a:b:c", -1},
        },
        [](const QString& Text) {
            // Folded into seconds so one int covers all three fields: 1:2:3 is 3600 + 120 + 3 =
            // 3723.
            const TDelay D = DelayOption(Text);
            return D.Hour * 3600 + D.Minute * 60 + D.Second;
        });
}

// Output 1 is the lowest bit, so the binary literals read mirrored against the text: "1010" is
// 0b0101.
TEST(SetupOptions, OutputsGoOutputOneFirst) {
    CheckTable(
        {
            {"outputs 1 and 3", "1010", 0b0101},
            {"all four", "1111", 15},
            {"only output 1 given", "1", 1},
            {"five outputs on a module of four", "10101", -1},
            {"a digit that is no state", "1020", -1},
            {"empty", "", -1},
        },
        [](const QString& Text) { return OutputsOption(Text, 4); });
    // The way back must give the same text, or dinctl test would show other outputs than the ones
    // asked for.
    EXPECT_EQ(BitsText(0b0101, 4), QStringLiteral("1010"));
}

TEST(SetupOptions, CurrentIsOneOfTheTestWindows) {
    CheckTable(
        {
            {"3.5", "3.5", 0},
            {"4 without decimals", "4", 1},
            {"12 with a comma", "12,0", 2},
            {"20.0", "20.0", 4},
            {"a current the module has no code for", "10", -1},
        },
        CurrentOption);
}

TEST(SetupOptions, NumberAndIdCountUp) {
    const struct {
        const char* From;
        const char* Next; // nullptr: none
    } Numbers[] = {{"1", "2"}, {"9", "A"}, {"E", "F"}, {"F", nullptr}},
      Ids[] = {
          {"K12", "K13"}, {"A09", "A10"}, {"A9Z", nullptr}, {"Z99", nullptr}, {"ABC", nullptr}};
    // Stands in for an empty optional, so one EXPECT_EQ covers both outcomes and a failure prints
    // readable text.
    const QString None = QStringLiteral("(none)");
    const auto Expected = [&](const char* Next) { return Next ? QString::fromLatin1(Next) : None; };
    for (const auto& C : Numbers)
        EXPECT_EQ(NextNumber(QString::fromLatin1(C.From)).value_or(None), Expected(C.Next))
            << C.From;
    for (const auto& C : Ids)
        EXPECT_EQ(NextId(QString::fromLatin1(C.From)).value_or(None), Expected(C.Next)) << C.From;
}

// Æ and € both have a Windows-1252 byte; in the last ID it is Ω that causes the refusal.
TEST(SetupOptions, IdAndNumberAsTheWindowTakesThem) {
    EXPECT_EQ(ModuleIdOption(QStringLiteral("k1æ")), QString::fromUtf8("K1Æ"));
    // A line end would cut the programming request in two.
    EXPECT_THROW(ModuleIdOption(QStringLiteral("K\n2")), EUsageError);
    // No Windows-1252 byte for it.
    EXPECT_THROW(ModuleIdOption(QString::fromUtf8("K1€€Ω")), EUsageError);
    EXPECT_EQ(NumberOption(QStringLiteral("c")), QStringLiteral("C"));
    for (const char* Bad : {"0", "G", "10", ""})
        EXPECT_THROW(NumberOption(QString::fromLatin1(Bad)), EUsageError) << Bad;
}

TEST(SetupOptions, TypesAreNamedAsTheSimulatorNamesThem) {
    // Each type's name must read back as the same type, so a new type without a matching name
    // fails here.
    for (TModuleType Type : AllModuleTypes)
        EXPECT_EQ(TypeFromName(TypeToken(Type)), Type);
    EXPECT_FALSE(TypeFromName(QStringLiteral("analog")));
}

// What a file or a module holds, rebuilt as the window rebuilds it from its
// fields: the analog input keeps no delay, an unreadable number gives none.
TEST(SetupOptions, FormValuesRebuildAsTheWindowDoes) {
    const struct {
        const char* Name;
        TModuleType Type;
        const char* Setup;
        const char* Built; // nullptr: refused
    } Cases[] = {
        {"analog input drops the delay", mdAnaIn, "K123C805DC1   ", "K123C800001   "},
        {"digital in/out keeps its output ID", mdDigInOut, "AB1200012C0XYZ", "AB120000000XYZ"},
        {"a number outside the list is none", mdDigInp, "AB1G000000    ", nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TModulSetup Setup;
        // Copies exactly 14 characters without the terminator, so the literals are padded with
        // spaces to that length; a shorter one would be read past its end.
        std::copy_n(C.Setup, 14, Setup.begin());
        TModulSetup Empty;
        Empty.fill('\0');
        const TSetupBuild Build = BuildSetup(FormValuesOf(Setup, C.Type), Empty);
        // ASSERT leaves the test at once, so the bytes below are compared only when the build went
        // as expected; the cases after a mismatch don't run.
        ASSERT_EQ(Build.Built, C.Built != nullptr);
        if (C.Built) {
            EXPECT_EQ(QByteArray(Build.Setup.data(), 14), QByteArray(C.Built));
        }
    }
}
