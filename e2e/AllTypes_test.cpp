// Every module type of the table in every place a type must appear: the main
// window's option, its fields, letters and tips, its "Simuleret modul" item
// and dinprog --simulate, the test window's section and "outputs off",
// dinctl's names, choices, completion and man page, the plan reader, the
// simulator and dinmodsim, setup files, the line test, and the README's
// table of types. One row per type, so a new type without its place fails
// here, named by the row and the place.

#include "cli/DinctlOptions.h"
#include "cli/SetupOptions.h"
#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/Protocol.h"
#include "module/Jobs.h"
#include "module/LineTest.h"
#include "module/Plan.h"
#include "module/SetupFile.h"
#include "platform/Spawned.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString SourceFile(const char* Path) {
    QFile File(QStringLiteral(DINPROG_SOURCE_DIR "/") + QLatin1String(Path));
    return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()) : QString();
}

// The places a type misses, gathered so that one run names all of them:
// "anain: main window: delay; plan reader: output ID".
class TMisses {
public:
    explicit TMisses(TModuleType Type) : FType(Type) {}
    void Check(bool Ok, const QString& Place) {
        if (!Ok)
            FPlaces << Place;
    }
    bool None() const { return FPlaces.isEmpty(); }
    QByteArray Text() const {
        return (QString::fromLatin1(TypeFacts(FType).CliName) + QStringLiteral(": ") +
                FPlaces.join(QStringLiteral("; ")))
            .toUtf8();
    }

private:
    TModuleType FType;
    QStringList FPlaces;
};

// The failure message of a place the checks after it need.
QByteArray Place(TModuleType Type, const char* Where, const QString& What = {}) {
    TMisses Misses(Type);
    Misses.Check(false,
                 QLatin1String(Where) + (What.isEmpty() ? QString() : QStringLiteral(": ") + What));
    return Misses.Text();
}

// Whether the text from Start to the next End names Name as a word.
bool NamesInEntry(const QString& Text, const QString& Start, const QString& End,
                  const QString& Name) {
    const qsizetype From = Text.indexOf(Start);
    if (From < 0)
        return false;
    const QString Entry = Text.mid(From, Text.indexOf(End, From + Start.size()) - From);
    return Entry.contains(
        QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(Name))));
}

QString Caption(TModuleType Type) {
    return QString::fromUtf8(TypeFacts(Type).Caption);
}

} // namespace

Q_DECLARE_METATYPE(TModuleType)

class TAllTypesTest : public QObject, TProgramRig<> {
    Q_OBJECT

    static void Types() {
        QTest::addColumn<TModuleType>("Type");
        for (TModuleType Type : AllModuleTypes)
            QTest::newRow(TypeFacts(Type).CliName) << Type;
    }

private slots:
    void init() { StartProgram(); }
    void cleanup() { EndProgram(); }

    void MainWindowOptionFieldsAndTips_data() { Types(); }
    void MainWindowOptionFieldsAndTips() {
        QFETCH(TModuleType, Type);
        const TModuleTypeFacts& F = TypeFacts(Type);
        TPDin& W = P->PDin;
        QRadioButton* Option = W.TypeOption(Type);
        QVERIFY2(Option, Place(Type, "main window", "no type option"));
        TMisses Misses(Type);
        Misses.Check(Option->text() == Caption(Type), "main window's caption: " + Option->text());
        Misses.Check(!Option->objectName().isEmpty() &&
                         W.findChildren<QWidget*>(Option->objectName()).size() == 1,
                     "main window's option name: " + Option->objectName());
        // A place of its own on the form, clear of every other control.
        const QRect At = Option->geometry();
        Misses.Check(W.centralWidget()->rect().contains(At), "main window's place: off the form");
        for (QWidget* Other :
             W.centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            Misses.Check(Other == Option || !Other->geometry().intersects(At),
                         "main window's place: on " + Other->objectName());

        W.ModIDout->setText(QStringLiteral("XYZ"));
        Option->setChecked(true);
        Misses.Check(W.SelectedType() == Type, "main window: the option selects another type");
        Misses.Check(W.ADVar->isVisible() == F.ChangeLevel,
                     QString::fromUtf8("main window: Ændring på"));
        Misses.Check(W.HourB->isVisible() == F.Delay, "main window: delay");
        Misses.Check(W.ModIDout->isVisible() == F.OutputId, "main window: output ID");
        Misses.Check(W.TypeDigit == QLatin1Char(F.TypeDigit) &&
                         W.TypeLetter == QLatin1Char(F.FileFamily) &&
                         W.DirLetter == QLatin1Char(F.FileDirection),
                     "main window: letters");
        Misses.Check(W.TestTarget() && !W.TestTarget()->OutputId.isEmpty() == F.OutputId,
                     "main window: test target");
        Misses.Check(!Option->toolTip().isEmpty() &&
                         Option->toolTip() == QString::fromUtf8(F.OptionTip),
                     "main window's tips: " + Option->toolTip());
        Misses.Check(W.HourB->toolTip().contains(QStringLiteral("sendes i opsætningen")) ==
                         F.DelaySent(),
                     "main window's tips: " + W.HourB->toolTip());
        QVERIFY2(Misses.None(), Misses.Text());
    }

    // The item, dinprog --simulate's start, a read, and one test of the
    // type's section in the test window, with "outputs off" where it has
    // outputs.
    void SimulatedModuleAndTestWindow_data() { Types(); }
    void SimulatedModuleAndTestWindow() {
        QFETCH(TModuleType, Type);
        const TModuleTypeFacts& F = TypeFacts(Type);
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        W.RefreshPortMenu();
        QAction* Item = W.SimulatedItem(Type);
        QVERIFY2(Item && W.SimuleretModul->actions().contains(Item),
                 Place(Type, "Simuleret modul", "no item"));
        QVERIFY2(Item->text() == Caption(Type) &&
                     Item->objectName() == QStringLiteral("Sim") + W.TypeOption(Type)->objectName(),
                 Place(Type, "Simuleret modul", Item->objectName()));

        StartSimulated(W, Type);
        QVERIFY2(P->SimulatedModule.Simulator() && P->Sim().Type() == Type,
                 Place(Type, "dinprog --simulate"));
        W.ReadMOD->click();
        QVERIFY2(BoxTexts() == QStringList{QString::fromUtf8("Modul er læst  | Setup OK")},
                 Place(Type, "read", BoxTexts().join('\n')));
        QVERIFY2(W.TypeOption(Type)->isChecked(), Place(Type, "read", "another type checked"));
        Boxes->Clear();

        QVERIFY2(T.Lamp(Type), Place(Type, "test window", "no section"));
        std::optional<TModuleRecord> Done;
        bool ValueRead = false;
        connect(&T, &TModulTest::TestDone, this, [&](const TModuleRecord& R) { Done = R; });
        connect(&T, &TModulTest::ValueRead, this, [&](TModuleType, qint32) { ValueRead = true; });
        W.Test->click();
        T.Single->click();
        QVERIFY2(Boxes->Boxes.empty(), Place(Type, "test window", BoxTexts().join('\n')));
        QVERIFY2(Done && Done->Result == rrOk && Done->Type == Type,
                 Place(Type, "test window", "no record of the test"));
        QVERIFY2(ValueRead == F.ReadsValue(), Place(Type, "test window", "value read"));

        Done.reset();
        bool Switched = false;
        connect(&T, &TModulTest::OutputsSwitchedOff, this, [&](bool On) { Switched = On; });
        T.SwitchOutputsOff();
        QVERIFY2(Switched == F.SetsOutputs() && Done.has_value() == F.SetsOutputs(),
                 Place(Type, "outputs off"));
        QVERIFY2(Boxes->Boxes.empty(), Place(Type, "outputs off", BoxTexts().join('\n')));
    }

    void DinctlNames_data() { Types(); }
    void DinctlNames() {
        QFETCH(TModuleType, Type);
        const QString Name = TypeCliName(Type);
        TMisses Misses(Type);
        for (const QString& Given :
             {Name, Caption(Type), QString::number(int(Type)), Name.toUpper()})
            Misses.Check(TypeFromName(Given) == Type, "name: " + Given);
        Misses.Check(TypeTokens().split(QStringLiteral(", ")).contains(Name), "dinctl's messages");
        bool Offered = false;
        for (const TDinctlOption& O : DinctlOptions())
            if (QLatin1String(O.Long) == QLatin1String("type"))
                Offered = O.Choices && O.Choices().contains(Name);
        Misses.Check(Offered, "dinctl --type's choices");
        const QRegularExpressionMatch Listed =
            QRegularExpression(QStringLiteral("local types=\"([^\"]*)\""))
                .match(SourceFile("packaging/dinctl.bash-completion"));
        Misses.Check(Listed.captured(1).split(QLatin1Char(' ')).contains(Name),
                     "packaging/dinctl.bash-completion");
        for (const char* Page : {"packaging/dinctl.1", "packaging/dinctl.en.1"})
            Misses.Check(NamesInEntry(SourceFile(Page), QStringLiteral("\\-\\-type \" \\fITYPE"),
                                      QStringLiteral(".TP"), Name),
                         QLatin1String(Page) + QStringLiteral(", --type"));
        QVERIFY2(Misses.None(), Misses.Text());
    }

    // A row of the type by each of its names, every field given: the reader
    // takes the fields the type offers and passes over the others.
    void PlanReader_data() { Types(); }
    void PlanReader() {
        QFETCH(TModuleType, Type);
        const TModuleTypeFacts& F = TypeFacts(Type);
        QByteArray Csv =
            "Placering;Modultype;Modul ID;Modul nr.;Ændring på;Delay;Modul ID output\n";
        const QStringList Names = {TypeCliName(Type), Caption(Type), QString::number(int(Type))};
        for (int I = 0; I < Names.size(); ++I)
            Csv += QStringLiteral("K%1;%2;ABC;%1;0.5;0:00:10;X0%1\n")
                       .arg(I + 1)
                       .arg(Names[I])
                       .toUtf8();
        TPlan Plan;
        try {
            Plan = ParsePlan(Csv);
        } catch (const EPlanError& E) {
            QFAIL(Place(Type, "plan reader", E.Message));
        }
        QCOMPARE(Plan.Rows.size(), Names.size());
        TMisses Misses(Type);
        for (const TPlanRow& Row : Plan.Rows) {
            Misses.Check(Row.Type == Type, "plan reader: the type of " + Row.Place);
            Misses.Check(Row.ChangeLevel == (F.ChangeLevel ? 100 : 200),
                         QString::fromUtf8("plan reader: Ændring på"));
            Misses.Check((Row.Minute == 0 && Row.Second == 10) == F.Delay, "plan reader: delay");
            Misses.Check(Row.OutputId.isEmpty() != F.OutputId, "plan reader: output ID");
        }
        QVERIFY2(Misses.None(), Misses.Text());
    }

    // The type by its name and, for a line, with its fields: dinmodsim takes
    // both before it shows its help, which names the type.
    void Simulator_data() { Types(); }
    void Simulator() {
        QFETCH(TModuleType, Type);
        const TModuleTypeFacts& F = TypeFacts(Type);
        const QString Name = TypeCliName(Type);
        const QString Module =
            Name + QStringLiteral(":ABC:1") + (F.OutputId ? QStringLiteral(":XYZ") : QString());
        TSpawned Sim(QStringLiteral(DINMODSIM_PATH),
                     {"--type", Name, "--module", Module, "--help"});
        QVERIFY(Sim.WaitForFinished(20000));
        QVERIFY2(Sim.ExitCode() == 0, Place(Type, "dinmodsim", Sim.TakeErrors()));
        TMisses Misses(Type);
        Misses.Check(NamesInEntry(QString::fromUtf8(Sim.TakeOutput()),
                                  QStringLiteral("--type TYPE"), QStringLiteral("\n  --"), Name),
                     "dinmodsim --help, --type");
        TModuleSimulator InProcess(Type);
        Misses.Check(InProcess.Type() == Type && InProcess.Setup().size() == F.SetupLength,
                     "simulator's setup");
        QVERIFY2(Misses.None(), Misses.Text());
    }

    // Saved from the window under the name it proposes, loaded back while
    // another type is checked: the file's name gives the type.
    void SetupFile_data() { Types(); }
    void SetupFile() {
        QFETCH(TModuleType, Type);
        TPDin& W = P->PDin;
        W.TypeOption(Type)->setChecked(true);
        W.modID->setText(QStringLiteral("K12"));
        W.ModIDout->setText(QStringLiteral("L12"));
        TModulSetup Setup;
        Setup.fill(' ');
        QVERIFY(W.FormToSetup(Setup));
        QTemporaryDir Dir;
        const QString File = Dir.filePath(
            ProposedFileName(W.modID->text(), W.TypeLetter, W.MODnr->currentText(), W.DirLetter) +
            QStringLiteral(".eep"));
        QVERIFY(SaveSetupJob(File, Setup, W.NewRecord(roFileSave)).Ok());
        for (TModuleType Other : AllModuleTypes) {
            const TJobResult Loaded = LoadSetupJob(File, Other, QStringLiteral("test"));
            QVERIFY2(Loaded.Ok() && Loaded.Record.Type == Type,
                     Place(Type, "setup file", File.section('/', -1)));
        }
    }

    // A line of one module of the type: asked, or left alone as an output
    // module unless outputs are included; what it shows beside its state.
    void LineTest_data() { Types(); }
    void LineTest() {
        QFETCH(TModuleType, Type);
        const TModuleTypeFacts& F = TypeFacts(Type);
        TModuleSimulator Sim(Type); // ABC number 1, outputs on XYZ
        Sim.SetAddressRule(true);
        const TPlan Plan =
            ParsePlan(QStringLiteral("Placering;Modultype;Modul ID;Modul nr.;Modul ID output\n"
                                     "K1;%1;ABC;1;XYZ\n")
                          .arg(TypeCliName(Type))
                          .toUtf8());
        const QString Port = QString::fromStdString(Sim.SlavePath());
        TMisses Misses(Type);
        for (const bool IncludeOutputs : {false, true}) {
            TLineTest Line(Plan, IncludeOutputs);
            TLineRound Round;
            QVERIFY(TExchangeRunner(*P->ComUnit, Port).Run([&] {
                Round = Line.RunRound(*P->ComUnit);
            }));
            QCOMPARE(Round.Modules.size(), 1);
            const TLineModuleResult& Result = Round.Modules[0];
            const bool LeftAlone = F.OutputModule() && !IncludeOutputs;
            Misses.Check(Result.Answer == (LeftAlone ? laLeftAlone : laAnswers),
                         "line test: " + LineAnswerText(Result.Answer));
            Misses.Check(LeftAlone ||
                             !LineValueText(Plan.Rows[0], Result, IncludeOutputs).isEmpty(),
                         "line test: no value shown");
        }
        P->ComUnit->ClosePort();
        Misses.Check(Boxes->Boxes.empty(), "line test: " + BoxTexts().join('\n'));
        QVERIFY2(Misses.None(), Misses.Text());
    }

    // README's table of types: its number, caption and command-line name.
    void Readme_data() { Types(); }
    void Readme() {
        QFETCH(TModuleType, Type);
        const QString Row = QStringLiteral("| %1 | %2 | `%3` |")
                                .arg(int(Type))
                                .arg(Caption(Type), TypeCliName(Type));
        QVERIFY2(SourceFile("README.md").contains(Row), Place(Type, "README.md", Row));
    }
};

QTEST_MAIN(TAllTypesTest)
#include "AllTypes_test.moc"
