// The windows while the shared log's server stalls after the login (its table
// held locked, as by a long maintenance): opening a plan, "Programmér næste",
// the loop check and "Gem testrapport" go back to the event loop at once,
// with this station's records, and show every station's once the stall has
// ended. The whole program against a real PostgreSQL server of the test's
// own and the simulated bench.

#include "app/PlanWork.h"
#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "platform/Spawned.h"
#include "records/ModuleLog.h"
#include "records/PgTestServer.h"
#include "records/SharedLog.h"
#include "views/LoopCheckView.h"
#include "views/ModuleLogView.h"
#include "views/PlanView.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <memory>

namespace {

const QByteArray PlanText = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "K1;anain;T01;1\n"
                            "K2;diginput;D01;2\n"
                            "K3;diginput;D02;3\n";

// Far below the search's limit and the connect's time-out: a window that
// waited for the server would miss it by seconds.
constexpr qint64 FreeBound = 1000;

// The longest the event loop went without turning, from Start on: a timer
// that should fire every few milliseconds notes each gap.
class THeartbeat {
public:
    THeartbeat() {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FLongest = std::max(FLongest, FSince.restart());
            ++FBeats;
        });
    }
    void Start() {
        FLongest = 0;
        FBeats = 0;
        FSince.start();
        FTimer.start();
    }
    qint64 Longest() const { return std::max(FLongest, FSince.elapsed()); }
    int Beats() const { return FBeats; }

private:
    QTimer FTimer;
    QElapsedTimer FSince;
    qint64 FLongest = 0;
    int FBeats = 0;
};

} // namespace

class TSharedStallTest : public QObject, TProgramRig<> {
    Q_OBJECT

    std::unique_ptr<TPgTestServer> Server;
    QTemporaryDir Plans; // the plan's file names the same plan for every station
    QString PlanFile;

    QString State(int Row) const { return P->PlanWork->PlanView->Rows->item(Row, 3)->text(); }

    // A record another station sent: in the shared log, not in this one's.
    bool SentElsewhere(TModuleRecord R) {
        R.Station = QString::fromUtf8("Værksted 9");
        const QString Json =
            QString::fromUtf8(QJsonDocument(ToJson(R)).toJson(QJsonDocument::Compact));
        return !Server
                    ->Sql(QStringLiteral(
                              "INSERT INTO dinprog_module_log (uid, time, operation, result, "
                              "id_key, out_key, plan, place, station, record) VALUES ('%1', "
                              "to_timestamp(%2 / 1000.0), '%3', '%4', '%5', '', $p$%6$p$, '%7', "
                              "'%8', $j$%9$j$::jsonb)")
                              .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
                              .arg(R.Time.toMSecsSinceEpoch())
                              .arg(OperationToken(R.Operation), ResultToken(R.Result),
                                   R.Id.toUpper(), R.Plan, R.Place, R.Station, Json))
                    .isNull();
    }
    // The plan's row programmed at the other station an hour ago.
    bool ProgrammedElsewhere(int Row) {
        const TPlanRow& Of = P->PlanWork->Plan()->Rows[Row];
        TModuleRecord R;
        R.Time = QDateTime::currentDateTimeUtc().addSecs(-3600);
        R.Operation = roProgram;
        R.Type = Of.Type;
        R.Id = Of.Id;
        R.Number = Of.Number;
        R.Plan = P->PlanWork->Plan()->File;
        R.Place = Of.Place;
        R.PlanRow = Row + 1;
        return SentElsewhere(R);
    }

    void OpenPlan() {
        Boxes->AnswerFileDialog(PlanFile);
        P->PlanWork->SimuleretAnlaeg->trigger();
    }

private slots:
    void initTestCase() {
        Server = std::make_unique<TPgTestServer>();
        if (!Server->Failure().isEmpty())
            QSKIP(qPrintable(Server->Failure()));
        PlanFile = Plans.filePath(QStringLiteral("K3.csv"));
        QFile File(PlanFile);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(PlanText);
    }
    void init() {
        MakeScratchFolder({.Log = "", .Settings = "dinprog.conf"});
        SetSharedLogAddress(Server->Address());
        StartProgram();
        // The program's sender makes the table.
        QVERIFY(SharedLogSender());
        QVERIFY(SharedLogSender()->WaitForPass(std::chrono::seconds(60)));
        QVERIFY(!Server->Sql(QStringLiteral("TRUNCATE dinprog_module_log")).isNull());
    }
    void cleanup() {
        EndProgram(); // before the server's table goes
        SetSharedLogAddress({});
    }

    // The plan opens with this station's states, F12 programs by the states
    // known (the other station's row stays done through the stall), and the
    // other station's rows show when the server answers again.
    void ThePlanGoesOnWhileTheSharedLogStalls() {
        OpenPlan();
        QTRY_VERIFY_WITH_TIMEOUT(!P->PlanWork->Searching(), 60000);
        QVERIFY(ProgrammedElsewhere(1));

        THeartbeat Beat;
        auto Lock = std::make_unique<TPgTableLock>(*Server, QStringLiteral("dinprog_module_log"));
        QVERIFY(Lock->Held());
        Beat.Start();
        P->PlanWork->ShowPlanClick(); // "Vis anlæg": the states read anew
        QVERIFY2(Beat.Longest() < FreeBound, qPrintable(QString::number(Beat.Longest())));
        QVERIFY(P->PlanWork->Searching());
        QCOMPARE(State(1), QStringLiteral("ikke programmeret")); // this station's, at once
        Lock.reset();
        QTRY_COMPARE_WITH_TIMEOUT(State(1), QStringLiteral("programmeret og kontrolleret"), 60000);

        // Stalled again: F12 programs the first row, at once, and the second
        // stays done as the shared log said last.
        Lock = std::make_unique<TPgTableLock>(*Server, QStringLiteral("dinprog_module_log"));
        QVERIFY(Lock->Held());
        TPlanView& View = *P->PlanWork->PlanView;
        View.SelectRow(0);
        Beat.Start();
        View.ProgrammerNaeste->click();
        QTRY_VERIFY(!P->ComUnit->Busy());
        QVERIFY2(Beat.Longest() < FreeBound, qPrintable(QString::number(Beat.Longest())));
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join('\n')));
        QCOMPARE(State(0), QStringLiteral("programmeret og kontrolleret"));
        QCOMPARE(State(1), QStringLiteral("programmeret og kontrolleret"));
        QCOMPARE(View.CurrentRow(), 2); // past the row done elsewhere
        QVERIFY(P->PlanWork->Searching());
        Lock.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!P->PlanWork->Searching(), 60000);
        QCOMPARE(State(0), QStringLiteral("programmeret og kontrolleret"));
        QCOMPARE(State(1), QStringLiteral("programmeret og kontrolleret"));
        QCOMPARE(State(2), QStringLiteral("ikke programmeret"));
    }

    // Opened on a stalled server the plan shows this station's states; the
    // other station's come once the server answers.
    void OpeningAPlanOnAStalledServer() {
        OpenPlan();
        QTRY_VERIFY_WITH_TIMEOUT(!P->PlanWork->Searching(), 60000);
        QVERIFY(ProgrammedElsewhere(2));
        P.reset();
        P = std::make_unique<TProgram>(); // the next day
        THeartbeat Beat;
        auto Lock = std::make_unique<TPgTableLock>(*Server, QStringLiteral("dinprog_module_log"));
        QVERIFY(Lock->Held());
        Beat.Start();
        OpenPlan();
        QVERIFY2(Beat.Longest() < FreeBound, qPrintable(QString::number(Beat.Longest())));
        QVERIFY(P->PlanWork->PlanView->isVisible());
        QCOMPARE(State(2), QStringLiteral("ikke programmeret"));
        Lock.reset();
        QTRY_COMPARE_WITH_TIMEOUT(State(2), QStringLiteral("programmeret og kontrolleret"), 60000);
        QCOMPARE(P->PlanWork->PlanView->Fremdrift->text(), QStringLiteral("1 af 3 programmeret"));
    }

    // The loop check's list opens at once on a stalled server, its points
    // from this station's log.
    void TheLoopCheckOpensOnAStalledServer() {
        const QString SignalFile = Plans.filePath(QStringLiteral("K3-signaler.csv"));
        QFile File(SignalFile);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("Placering;Kanal;Tag\nK2;Ind 1;PS-1\nK2;Ind 2;PS-2\n");
        File.close();
        OpenPlan();
        QTRY_VERIFY_WITH_TIMEOUT(!P->PlanWork->Searching(), 60000);
        Boxes->AnswerFileDialog(SignalFile);
        P->PlanWork->Sloejfetest->trigger();
        TLoopCheckView& View = *P->PlanWork->LoopCheckView;
        QTRY_VERIFY_WITH_TIMEOUT(!P->PlanWork->Searching(), 60000);
        View.SpringOver->click(); // the first point skipped
        QTRY_COMPARE(View.CurrentPoint(), 1);

        THeartbeat Beat;
        auto Lock = std::make_unique<TPgTableLock>(*Server, QStringLiteral("dinprog_module_log"));
        QVERIFY(Lock->Held());
        Beat.Start();
        P->PlanWork->OpenSignalList(SignalFile);
        QVERIFY2(Beat.Longest() < FreeBound, qPrintable(QString::number(Beat.Longest())));
        QCOMPARE(View.States(), (QList<TLoopPointState>{lpSkipped, lpNotTested}));
        QVERIFY(P->PlanWork->Searching());
        Lock.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!P->PlanWork->Searching(), 60000);
        QCOMPARE(View.States(), (QList<TLoopPointState>{lpSkipped, lpNotTested}));
        QCOMPARE(View.CurrentPoint(), 1);
    }

    // "Gem testrapport": the file is chosen, the search runs off the
    // window's thread, and the file is written when it ends: with the other
    // station's test when the server answers in time, and said to hold this
    // station's records only when it does not.
    void TheTestReportWaitsForTheServerOffTheWindowsThread_data() {
        QTest::addColumn<bool>("Answers");
        QTest::newRow("the stall ends in time") << true;
        QTest::newRow("the stall outlasts the search") << false;
    }
    void TheTestReportWaitsForTheServerOffTheWindowsThread() {
        QFETCH(bool, Answers);
        TModuleRecord Read;
        Read.Time = QDateTime::currentDateTimeUtc().addSecs(-7200);
        Read.Id = QStringLiteral("KX7");
        Read.Number = QStringLiteral("1");
        Read.Type = mdAnaIn;
        QVERIFY(AppendModuleRecord(Read));
        TModuleRecord Test = Read;
        Test.Time = Read.Time.addSecs(600);
        Test.Operation = roTest;
        Test.Technician = QStringLiteral("Ole Fjern");
        QVERIFY(SentElsewhere(Test));

        TModuleLogView& Window = P->ModuleLog();
        Window.Reload();
        QTRY_VERIFY_WITH_TIMEOUT(!Window.Searching(), 60000);
        QCOMPARE(Window.Rows->rowCount(), 2);
        Window.Rows->selectRow(1); // this station's read
        QSignalSpy Saved(&Window, &TModuleLogView::Saved);
        const QString Report = Dir->filePath(QStringLiteral("KX7.pdf"));
        Boxes->AnswerFileDialog(Report);

        THeartbeat Beat;
        auto Lock = std::make_unique<TPgTableLock>(*Server, QStringLiteral("dinprog_module_log"));
        QVERIFY(Lock->Held());
        Beat.Start();
        Window.GemTestrapport->click();
        QVERIFY2(Beat.Longest() < FreeBound, qPrintable(QString::number(Beat.Longest())));
        QVERIFY(Window.Reporting());
        QVERIFY(!QFile::exists(Report));
        if (Answers) {
            // Some turns of the event loop with the stall on, then it ends.
            QTRY_VERIFY(Beat.Beats() >= 10);
            Lock.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!Window.Reporting(), 60000);
        QVERIFY2(Beat.Longest() < FreeBound, qPrintable(QString::number(Beat.Longest())));
        Lock.reset();
        QCOMPARE(Saved.size(), 1);
        const QString Note = Saved[0][0].toString();
        const QString Short = QString::fromUtf8(
            " (kun denne stations poster: den fælles modullog kan ikke nås: ingen forbindelse)");
        QCOMPARE(Note,
                 QStringLiteral("Testrapport gemt: ") + Report + (Answers ? QString() : Short));
        QVERIFY(QFile(Report).size() > 0);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            return;
        TSpawned Reader(QStringLiteral("pdftotext"), {Report, QStringLiteral("-")});
        Reader.WaitForFinished(30000);
        const QString Text = QString::fromUtf8(Reader.TakeOutput());
        QVERIFY2(Text.contains(QStringLiteral("Ole Fjern")) == Answers, qPrintable(Text));
    }
};

QTEST_MAIN(TSharedStallTest)
#include "SharedStall_test.moc"
