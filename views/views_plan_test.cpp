// The plan's windows offscreen against a simulated line on a real
// pseudo-terminal.

#include "controls/LedAuto.h"
#include "link/DataCom.h"
#include "sim/ModuleSimulator.h"
#include "views/LineTestView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QByteArray PlanText = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "K1;anain;T01;1\n"
                            "K2;diginput;D01;1\n" // not mounted
                            "K3;digoutput;R01;1\n";

} // namespace

class TViewsPlanTest : public QObject {
    Q_OBJECT

private slots:
    void LineTestShowsEachModuleAndTheRound() {
        const TPlan Plan = ParsePlan(PlanText);
        TModuleSimulator Sim(mdAnaIn);
        Sim.SetAddressRule(true);
        Sim.SetAnalogIn(2400);
        Sim.SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        const int Out = Sim.AddModule(mdDigOut, QByteArray(Plan.Rows[2].Setup.data(), 11));
        TComUnit Link;
        TLineTestView View(&Link);
        View.PortSource = [&] { return QString::fromStdString(Sim.SlavePath()); };
        View.ReplyBoundMs = 200;
        View.SetPlan(Plan);
        QCOMPARE(View.Tiles().size(), 3);
        QCOMPARE(View.Tiles()[1].Address->text(), QStringLiteral("D01D1"));
        View.show();

        QSignalSpy Rounds(&View, &TLineTestView::RoundDone);
        View.RoundLimit = 2;
        View.MedtagUdgange->setChecked(true);
        View.Start->click();
        QCOMPARE(Rounds.size(), 2);
        QVERIFY(!View.Running());
        QVERIFY(View.Start->isEnabled());
        QVERIFY(View.Stop->isHidden());

        const auto& T = View.Tiles();
        QCOMPARE(T[0].State->text(), QStringLiteral("svarer"));
        QCOMPARE(T[0].Values->text(), QStringLiteral("12.000 mA"));
        QCOMPARE(T[0].Lamp->LedOnColor(), lcLime);
        QCOMPARE(T[1].State->text(), QStringLiteral("svarer ikke"));
        QCOMPARE(T[1].Lamp->LedOnColor(), lcRed);
        QCOMPARE(T[1].Lamp->LedStatus(), lsOn);
        QCOMPARE(T[1].Missing->text(), QStringLiteral("Mangler: 2 af 2"));
        QCOMPARE(T[2].Values->text(), QStringLiteral("ud 0000"));
        QCOMPARE(Sim.Module(Out).Outputs, 0);
        QCOMPARE(View.Runde->text(), QStringLiteral("Runde: 2"));
        QCOMPARE(View.Mangler->text(), QStringLiteral("Manglende svar: 1 (i alt 2)"));
        QVERIFY(View.Rundetid->text().startsWith(QStringLiteral("Rundetid: ")));
    }

    void StopEndsTheRunAfterTheRound() {
        const TPlan Plan = ParsePlan(PlanText);
        TModuleSimulator Sim(mdAnaIn);
        Sim.SetAddressRule(true);
        Sim.SetSetup(QByteArray(Plan.Rows[0].Setup.data(), 11));
        TComUnit Link;
        TLineTestView View(&Link);
        View.PortSource = [&] { return QString::fromStdString(Sim.SlavePath()); };
        View.ReplyBoundMs = 100;
        View.SetPlan(Plan);
        View.show();
        QSignalSpy Rounds(&View, &TLineTestView::RoundDone);
        // Stopped from inside the run, as a click on "STOP" would be.
        connect(&View, &TLineTestView::RoundDone, &View, [&] { View.Stop->click(); });
        View.Start->click();
        QCOMPARE(Rounds.size(), 1);
        QVERIFY(!Link.Busy());
    }
};

QTEST_MAIN(TViewsPlanTest)
#include "views_plan_test.moc"
