/*
 * Tests the plan reader and the progress derived from the log, without any module or line. Two
 * tables drive most of the reader's tests: good files, whose last row is compared field by field,
 * and bad files, whose whole error message is compared. The remaining tests use files in a
 * temporary directory, small plans parsed from bytes, and log records made by hand. The Danish
 * messages are expected word for word, so a change of wording in the reader has to be made here
 * too.
 */
#include "module/Plan.h"
#include "module/PlanProgress.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The table fills this by position, so a member added or moved shifts the values in each entry.
// Setup is in Windows-1252 bytes while the other texts are Unicode, which is why the entry with
// Danish letters writes them in two ways.
struct TGoodPlan {
    const char* Name;
    QByteArray File;
    int Rows;
    // What the last row holds.
    QString Place, Id, Number, OutputId, Note;
    TModuleType Type;
    int ChangeLevel;
    const char* Setup; // the setup characters programming sends
};

// Has all eight columns, so a row written under it needs seven separators. It must stay above the
// tables, which append to it while they are being initialised; objects in one source file are
// initialised from top to bottom.
const QByteArray Header = "Placering;Modultype;Modul ID;Modul nr.;Ændring på;Delay;"
                          "Modul ID output;Note\r\n";

// The change level is the list item, not the value: 0,500 mA in steps of 0.005 is item 100, which
// the expected setup carries as hex 64. Types without a level keep the default item 200. The
// longest delay, 0:13:39, is 819 seconds and ends up as FFF in the setup; FFF is 4095, or 5 times
// 819, so at that rate one second more gives 4100, which no longer fits three hex digits.
const TGoodPlan GoodPlans[] = {
    {"semicolons_and_decimal_comma", Header + "K3-12;anain;K12;3;0,500;;;\r\n", 1, "K3-12", "K12",
     "3", "", "", mdAnaIn, 100, "K1236400001"},
    {"commas_with_quoted_decimal",
     "Placering,Modultype,Modul ID,Modul nr.,Ændring på\n"
     "K3-12,Analog input modul,K12,3,\"0,5\"\n",
     1, "K3-12", "K12", "3", "", "", mdAnaIn, 100, "K1236400001"},
    {"byte_order_mark", "\xEF\xBB\xBF" + Header + "K1;diginput;ABC;1;;;;\r\n", 1, "K1", "ABC", "1",
     "", "", mdDigInp, 200, "ABC1C000000"},
    {"quoted_separator_quote_and_line_end_in_note",
     Header + "\"K1;2\";diginput;ABC;1;;;;\"say \"\"hi\"\"\nnext line\"\r\n", 1, "K1;2", "ABC", "1",
     "", "say \"hi\"\nnext line", mdDigInp, 200, "ABC1C000000"},
    {"window_captions_in_any_case_and_lower_case_id",
     Header + "A;digitalt INP/OUTPUT modul;abc;f;;0:00:10;xyz;\r\n", 1, "A", "ABC", "F", "XYZ", "",
     mdDigInOut, 200, "ABCFC000000XYZ"},
    {"columns_in_another_order_and_blank_rows",
     "Modul nr.;Placering;Modultype;Modul ID\n;;;\n1;K1;counter;C01\n;;;\n2;K2;anaout;C02\n;;;\n",
     2, "K2", "C02", "2", "", "", mdAnaOut, 200, "C022C000001"},
    {"windows_code_page_file",
     "Placering;Modultype;Modul ID;Modul nr.\r\nK\xE6;diginput;\xC6\xD8\xC5;1\r\n", 1, "K\u00e6",
     "\u00c6\u00d8\u00c5", "1", "", "", mdDigInp, 200,
     "\xC6\xD8\xC5"
     "1C000000"},
    // The longest delay a digital output module keeps.
    {"digital_output_delay", Header + "X;digoutput;D01;2;;0:13:39;;\r\n", 1, "X", "D01", "2", "",
     "", mdDigOut, 200, "D012C00FFF0"},
};

class GoodPlan : public testing::TestWithParam<TGoodPlan> {};

TEST_P(GoodPlan, LoadsEveryRow) {
    const TGoodPlan& Case = GetParam();
    const TPlan Plan = ParsePlan(Case.File);
    // Stops the test on a wrong count, because last() below must not be called on an empty list.
    ASSERT_EQ(Plan.Rows.size(), Case.Rows);
    const TPlanRow& Row = Plan.Rows.last();
    EXPECT_EQ(Row.Place, Case.Place);
    EXPECT_EQ(Row.Type, Case.Type);
    EXPECT_EQ(Row.Id, Case.Id);
    EXPECT_EQ(Row.Number, Case.Number);
    EXPECT_EQ(Row.OutputId, Case.OutputId);
    EXPECT_EQ(Row.Note, Case.Note);
    EXPECT_EQ(Row.ChangeLevel, Case.ChangeLevel);
    // The length in use depends on the type: 14 characters for the digital in/out entry, with its
    // output ID at the end, and 11 for the others in the table.
    const int Length = TypeFacts(Row.Type).SetupLength;
    EXPECT_EQ(QByteArray(Row.Setup.data(), Length), QByteArray(Case.Setup));
}

// The names become part of the test names, so they have to be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Plans, GoodPlan, testing::ValuesIn(GoodPlans),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TBadPlan {
    const char* Name;
    QByteArray File;
    const char* Message; // what the technician is told, whole
};

// Several entries sit just past a limit: 1,280 mA would be item 256 where the list ends at 255
// (1.275), 0,0025 is half a step, and 0:13:40 is one second over. The "ID" entry shows that this
// header is taken as the module ID column, and that the message quotes the header as the file has
// it. In the address entries the clash is reported at the later row and names the earlier one;
// digital input and digital output share the letter D, so ABC with number 1 becomes ABCD1 for
// both.
const TBadPlan BadPlans[] = {
    {"empty_file", "", "Anlægget er tomt: ingen overskrift og ingen moduler"},
    {"header_only", Header, "Anlægget har ingen moduler"},
    {"header_and_blank_rows", Header + ";;;;;;;\r\n;;;;;;;\r\n", "Anlægget har ingen moduler"},
    // The columns a row cannot be read without.
    {"no_number_column", "Placering;Modultype;Modul ID\nK1;diginput;ABC\n",
     "Række 1: kolonnen \"Modul nr.\" mangler"},
    {"unknown_column", "Placering;Modultype;Modul ID;Modul nr.;Farve\n",
     "Række 1: ukendt kolonne \"Farve\""},
    {"column_twice", "Placering;Modultype;Modul ID;Modul nr.;ID\n",
     "Række 1: kolonnen \"ID\" står der to gange"},
    // A bad field of each kind; the row is the spreadsheet's, the header row 1.
    {"place_missing", Header + "K1;diginput;ABC;1;;;;\r\n;diginput;ABD;1;;;;\r\n",
     "Række 3, kolonne \"Placering\": Placering mangler"},
    {"unknown_type", Header + "K1;digital;ABC;1;;;;\r\n",
     "Række 2, kolonne \"Modultype\": Vælg modultype: 'digital' er ingen modultype"},
    {"id_too_short", Header + "K1;diginput;AB;1;;;;\r\n",
     "Række 2, kolonne \"Modul ID\": Modul ID skal være på 3 tegn"},
    {"id_too_long", Header + "K1;diginput;ABCD;1;;;;\r\n",
     "Række 2, kolonne \"Modul ID\": Modul ID skal være på 3 tegn"},
    // No Windows-1252 byte: the record could not hold it.
    {"id_without_single_byte", Header + "K1;diginput;A\u03a9B;1;;;;\r\n",
     "Række 2, kolonne \"Modul ID\": Modul ID kan ikke indeholde tegnet '\u03a9'"},
    {"number_missing", Header + "K1;diginput;ABC;;;;;\r\n",
     "Række 2, kolonne \"Modul nr.\": Vælg modul nr."},
    {"number_out_of_range", Header + "K1;diginput;ABC;G;;;;\r\n",
     "Række 2, kolonne \"Modul nr.\": Modul nr. skal være 1-9 eller A-F"},
    {"number_zero", Header + "K1;diginput;ABC;0;;;;\r\n",
     "Række 2, kolonne \"Modul nr.\": Modul nr. skal være 1-9 eller A-F"},
    {"level_above_list", Header + "K1;anain;ABC;1;1,280;;;\r\n",
     "Række 2, kolonne \"Ændring på\": Ændring på skal være 0.000 til 1.275 mA i trin på 0.005"},
    {"level_between_steps", Header + "K1;anain;ABC;1;0,0025;;;\r\n",
     "Række 2, kolonne \"Ændring på\": Ændring på skal være 0.000 til 1.275 mA i trin på 0.005"},
    {"level_not_a_number", Header + "K1;anain;ABC;1;en;;;\r\n",
     "Række 2, kolonne \"Ændring på\": Ændring på skal være 0.000 til 1.275 mA i trin på 0.005"},
    {"delay_hours_above_list", Header + "K1;digoutput;ABC;1;;3:00:00;;\r\n",
     "Række 2, kolonne \"Delay\": Delay skal være t:mm:ss, højst 2:59:59"},
    // Its record keeps three of the delay's four digits.
    {"delay_above_what_a_digital_output_keeps", Header + "K1;digoutput;ABC;1;;0:13:40;;\r\n",
     "Række 2, kolonne \"Delay\": Delay kan højst være 0:13:39 for denne modultype"},
    {"delay_minutes_only", Header + "K1;digoutput;ABC;1;;5;;\r\n",
     "Række 2, kolonne \"Delay\": Delay skal være t:mm:ss, højst 2:59:59"},
    {"output_id_missing", Header + "K1;diginout;ABC;1;;;;\r\n",
     "Række 2, kolonne \"Modul ID output\": Modul ID output skal være på 3 tegn"},
    {"output_id_same_first_letter", Header + "K1;diginout;ABC;1;;;AXY;\r\n",
     "Række 2, kolonne \"Modul ID output\": ID på input/output moduler må IKKE starte med samme "
     "bogstav"},
    // Two modules answering one request would garble each other's replies.
    {"duplicate_address", Header + "K1;diginput;ABC;1;;;;\r\nK2;digoutput;ABC;1;;;;\r\n",
     "Række 3, kolonne \"Modul ID\": adressen ABCD1 bruges også i række 2"},
    {"output_side_on_another_module",
     Header + "K1;diginput;XYZ;1;;;;\r\nK2;diginout;ABC;1;;;XYZ;\r\n",
     "Række 3, kolonne \"Modul ID output\": adressen XYZD1 bruges også i række 2"},
    // Counters answer on the analog family's letter.
    {"counter_on_analog_address", Header + "K1;anain;ABC;1;;;;\r\nK2;counter;ABC;1;;;;\r\n",
     "Række 3, kolonne \"Modul ID\": adressen ABCA1 bruges også i række 2"},
};

class BadPlan : public testing::TestWithParam<TBadPlan> {};

// Uses try and catch because the message and caption are to be compared, which EXPECT_THROW alone
// does not allow. An exception of another type is not caught here and fails the test.
TEST_P(BadPlan, LoadsNothingAndSaysWhere) {
    const TBadPlan& Case = GetParam();
    try {
        ParsePlan(Case.File);
        FAIL() << "the plan was loaded";
    } catch (const EPlanError& E) {
        EXPECT_EQ(E.Message, QString::fromUtf8(Case.Message));
        EXPECT_EQ(E.Caption, PlanErrorCaption());
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, BadPlan, testing::ValuesIn(BadPlans),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// DINPROG_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
// path at compile time. The count is a lower bound, so rows can be added to the example without
// touching this test.
TEST(PlanFile, ExampleInTheRepositoryLoads) {
    const TPlan Plan = ReadPlan(QStringLiteral(DINPROG_SOURCE_DIR "/docs/plan-example.csv"));
    EXPECT_GE(Plan.Rows.size(), 6);
    EXPECT_TRUE(Plan.File.endsWith(QStringLiteral("plan-example.csv")));
}

TEST(PlanFile, MissingFileIsAPlanError) {
    // A new directory is empty, so the name cannot exist by chance.
    QTemporaryDir Dir;
    EXPECT_THROW(ReadPlan(Dir.filePath(QStringLiteral("none.csv"))), EPlanError);
}

// Files that are no plan, as a technician (or someone else) may name one:
// each refused in one line that names the file, at once and without reading
// it whole.
TEST(PlanFile, WhatIsNoPlanIsRefusedInOneLine) {
    QTemporaryDir Dir;
    const QString Big = Dir.filePath("stor.csv");
    {
        // The inner block closes the file before ReadPlan opens it, so its size and content are in
        // place by then.
        QFile F(Big);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        ASSERT_TRUE(F.resize(60 * 1024 * 1024)); // sparse: no disk used
    }
    // Named .csv although its content is binary, so the refusal has to come from the content and
    // not from the file name.
    const QString Sheet = Dir.filePath("tavle.csv");
    {
        QFile F(Sheet);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(QByteArray("PK\x03\x04\x14\x00\x06\x00[Content_Types].xml") +
                QByteArray(800, '\x01'));
    }
    const QString Fifo = Dir.filePath("rør.csv");
    // Opening a pipe for reading normally blocks until somebody writes to it. The kind of file
    // therefore has to be checked before it is opened, or this test would hang. mkfifo takes
    // bytes, so the name with its "ø" is encoded the way Qt encodes file names.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    // /dev/zero never ends, so a reader that went on until the end of the file would not return.
    // The big file is 60 MB against a limit of 1 MB.
    const struct {
        QString File, Message;
    } Cases[] = {
        {"/dev/zero", "Kan ikke læse anlægget /dev/zero: ikke en almindelig fil"},
        {Fifo, QString("Kan ikke læse anlægget %1: ikke en almindelig fil").arg(Fifo)},
        {Big, QString("Anlægget %1 er for stort (over 1 MB)").arg(Big)},
        {Sheet, QString("Anlægget %1 er ikke en tekstfil (CSV)").arg(Sheet)},
    };
    for (const auto& C : Cases) {
        try {
            (void)ReadPlan(C.File);
            // Records the failure and goes on, so the remaining files are still tried; FAIL would
            // leave the whole test at the first one.
            ADD_FAILURE() << C.File.toStdString() << " read as a plan";
        } catch (const EPlanError& E) {
            EXPECT_EQ(E.Message, C.Message);
        }
    }
}

// The address is the ID, the family letter and the number: C01, A and 3 for the counter, which
// shares the analog letter. The output side of an in/out module has its own ID but the same letter
// and number, giving D01D4 and E01D4.
TEST(PlanRow, AddressUsesTheFamilyLetter) {
    const TPlan Plan = ParsePlan(Header + "K1;counter;C01;3;;;;\r\nK2;diginout;D01;4;;;E01;\r\n");
    EXPECT_EQ(Plan.Rows[0].Address(), QByteArray("C01A3"));
    EXPECT_EQ(Plan.Rows[1].Address(), QByteArray("D01D4"));
    EXPECT_EQ(OutputAddress(Plan.Rows[1].Target()), QByteArray("E01D4"));
}

// The next row's programming names the row, and, until a module has been
// seen to go, every other row programmed before as what may be in place.
TEST(PlanRow, StepNamesTheRowAndTheRowsProgrammedBefore) {
    TPlan Plan = ParsePlan(Header + "A-01;anain;K12;3;;;;\r\nA-02;anain;K12;4;;;;\r\n"
                                    "A-03;diginout;D01;5;;;E01;\r\nA-04;anain;K12;6;;;;\r\n");
    // ParsePlan knows no file name, so one is set by hand to see it arrive in the step.
    Plan.File = QStringLiteral("/plans/K3.csv");
    QList<TPlanRowState> States(4);
    // Only the flag is set and State is left at its default, which shows that PlanStep goes by
    // Programmed alone.
    States[0].Programmed = States[2].Programmed = true;
    States[3].State = psFailed; // tried, never programmed

    const TProgramStep Step = PlanStep(Plan, 1, States, true);
    EXPECT_EQ(Step.Plan, QStringLiteral("/plans/K3.csv"));
    EXPECT_EQ(Step.Place, QStringLiteral("A-02"));
    // Index 1 is the spreadsheet's row 3, because the index starts at 0 and the header takes row
    // 1.
    EXPECT_EQ(Step.PlanRow, 3);
    // The rows at index 0 and 2 qualify. Index 1 is the row being programmed, and index 3 failed
    // without ever having been programmed. The assertion protects the element accesses below.
    ASSERT_EQ(Step.MayBeInPlace.size(), 2);
    const TProgrammedModule& A01 = Step.MayBeInPlace[0];
    EXPECT_EQ(A01.Type, mdAnaIn);
    EXPECT_EQ(A01.Id, QStringLiteral("K12"));
    EXPECT_EQ(A01.Number, QStringLiteral("3"));
    EXPECT_EQ(A01.PlanRow, 2);
    EXPECT_EQ(A01.Place, QStringLiteral("A-01"));
    EXPECT_EQ(Step.MayBeInPlace[1].Type, mdDigInOut);
    EXPECT_EQ(Step.MayBeInPlace[1].Id, QStringLiteral("D01"));
    EXPECT_EQ(InPlaceText(A01),
              QString::fromUtf8("Modulet er allerede programmeret som række 2 (A-01)"));

    EXPECT_TRUE(PlanStep(Plan, 1, States, false).MayBeInPlace.isEmpty());
    // Row 0 is programmed itself, so only the row at index 2 is left.
    EXPECT_EQ(PlanStep(Plan, 0, States, true).MayBeInPlace.size(), 1) << "not the row itself";
}

} // namespace

// Each row says when and at which station its state was set: a failure as
// much as a programming; the older steps still say when it was programmed.
TEST(PlanStates, EachSaysWhenAndWhereItWasSet) {
    // The optional columns are left out altogether, which the reader accepts. K3 and K4 share
    // number 3 but differ in ID, so their addresses do not clash.
    const TPlan Plan = ParsePlan("Placering;Modultype;Modul ID;Modul nr.\n"
                                 "K1;anain;T01;1\n"
                                 "K2;diginput;D01;2\n"
                                 "K3;digoutput;R01;3\n"
                                 "K4;digoutput;R02;3\n");
    const QDateTime Monday(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC);
    // Copies plan, place, ID and number from the row, the four values PlanStates compares; a
    // record that differed in one of them would not count for the row. Minutes are counted from
    // the fixed start time.
    const auto Step = [&](int Row, TRecordResult Result, int Minutes, const char* Station) {
        TModuleRecord R;
        R.Operation = roProgram;
        R.Result = Result;
        R.Plan = Plan.File;
        R.Place = Plan.Rows[Row].Place;
        R.Id = Plan.Rows[Row].Id;
        R.Number = Plan.Rows[Row].Number;
        R.Time = Monday.addSecs(60 * Minutes);
        R.Station = QString::fromLatin1(Station);
        return R;
    };
    // An answer that could not be read is told apart from none at all.
    TModuleRecord Garbled = Step(3, rrGarbled, 50, "bench-1");
    // The message is filled in to show that it is not used: an unreadable answer has its own
    // wording, and only results without one fall back on the message.
    Garbled.Message = QString::fromUtf8("Kan ikke læse modul");
    // The records have to be listed newest first, here at 50, 40, 20 and 10 minutes. Row 0 has two
    // of them: the failed check at 40 decides its state, and the success at 10 only supplies
    // ProgrammedAt.
    const QList<TPlanRowState> States =
        PlanStates(Plan, {Garbled, Step(0, rrVerifyMismatch, 40, "bench-2"),
                          Step(1, rrOk, 20, "bench-1"), Step(0, rrOk, 10, "bench-1")});
    EXPECT_EQ(States[0].State, psFailed);
    EXPECT_EQ(States[0].Reason, QStringLiteral("kontrol fejlede"));
    EXPECT_EQ(States[0].At, Monday.addSecs(60 * 40));
    EXPECT_EQ(States[0].Station, QStringLiteral("bench-2"));
    EXPECT_EQ(States[0].ProgrammedAt, Monday.addSecs(60 * 10)); // once, before
    EXPECT_EQ(States[1].State, psProgrammed);
    EXPECT_EQ(States[1].At, Monday.addSecs(60 * 20));
    EXPECT_EQ(States[1].Station, QStringLiteral("bench-1"));
    // No record names this row, so its time stays invalid.
    EXPECT_FALSE(States[2].At.isValid()); // nothing done yet
    EXPECT_EQ(PlanStateText(States[3]), QString::fromUtf8("fejl: uforståeligt svar"));
}
