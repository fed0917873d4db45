/*
 * Runs the signal list reader over a table of lists that load and a table of lists that are
 * refused, then checks the channel texts of the module types and the example files in docs. Both
 * tables are parsed against PlanFile, so K1 to K6 in their rows mean its modules. A list that
 * loads is judged by its number of points and its last point, a refused one by how the exception's
 * message begins.
 */
#include "module/SignalList.h"

#include <gtest/gtest.h>

namespace {

// A line of each kind of module: every channel a signal list can name.
const QByteArray PlanFile = "Placering;Modultype;Modul ID;Modul nr.;Modul ID output\n"
                            "K1;diginput;D01;1;\n"
                            "K2;digoutput;R01;1;\n"
                            "K3;anain;T01;1;\n"
                            "K4;anaout;V01;1;\n"
                            "K5;diginout;B01;1;S01\n"
                            "K6;counter;C01;1;\n";

// Has to stand above the two tables: objects at namespace scope in one file are built in the order
// they are defined, and the tables join Header to their rows as they are built.
const QByteArray Header = "Placering;Kanal;Tag;Beskrivelse;Forventet;Tolerance;Sætpunkter;"
                          "Pulser;Note\r\n";

// Values the last point's channel has no use for are given as the defaults of TSignalPoint: 0, 0,
// no set points and 1 pulse.
struct TGoodList {
    const char* Name;
    QByteArray File;
    int Points;
    // What the last point holds.
    QString Place, Channel, Tag;
    double ExpectedMa, ToleranceMa;
    QList<double> SetPointsMa;
    int Pulses;
    QString Note;
};

// Where the comma separates the columns, a decimal comma needs quotes: "4 / 12,5 20" in one quoted
// field gives 4, 12.5 and 20. The counter case has two points among its blank rows, so the one
// compared is K6. In the code page case the bytes E6 and C5 are æ and Å in Windows-1252 and are
// not valid UTF-8 where they stand. A hex escape takes in every hex digit after it, so the letter
// that follows one must not be a to f.
const TGoodList GoodLists[] = {
    {"digital_input",
     Header + "K1;Ind 4;PS-101;pumpen;;;;;\r\n",
     1,
     "K1",
     "Ind 4",
     "PS-101",
     0,
     0,
     {},
     1,
     ""},
    {"analog_input_decimal_comma",
     Header + "K3;analog IND;TT-101;;12,5;0,2;;;\r\n",
     1,
     "K3",
     "Analog ind",
     "TT-101",
     12.5,
     0.2,
     {},
     1,
     ""},
    {"analog_output_set_points",
     "Placering,Kanal,Tag,Tolerance,Sætpunkter\nK4,Analog ud,FV-1,\"0,1\",\"4 / 12,5 20\"\n",
     1,
     "K4",
     "Analog ud",
     "FV-1",
     0,
     0.1,
     {4, 12.5, 20},
     1,
     ""},
    {"counter_pulses_and_other_order",
     "Pulser;Tag;Kanal;Placering\n;;;\n3;X;ud1;K2\n;;;\n10;EM-1;Tæller;K6\n",
     2,
     "K6",
     "Tæller",
     "EM-1",
     0,
     0,
     {},
     10,
     ""},
    {"in_out_module_both_sides",
     Header + "K5;Ud 2;M-1;;;;;;\nK5;Ind 2;S-1;;;;;;\"a; \"\"b\"\"\"\r\n",
     2,
     "K5",
     "Ind 2",
     "S-1",
     0,
     0,
     {},
     1,
     "a; \"b\""},
    {"windows_code_page",
     "Placering;Kanal;Tag\nK6;T\xE6ller;M\xC5-1\n",
     1,
     "K6",
     "Tæller",
     "MÅ-1",
     0,
     0,
     {},
     1,
     ""},
};

class GoodSignalList : public testing::TestWithParam<TGoodList> {};

TEST_P(GoodSignalList, LoadsEveryPoint) {
    const TGoodList& Case = GetParam();
    const TSignalList List = ParseSignalList(Case.File, ParsePlan(PlanFile));
    // ASSERT ends the test here on a wrong count, since last() must not be called on an empty
    // list.
    ASSERT_EQ(List.Points.size(), Case.Points);
    const TSignalPoint& P = List.Points.last();
    EXPECT_EQ(P.Place, Case.Place);
    // Compared as text, so the case also pins the spelling written back: "analog IND" in the file
    // comes out as "Analog ind".
    EXPECT_EQ(ChannelText(P.Channel), Case.Channel);
    EXPECT_EQ(P.Tag, Case.Tag);
    EXPECT_DOUBLE_EQ(P.ExpectedMa, Case.ExpectedMa);
    EXPECT_DOUBLE_EQ(P.ToleranceMa, Case.ToleranceMa);
    EXPECT_EQ(P.SetPointsMa, Case.SetPointsMa);
    EXPECT_EQ(P.Pulses, Case.Pulses);
    EXPECT_EQ(P.Note, Case.Note);
    // PlanIndex must lead back to the row with the same place; a wrong index would otherwise go
    // unnoticed, because Place is stored beside it.
    EXPECT_EQ(ParsePlan(PlanFile).Rows[P.PlanIndex].Place, P.Place);
}

// The names become part of the test names, so they may hold just letters, digits and underscores,
// and no two in a table may be equal.
INSTANTIATE_TEST_SUITE_P(SignalList, GoodSignalList, testing::ValuesIn(GoodLists),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Message is the beginning of the text expected, so a case may stop after the column when the rest
// of the wording does not matter.
struct TBadList {
    const char* Name;
    QByteArray File;
    const char* Message;
};

// Rows count from the header as 1, so the first row after Header is row 2 and K9 in the first case
// is row 3. A channel used twice is found by its meaning, not its spelling: "ind1" clashes with
// "Ind 1". "empty" has no header at all, while "no_points" has one with nothing but a blank row
// below it.
const TBadList BadLists[] = {
    {"place_not_in_plan", Header + "K1;Ind 1;A;;;;;;\nK9;Ind 1;B;;;;;;\n",
     "Række 3, kolonne \"Placering\": 'K9' findes ikke i anlægget"},
    {"channel_the_type_lacks", Header + "K1;Ind 1;A;;;;;;\nK1;Ud 1;B;;;;;;\n",
     "Række 3, kolonne \"Kanal\": Digitalt input modul har ingen Ud 1"},
    {"input_beyond_the_types_inputs", Header + "K5;Ind 3;A;;;;;;\n",
     "Række 2, kolonne \"Kanal\": Digitalt inp/output modul har ingen Ind 3"},
    {"no_channel", Header + "K1;Ind 5;A;;;;;;\n", "Række 2, kolonne \"Kanal\": 'Ind 5' er ingen"},
    {"no_tag", Header + "K1;Ind 1;;;;;;;\n", "Række 2, kolonne \"Tag\": Tag mangler"},
    {"tag_twice", Header + "K1;Ind 1;A;;;;;;\nK1;Ind 2;A;;;;;;\n",
     "Række 3, kolonne \"Tag\": 'A' bruges også i række 2"},
    {"channel_twice", Header + "K1;Ind 1;A;;;;;;\nK1;ind1;B;;;;;;\n",
     "Række 3, kolonne \"Kanal\": Ind 1 på K1 bruges også i række 2"},
    {"analog_input_without_expected", Header + "K3;Analog ind;A;;;0,2;;;\n",
     "Række 2, kolonne \"Forventet\""},
    {"analog_input_without_tolerance", Header + "K3;Analog ind;A;;12;;;;\n",
     "Række 2, kolonne \"Tolerance\""},
    {"expected_no_number", Header + "K3;Analog ind;A;;tolv;0,2;;;\n",
     "Række 2, kolonne \"Forventet\": Forventet skal være 0.000 til 20.475 mA"},
    {"set_point_too_high", Header + "K4;Analog ud;A;;;0,2;4 / 25;;\n",
     "Række 2, kolonne \"Sætpunkter\": Et sætpunkt skal være"},
    {"analog_output_without_set_points", Header + "K4;Analog ud;A;;;0,2;;;\n",
     "Række 2, kolonne \"Sætpunkter\""},
    {"pulses_not_a_count", Header + "K6;Tæller;A;;;;;0;\n", "Række 2, kolonne \"Pulser\""},
    {"unknown_column", "Placering;Kanal;Tag;Farve\n", "Række 1: ukendt kolonne \"Farve\""},
    {"missing_column", "Placering;Tag\nK1;A\n", "Række 1: kolonnen \"Kanal\" mangler"},
    {"empty", "\n;;\n", "Signallisten er tom"},
    {"no_points", Header + ";;;\n", "Signallisten har ingen punkter"},
};

class BadSignalList : public testing::TestWithParam<TBadList> {};

// Nothing is loaded; the message names the row and the column.
TEST_P(BadSignalList, IsRefusedNamingTheRow) {
    const TBadList& Case = GetParam();
    try {
        ParseSignalList(Case.File, ParsePlan(PlanFile));
        // Reached only when the list was accepted, which is the failure this test looks for.
        FAIL() << "loaded";
    } catch (const ESignalListError& E) {
        EXPECT_TRUE(E.Message.startsWith(QString::fromUtf8(Case.Message)))
            << E.Message.toStdString();
        EXPECT_EQ(E.Caption, SignalListErrorCaption());
    }
}

INSTANTIATE_TEST_SUITE_P(SignalList, BadSignalList, testing::ValuesIn(BadLists),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Every type's channels come from its row: the inputs, the outputs and the
// family's analog or counter channel, each read back from its own text.
TEST(SignalList, EveryTypesChannelsReadBackFromTheirText) {
    for (const TModuleType Type : AllModuleTypes) {
        const TModuleTypeFacts& F = TypeFacts(Type);
        const QList<TChannel> Channels = TypeChannels(Type);
        // At least, not exactly: an analog or counter channel comes on top of the digital inputs
        // and outputs.
        EXPECT_GE(Channels.size(), F.Inputs + F.Outputs) << F.CliName;
        // With no digital inputs or outputs the check above would pass at 0 >= 0, so an empty list
        // needs its own check.
        EXPECT_FALSE(Channels.isEmpty()) << F.CliName;
        for (const TChannel& C : Channels)
            EXPECT_EQ(ChannelFromText(ChannelText(C)), C) << F.CliName;
    }
}

TEST(SignalList, ExampleFileReadsWithTheExamplePlan) {
    const TPlan Plan = ReadPlan(QStringLiteral(DINPROG_SOURCE_DIR "/docs/plan-example.csv"));
    const TSignalList List =
        ReadSignalList(QStringLiteral(DINPROG_SOURCE_DIR "/docs/signal-list-example.csv"), Plan);
    // The count follows the example file: a point added there or taken out must be changed here
    // too.
    EXPECT_EQ(List.Points.size(), 10);
    EXPECT_TRUE(List.File.endsWith(QStringLiteral("signal-list-example.csv")));
}

} // namespace
