// The module log window, its CSV and test record, and the live values' data,
// offscreen, from logs written here.

#include "platform/RecordingDialogs.h"
#include "platform/Spawned.h"
#include "records/ModuleLog.h"
#include "views/LivePlot.h"
#include "views/LiveValues.h"
#include "views/ModuleLogView.h"
#include "views/TestReport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The window searches off its thread: its rows are there once the search has ended.
#define Searched(V) QTRY_VERIFY_WITH_TIMEOUT(!(V).Searching(), 60000)

namespace {

// Fills a record with fixed defaults (number 1, type mdAnaIn, port COM1), so that each test sets
// only the fields it checks. Time is ISO text without a zone, so it is read as local time, and
// text in another form would give an invalid QDateTime.
TModuleRecord Record(const QString& Id, TRecordOperation Operation, const QString& Time,
                     TRecordResult Result = rrOk) {
    TModuleRecord R;
    R.Time = QDateTime::fromString(Time, Qt::ISODate);
    R.Operation = Operation;
    R.Result = Result;
    R.Id = Id;
    R.Number = "1";
    R.Type = mdAnaIn;
    R.Port = "COM1";
    return R;
}

// What a PDF says, through poppler's tools; empty when they are missing.
QString PdfTool(const QString& Tool, const QStringList& Arguments) {
    if (QStandardPaths::findExecutable(Tool).isEmpty())
        return {};
    TSpawned P(Tool, Arguments);
    (void)P.WaitForFinished(30000);
    return QString::fromUtf8(P.TakeOutput());
}

// Plugins put into a scratch tree as another local user might put them.
struct TPlantedTree {
    QTemporaryDir Root;
    QString Path(const QString& Name) const { return Root.filePath(Name); }
    // A folder with Mode (and Group, unless -1).
    QString Folder(const QString& Name, mode_t Mode, gid_t Group = gid_t(-1)) const {
        const QString P = Path(Name);
        if (!QDir().mkpath(P) || ::chown(QFile::encodeName(P), uid_t(-1), Group) != 0 ||
            ::chmod(QFile::encodeName(P), Mode) != 0)
            return {};
        return P;
    }
    // A copy of Library as the plugin's file in Folder (a path), with Mode.
    QString Plant(const QString& Folder, mode_t Mode = 0644,
                  const char* Library = PLANTED_PLUGIN) const {
        const QString P = QDir(Folder).filePath("libdinprog_liveplot.so");
        if (!QFile::copy(QString::fromUtf8(Library), P) || ::chmod(QFile::encodeName(P), Mode) != 0)
            return {};
        return P;
    }
};

// A group that may write and is not the user's own: as root any number, else
// another group the user is in; and another user, for root only.
std::optional<gid_t> ForeignGroup() {
    if (::geteuid() == 0)
        return gid_t(4242);
    gid_t Groups[256];
    const int Count = ::getgroups(256, Groups);
    for (int I = 0; I < Count; ++I)
        if (Groups[I] != ::getegid())
            return Groups[I];
    return std::nullopt;
}

// The user's own group when the user has one (the group named as the user,
// with no other member).
std::optional<gid_t> OwnGroup() {
    const passwd* P = ::getpwuid(::geteuid());
    const group* G = P ? ::getgrgid(P->pw_gid) : nullptr;
    if (!G || qstrcmp(G->gr_name, P->pw_name) != 0 ||
        (G->gr_mem[0] && qstrcmp(G->gr_mem[0], P->pw_name)))
        return std::nullopt;
    return G->gr_gid;
}

bool PlantedRan() {
    return qEnvironmentVariableIsSet("DINPROG_PLANTED_PLUGIN_RAN");
}

} // namespace

class TViewsRecordsTest : public QObject {
    Q_OBJECT

    QTemporaryDir Dir;

private slots:
    void init() {
        // Static, so it counts on across tests and data rows: log1, log2 and so on. Without a new
        // folder, records appended by one test would change the row counts of the next.
        static int Run = 0;
        SetModuleLogFolder(Dir.filePath(QString("log%1").arg(++Run)));
    }
    void cleanup() { SetModuleLogFolder({}); }

    void LogWindowFiltersExportsAndCountsSkippedLines() {
        // The JSON-lines log of an earlier version, taken in at the first start.
        TModuleRecord Read = Record("ABC", roRead, "2026-12-15T09:00:00");
        Read.Setup = "ABC1AI00200";
        {
            QVERIFY(QDir().mkpath(ModuleLogFolder()));
            QFile F(ModuleLogFile());
            QVERIFY(F.open(QIODevice::WriteOnly));
            F.write(QJsonDocument(ToJson(Read)).toJson(QJsonDocument::Compact) + "\n");
            F.write(
                QJsonDocument(ToJson(Record("XYZ", roProgram, "2026-12-15T10:00:00", rrNoReply)))
                    .toJson(QJsonDocument::Compact) +
                "\n");
            F.write("{\"time\":\"2026-12-1"); // cut by a power loss
            F.write("\n");
        }
        TModuleRecord Test = Record("ABC", roTest, "2026-12-16T08:30:00");
        Test.Message = "kabel 3, \"gul\""; // a comma and quotes for the CSV
        QVERIFY(AppendModuleRecord(Test));

        TModuleLogView V;
        V.Reload();
        Searched(V);
        QCOMPARE(V.Rows->rowCount(), 3);
        QCOMPARE(V.Rows->item(0, 0)->text(), QStringLiteral("2026-12-16 08:30:00")); // newest first
        QCOMPARE(V.Rows->item(1, 2)->text(), QStringLiteral("intet svar"));
        QVERIFY2(V.Skipped->text().startsWith("1 linjer"), qPrintable(V.Skipped->text()));

        struct {
            const char* Id;
            const char* Date;
            int Rows;
        } const Filters[] = {
            {"abc", "", 2},                               // ID, either case
            {"", "2026-12-15", 2},                        // a day
            {"ABC", "2026-12-15", 1}, {"", "2026-12", 3}, // the start of a date: the month
            {"", "15-12-2026", 2},                        // the Danish form of the same day
            {"", "15-12-26", 0}, // no date (which century?): nothing, nothing lost
        };
        for (const auto& F : Filters) {
            V.FilterId->setText(F.Id);
            V.FilterDato->setText(F.Date);
            Searched(V);
            QVERIFY2(V.Rows->rowCount() == F.Rows, F.Id);
        }
        // The last, no date: said so, with the forms it takes.
        QCOMPARE(V.Skipped->text(),
                 QString::fromUtf8(
                     "Datoen kan ikke læses: 15-12-26 (skriv fx 15-03-2026, 15/3 eller 2026-03)"));
        QVERIFY(!V.Skipped->isHidden());
        // "Station:" from the start of the name, either case.
        V.FilterDato->clear();
        QString Start = StationName().left(2);
        Start = Start.toUpper() == Start ? Start.toLower() : Start.toUpper();
        V.FilterStation->setText(Start);
        Searched(V);
        QCOMPARE(V.Rows->rowCount(), 3);
        V.FilterStation->setText(StationName() + QStringLiteral("x"));
        Searched(V);
        QCOMPARE(V.Rows->rowCount(), 0);
        V.FilterStation->clear();

        V.FilterId->setText("ABC");
        V.FilterDato->clear();
        Searched(V);
        TScopedRecordingDialogs Boxes;
        Boxes.AnswerFileDialog(Dir.filePath("log.csv"));
        V.EksporterCsv->click();
        QFile Csv(Dir.filePath("log.csv"));
        QVERIFY(Csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> Lines = Csv.readAll().split('\n');
        QCOMPARE(Lines.size(), 4); // header, two rows, the end of the last line
        QVERIFY(Lines[0].startsWith("Tid,Handling,Resultat"));
        QVERIFY2(Lines[1].contains(",\"kabel 3, \"\"gul\"\"\","), Lines[1].constData());
        QVERIFY(Lines[2].contains("ABC1AI00200"));
        QCOMPARE(Boxes.Boxes.size(), size_t(0));
    }

    // As the spreadsheets of the user's language read it.
    void CsvInTheFormOfTheLanguage_data() {
        QTest::addColumn<QString>("Locale");
        QTest::addColumn<QByteArray>("Header");
        QTest::addColumn<QByteArray>("Row");
        QTest::newRow("Danish: semicolons, decimal comma")
            << "da_DK" << QByteArray("Tid;Handling;Resultat;")
            << QByteArray(";DIN;;\"ind 12,500 mA; \"\"kabel 3; gul\"\"\";dinprog;ST1");
        QTest::newRow("English: commas, decimal point")
            << "en_GB" << QByteArray("Tid,Handling,Resultat,")
            << QByteArray(",DIN,,\"ind 12.500 mA; \"\"kabel 3; gul\"\"\",dinprog,ST1");
        QTest::newRow("C: commas, decimal point")
            << "C" << QByteArray("Tid,Handling,Resultat,")
            << QByteArray(",DIN,,\"ind 12.500 mA; \"\"kabel 3; gul\"\"\",dinprog,ST1");
    }
    void CsvInTheFormOfTheLanguage() {
        QFETCH(QString, Locale);
        QFETCH(QByteArray, Header);
        QFETCH(QByteArray, Row);
        TModuleRecord R = Record("ABC", roTest, "2026-12-16T08:30:00");
        R.Setup = "DIN";
        R.Values = QJsonObject{{"analogInMa", 12.5}};
        R.Message = "\"kabel 3; gul\""; // quotes, and the Danish separator
        R.Station = "ST1";
        // The format is derived from a named locale and passed in, so the result does not depend
        // on the language of the machine running the test.
        const QList<QByteArray> Lines = ModuleLogCsv({R}, CsvFormatOf(QLocale(Locale))).split('\n');
        QVERIFY2(Lines[0].startsWith(Header), Lines[0].constData());
        QVERIFY2(Lines[1].contains(Row), Lines[1].constData());
    }

    // Records of any station arrive through the shared log: what a module or
    // a station calls itself never runs as a formula in a spreadsheet.
    void CsvCellsNeverRunAsFormulas_data() {
        QTest::addColumn<QString>("Station");
        QTest::addColumn<QByteArray>("Cell");
        QTest::newRow("equals") << "=1+2" << QByteArray("'=1+2");
        QTest::newRow("plus") << "+1+2" << QByteArray("'+1+2");
        QTest::newRow("minus") << "-1+2" << QByteArray("'-1+2");
        QTest::newRow("at") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
        QTest::newRow("tab") << "\t=1" << QByteArray("'\t=1");
        QTest::newRow("carriage return") << "\r=1" << QByteArray("\"'\r=1\"");
        QTest::newRow("quoted as well")
            << "=HYPERLINK(\"x\";1)" << QByteArray("\"'=HYPERLINK(\"\"x\"\";1)\"");
        QTest::newRow("a negative number") << "-12" << QByteArray("-12");
        QTest::newRow("a negative decimal") << "-1.5" << QByteArray("-1.5");
        QTest::newRow("plain") << "ST1" << QByteArray("ST1");
    }
    void CsvCellsNeverRunAsFormulas() {
        QFETCH(QString, Station);
        QFETCH(QByteArray, Cell);
        TModuleRecord R = Record("=A1", roTest, "2026-12-16T08:30:00");
        R.ModuleName = "=1+2";
        R.Station = Station;
        const QByteArray Csv = ModuleLogCsv({R}, CsvFormatOf(QLocale(QLocale::Danish)));
        QVERIFY2(Csv.endsWith(";" + Cell + "\r\n"), Csv.constData());
        QVERIFY2(Csv.contains(";'=1+2;") && Csv.contains(";'=A1;"), Csv.constData());
    }

    void TestRecordsProposedNameStaysInTheFolder() {
        TModuleRecord R = Record("../../.ssh/x", roTest, "2026-12-16T08:30:00");
        R.Number = "1/2";
        QCOMPARE(TestReportFileName(R), QStringLiteral("testrapport-_______ssh_x-1_2.pdf"));
    }

    void TestRecordIsOnePageWithTheModule() {
        TModuleRecord Read = Record("KX7", roRead, "2026-12-16T08:00:00");
        Read.ModuleName = "DIN-ANAIN V2";
        Read.Setup = "KX71AI00200";
        QVERIFY(AppendModuleRecord(Read));
        TModuleRecord Programmed = Record("KX7", roProgram, "2026-12-16T08:05:00");
        Programmed.Setup = "KX71AI00300";
        Programmed.ReadBack = Programmed.Setup;
        QVERIFY(AppendModuleRecord(Programmed));
        QVERIFY(AppendModuleRecord(Record("OTHER", roTest, "2026-12-16T08:01:00")));
        // More tests than a page holds: still one page, the newest on it.
        for (int I = 0; I < 120; ++I)
            QVERIFY(AppendModuleRecord(Record("KX7", roTest, "2026-12-16T08:10:00")));
        TModuleRecord Test = Record("KX7", roTest, "2026-12-16T09:02:00");
        Test.Values = QJsonObject{{"analogInMa", 12.5}};
        QVERIFY(AppendModuleRecord(Test));

        TModuleLogView V;
        V.Reload();
        Searched(V);
        TScopedRecordingDialogs Boxes;
        V.GemTestrapport->click(); // no row chosen
        QCOMPARE(Boxes.Boxes.size(), size_t(1));
        QCOMPARE(Boxes.Boxes[0].Text, QString::fromUtf8("Vælg en linje med modulets ID"));
        QVERIFY(!QFile::exists(Dir.filePath("KX7.pdf")));

        V.Rows->selectRow(V.Rows->rowCount() - 1); // the read, oldest
        Boxes.AnswerFileDialog(Dir.filePath("KX7.pdf"));
        V.GemTestrapport->click();
        QCOMPARE(Boxes.Boxes.size(), size_t(1));
        QCOMPARE(Boxes.FileDialogs.back().Options.FileName,
                 QStringLiteral("testrapport-KX7-1.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(!V.Reporting(), 60000); // written when searched
        QVERIFY(QFile(Dir.filePath("KX7.pdf")).size() > 0);
        const QString Info = PdfTool("pdfinfo", {Dir.filePath("KX7.pdf")});
        if (Info.isEmpty())
            QSKIP("poppler-utils (pdfinfo, pdftotext) is not installed");
        QVERIFY2(Info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(Info));
        const QString Text = PdfTool("pdftotext", {"-layout", Dir.filePath("KX7.pdf"), "-"});
        const QString Expected[] = {"Testrapport",
                                    "KX7",
                                    "DIN-ANAIN V2",
                                    "KX71AI00300",
                                    "Programmeret",
                                    "2026-12-16 08:05:00",
                                    "kontrolleret, som sendt",
                                    QLocale().toString(12.5, 'f', 3) + " mA",
                                    ProgramVersion()};
        for (const QString& E : Expected)
            QVERIFY2(Text.contains(E), qPrintable(E + " in\n" + Text));
        QVERIFY2(!Text.contains("OTHER"), "another module's tests are not in its record");
    }

    // The record says what the verify of the programming found.
    void VerifyOfTheProgramming_data() {
        QTest::addColumn<int>("Result");
        QTest::addColumn<QByteArray>("ReadBack");
        QTest::addColumn<QString>("Message");
        QTest::addColumn<QString>("Text");
        QTest::newRow("read back alike")
            << int(rrOk) << QByteArray("KX71AI00200") << QString() << "kontrolleret, som sendt";
        QTest::newRow("verify off")
            << int(rrOk) << QByteArray() << QString() << "ikke kontrolleret";
        // The first line of the message is a general heading and is dropped; the difference on the
        // second line is put after "forskel: ".
        QTest::newRow("kept another number")
            << int(rrVerifyMismatch) << QByteArray("KX72AI00200")
            << QString::fromUtf8("Modulet svarer ikke til det programmerede\n"
                                 "Modul nr.: sendt 1, læst 2")
            << QString::fromUtf8("forskel: Modul nr.: sendt 1, læst 2");
    }
    void VerifyOfTheProgramming() {
        QFETCH(int, Result);
        QFETCH(QByteArray, ReadBack);
        QFETCH(QString, Message);
        QFETCH(QString, Text);
        TModuleRecord R = Record("KX7", roProgram, "2026-12-16T08:05:00");
        R.Result = TRecordResult(Result);
        R.Setup = "KX71AI00200";
        R.ReadBack = ReadBack;
        R.Message = Message;
        QCOMPARE(VerifyText(R), Text);
    }

    // Every control can be reached by keyboard and read out by its caption.
    void ControlsAreNamedAndReachable() {
        TModuleLogView Log;
        TLiveValues Live;
        // The casts give both list entries one type, which the braced list of the loop needs.
        for (QWidget* Window : {static_cast<QWidget*>(&Log), static_cast<QWidget*>(&Live)}) {
            QVERIFY(!Window->objectName().isEmpty());
            QCOMPARE(Window->accessibleName(), Window->windowTitle());
            for (QWidget* W : Window->findChildren<QWidget*>()) {
                // The plot is recognised by its object name, since it is none of the standard
                // control types listed here.
                const bool Control = qobject_cast<QPushButton*>(W) || qobject_cast<QLineEdit*>(W) ||
                                     qobject_cast<QAbstractItemView*>(W) ||
                                     W->objectName() == "Plot";
                // A table's own headers are item views too, with the table as parent. They are
                // parts of a control that is already checked, so they are passed over.
                if (!Control || qobject_cast<QAbstractItemView*>(W->parentWidget()))
                    continue;
                const QString What = Window->objectName() + "." + W->objectName();
                QVERIFY2(!W->objectName().isEmpty(), qPrintable(What));
                QVERIFY2(!W->accessibleName().isEmpty(), qPrintable(What));
                QVERIFY2(W->focusPolicy() & Qt::TabFocus, qPrintable(What));
                // The ampersand in a caption only marks the shortcut key, so it does not belong in
                // the name that is read out. remove() works on a copy and leaves the button as it
                // is.
                if (auto* Button = qobject_cast<QPushButton*>(W))
                    QCOMPARE(Button->accessibleName(), Button->text().remove('&'));
            }
        }
    }

    void LiveDataOfEachReading_data() {
        QTest::addColumn<int>("Type");
        QTest::addColumn<QList<int>>("Values");
        QTest::addColumn<int>("Series");
        QTest::addColumn<QList<double>>("Expected");
        // Readings one second apart.
        QTest::newRow("analog input in mA")
            << int(mdAnaIn) << QList<int>{200, 2400} << int(lvAnalogIn) << QList<double>{1.0, 12.0};
        QTest::newRow("counter") << int(mdCountIn) << QList<int>{41, 42, 52} << int(lvCounter)
                                 << QList<double>{41, 42, 52};
        // A rate needs two readings, so three counts give two points: 42 - 41 = 1 and 52 - 42 =
        // 10, each over one second.
        QTest::newRow("counter rate per second")
            << int(mdCountIn) << QList<int>{41, 42, 52} << int(lvRate) << QList<double>{1, 10};
        // Past 2^32 the count goes on: the rate stays 2 a second.
        QTest::newRow("counter rate across the wrap")
            << int(mdCountIn) << QList<int>{-1, 1} << int(lvRate) << QList<double>{2};
        // Input 1 is bit 0, which reads 1, 1, 1, 0 here. Only the first level and each change are
        // kept, so four readings leave two points.
        QTest::newRow("digital input keeps its changes")
            << int(mdDigInp) << QList<int>{0x1, 0x1, 0x3, 0x2} << int(lvIn1) << QList<double>{1, 0};
        // Input 2 is bit 1: 0x1 gives 0, 0x3 gives 1, and the repeated 0x3 adds nothing.
        QTest::newRow("digital in/out input 2")
            << int(mdDigInOut) << QList<int>{0x1, 0x3, 0x3} << int(lvIn2) << QList<double>{0, 1};
        QTest::newRow("an output reads nothing")
            << int(mdDigOut) << QList<int>{1, 2} << int(lvIn1) << QList<double>{};
    }
    void LiveDataOfEachReading() {
        QFETCH(int, Type);
        QFETCH(QList<int>, Values);
        QFETCH(int, Series);
        QFETCH(QList<double>, Expected);
        TLiveData Data;
        qint64 Ms = 1'000'000;
        // Ms is advanced before each call, so readings are exactly 1000 ms apart and a difference
        // in count equals the rate per second.
        for (int V : Values)
            Data.Add(TModuleType(Type), V, Ms += 1000);
        QList<double> Got;
        for (const QPointF& P : Data.Points(TLiveSeries(Series)))
            Got << P.y();
        QCOMPARE(Got, Expected);
    }

    // A run far longer than the curve holds: bounded, from its first reading
    // to its last, the newest at full resolution.
    void LiveDataStaysBoundedOverALongRun() {
        TLiveData Data(256);
        const int Passes = 100'000;
        for (int I = 0; I < Passes; ++I)
            Data.Add(mdAnaIn, I % 4000, qint64(I) * 1000);
        const QList<QPointF>& P = Data.Points(lvAnalogIn);
        QVERIFY(P.size() <= 256);
        // Thinning must keep the very first reading, so the curve still spans the whole run.
        QCOMPARE(P.first().x(), 0.0);
        QCOMPARE(P.last().x(), double(Passes - 1) * 1000);
        // The point before the last is the reading just before it, so the newest end has not been
        // thinned.
        QCOMPARE(P[P.size() - 2].x(), double(Passes - 2) * 1000);
        for (int I = 1; I < P.size(); ++I)
            QVERIFY(P[I].x() > P[I - 1].x());
        // A flickering input: only its newest changes, still alternating.
        for (int I = 0; I < Passes; ++I)
            Data.Add(mdDigInp, I & 1, qint64(I) * 1000);
        const QList<QPointF>& Steps = Data.Points(lvIn1);
        QVERIFY(Steps.size() <= 256);
        // The last index is 99,999, which is odd, so the final level is 1.
        QCOMPARE(Steps.last().y(), double((Passes - 1) & 1));
        // Dropping a single point from the middle would leave two equal levels side by side, so
        // old changes must go in a way that keeps neighbours different.
        for (int I = 1; I < Steps.size(); ++I)
            QVERIFY(Steps[I].y() != Steps[I - 1].y());
    }

    // The plugin is code run as the user: it is loaded only when nobody but
    // the user and root could have put it there or changed it, the file and
    // each folder above it, whatever links lead there.
    void APluginOthersCouldChangeIsNotLoaded() {
        const std::optional<gid_t> Foreign = ForeignGroup();
        const std::optional<gid_t> Own = OwnGroup();
        const bool Root = ::geteuid() == 0;
        struct TCase {
            const char* Name;
            bool Runs; // what the case needs can be made here
            // Puts the plugin; gives the name the program would look up.
            std::function<QString(const TPlantedTree&)> Put;
            const char* Refused; // the file or folder named; nullptr: loaded
        };
        const gid_t Other = Foreign.value_or(0);
        const TCase Cases[] = {
            {"as the package puts it", true,
             [](const TPlantedTree& T) { return T.Plant(T.Folder("a/lib", 0755)); }, nullptr},
            {"the file writable by another group", Foreign.has_value(),
             [&](const TPlantedTree& T) {
                 const QString F = T.Plant(T.Folder("a/lib", 0755), 0664);
                 return ::chown(QFile::encodeName(F), uid_t(-1), Other) == 0 ? F : QString();
             },
             "a/lib/libdinprog_liveplot.so"},
            {"the folder writable by another group", Foreign.has_value(),
             [&](const TPlantedTree& T) { return T.Plant(T.Folder("a/lib", 0775, Other)); },
             "a/lib"},
            {"a folder above writable by another group", Foreign.has_value(),
             [&](const TPlantedTree& T) {
                 T.Folder("a", 0775, Other);
                 return T.Plant(T.Folder("a/lib", 0755));
             },
             "a"},
            {"the folder writable by all", true,
             [](const TPlantedTree& T) { return T.Plant(T.Folder("a/lib", 0777)); }, "a/lib"},
            {"the file writable by all", true,
             [](const TPlantedTree& T) { return T.Plant(T.Folder("a/lib", 0755), 0666); },
             "a/lib/libdinprog_liveplot.so"},
            // As /tmp: nobody removes or renames there what another owns.
            {"a sticky folder writable by all", true,
             [](const TPlantedTree& T) { return T.Plant(T.Folder("a/lib", 01777)); }, nullptr},
            {"the folder writable by the user's own group", Own.has_value(),
             [&](const TPlantedTree& T) { return T.Plant(T.Folder("a/lib", 0775, *Own)); },
             nullptr},
            {"the file of another user", Root,
             [](const TPlantedTree& T) {
                 const QString F = T.Plant(T.Folder("a/lib", 0755));
                 return ::chown(QFile::encodeName(F), 65534, gid_t(-1)) == 0 ? F : QString();
             },
             "a/lib/libdinprog_liveplot.so"},
            {"the folder of another user", Root,
             [](const TPlantedTree& T) {
                 const QString F = T.Plant(T.Folder("a/lib", 0755));
                 return ::chown(QFile::encodeName(T.Path("a/lib")), 65534, gid_t(-1)) == 0
                            ? F
                            : QString();
             },
             "a/lib"},
            {"the folder a link to one writable by another group", Foreign.has_value(),
             [&](const TPlantedTree& T) {
                 T.Plant(T.Folder("planted", 0775, Other));
                 T.Folder("a", 0755);
                 return QFile::link("../planted", T.Path("a/lib"))
                            ? T.Path("a/lib/libdinprog_liveplot.so")
                            : QString();
             },
             "planted"},
            {"the file a link into a folder writable by another group", Foreign.has_value(),
             [&](const TPlantedTree& T) {
                 T.Plant(T.Folder("planted", 0775, Other));
                 T.Folder("a/lib", 0755);
                 const QString F = T.Path("a/lib/libdinprog_liveplot.so");
                 return QFile::link("../../planted/libdinprog_liveplot.so", F) ? F : QString();
             },
             "planted"},
            {"a named pipe in its place", true,
             [](const TPlantedTree& T) {
                 const QString F = QDir(T.Folder("a/lib", 0755)).filePath("libdinprog_liveplot.so");
                 return ::mkfifo(QFile::encodeName(F), 0644) == 0 ? F : QString();
             },
             "a/lib/libdinprog_liveplot.so"},
        };
        for (const TCase& Case : Cases) {
            if (!Case.Runs) {
                qInfo("skipped here: %s", Case.Name);
                continue;
            }
            TPlantedTree Tree;
            const QString File = Case.Put(Tree);
            QVERIFY2(!File.isEmpty(), Case.Name);
            qunsetenv("DINPROG_PLANTED_PLUGIN_RAN");
            TPluginFile Opened = OpenPluginFile(File);
            const QString Refused = Opened.Refused();
            // The probe is no plugin of ours: loaded, it runs and gives nothing.
            QVERIFY2(!LoadPluginFile(std::move(Opened)), Case.Name);
            QVERIFY2(PlantedRan() == !Case.Refused, Case.Name);
            const QString Named = Case.Refused ? Tree.Path(Case.Refused) : QString();
            QVERIFY2(Refused == QFileInfo(Named).canonicalFilePath() || Refused == Named,
                     qPrintable(QString(Case.Name) + ": " + Refused));
        }
        // Missing: nothing loaded, nothing refused.
        TPlantedTree Tree;
        const TPluginFile Missing = OpenPluginFile(Tree.Path("lib/libdinprog_liveplot.so"));
        QCOMPARE(Missing.Fd(), -1);
        QVERIFY(Missing.Refused().isEmpty());
    }

    // The folder is swapped for a link to a planted one between the check
    // and the load: what is loaded is the file that was checked.
    void APluginIsLoadedFromTheFileChecked() {
        const std::optional<gid_t> Foreign = ForeignGroup();
        if (!Foreign)
            QSKIP("no second group to plant with");
        TPlantedTree Tree;
        QVERIFY(!Tree.Plant(Tree.Folder("lib", 0755), 0644, LIVE_PLOT_PLUGIN).isEmpty());
        QVERIFY(!Tree.Plant(Tree.Folder("planted", 0775, *Foreign)).isEmpty());
        TPluginFile Checked = OpenPluginFile(Tree.Path("lib/libdinprog_liveplot.so"));
        QVERIFY(Checked.Fd() >= 0);
        QVERIFY(QDir().rename(Tree.Path("lib"), Tree.Path("checked")));
        QVERIFY(QFile::link("planted", Tree.Path("lib")));
        qunsetenv("DINPROG_PLANTED_PLUGIN_RAN");
        TLivePlotFactory* Factory = LoadPluginFile(std::move(Checked));
        QVERIFY(!PlantedRan());
        QVERIFY(Factory);
    }

    // The program's own plugin is at the package's place beside the program,
    // also in the build, so no folder of the build is written into it.
    void ThePluginIsBesideTheProgram() {
        QCOMPARE(QFileInfo(LivePlotFile()).canonicalFilePath(),
                 QFileInfo(QString::fromUtf8(LIVE_PLOT_PLUGIN)).canonicalFilePath());
        QString Refused = "-";
        std::unique_ptr<TLivePlot> Plot(CreateLivePlot({"a"}, nullptr, &Refused));
        QVERIFY(Plot);
        QVERIFY(Refused.isEmpty());
    }

    // The live values' CSV in the module log export's form: under a Danish
    // locale ";" and a decimal comma, the time's milliseconds too.
    void LiveValuesCsvInTheLocalesForm_data() {
        QTest::addColumn<QLocale>("Locale");
        QTest::addColumn<QByteArray>("Head");
        QTest::addColumn<QByteArray>("Line");
        QTest::newRow("Danish") << QLocale(QLocale::Danish, QLocale::Denmark)
                                << QString::fromUtf8("Tid;Måling;Værdi\r\n").toUtf8()
                                << QByteArray("2026-12-16 10:00:00,250;Analog ind (mA);12,5\r\n");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                 << QString::fromUtf8("Tid,Måling,Værdi\r\n").toUtf8()
                                 << QByteArray("2026-12-16 10:00:00.250,Analog ind (mA),12.5\r\n");
    }
    void LiveValuesCsvInTheLocalesForm() {
        QFETCH(QLocale, Locale);
        QFETCH(QByteArray, Head);
        QFETCH(QByteArray, Line);
        TLiveData Data;
        Data.Add(mdAnaIn, 2500,
                 QDateTime::fromString("2026-12-16T10:00:00.250", Qt::ISODateWithMs)
                     .toMSecsSinceEpoch());
        const QByteArray Text = Data.Csv(CsvFormatOf(Locale));
        QCOMPARE(Text, Head + Line);
        // The window's export follows the user's language.
        const QLocale Before;
        QLocale::setDefault(Locale);
        QCOMPARE(Data.Csv(), Head + Line);
        QLocale::setDefault(Before);
    }

    void LiveWindowDrawsStepsAndExportsCsv() {
        TLiveValues W;
        qint64 Ms = QDateTime::fromString("2026-12-16T10:00:00", Qt::ISODate).toMSecsSinceEpoch();
        W.Now = [&] { return Ms; };
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W));
        W.AddValue(mdDigInp, 0x0);
        Ms += 1000;
        W.AddValue(mdDigInp, 0x1);
        Ms += 1000;
        W.AddValue(mdDigInp, 0x1);
        W.Redraw(); // as its timer would
        // Level 0, then up at the change, held until now.
        QCOMPARE(W.Drawn(lvIn1), (QList<QPointF>{{double(Ms - 2000), 0},
                                                 {double(Ms - 1000), 0},
                                                 {double(Ms - 1000), 1},
                                                 {double(Ms), 1}}));
        QVERIFY(W.Shown(lvIn1));
        QVERIFY(!W.Shown(lvAnalogIn));
        TScopedRecordingDialogs Boxes;
        Boxes.AnswerFileDialog(Dir.filePath("live.csv"));
        W.EksporterCsv->click();
        QFile Csv(Dir.filePath("live.csv"));
        QVERIFY(Csv.open(QIODevice::ReadOnly));
        const QByteArray Text = Csv.readAll();
        QVERIFY2(Text.startsWith(QString::fromUtf8("Tid,Måling,Værdi\r\n").toUtf8()),
                 Text.constData());
        QVERIFY2(Text.contains("2026-12-16 10:00:01.000,Ind 1,1\r\n"), Text.constData());
        W.Ryd->click();
        QVERIFY(W.Drawn(lvIn1).isEmpty());
    }
};

// Supplies main() with the application object the widgets need and runs the private slots. The
// include after it is needed because a Q_OBJECT class defined in a .cpp file has its generated
// code compiled in that same file.
QTEST_MAIN(TViewsRecordsTest)
#include "views_records_test.moc"
