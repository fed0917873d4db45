// What the program keeps, through the whole program: start-up's wiring, the
// real windows offscreen (boxes and file dialogs recorded), the real link,
// and the simulated module of the port menu on a real pseudo-terminal. The
// module log's lines of each operation, its window, the live values of a
// continuous run, and the settings across a restart.

#include "app/PlanWork.h"
#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "editor/StatusLine.h"
#include "link/DataCom.h"
#include "platform/RecordingDialogs.h"
#include "platform/Spawned.h"
#include "records/ModuleLog.h"
#include "records/PgTestServer.h"
#include "records/Settings.h"
#include "records/SharedLog.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"
#include "views/LiveValues.h"
#include "views/ModuleLogView.h"
#include "views/PlanView.h"
#include "views/TechnicianDialog.h"
#include "views/TestReport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>

// The window searches off its thread: its rows are there once the search has ended.
#define Searched(V) QTRY_VERIFY_WITH_TIMEOUT(!(V).Searching(), 60000)

namespace {

QList<TModuleRecord> Log() {
    return ReadModuleLog().Records;
}

} // namespace

Q_DECLARE_METATYPE(TModuleType)

class TRecordsTest : public QObject, TProgramRig<> {
    Q_OBJECT

    // A continuous run of the test window, stopped once the module has had
    // Passes requests. Requests are counted on the simulator's thread.
    void RunContinuously(int Passes) {
        std::atomic<int> Requests = 0;
        P->Sim().SetOnTraffic([&](const QByteArray&, const QByteArray&) { ++Requests; });
        QTimer Stopper;
        connect(&Stopper, &QTimer::timeout, this, [&] {
            if (Requests >= Passes)
                P->ModulTest->Stop->click();
        });
        Stopper.start(5);
        P->ModulTest->Cont->click();
        Stopper.stop();
        P->Sim().SetOnTraffic(nullptr);
    }

private slots:
    void init() {
        MakeScratchFolder(HomePlaces);
        StartProgram();
    }
    void cleanup() { EndProgram(); }

    void EachOperationIsALogLine() {
        TPDin& W = P->PDin;
        TModulTest& T = *P->ModulTest;
        W.SimAnaIn->trigger();
        P->Sim().SetAnalogIn(200); // 1 mA

        W.ReadMOD->click();
        QCOMPARE(Log().size(), 1);
        TModuleRecord R = Log().first();
        QCOMPARE(OperationToken(R.Operation), QStringLiteral("read"));
        QCOMPARE(ResultToken(R.Result), QStringLiteral("ok"));
        QCOMPARE(R.Port, P->SimPath());
        QCOMPARE(R.ModuleName, QString::fromLatin1(ModuleNames[mdAnaIn - 1]).trimmed());
        QCOMPARE(R.Type, std::optional(mdAnaIn));
        QCOMPARE(R.Id, QStringLiteral("ABC"));
        QCOMPARE(R.Setup, P->Sim().Setup());

        W.MODnr->setCurrentText(QStringLiteral("7"));
        W.ProgMOD->click();
        R = Log().first();
        QCOMPARE(OperationToken(R.Operation), QStringLiteral("program"));
        QCOMPARE(ResultToken(R.Result), QStringLiteral("ok"));
        QCOMPARE(R.Number, QStringLiteral("7"));
        QVERIFY2(R.Setup.startsWith("ABC7") && R.Setup.size() == 11, R.Setup.constData());

        const QString File = Dir->filePath("ABC7.eep");
        Boxes->AnswerFileDialog(File);
        W.WriteFile->click();
        R = Log().first();
        QCOMPARE(OperationToken(R.Operation), QStringLiteral("file-save"));
        QCOMPARE(R.File, File);
        Boxes->AnswerFileDialog(File);
        W.ReadFile->click();
        QCOMPARE(OperationToken(Log().first().Operation), QStringLiteral("file-load"));
        QCOMPARE(ResultToken(Log().first().Result), QStringLiteral("ok"));

        // A file's name that gives no type leaves none checked.
        W.AnaIn->setChecked(true);
        // The module was programmed to number 7 and answers that address only.
        W.MODnr->setCurrentText(QStringLiteral("7"));
        W.Test->click();
        T.Single->click();
        R = Log().first();
        QCOMPARE(OperationToken(R.Operation), QStringLiteral("test"));
        QCOMPARE(ResultToken(R.Result), QStringLiteral("ok"));
        QCOMPARE(R.Values["analogInMa"].toDouble(), 1.0);
        QCOMPARE(R.Id, QStringLiteral("ABC"));
        QCOMPARE(R.Number, QStringLiteral("7"));

        RunContinuously(3);
        const QList<TModuleRecord> Run = Log();
        QCOMPARE(OperationToken(Run[0].Operation), QStringLiteral("test-end"));
        QCOMPARE(OperationToken(Run[1].Operation), QStringLiteral("test-start"));
        QVERIFY2(Run[0].Count >= 3, qPrintable(QString::number(Run[0].Count)));
        QCOMPARE(Run[0].Failures, 0);
        QVERIFY2(Run[1].Time < Run[0].Time, "the end is stamped when the run ended");
        QCOMPARE(Run[0].Values["analogInMa"].toDouble(), 1.0);
        QCOMPARE(Log().size(), 7);
        QCOMPARE(ReadModuleLog().Skipped, 0);
        QVERIFY(!ModuleLogFailing());
    }

    void FailuresAreLogLines() {
        TPDin& W = P->PDin;
        W.SimAnaIn->trigger();
        P->ComUnit->ReplyTimeoutMs = 200;
        W.ReadMOD->click();

        // Another type than the one chosen: nothing sent, the type found kept.
        W.DigOut->setChecked(true);
        W.ProgMOD->click();
        TModuleRecord R = Log().first();
        QCOMPARE(OperationToken(R.Operation), QStringLiteral("program"));
        QCOMPARE(ResultToken(R.Result), QStringLiteral("wrong-type"));
        QCOMPARE(R.Type, std::optional(mdAnaIn));

        // A module that does not answer, in each window.
        P->Sim().SetFault(sfSilent);
        W.ReadMOD->click();
        R = Log().first();
        QCOMPARE(OperationToken(R.Operation), QStringLiteral("read"));
        QCOMPARE(ResultToken(R.Result), QStringLiteral("no-reply"));
        QCOMPARE(R.Message, QString::fromUtf8("Kan ikke læse modul"));
        W.AnaIn->setChecked(true);
        W.Test->click();
        P->ModulTest->Single->click();
        R = Log().first();
        QCOMPARE(OperationToken(R.Operation), QStringLiteral("test"));
        QCOMPARE(ResultToken(R.Result), QStringLiteral("no-reply"));
        QVERIFY(R.Values.isEmpty());
        // A continuous run the module stops answering: its end says so, in the
        // log before the box.
        P->Sim().SetFault(sfNone);
        P->Sim().SetAnalogIn(400);
        Boxes->OnMessageBox = [&](const TRecordedBox&) {
            QCOMPARE(OperationToken(Log().first().Operation), QStringLiteral("test-end"));
        };
        QTimer::singleShot(0, this, [&] { P->Sim().SetFault(sfSilent); });
        P->ModulTest->Cont->click();
        Boxes->OnMessageBox = nullptr;
        R = Log().first();
        QCOMPARE(OperationToken(R.Operation), QStringLiteral("test-end"));
        QCOMPARE(ResultToken(R.Result), QStringLiteral("no-reply"));
        QCOMPARE(R.Failures, 1);
        QCOMPARE(OperationToken(Log()[1].Operation), QStringLiteral("test-start"));

        // The refusal of the window's own checks.
        P->ModulTest->Exit_test->click();
        W.modID->setText(QString());
        const int Before = int(Log().size());
        W.ProgMOD->click();
        QCOMPARE(int(Log().size()), Before + 1);
        QCOMPARE(ResultToken(Log().first().Result), QStringLiteral("refused"));
    }

    void LogWindowFromTheMenuExportsWhatItShows() {
        TPDin& W = P->PDin;
        {
            // An earlier version's log, with a line cut by a power loss.
            QVERIFY(QDir().mkpath(ModuleLogFolder()));
            QFile F(ModuleLogFile());
            QVERIFY(F.open(QIODevice::Append));
            F.write("{\"time\": \"2026-12-16T1");
        }
        W.SimDigInp->trigger();
        W.ReadMOD->click();
        W.ProgMOD->click();
        P->Modullog->trigger();
        TModuleLogView& V = *P->ModuleLogView;
        QVERIFY(V.isVisible());
        // Qt paints a table's header with its own pool of threads, inside its
        // uninstrumented libraries, which ThreadSanitizer takes for races;
        // this run goes under it and reads the rows, not the pixels.
        V.Rows->horizontalHeader()->hide();
        Searched(V);
        QCOMPARE(V.Rows->rowCount(), 2);
        QVERIFY(!V.Skipped->text().isEmpty());
        // A new line shows in the open window.
        W.ReadMOD->click();
        Searched(V);
        QCOMPARE(V.Rows->rowCount(), 3);
        QCOMPARE(V.Rows->item(0, 1)->text(), QString::fromUtf8("Læs modul"));

        V.FilterId->setText(QStringLiteral("nobody"));
        Searched(V);
        QCOMPARE(V.Rows->rowCount(), 0);
        V.FilterId->setText(QStringLiteral("abc"));
        Searched(V);
        Boxes->AnswerFileDialog(Dir->filePath("log.csv"));
        V.EksporterCsv->click();
        QFile Csv(Dir->filePath("log.csv"));
        QVERIFY(Csv.open(QIODevice::ReadOnly));
        QCOMPARE(Csv.readAll().count("\r\n"), 4);
        QCOMPARE(Boxes->Boxes.size(), size_t(3)); // the read, programmed and read boxes only
    }

    // The plot after a continuous run of each reading type.
    void LiveValuesFollowAContinuousRun_data() {
        QTest::addColumn<QString>("Item");
        QTest::addColumn<int>("Series");
        QTest::addColumn<double>("First");
        QTest::newRow("analog input") << "SimAnaIn" << int(lvAnalogIn) << 2.0;
        QTest::newRow("counter") << "SimCountIn" << int(lvCounter) << 500.0;
        QTest::newRow("digital input") << "SimDigInp" << int(lvIn3) << 1.0;
        QTest::newRow("digital in/out") << "SimDigInOut" << int(lvIn1) << 1.0;
    }
    void LiveValuesFollowAContinuousRun() {
        QFETCH(QString, Item);
        QFETCH(int, Series);
        QFETCH(double, First);
        TPDin& W = P->PDin;
        W.findChild<QAction*>(Item)->trigger();
        W.ReadMOD->click();
        P->Sim().SetAnalogIn(400);
        P->Sim().SetCounter(500);
        P->Sim().SetInputs(0x5);
        P->Maalevaerdier->trigger();
        TLiveValues& L = *P->LiveValues;
        QVERIFY(L.isVisible());
        // Its curves are followed, not its pixels: a chart drawn on screen
        // has Qt convert its images on Qt's thread pool, whose locks
        // ThreadSanitizer cannot see, and this run goes under it. The window
        // is drawn in the views' own test.
        L.hide();
        W.Test->click();
        RunContinuously(4);
        const QList<QPointF>& Points = L.Data.Points(TLiveSeries(Series));
        QVERIFY(!Points.isEmpty());
        QCOMPARE(Points.first().y(), First);
        // Drawn within its redraw timer.
        QTRY_VERIFY_WITH_TIMEOUT(!L.Drawn(TLiveSeries(Series)).isEmpty(), 5000);
        QVERIFY(L.Shown(TLiveSeries(Series)));
        if (Series == lvCounter) {
            // The counter counts one up with each read, so its rate shows.
            QVERIFY(Points.size() >= 3);
            QCOMPARE(Points.last().y(), First + Points.size() - 1);
            QVERIFY(!L.Data.Points(lvRate).isEmpty());
            QVERIFY(L.Data.Points(lvRate).last().y() > 0);
        } else if (Series == lvAnalogIn)
            QVERIFY(Points.size() >= 3);
        QCOMPARE(Boxes->Boxes.size(), size_t(1)); // the read's only
    }

    // The status line tells of the test window's tests and of the files
    // the windows beside the main window save, as of the main window's own
    // operations.
    void TheStatusLineTellsOfTestsAndExports() {
        TPDin& W = P->PDin;
        const auto Last = [&] { return W.StatusLine->StatusLast->toolTip(); };
        W.SimAnaIn->trigger();
        W.ReadMOD->click();
        W.Test->click();
        P->ModulTest->Single->click();
        QVERIFY2(Last().contains(QStringLiteral("  Test: ")), qPrintable(Last()));
        P->ModulTest->Exit_test->click();

        P->Modullog->trigger();
        const QString Csv = Dir->filePath(QStringLiteral("modullog.csv"));
        Boxes->AnswerFileDialog(Csv);
        P->ModuleLogView->EksporterCsv->click();
        QVERIFY2(Last().endsWith(QStringLiteral("  Modullog gemt: ") + Csv), qPrintable(Last()));
        P->Maalevaerdier->trigger();
        const QString Values = Dir->filePath(QString::fromUtf8("måleværdier.csv"));
        Boxes->AnswerFileDialog(Values);
        P->LiveValues->EksporterCsv->click();
        QVERIFY2(Last().endsWith(QString::fromUtf8("  Måleværdier gemt: ") + Values),
                 qPrintable(Last()));
    }

    // "Indstillinger > Tekniker...": the name typed once goes into each
    // record made from then on and fills "Testet af:" of the module's test
    // record and "Udført af:" of a cabinet's report.
    void TheTechniciansNameGoesIntoRecordsAndReports() {
        TPDin& W = P->PDin;
        W.SimAnaIn->trigger();
        W.ReadMOD->click();
        P->Tekniker->trigger();
        TTechnicianDialog& Box = *P->TechnicianDialog;
        QVERIFY(Box.isVisible());
        QCOMPARE(Box.windowModality(), Qt::WindowModal);
        QTest::keyClicks(Box.Navn, QString::fromUtf8("Søren Ærø"));
        QTest::keyClick(Box.Navn, Qt::Key_Return); // OK is the default button
        QVERIFY(!Box.isVisible());
        QCOMPARE(Settings().TechnicianName(), QString::fromUtf8("Søren Ærø"));

        W.Test->click();
        P->ModulTest->Single->click();
        P->ModulTest->Exit_test->click();
        const QList<TModuleRecord> Records = Log();
        QCOMPARE(Records.size(), 2);
        QCOMPARE(Records[0].Technician, QString::fromUtf8("Søren Ærø")); // the test
        QCOMPARE(Records[1].Technician, QString()); // the read, before the name was set
        QCOMPARE(ToJson(Records[0])["technician"].toString(), QString::fromUtf8("Søren Ærø"));

        // Reports, read back as text where poppler's tools are.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const auto Text = [](const QString& File) {
            TSpawned Reader(QStringLiteral("pdftotext"), {File, QStringLiteral("-")});
            Reader.WaitForFinished(30000);
            return QString::fromUtf8(Reader.TakeOutput());
        };
        const QString Record = Dir->filePath(QStringLiteral("testrapport.pdf"));
        WriteTestReport(Record, Records);
        QVERIFY2(Text(Record).contains(QString::fromUtf8("Testet af: Søren Ærø")),
                 qPrintable(Text(Record)));
        QFile Plan(Dir->filePath(QStringLiteral("K3.csv")));
        QVERIFY(Plan.open(QIODevice::WriteOnly));
        Plan.write("Placering;Modultype;Modul ID;Modul nr.\nK1;anain;T01;1\n");
        Plan.close();
        P->PlanWork->OpenPlan(Plan.fileName());
        const QString Report = Dir->filePath(QStringLiteral("K3.pdf"));
        Boxes->AnswerFileDialog(Report);
        P->PlanWork->PlanView->Anlaegsrapport->click();
        QTRY_VERIFY_WITH_TIMEOUT(!P->PlanWork->Searching(), 60000); // written when searched
        QVERIFY2(Text(Report).contains(QString::fromUtf8("Udført af: Søren Ærø")),
                 qPrintable(Text(Report)));
    }

    void SettingsComeBackAfterARestart() {
        TPDin* W = &P->PDin;
        W->COM3->trigger();
        W->LastDir = Dir->path();
        W->move(140, 120);
        P->Modullog->trigger();
        P->ModuleLogView->move(200, 210);
        P->ModuleLogView->resize(700, 333);
        const QPoint LogClient = P->ModuleLogView->geometry().topLeft();
        P.reset();

        P = std::make_unique<TProgram>();
        W = &P->PDin;
        QCOMPARE(W->PortName(), QStringLiteral("COM3"));
        QVERIFY(W->COM3->isChecked());
        QCOMPARE(W->LastDir, Dir->path());
        QCOMPARE(W->pos(), QPoint(140, 120));
        QVERIFY(!P->ModuleLogView); // built when first opened, at its place
        // Placed by its client area, as it was kept; shown, its frame is
        // where it was left.
        QCOMPARE(P->ModuleLog().geometry().topLeft(), LogClient);
        P->ModuleLogView->show();
        QVERIFY(QTest::qWaitForWindowExposed(P->ModuleLogView.get()));
        QCOMPARE(P->ModuleLogView->pos(), QPoint(200, 210));
        QCOMPARE(P->ModuleLog().size(), QSize(700, 333));

        // A simulated module is no port for tomorrow; the one before it is.
        W->SimDigInp->trigger();
        P.reset();
        P = std::make_unique<TProgram>();
        QCOMPARE(P->PDin.PortName(), QStringLiteral("COM3"));
    }

    // The status line's field of the shared log says why it takes no records:
    // a refused login as soon as the program starts, missing rights once a
    // record waits. Each start is the program's as the technician starts it.
    void TheSharedLogsFieldSaysWhyItTakesNoRecords() {
        TPgTestServer Server;
        QVERIFY2(Server.Failure().isEmpty(), qPrintable(Server.Failure()));
        const auto Restart = [&](const QString& Role, const char* Password) {
            P.reset();
            if (Password)
                qputenv("PGPASSWORD", Password);
            else
                qunsetenv("PGPASSWORD");
            SetSharedLogAddress(Server.Address(Role));
            P = std::make_unique<TProgram>();
        };
        const auto Field = [&] { return P->PDin.StatusLine->StatusLog->accessibleName(); };
        Restart(QStringLiteral("dinprog"), nullptr); // the owner's start makes the table
        QTRY_COMPARE_WITH_TIMEOUT(Field(), QString::fromUtf8("Fælles modullog: ajour"), 60000);
        QVERIFY(Server.RequirePassword(QStringLiteral("guarded"), QStringLiteral("rigtig")));
        QVERIFY(!Server
                     .Sql(QStringLiteral("CREATE ROLE reader LOGIN"), QStringLiteral("postgres"),
                          QStringLiteral("postgres"))
                     .isNull());
        QVERIFY(
            !Server.Sql(QStringLiteral("GRANT SELECT ON dinprog_module_log TO reader")).isNull());

        Restart(QStringLiteral("guarded"), "forkert");
        QTRY_COMPARE_WITH_TIMEOUT(Field(),
                                  QString::fromUtf8("Fælles modullog: forkert adgangskode"), 60000);

        Restart(QStringLiteral("reader"), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(Field(), QString::fromUtf8("Fælles modullog: ajour"), 60000);
        P->PDin.SimAnaIn->trigger();
        P->PDin.ReadMOD->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            Field(), QString::fromUtf8("Fælles modullog: ingen ret til at skrive, 1 post venter"),
            60000);
        // The read's own result stays in view beside it.
        QVERIFY2(P->PDin.StatusLine->StatusLast->accessibleName().endsWith(
                     QString::fromUtf8("Læs modul: OK")),
                 qPrintable(P->PDin.StatusLine->StatusLast->accessibleName()));
        P.reset(); // before its server goes
        qunsetenv("PGPASSWORD");
    }

    void AnAbsentAdapterIsChosenGreyed() {
        const QString ById =
            QStringLiteral("/dev/serial/by-id/usb-DinProg_Test_Adapter-if00-port0");
        P.reset();
        Settings().SetPortName(ById);
        // A window left on a screen that has gone stays where the system puts it.
        Settings().SetWindowRect(QStringLiteral("PDin"), QRect(20000, 20000, 400, 300));
        P = std::make_unique<TProgram>();
        TPDin& W = P->PDin;
        QCOMPARE(W.PortName(), ById);
        QVERIFY(!W.COM1->isChecked());
        QCOMPARE(W.DeviceItems().size() >= 1, true);
        QAction* Item = W.DeviceItems().last();
        QCOMPARE(Item->data().toString(), ById);
        QVERIFY(Item->isChecked());
        QVERIFY(!Item->isEnabled());
        QVERIFY(W.pos().x() < 20000);
        QCOMPARE(Boxes->Boxes.size(), size_t(0)); // never an error
    }

    // The adapter remembered by its stable name is found again on another
    // USB socket, where the kernel gave it another ttyUSB number.
    void TheAdapterIsFoundOnAnotherSocket() {
        QTemporaryDir Root;
        const QString ById =
            Root.filePath("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0");
        QDir().mkpath(Root.filePath("dev/serial/by-id"));
        QFile(Root.filePath("dev/ttyUSB3")).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link("../../ttyUSB3", ById));
        P.reset();
        Settings().SetPortName(ById); // chosen yesterday, then on ttyUSB0
        P = std::make_unique<TProgram>();
        TPDin& W = P->PDin;
        W.SerialDeviceRoot = Root.path();
        W.RefreshPortMenu(); // as the menu opens
        QCOMPARE(W.PortName(), ById);
        QAction* Item = nullptr;
        for (QAction* A : W.DeviceItems())
            if (A->data().toString() == ById)
                Item = A;
        QVERIFY(Item);
        QVERIFY(Item->isChecked());
        QVERIFY(Item->isEnabled());
        QCOMPARE(W.DeviceItems().size(), 1); // ttyUSB3 under its stable name, no greyed copy
    }
};

QTEST_MAIN(TRecordsTest)
#include "Records_test.moc"
