// The keyboard through every window of the program, as a technician who
// works without the mouse: no two mnemonics of one window (or of one menu)
// share a letter, each new control is named as it reads, Tab leaves a
// table, Esc closes a window beside the main window, and F12 programs the
// plan's next row wherever the plan is at hand.

#include "app/PlanWork.h"
#include "app/SimPlantWindow.h"
#include "e2e/ProgramRig.h"
#include "editor/NetworkPortDialog.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "records/Settings.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"
#include "views/LineTestView.h"
#include "views/LoopCheckView.h"
#include "views/PlanView.h"
#include "views/TrafficView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

const QByteArray PlanText = "Placering;Modultype;Modul ID;Modul nr.\n"
                            "K1;anain;T01;1\n"
                            "K2;diginput;D01;2\n";

// The letter after a single "&", lower case; none for a text without one
// ("&&" is an ampersand).
QChar Mnemonic(const QString& Text) {
    for (int I = 0; I + 1 < Text.size(); ++I) {
        if (Text[I] != QLatin1Char('&'))
            continue;
        if (Text[I + 1] == QLatin1Char('&')) {
            ++I;
            continue;
        }
        return Text[I + 1].toLower();
    }
    return {};
}

// Each mnemonic of a window's own controls (those of its menus are the
// menus'), with the text that carries it.
QMultiMap<QChar, QString> MnemonicsOf(QWidget* Window) {
    QMultiMap<QChar, QString> Found;
    const auto Add = [&](const QString& Text) {
        if (const QChar Letter = Mnemonic(Text); !Letter.isNull())
            Found.insert(Letter, Text);
    };
    for (QWidget* W : Window->findChildren<QWidget*>()) {
        if (W->window() != Window)
            continue;
        if (auto* B = qobject_cast<QAbstractButton*>(W))
            Add(B->text());
        else if (auto* L = qobject_cast<QLabel*>(W))
            Add(L->text());
        else if (auto* G = qobject_cast<QGroupBox*>(W))
            Add(G->title());
        else if (auto* Bar = qobject_cast<QMenuBar*>(W))
            for (QAction* A : Bar->actions())
                Add(A->text());
    }
    return Found;
}

QStringList Shared(const QMultiMap<QChar, QString>& Found) {
    QStringList Twice;
    for (const QChar Letter : Found.uniqueKeys())
        if (Found.count(Letter) > 1)
            Twice << QStringList(Found.values(Letter)).join(QStringLiteral(" / "));
    return Twice;
}

} // namespace

class TKeysTest : public QObject, TProgramRig<> {
    Q_OBJECT

    QString PlanFile, SignalFile;

    // Every window of the program opened, as the menus open them.
    QList<QWidget*> OpenEveryWindow() {
        P->PlanWork->OpenPlan(PlanFile);
        P->PlanWork->Linjetest->trigger();
        P->PlanWork->OpenSignalList(SignalFile);
        P->PlanWork->SimulatedPlantClick();
        P->Modullog->trigger();
        P->Maalevaerdier->trigger();
        P->Trafik->trigger();
        P->PDin.SimuleretModul->findChild<QAction*>(QStringLiteral("SimVindue"))->trigger();
        return {&P->PDin,
                P->ModulTest.get(),
                P->PlanWork->PlanView.get(),
                P->PlanWork->LineTestView.get(),
                P->PlanWork->LoopCheckView.get(),
                P->PlanWork->SimPlantWindow.get(),
                P->ModuleLogView.get(),
                P->LiveValues.get(),
                P->TrafficView.get(),
                P->SimModuleWindow.get(),
                &P->SharedLog(),
                &P->Technician(),
                new TNetworkPortDialog(&P->PDin)};
    }

    void PressIn(QWidget* Window, Qt::Key Key) {
        Window->show();
        Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Window, Key);
    }

private slots:
    void init() {
        MakeScratchFolder({.Log = "", .Settings = "dinprog.conf"});
        PlanFile = Dir->filePath(QStringLiteral("K3.csv"));
        QFile File(PlanFile);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(PlanText);
        File.close();
        SignalFile = Dir->filePath(QStringLiteral("K3-signaler.csv"));
        QFile Signals(SignalFile);
        QVERIFY(Signals.open(QIODevice::WriteOnly));
        Signals.write("Placering;Kanal;Tag\nK2;Ind 1;PS-1\n");
        Signals.close();
        StartProgram();
    }
    void cleanup() { EndProgram(); }

    // Alt and a letter reaches one control of the window, and one item of
    // an open menu: a letter shared reaches the first only.
    void NoTwoMnemonicsOfAWindowShareALetter() {
        for (QWidget* Window : OpenEveryWindow())
            QVERIFY2(Shared(MnemonicsOf(Window)).isEmpty(),
                     qPrintable(Window->objectName() + QStringLiteral(": ") +
                                Shared(MnemonicsOf(Window)).join(QStringLiteral("; "))));
        for (QMenu* Menu : P->PDin.findChildren<QMenu*>()) {
            QMultiMap<QChar, QString> Found;
            for (QAction* A : Menu->actions())
                if (const QChar Letter = Mnemonic(A->text()); !Letter.isNull())
                    Found.insert(Letter, A->text());
            QVERIFY2(Shared(Found).isEmpty(), qPrintable(Menu->objectName() + QStringLiteral(": ") +
                                                         Shared(Found).join(QStringLiteral("; "))));
        }
    }

    // What a screen reader says of a control is what it reads: the caption
    // without its mnemonic.
    void NewControlsAreNamedAsTheyRead() {
        const QList<QWidget*> Windows = OpenEveryWindow();
        // The original windows' controls are named as they were.
        for (QWidget* Window : Windows.mid(2))
            for (QAbstractButton* B : Window->findChildren<QAbstractButton*>()) {
                if (B->text().isEmpty())
                    continue;
                QString Caption = B->text();
                Caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
                QVERIFY2(B->accessibleName() == Caption,
                         qPrintable(Window->objectName() + QStringLiteral(": ") + B->text() +
                                    QStringLiteral(" named ") + B->accessibleName()));
            }
    }

    // Tab goes on to the next control; the arrow keys move in the table.
    void TabLeavesEveryTable() {
        OpenEveryWindow();
        const QList<QAbstractItemView*> Tables = {P->PlanWork->PlanView->Rows,
                                                  P->ModuleLogView->Rows, P->TrafficView->Rows};
        for (QAbstractItemView* Table : Tables) {
            QWidget* Window = Table->window();
            Window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Window));
            Table->setFocus();
            QVERIFY(Table->hasFocus());
            QTest::keyClick(Table, Qt::Key_Tab);
            QVERIFY2(!Table->hasFocus(), qPrintable(Window->objectName()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QVERIFY2(Table->hasFocus(), qPrintable(Window->objectName()));
        }
    }

    // Esc closes each window beside the main window, as it closes a box;
    // the main window stays.
    void EscClosesEveryWindowBesideTheMainWindow() {
        const QList<QWidget*> Windows = OpenEveryWindow();
        for (QWidget* Window : Windows.mid(2)) {
            PressIn(Window, Qt::Key_Escape);
            QTRY_VERIFY2(!Window->isVisible(), qPrintable(Window->objectName()));
        }
        QVERIFY(P->PDin.isVisible());
    }

    // F12 in the main window, where the row's setup shows, programs the
    // chosen row as "Programmér næste" does; and in the line test's window.
    void F12ProgramsTheNextRowWherePlanIsAtHand() {
        Boxes->AnswerFileDialog(PlanFile);
        P->PlanWork->SimuleretAnlaeg->trigger();
        TPlanView& View = *P->PlanWork->PlanView;
        QCOMPARE(View.Fremdrift->text(), QStringLiteral("0 af 2 programmeret"));
        PressIn(&P->PDin, Qt::Key_F12);
        QTRY_COMPARE(View.Fremdrift->text(), QStringLiteral("1 af 2 programmeret"));
        QTRY_VERIFY(!P->ComUnit->Busy());
        P->PlanWork->Linjetest->trigger();
        PressIn(P->PlanWork->LineTestView.get(), Qt::Key_F12);
        QTRY_COMPARE(View.Fremdrift->text(), QStringLiteral("2 af 2 programmeret"));
        QVERIFY2(BoxTexts().isEmpty(), qPrintable(BoxTexts().join('\n')));
    }

    // "Netværksport..." and "Fælles modullog..." are modal to the main
    // window: F6 typed there meanwhile reads nothing from the port being
    // replaced; once closed, it does.
    void TheAddressBoxesAreModalToTheMainWindow_data() {
        QTest::addColumn<QString>("Item");
        QTest::newRow("Netværksport...") << "NetvaerksPort";
        QTest::newRow("Fælles modullog...") << "FaellesModullog";
        QTest::newRow("Tekniker...") << "Tekniker";
    }
    void TheAddressBoxesAreModalToTheMainWindow() {
        QFETCH(QString, Item);
        P->Simulate("SimAnaIn");
        QSignalSpy Done(&P->PDin, &TPDin::OperationDone);
        P->PDin.show();
        QVERIFY(QTest::qWaitForWindowActive(&P->PDin));
        P->PDin.findChild<QAction*>(Item)->trigger();
        QWidget* Box = QApplication::activeModalWidget();
        QVERIFY(Box);
        QCOMPARE(Box->windowModality(), Qt::WindowModal);
        QCOMPARE(Box->parentWidget(), &P->PDin);
        QTest::keyClick(&P->PDin, Qt::Key_F6);
        QApplication::processEvents();
        QCOMPARE(Done.size(), 0);
        PressIn(Box, Qt::Key_Escape);
        QTRY_VERIFY(!Box->isVisible());
        PressIn(&P->PDin, Qt::Key_F6);
        QTRY_COMPARE(Done.size(), 1);
    }
};

QTEST_MAIN(TKeysTest)
#include "Keys_test.moc"
