// The module log window, its CSV and test record, and the live values' data,
// offscreen, from logs written here.

#include "platform/RecordingDialogs.h"
#include "records/ModuleLog.h"
#include "views/LiveValues.h"
#include "views/ModuleLogView.h"
#include "views/TestReport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
    QProcess P;
    P.start(Tool, Arguments);
    P.waitForFinished(30000);
    return QString::fromUtf8(P.readAllStandardOutput());
}

} // namespace

class TViewsRecordsTest : public QObject {
    Q_OBJECT

    QTemporaryDir Dir;

private slots:
    void init() {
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
            {"", "15-12-2026", 2}, // the Danish form of the same day
            {"", "15-12-26", 0},   // no date (which century?): nothing, nothing lost
        };
        for (const auto& F : Filters) {
            V.FilterId->setText(F.Id);
            V.FilterDato->setText(F.Date);
            QVERIFY2(V.Rows->rowCount() == F.Rows, F.Id);
        }

        V.FilterId->setText("ABC");
        V.FilterDato->clear();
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
        for (QWidget* Window : {static_cast<QWidget*>(&Log), static_cast<QWidget*>(&Live)}) {
            QVERIFY(!Window->objectName().isEmpty());
            QCOMPARE(Window->accessibleName(), Window->windowTitle());
            for (QWidget* W : Window->findChildren<QWidget*>()) {
                const bool Control = qobject_cast<QPushButton*>(W) || qobject_cast<QLineEdit*>(W) ||
                                     qobject_cast<QAbstractItemView*>(W) ||
                                     W->objectName() == "Plot";
                if (!Control || qobject_cast<QAbstractItemView*>(W->parentWidget()))
                    continue;
                const QString What = Window->objectName() + "." + W->objectName();
                QVERIFY2(!W->objectName().isEmpty(), qPrintable(What));
                QVERIFY2(!W->accessibleName().isEmpty(), qPrintable(What));
                QVERIFY2(W->focusPolicy() & Qt::TabFocus, qPrintable(What));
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
        QTest::newRow("counter rate per second")
            << int(mdCountIn) << QList<int>{41, 42, 52} << int(lvRate) << QList<double>{1, 10};
        // Past 2^32 the count goes on: the rate stays 2 a second.
        QTest::newRow("counter rate across the wrap")
            << int(mdCountIn) << QList<int>{-1, 1} << int(lvRate) << QList<double>{2};
        QTest::newRow("digital input keeps its changes")
            << int(mdDigInp) << QList<int>{0x1, 0x1, 0x3, 0x2} << int(lvIn1) << QList<double>{1, 0};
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
        QCOMPARE(P.first().x(), 0.0);
        QCOMPARE(P.last().x(), double(Passes - 1) * 1000);
        QCOMPARE(P[P.size() - 2].x(), double(Passes - 2) * 1000);
        for (int I = 1; I < P.size(); ++I)
            QVERIFY(P[I].x() > P[I - 1].x());
        // A flickering input: only its newest changes, still alternating.
        for (int I = 0; I < Passes; ++I)
            Data.Add(mdDigInp, I & 1, qint64(I) * 1000);
        const QList<QPointF>& Steps = Data.Points(lvIn1);
        QVERIFY(Steps.size() <= 256);
        QCOMPARE(Steps.last().y(), double((Passes - 1) & 1));
        for (int I = 1; I < Steps.size(); ++I)
            QVERIFY(Steps[I].y() != Steps[I - 1].y());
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

QTEST_MAIN(TViewsRecordsTest)
#include "views_records_test.moc"
