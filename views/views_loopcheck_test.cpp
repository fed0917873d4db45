// The loop check's window offscreen against a simulated line of modules on a
// real pseudo-terminal, its field side scripted: a point passed as the input
// is worked, an output switched and signed off, one stopped with its output
// on, one skipped, the punch list filtered, and the states taken up again
// from the records.

#include "link/DataCom.h"
#include "module/SignalList.h"
#include "platform/RecordingDialogs.h"
#include "platform/Spawned.h"
#include "sim/ModuleSimulator.h"
#include "views/LoopCheckView.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>

namespace {

const QByteArray PlanText = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "K1;diginput;D01;1\n"
                            "K2;digoutput;R01;1\n";

const QByteArray Signals = "Placering;Kanal;Tag;Beskrivelse\n"
                           "K1;Ind 1;PS-1;pumpens driftsmelding\n"
                           "K2;Ud 2;P-1;pumpen\n"
                           "K2;Ud 3;P-2;reservepumpen\n";

QStringList StateColumn(const TLoopCheckView& View) {
    QStringList States;
    for (int R = 0; R < View.Punkter->rowCount(); ++R)
        States << View.Punkter->item(R, 4)->text();
    return States;
}

// What a PDF says, through poppler's tools; empty when they are missing.
QString PdfText(const QString& File) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return {};
    TSpawned P(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File, QStringLiteral("-")});
    P.WaitForFinished(30000);
    return QString::fromUtf8(P.TakeOutput());
}

QList<TModuleRecord> NewestFirst(const QSignalSpy& Spy) {
    QList<TModuleRecord> Records;
    for (const QList<QVariant>& Args : Spy)
        Records.prepend(Args.at(0).value<TModuleRecord>());
    return Records;
}

} // namespace

class TViewsLoopCheckTest : public QObject {
    Q_OBJECT

private slots:
    void KeysHaveTheirCaptionsAndUniqueMnemonics() {
        TComUnit Link;
        TLoopCheckView View(&Link);
        QSet<QChar> Mnemonics;
        const QList<QAbstractButton*> Keys = {View.Godkend,
                                              View.Fejl,
                                              View.SpringOver,
                                              View.Naeste,
                                              View.Stop,
                                              View.KunMangler,
                                              View.EksporterMangelliste,
                                              View.MangellistePdf,
                                              View.Sloejfetestrapport};
        const QStringList Captions = {"Godkend",
                                      "Fejl",
                                      "Spring over",
                                      QString::fromUtf8("Næste"),
                                      "Stop",
                                      "Kun mangelliste",
                                      "Eksporter mangelliste",
                                      "Mangelliste som PDF",
                                      QString::fromUtf8("Sløjfetestrapport")};
        // The fields' labels carry keys of the same window.
        for (QLabel* Label : View.findChildren<QLabel*>()) {
            if (!Label->buddy())
                continue;
            const qsizetype Amp = Label->text().indexOf(QLatin1Char('&'));
            QVERIFY2(Amp >= 0, qPrintable(Label->text()));
            QVERIFY2(!Mnemonics.contains(Label->text().at(Amp + 1).toLower()),
                     qPrintable(Label->text()));
            Mnemonics.insert(Label->text().at(Amp + 1).toLower());
        }
        const qsizetype Labels = Mnemonics.size();
        QCOMPARE(Labels, 2);
        QCOMPARE(View.Maalt->accessibleName(), QString::fromUtf8("Målt (mA)"));
        for (int I = 0; I < Keys.size(); ++I) {
            QString Text = Keys[I]->text();
            const qsizetype Amp = Text.indexOf(QLatin1Char('&'));
            QVERIFY2(Amp >= 0, qPrintable(Text));
            Mnemonics.insert(Text.at(Amp + 1).toLower());
            QCOMPARE(Text.remove(QLatin1Char('&')), Captions[I]);
            QCOMPARE(Keys[I]->accessibleName(), Captions[I]);
        }
        QCOMPARE(Mnemonics.size(), Keys.size() + Labels);
        QVERIFY(View.Instruktion->font().pointSizeF() >= 2 * View.font().pointSizeF());
        // The keys and papers' row fits a screen 1280 wide at scale 2.
        QVERIFY2(View.minimumSizeHint().width() <= 640,
                 qPrintable(QString::number(View.minimumSizeHint().width())));
    }

    void WalksThePointsAgainstTheFieldSide() {
        const TPlan Plan = ParsePlan(PlanText);
        const TSignalList List = ParseSignalList(Signals, Plan);
        TModuleSimulator Sim(mdDigInp);
        Sim.SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        const int Out = Sim.AddModule(mdDigOut, QByteArray(Plan.Rows[1].Setup.data(), 11));
        Sim.SetAddressRule(true);
        // The input worked at the second reading and let go at the third.
        std::atomic<int> Readings = 0;
        Sim.SetFieldSide([&](int Index, TSimModule& Module, const QByteArray& Request) {
            if (Index == 0 && Request.startsWith("D01D1\r"))
                Module.Inputs = ++Readings == 2 ? 1 : 0;
        });

        TComUnit Link;
        TLoopCheckView View(&Link);
        View.PortSource = [&] { return QString::fromStdString(Sim.SlavePath()); };
        View.ReadingPause = 0;
        View.MaxReadings = 10;
        View.Technician = QStringLiteral("tekniker1");
        View.SetList(Plan, List, {});
        View.show();
        QSignalSpy Records(&View, &TLoopCheckView::RecordDone);

        QCOMPARE(View.Fremdrift->text(), QStringLiteral("0 af 3 punkter godkendt"));
        QCOMPARE(StateColumn(View), QStringList({"ikke testet", "ikke testet", "ikke testet"}));
        QCOMPARE(View.CurrentPoint(), 0);
        QCOMPARE(View.Instruktion->text(), QString::fromUtf8("Aktivér PS-1"));

        // "Næste": the input watched until it went on and off.
        View.Naeste->click();
        QCOMPARE(Records.size(), 1);
        QCOMPARE(View.States().value(0), lpPassed);
        QCOMPARE(View.CurrentPoint(), 1);
        QCOMPARE(View.Instruktion->text(), QString::fromUtf8("Tænd P-1?"));
        if (!qEnvironmentVariableIsEmpty("DINPROG_SCREENSHOT"))
            View.grab().save(qEnvironmentVariable("DINPROG_SCREENSHOT"));

        // "Godkend" switches P-1 on; the answer to "Kørte pumpen?" comes
        // while the window waits on it.
        Sim.ClearReceived();
        QTimer::singleShot(0, View.Godkend, &QPushButton::click);
        View.Godkend->click();
        QCOMPARE(Records.size(), 2);
        QCOMPARE(Sim.Received(), QByteArray("R01D12\r\nR01D10\r\n"));
        QCOMPARE(View.States().value(1), lpPassed);
        QCOMPARE(View.CurrentPoint(), 2);

        // P-2 switched on, and the check stopped with it on: off at once, the
        // point still to test.
        Sim.ClearReceived();
        QTimer::singleShot(0, View.Stop, &QPushButton::click);
        View.Godkend->click();
        QCOMPARE(Sim.Received(), QByteArray("R01D14\r\nR01D10\r\n"));
        QCOMPARE(Sim.Module(Out).Outputs, 0);
        QCOMPARE(View.States().value(2), lpNotTested);
        QCOMPARE(View.CurrentPoint(), 2);
        QVERIFY(!View.Running());

        // The window closed (Esc, the main window's end) with P-2 on: off at
        // once, as "Stop" does.
        Sim.ClearReceived();
        QTimer::singleShot(0, &View, &QWidget::close);
        View.Godkend->click();
        QCOMPARE(Sim.Received(), QByteArray("R01D14\r\nR01D10\r\n"));
        QCOMPARE(Sim.Module(Out).Outputs, 0);
        QCOMPARE(View.States().value(2), lpNotTested);
        QVERIFY(!View.Running());
        View.show();

        // Skipped with a note: nothing switched.
        Sim.ClearReceived();
        View.Note->setText(QStringLiteral("ikke monteret"));
        View.SpringOver->click();
        QVERIFY(Sim.Received().isEmpty());
        QCOMPARE(StateColumn(View), QStringList({"godkendt", "godkendt", "sprunget over"}));
        QCOMPARE(View.Fremdrift->text(), QStringLiteral("2 af 3 punkter godkendt"));
        QCOMPARE(View.CurrentPoint(), -1);
        QVERIFY(!View.Naeste->isEnabled());

        // The punch list only: the skipped point.
        View.KunMangler->setChecked(true);
        QVERIFY(View.Punkter->isRowHidden(0));
        QVERIFY(View.Punkter->isRowHidden(1));
        QVERIFY(!View.Punkter->isRowHidden(2));
        View.KunMangler->setChecked(false);
        QVERIFY(!View.Punkter->isRowHidden(0));

        // "Eksporter mangelliste": the skipped point alone, with its note.
        QTemporaryDir Dir;
        const QString Punch = Dir.filePath(QStringLiteral("mangler.csv"));
        {
            TScopedRecordingDialogs Boxes;
            Boxes.AnswerFileDialog(Punch);
            View.EksporterMangelliste->click();
            QVERIFY(Boxes.Boxes.empty());
        }
        QFile File(Punch);
        QVERIFY(File.open(QIODevice::ReadOnly));
        const QStringList Lines =
            QString::fromUtf8(File.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(Lines.size(), 2);
        QVERIFY2(Lines[1].startsWith(QStringLiteral("P-2;K2;Ud 3;")), qPrintable(Lines[1]));
        QVERIFY2(Lines[1].contains(QStringLiteral("ikke monteret")), qPrintable(Lines[1]));

        // Taken up again, at another window, from the records.
        const QList<TModuleRecord> Logged = NewestFirst(Records);
        QCOMPARE(Logged.size(), 5); // the two stops too
        QCOMPARE(Logged.first().Values.value(QStringLiteral("technician")).toString(),
                 QStringLiteral("tekniker1"));
        TLoopCheckView Again(&Link);
        Again.SetList(Plan, List, Logged);
        QCOMPARE(StateColumn(Again), StateColumn(View));
    }

    // An analog output's set points: the first answered with what was
    // measured, the second confirmed; then the report and the punch list
    // saved as PDF and read back.
    void TakesWhatWasMeasuredAndSavesThePapers() {
        const QByteArray Plan1 = "Placering;Modultype;Modul ID;Modul nr.\nK4;anaout;V01;1\n";
        const QByteArray List1 = "Placering;Kanal;Tag;Beskrivelse;Tolerance;Sætpunkter\n"
                                 "K4;Analog ud;FV-1;ventilen;0,2;4 20\n";
        QTemporaryDir Dir;
        TPlan Plan = ParsePlan(Plan1);
        Plan.File = Dir.filePath(QStringLiteral("tavle4.csv"));
        TSignalList List = ParseSignalList(List1, Plan);
        List.File = Dir.filePath(QStringLiteral("signaler.csv"));
        TModuleSimulator Sim(mdAnaOut);
        Sim.SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        Sim.SetAddressRule(true);
        TComUnit Link;
        TLoopCheckView View(&Link);
        View.PortSource = [&] { return QString::fromStdString(Sim.SlavePath()); };
        View.Technician = QStringLiteral("tekniker1");
        View.SetList(Plan, List, {});
        View.show();
        QSignalSpy Records(&View, &TLoopCheckView::RecordDone);
        QVERIFY(!View.Maalt->isEnabled());

        // 4 mA measured as 4,05 (the field open only while it waits), and
        // 20 mA confirmed with the field left empty.
        // Answered as each set point comes to wait on its answer (the
        // link's waits serve events in between); stopped if none comes.
        QStringList Asked;
        QTimer Answering;
        QElapsedTimer Since;
        Since.start();
        QObject::connect(&Answering, &QTimer::timeout, &View, [&] {
            const QString Text = View.Instruktion->text();
            if (Since.elapsed() > 10000) {
                View.Stop->click();
            } else if (View.Maalt->isEnabled() && !Asked.contains(Text)) {
                Asked << Text;
                // 4 mA measured as 4,05, 20 mA confirmed with nothing typed.
                if (Asked.size() == 1)
                    View.Maalt->setText(QStringLiteral("4,05"));
                View.Godkend->click();
            }
        });
        Answering.start(5);
        View.Godkend->click();
        Answering.stop();
        QCOMPARE(Asked, QStringList({QString::fromUtf8("Mål FV-1: 4.000 mA"),
                                     QString::fromUtf8("Mål FV-1: 20.000 mA")}));
        QCOMPARE(Records.size(), 1);
        const TModuleRecord Record = NewestFirst(Records).first();
        QCOMPARE(Record.Values.value(QStringLiteral("typed")).toArray(), QJsonArray({4.05, 20.0}));
        QCOMPARE(View.States().value(0), lpPassed);
        QVERIFY(!View.Maalt->isEnabled());

        const QString Report = Dir.filePath(QStringLiteral("rapport.pdf"));
        const QString Punch = Dir.filePath(QStringLiteral("mangler.pdf"));
        {
            TScopedRecordingDialogs Boxes;
            Boxes.AnswerFileDialog(Report);
            View.Sloejfetestrapport->click();
            Boxes.AnswerFileDialog(Punch);
            View.MangellistePdf->click();
            QVERIFY(Boxes.Boxes.empty());
        }
        const QString Text = PdfText(Report);
        if (Text.isEmpty())
            QSKIP("pdftotext is not installed");
        for (const char* Expected :
             {"Sløjfetestrapport", "tavle4.csv", "signaler.csv", "FV-1", "ventilen", "godkendt",
              "4.050 / 20.000 mA", "tekniker1", "Underskrift:", "Dato:"})
            QVERIFY2(Text.contains(QString::fromUtf8(Expected)), Expected);
        const QString PunchText = PdfText(Punch);
        QVERIFY2(PunchText.contains(QStringLiteral("Mangelliste")), qPrintable(PunchText));
        QVERIFY2(PunchText.contains(QStringLiteral("Ingen mangler")), qPrintable(PunchText));
        QVERIFY(!PunchText.contains(QStringLiteral("FV-1")));
    }
};

QTEST_MAIN(TViewsLoopCheckTest)
#include "views_loopcheck_test.moc"
