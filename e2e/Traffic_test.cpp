// The line made visible through the whole program: the traffic view opened
// from "Vis", programming read back and compared, and what the view says when
// a module stays silent. The real windows offscreen (boxes recorded), the
// real link and serial port component, the simulator on a real
// pseudo-terminal.

#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "editor/StatusLine.h"
#include "link/DataCom.h"
#include "module/ModuleRecord.h"
#include "records/Settings.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"
#include "views/TrafficView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Qt paints the table's header with its own pool of threads, inside its
// uninstrumented libraries, which ThreadSanitizer takes for races. These tests
// read the rows, not the pixels.
void NoThreadedPainting(TTrafficView& View) {
    View.Rows->horizontalHeader()->hide();
}

const QString ProgrammedBox = QStringLiteral("Modul programmeret  | Setup OK");
const QString NoReplyBox = QString::fromUtf8("Kan ikke læse modul |     MODUL FEJL");

struct TTrafficProgram : TProgram {
    TTrafficProgram() : TProgram(TNotShown{}) {
        NoThreadedPainting(Traffic());
        PDin.show();
    }
    const TTrafficLog& Log() const { return TrafficView->Log(); }
};

// The rows as "direction|data", the shape a technician reads them in.
QStringList Rows(const TTrafficLog& Log) {
    QStringList L;
    for (const TTrafficRow& R : Log.Rows())
        L << TTrafficLog::DirectionText(R) + "|" + TTrafficLog::DataText(R, false);
    return L;
}

} // namespace

Q_DECLARE_METATYPE(TSimFault)
Q_DECLARE_METATYPE(TRecordResult)

class TTrafficTest : public QObject, TProgramRig<TTrafficProgram> {
    Q_OBJECT

    // A simulated digital input on the port, the traffic view open.
    TModuleSimulator& OpenTraffic() {
        P->PDin.SimDigInp->trigger();
        P->Trafik->trigger();
        return P->Sim();
    }

private slots:
    void init() {
        Settings().SetVerifyAfterProgramming(true);
        StartProgram();
    }
    void cleanup() {
        EndProgram();
        Settings().SetVerifyAfterProgramming(true);
    }

    // "Vis" > "Trafik" after "COM port": a window of its own, not modal.
    void OpenedFromTheViewMenu() {
        QCOMPARE(P->PDin.Vis->actions(),
                 (QList<QAction*>{P->Trafik, P->Modullog, P->Maalevaerdier}));
        QCOMPARE(P->Trafik->text(), QStringLiteral("&Trafik")); // Alt+T in the open menu
        P->Trafik->trigger();
        QVERIFY(P->TrafficView->isVisible());
        QVERIFY(!P->TrafficView->isModal());
        QVERIFY(P->TrafficView->Listening());
        P->TrafficView->close();
        QVERIFY(!P->ComUnit->LineWatch.Watched());
    }

    // Open beside the main window, it goes with it and does not keep the
    // program running.
    void ClosingTheMainWindowEndsTheProgram() {
        P->Trafik->trigger();
        P->PDin.close();
        QVERIFY(!P->TrafficView->isVisible());
        // Qt ends the event loop when no shown window that quits on close is
        // left.
        for (const QWidget* W : QApplication::topLevelWidgets())
            QVERIFY2(!W->isVisible() || !W->testAttribute(Qt::WA_QuitOnClose),
                     qPrintable(W->objectName()));
    }

    // Byte for byte and in order, every reply with its time.
    void RowsOfAReadAndAProgramming() {
        TModuleSimulator& Sim = OpenTraffic();
        P->PDin.ReadMOD->click();
        const QStringList Read{"Sendt|***0", "Svar|diginput ver 1<CR><LF>", "Sendt|***1",
                               "Svar|=ABC10000000<CR><LF>"};
        QCOMPARE(Rows(P->Log()), Read);

        P->PDin.MODnr->setCurrentText(QStringLiteral("7"));
        P->PDin.ProgMOD->click();
        QCOMPARE(BoxTexts().last(), ProgrammedBox);
        const QStringList Programmed{"Sendt|***0", "Svar|diginput ver 1<CR><LF>",
                                     "Sendt|***2=ABC70000000<CR><LF>", "Sendt|***1",
                                     "Svar|=ABC70000000<CR><LF>"};
        QCOMPARE(Rows(P->Log()), Read + Programmed);
        for (const TTrafficRow& Row : P->Log().Rows())
            QCOMPARE(Row.ReplyMs >= 0, Row.Kind == leReply);
        QCOMPARE(P->Log().Rows()[8].Bytes, QByteArray("=ABC70000000\r\n"));
        const TTrafficCounters& C = P->Log().Counters();
        QCOMPARE((QList<int64_t>{C.Exchanges, C.Replies, C.Timeouts, C.Errors}),
                 (QList<int64_t>{5, 4, 0, 0}));
        QCOMPARE(C.BytesOut, 4 + 4 + 4 + 18 + 4);
        QCOMPARE(Sim.Setup(), QByteArray("ABC70000000"));
    }

    // The view stays open while the test window runs, and shows its traffic.
    void StaysOpenBesideTheTestWindow() {
        OpenTraffic();
        P->PDin.ReadMOD->click();
        P->PDin.Test->click();
        QVERIFY(P->ModulTest->isVisible());
        P->ModulTest->Single->click();
        QVERIFY(P->TrafficView->isVisible());
        QCOMPARE(Rows(P->Log()).mid(4),
                 (QStringList{"Sendt|ABCD1<CR><LF>", "Svar|ABCD10<CR><LF>"}));
        P->ModulTest->Exit_test->click();
    }

    // What a silent module, a module at the wrong speed and a garbling one
    // leave in the view; the boxes keep their texts.
    void CountersAndDiagnosis_data() {
        QTest::addColumn<TSimFault>("Fault");
        QTest::addColumn<QStringList>("Rows");
        QTest::addColumn<QList<int64_t>>("Counters"); // exchanges, replies, time-outs, errors
        QTest::addColumn<QString>("Diagnosis");
        QTest::newRow("silence")
            << sfSilent << QStringList{"Sendt|***0", "Time-out|", "Diagnose|"}
            << QList<int64_t>{1, 0, 1, 0}
            << QString::fromUtf8("Ingen byte modtaget: kontrollér kabel, strømforsyning og port. "
                                 "Ingen linjefejl siden porten blev åbnet. Enhed: ");
        QTest::newRow("bytes without a line end")
            << sfNoLf << QStringList{"Sendt|***0", "Time-out|diginput ver 1<CR>", "Diagnose|"}
            << QList<int64_t>{1, 0, 1, 0}
            << QString::fromUtf8("15 byte modtaget uden linjeskift: forkert hastighed, eller "
                                 "ikke et modul. Ingen linjefejl");
        // An identification that names nothing readable is no answer: the
        // setup is not asked for.
        QTest::newRow("garbage") << sfGarbage
                                 << QStringList{"Sendt|***0", "Svar|?#<01>\xC3\xBE!gq<CR><LF>"}
                                 << QList<int64_t>{1, 1, 0, 0} << QString();
    }
    void CountersAndDiagnosis() {
        QFETCH(TSimFault, Fault);
        QFETCH(QStringList, Rows);
        QFETCH(QList<int64_t>, Counters);
        QFETCH(QString, Diagnosis);
        OpenTraffic().SetFault(Fault);
        P->ComUnit->ReplyTimeoutMs = 300;
        P->PDin.ReadMOD->click();

        QStringList Shown = ::Rows(P->Log());
        if (!Diagnosis.isEmpty()) {
            QVERIFY2(Shown.last().startsWith("Diagnose|" + Diagnosis), qPrintable(Shown.last()));
            QVERIFY(Shown.last().endsWith(QString::fromStdString(P->Sim().SlavePath()) + "."));
            Shown.last() = "Diagnose|";
            QCOMPARE(BoxTexts(), QStringList{NoReplyBox});
        }
        QCOMPARE(Shown, Rows);
        const TTrafficCounters& C = P->Log().Counters();
        QCOMPARE((QList<int64_t>{C.Exchanges, C.Replies, C.Timeouts, C.Errors}), Counters);
    }

    // A module pulled out under an exchange is shown as what it is.
    void DeviceLostShown() {
        TModuleSimulator& Sim = OpenTraffic();
        Sim.SetFault(sfSilent);
        // The module is replaced while the read waits: its device goes away.
        QTimer::singleShot(50, this, [this] { P->SimulatedModule.Start(mdDigOut); });
        P->PDin.ReadMOD->click();
        QVERIFY2(Rows(P->Log()).last().startsWith(QString::fromUtf8("Enhed væk|")),
                 qPrintable(Rows(P->Log()).join('\n')));
        QCOMPARE(P->Log().Counters().Errors, 1);
    }

    // Lost while no exchange runs (the port left open after a read): the
    // port component tells the technician, and the view shows it too.
    void DeviceLostBetweenExchangesShown() {
        OpenTraffic();
        P->PDin.ReadMOD->click();
        QVERIFY(P->ComUnit->PortOpen());
        const int Before = int(P->Log().Rows().size());
        P->SimulatedModule.Start(mdDigOut); // the module's device goes away
        QVERIFY(QTest::qWaitFor([&] { return !P->ComUnit->PortOpen(); }, 5000));
        const QStringList Shown = Rows(P->Log()).mid(Before);
        QCOMPARE(Shown.size(), 1);
        QVERIFY2(Shown[0].startsWith(QString::fromUtf8("Enhed væk|")), qPrintable(Shown[0]));
        QCOMPARE(P->Log().Counters().Errors, 1);
        QVERIFY2(P->PDin.StatusLine->StatusPort->text().startsWith(QStringLiteral("Port lukket")),
                 qPrintable(P->PDin.StatusLine->StatusPort->text()));
    }

    // Programming reads the setup back in the same exchange and compares.
    void VerifyAfterProgramming_data() {
        QTest::addColumn<TSimFault>("Fault");
        QTest::addColumn<QString>("Option");
        QTest::addColumn<QString>("Box");
        QTest::addColumn<TRecordResult>("Result");
        QTest::addColumn<QByteArray>("ReadBack");
        QTest::newRow("equal") << sfNone << "DigInp" << ProgrammedBox << rrOk
                               << QByteArray("ABC1C000000");
        QTest::newRow("stores another number")
            << sfStoresOther << "DigInp"
            << "Modulet svarer ikke til det programmerede\nModul nr.: sendt 1, læst 2 | KONTROL "
               "FEJL"
            << rrVerifyMismatch << QByteArray("ABC2C000000");
        QTest::newRow("silent after programming")
            << sfSilentAfterProgram << "DigInp" << NoReplyBox << rrNoReply << QByteArray();
    }
    void VerifyAfterProgramming() {
        QFETCH(TSimFault, Fault);
        QFETCH(QString, Option);
        QFETCH(QString, Box);
        QFETCH(TRecordResult, Result);
        QFETCH(QByteArray, ReadBack);
        TModuleSimulator& Sim = OpenTraffic();
        Sim.SetFault(Fault);
        P->ComUnit->ReplyTimeoutMs = 300;
        P->PDin.findChild<QRadioButton*>(Option)->setChecked(true);
        P->PDin.modID->setText(QStringLiteral("ABC"));
        QList<TModuleRecord> Done;
        connect(&P->PDin, &TPDin::OperationDone, this,
                [&](const TModuleRecord& Record) { Done << Record; });

        P->PDin.ProgMOD->click();

        QCOMPARE(BoxTexts(), QStringList{Box});
        QCOMPARE(Done.size(), 1);
        const TModuleRecord& Record = Done[0];
        QCOMPARE(Record.Result, Result);
        QCOMPARE(Record.ReadBack, ReadBack);
        QVERIFY(Record.Setup.startsWith("ABC1"));
        // Read back after the programming request, in the same exchange.
        QVERIFY(Rows(P->Log()).contains("Sendt|***1"));
        QVERIFY(Rows(P->Log()).indexOf("Sendt|***1") >
                Rows(P->Log()).indexOf(QRegularExpression("Sendt\\|\\*\\*\\*2=.*")));
        QVERIFY(P->PDin.ProgMOD->isEnabled());
    }

    // "Indstillinger" > "Kontrollér efter programmering": on by default,
    // remembered, and off sends nothing after the setup.
    void VerifyToggle() {
        QAction* Item = P->PDin.KontrolEfterProg;
        QVERIFY(P->PDin.Indstillinger->actions().contains(Item));
        QCOMPARE(Item->text(), QString::fromUtf8("&Kontrollér efter programmering"));
        QVERIFY(Item->isCheckable() && Item->isChecked());
        Item->trigger();
        QVERIFY(!Settings().VerifyAfterProgramming());

        OpenTraffic();
        P->PDin.DigInp->setChecked(true);
        P->PDin.modID->setText(QStringLiteral("ABC"));
        P->PDin.ProgMOD->click();
        QCOMPARE(BoxTexts(), QStringList{ProgrammedBox});
        QCOMPARE(Rows(P->Log()).last(), "Sendt|***2=ABC1C000000<CR><LF>");

        // The next start finds it as it was left.
        P.reset();
        P = std::make_unique<TTrafficProgram>();
        QVERIFY(!P->PDin.KontrolEfterProg->isChecked());
        P->PDin.KontrolEfterProg->trigger();
        QVERIFY(Settings().VerifyAfterProgramming());
    }
};

QTEST_MAIN(TTrafficTest)
#include "Traffic_test.moc"
