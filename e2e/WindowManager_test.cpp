// The windows under a real window manager (openbox on an X server of the
// test's own), where frames, stacking and focus are the desktop's and not
// the offscreen platform's: a window's place across restarts. Each start of
// the program is a child process on that display, as a technician's day is
// a row of starts.

#include "app/PlanWork.h"
#include "app/Program.h"
#include "app/SimPlantWindow.h"
#include "e2e/XSession.h"
#include "editor/NetworkPortDialog.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "platform/Spawned.h"
#include "testwin/ModTest.h"
#include "views/LineTestView.h"
#include "views/LoopCheckView.h"
#include "views/PlanView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <map>

namespace {

const char* const Probe = "--probe";
const char* const StackingProbe = "--probe-stacking";
constexpr int BoundMs = 10000; // only reached when something is broken

QString Text(const QRect& R) {
    return QStringLiteral("%1,%2,%3,%4").arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height());
}

QRect ParseRect(const QString& Text) {
    const QStringList P = Text.split(QLatin1Char(','));
    return P.size() == 4 ? QRect(P[0].toInt(), P[1].toInt(), P[2].toInt(), P[3].toInt()) : QRect();
}

// Shown: mapped by the window manager, in its frame. (Qt may learn the
// frame's size later or, when it asked before the window manager had put it
// in its frame, not at all; the client area's place is what the window
// manager reports for certain.)
bool Shown(QWidget* Window) {
    return QTest::qWaitFor(
        [&] {
            return Window->isVisible() && Window->windowHandle() &&
                   Window->windowHandle()->isExposed();
        },
        BoundMs);
}

// Dragged by its frame, as the technician does: the window manager moves it
// and tells where.
bool Dragged(QWidget* Window, QPoint Frame) {
    const QRect Before = Window->geometry();
    Window->move(Frame);
    return QTest::qWaitFor([&] { return Window->geometry() != Before; }, BoundMs);
}

// The child's part: the program started as start-up starts it, its main
// window, the module log and the test window shown; each one's place printed
// on "start", then (with places given) each dragged there by the
// technician, and printed again on "end" before EXIT TEST and EXIT end the
// program.
int RunProbe(int argc, char** argv) {
    QApplication App(argc, argv);
    TScopedRecordingDialogs Boxes;
    QStringList Out;
    {
        TDinProgram P;
        P.PDin.show();
        if (!Shown(&P.PDin))
            return 3;
        P.Modullog->trigger();
        if (!Shown(P.ModuleLogView.get()))
            return 4;
        // Never moved by hand: it opens beside the main window, wherever
        // that was put.
        P.Maalevaerdier->trigger();
        if (!Shown(P.LiveValues.get()))
            return 8;
        QApplication::processEvents();
        const bool Beside = !P.LiveValues->frameGeometry().intersects(P.PDin.frameGeometry());
        Out << QStringLiteral("beside %1").arg(Beside);
        P.PDin.Test->click();
        if (!Shown(P.ModulTest.get()))
            return 5;
        QWidget* const Windows[] = {&P.PDin, P.ModuleLogView.get(), P.ModulTest.get()};
        // The place is kept on screen once the frame is known: a turn of the
        // loop after the frame came.
        QApplication::processEvents();
        QStringList Start;
        for (QWidget* W : Windows)
            Start << Text(W->geometry());
        Out << QStringLiteral("start ") + Start.join(QLatin1Char(' '));
        for (int I = 2; I + 1 < argc; I += 2) {
            const int Which = (I - 2) / 2;
            if (Which < 3 && !Dragged(Windows[Which], QPoint(atoi(argv[I]), atoi(argv[I + 1]))))
                return 6;
        }
        QStringList End;
        for (QWidget* W : Windows)
            End << Text(W->geometry());
        Out << QStringLiteral("end ") + End.join(QLatin1Char(' '));
        P.ModulTest->Exit_test->click();
        if (!Shown(&P.PDin))
            return 7;
        P.PDin.ExitBut->click();
    } // the program ends: its places are kept
    fputs(qPrintable(Out.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    return 0;
}

// A window as the stacking probe prints it: its name, its frame, its client
// area and the places of its buttons.
QString WindowLine(QWidget* W) {
    QStringList Words = {W->objectName(), Text(W->frameGeometry()), Text(W->geometry())};
    for (const QAbstractButton* B : W->findChildren<QAbstractButton*>())
        if (B->isVisible())
            Words << Text(QRect(B->mapToGlobal(QPoint(0, 0)), B->size()));
    return Words.join(QLatin1Char(' '));
}

// The child's part: the main window, then the windows beside it named (by
// their menu items' names, with a plan for "Anlaeg") opened in turn, each
// printed as it is once shown, in the order opened (the main window
// first); with a file name last, a picture of the screen is saved there.
int RunStackingProbe(int argc, char** argv) {
    QApplication App(argc, argv);
    TScopedRecordingDialogs Boxes;
    QStringList Out;
    {
        TDinProgram P;
        P.PDin.show();
        if (!Shown(&P.PDin))
            return 3;
        QApplication::processEvents();
        QList<QWidget*> Opened = {&P.PDin};
        const auto Open = [&](const std::function<void()>& Item,
                              const std::function<QWidget*()>& Window) {
            Item();
            QWidget* W = Window();
            if (!W || !Shown(W))
                return false;
            QApplication::processEvents();
            Opened << W;
            return true;
        };
        // Each by its menu item, as the technician opens it.
        const std::map<QString, std::pair<std::function<void()>, std::function<QWidget*()>>> Items =
            {
                {QStringLiteral("Anlaeg"),
                 {[&] { P.PlanWork->OpenPlan(QString::fromLocal8Bit(argv[2])); },
                  [&] { return P.PlanWork->PlanView.get(); }}},
                {QStringLiteral("Linjetest"),
                 {[&] { P.PlanWork->Linjetest->trigger(); },
                  [&] { return P.PlanWork->LineTestView.get(); }}},
                {QStringLiteral("Sloejfetest"),
                 {[&] {
                      P.PlanWork->OpenSignalList(QFileInfo(QString::fromLocal8Bit(argv[2]))
                                                     .dir()
                                                     .filePath(QStringLiteral("signaler.csv")));
                  },
                  [&] { return P.PlanWork->LoopCheckView.get(); }}},
                {QStringLiteral("SimAnlaeg"),
                 {[&] { P.PlanWork->SimulatedPlantClick(); },
                  [&] { return P.PlanWork->SimPlantWindow.get(); }}},
                {QStringLiteral("Modullog"),
                 {[&] { P.Modullog->trigger(); }, [&] { return P.ModuleLogView.get(); }}},
                {QStringLiteral("Maalevaerdier"),
                 {[&] { P.Maalevaerdier->trigger(); }, [&] { return P.LiveValues.get(); }}},
                {QStringLiteral("Trafik"),
                 {[&] { P.Trafik->trigger(); }, [&] { return P.TrafficView.get(); }}},
                {QStringLiteral("Netvaerksport"),
                 {[&] { P.PDin.NetvaerksPort->trigger(); },
                  [&] { return P.PDin.NetworkPortDialog(); }}},
                {QStringLiteral("Tekniker"),
                 {[&] { P.Tekniker->trigger(); }, [&] { return P.TechnicianDialog.get(); }}},
                {QStringLiteral("FaellesModullog"),
                 {[&] { P.FaellesModullog->trigger(); }, [&] { return P.SharedLogWindow.get(); }}},
                {QStringLiteral("SimVindue"),
                 {[&] {
                      P.PDin.SimuleretModul->findChild<QAction*>(QStringLiteral("SimVindue"))
                          ->trigger();
                  },
                  [&] { return P.SimModuleWindow.get(); }}},
            };
        for (const QString& Name : QString::fromLatin1(argv[3]).split(QLatin1Char(','))) {
            const auto Item = Items.find(Name);
            if (Item == Items.end() || !Open(Item->second.first, Item->second.second))
                return 4;
        }
        for (QWidget* W : Opened)
            Out << WindowLine(W);
        // Each window alone as a picture too, to look at.
        if (const QString Dir = qEnvironmentVariable("DINPROG_WINDOW_SHOTS"); !Dir.isEmpty())
            for (QWidget* W : Opened)
                W->grab().save(Dir + QLatin1Char('/') + W->objectName() + QStringLiteral(".png"));
        Out << QStringLiteral("screen ") + Text(P.PDin.screen()->availableGeometry());
        if (argc > 4)
            P.PDin.screen()->grabWindow(0).save(QString::fromLocal8Bit(argv[4]));
        P.PDin.ExitBut->click();
    }
    fputs(qPrintable(Out.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    return 0;
}

} // namespace

class TWindowManagerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TXSession> X;
    QTemporaryDir Home;
    QByteArray LastErrors; // what the last start wrote on standard error

    // One start of the program: each window's place as it came up, and as
    // it was when the program ended.
    bool Start(const QStringList& Places, QList<QRect>& Began, QList<QRect>& Ended, bool& Beside) {
        TSpawned Child(QCoreApplication::applicationFilePath(),
                       QStringList{QString::fromLatin1(Probe)} + Places,
                       X->Environment() +
                           QStringList{QStringLiteral("XDG_CONFIG_HOME=") + Home.filePath("config"),
                                       QStringLiteral("XDG_DATA_HOME=") + Home.filePath("data")});
        if (!Child.WaitForFinished(4 * BoundMs) || !Child.NormalExit() || Child.ExitCode() != 0) {
            qWarning("probe: status %d: %s", Child.ExitCode(), Child.TakeErrors().constData());
            return false;
        }
        LastErrors = Child.TakeErrors();
        Began.clear();
        Ended.clear();
        for (const QString& Line : QString::fromUtf8(Child.TakeOutput()).split(QLatin1Char('\n'))) {
            QStringList Words = Line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (Words.isEmpty())
                continue;
            if (Words[0] == QLatin1String("beside")) {
                Beside = Words.value(1) == QLatin1String("1");
                continue;
            }
            QList<QRect>& Into = Words.takeFirst() == QLatin1String("start") ? Began : Ended;
            for (const QString& W : Words)
                Into << ParseRect(W);
        }
        return Began.size() == 3 && Ended.size() == 3;
    }

    struct TShown {
        QString Name;
        QRect Frame, Client;
        QList<QRect> Buttons;
    };

    // The program started on Session's display, the windows named opened in
    // turn (the stacking probe), each as it was once shown, the main window
    // first, and the screen's available area.
    bool OpenInTurn(const TXSession& Session, const QString& Windows, const QStringList& Extra,
                    QList<TShown>& Shown, QRect& Screen, QString& Errors) {
        QFile Plan(Home.filePath(QStringLiteral("anlaeg.csv")));
        if (!Plan.open(QIODevice::WriteOnly))
            return false;
        Plan.write("Placering;Modultype;Modul ID;Modul nr.\nK1;anain;T01;1\nK2;diginput;D01;2\n");
        Plan.close();
        QFile Points(Home.filePath(QStringLiteral("signaler.csv")));
        if (!Points.open(QIODevice::WriteOnly))
            return false;
        Points.write("Placering;Kanal;Tag;Beskrivelse;Forventet;Tolerance\n"
                     "K1;Analog ind;FT-101;flow;12,0;0,5\nK2;Ind 1;PS-1;pumpens driftsmelding;;\n");
        Points.close();
        QStringList Arguments = {QString::fromLatin1(StackingProbe), Plan.fileName(), Windows};
        if (qEnvironmentVariableIsSet("DINPROG_SCREENSHOT"))
            Arguments << qEnvironmentVariable("DINPROG_SCREENSHOT");
        static int Run = 0;
        TSpawned Child(QCoreApplication::applicationFilePath(), Arguments,
                       Session.Environment() + Extra +
                           QStringList{QStringLiteral("XDG_CONFIG_HOME=") +
                                           Home.filePath(QStringLiteral("opened-%1").arg(++Run)),
                                       QStringLiteral("XDG_DATA_HOME=") + Home.filePath("data")});
        if (!Child.WaitForFinished(4 * BoundMs))
            return false;
        Errors = QString::fromLocal8Bit(Child.TakeErrors());
        if (!Child.NormalExit() || Child.ExitCode() != 0) {
            qWarning("probe: status %d: %s", Child.ExitCode(), qPrintable(Errors));
            return false;
        }
        for (const QString& Line : QString::fromUtf8(Child.TakeOutput()).split(QLatin1Char('\n'))) {
            QStringList Words = Line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (Words.size() < 2)
                continue;
            if (Words[0] == QLatin1String("screen")) {
                Screen = ParseRect(Words[1]);
                continue;
            }
            TShown W{Words[0], ParseRect(Words[1]), ParseRect(Words.value(2)), {}};
            for (int I = 3; I < Words.size(); ++I)
                W.Buttons << ParseRect(Words[I]);
            Shown << W;
        }
        return true;
    }

private slots:
    void initTestCase() {
        if (!TXSession::Installed())
            QFAIL("Xvfb and openbox are needed (scripts/deps installs them)");
        X = std::make_unique<TXSession>();
        QVERIFY2(X->Ready(), qPrintable(X->Why()));
    }
    void cleanupTestCase() { X.reset(); }

    // The windows beside the main window opened in turn, as a technician
    // opens them for a piece of work: none covers the main window, and none
    // covers the buttons or the title bar of one opened before it.
    void SideWindowsOpenBesideNotOver_data() {
        QTest::addColumn<QString>("Windows");
        QTest::newRow("a cabinet's plan: its windows, the log and the values")
            << "Anlaeg,Linjetest,Modullog,Maalevaerdier";
        QTest::newRow("a cabinet's loop check") << "Anlaeg,Sloejfetest,Modullog";
        QTest::newRow("a loop check on the simulated installation")
            << "Anlaeg,SimAnlaeg,Sloejfetest";
        QTest::newRow("practice on the simulated module")
            << "SimVindue,Trafik,Maalevaerdier,Modullog";
        // Each alone (the whole-line test with the plan it tests).
        for (const char* One : {"Anlaeg", "Anlaeg,Linjetest", "Anlaeg,Sloejfetest", "Modullog",
                                "Maalevaerdier", "Trafik", "SimVindue"})
            QTest::newRow(One) << One;
    }
    void SideWindowsOpenBesideNotOver() {
        QFETCH(QString, Windows);
        QList<TShown> Shown;
        QRect Screen;
        QString Errors;
        QVERIFY(OpenInTurn(*X, Windows, {}, Shown, Screen, Errors));
        QCOMPARE(Shown.size(), Windows.count(QLatin1Char(',')) + 2);
        for (int New = 1; New < Shown.size(); ++New) {
            const TShown& N = Shown[New];
            QVERIFY2(Screen.contains(N.Frame),
                     qPrintable(N.Name + QStringLiteral(" off the screen")));
            QVERIFY2(!N.Frame.intersects(Shown[0].Frame),
                     qPrintable(N.Name + QStringLiteral(" over the main window: ") + Text(N.Frame) +
                                QLatin1Char('\n') + Errors));
            for (int Old = 1; Old < New; ++Old)
                for (const QRect& B : Shown[Old].Buttons)
                    QVERIFY2(!N.Frame.intersects(B),
                             qPrintable(QStringLiteral("%1 %2 over a button of %3 at %4")
                                            .arg(N.Name, Text(N.Frame), Shown[Old].Name, Text(B))));
        }
    }

    // Every window beside the main window, and the two address boxes, on a
    // small screen and at scale factor 2 on a large one: it lies inside the
    // screen, all its buttons on it.
    void EveryWindowFitsTheScreen_data() {
        QTest::addColumn<QSize>("Screen");
        QTest::addColumn<QString>("Scale");
        QTest::addColumn<QString>("Windows");
        const char* const All[] = {
            "Anlaeg",   "Anlaeg,Linjetest",  "Modullog",      "Maalevaerdier",
            "Trafik",   "SimVindue",         "Netvaerksport", "FaellesModullog",
            "Tekniker", "Anlaeg,Sloejfetest"};
        for (const char* One : All) {
            QTest::addRow("1280 x 1024 at scale 2: %s", One) << QSize(1280, 1024) << "2" << One;
            QTest::addRow("1024 x 768: %s", One) << QSize(1024, 768) << "1" << One;
        }
    }
    void EveryWindowFitsTheScreen() {
        QFETCH(QSize, Screen);
        QFETCH(QString, Scale);
        QFETCH(QString, Windows);
        TXSession Small(Screen);
        QVERIFY2(Small.Ready(), qPrintable(Small.Why()));
        QList<TShown> Shown;
        QRect Available;
        QString Errors;
        QVERIFY(OpenInTurn(Small, Windows, {QStringLiteral("QT_SCALE_FACTOR=") + Scale}, Shown,
                           Available, Errors));
        QCOMPARE(Available.size(), Screen / Scale.toInt());
        for (const TShown& W : Shown) {
            // Its title bar on the screen, and all of the window under it.
            // (At scale 2 Qt reckons the frame's border in physical pixels,
            // so its bottom edge is not to be trusted to the pixel.)
            QVERIFY2(Available.contains(W.Frame.topLeft()) && Available.contains(W.Client),
                     qPrintable(W.Name + QStringLiteral(" at ") + Text(W.Frame)));
            for (const QRect& B : W.Buttons)
                QVERIFY2(Available.contains(B),
                         qPrintable(W.Name + QStringLiteral(": a button at ") + Text(B)));
        }
    }

    // Started, moved, ended and started again, ten times: each window comes
    // back where it was left - it never creeps by the height of its title
    // bar - and one never moved by hand opens beside the main window, not
    // where it was last.
    void PlacesHoldAcrossRestarts() {
        QList<QRect> Began, Ended, Before;
        for (int Run = 0; Run < 10; ++Run) {
            // Every other start the windows are moved; in between they are
            // left where they came up.
            QStringList Places;
            if (Run % 2 == 0)
                for (int W = 0; W < 3; ++W)
                    // Inside the screen: one moved partly off it would come
                    // back moved inside.
                    Places << QString::number(20 + 31 * Run + 60 * W)
                           << QString::number(20 + 17 * Run + 60 * W);
            bool Beside = false;
            QVERIFY2(Start(Places, Began, Ended, Beside),
                     qPrintable(QStringLiteral("run %1").arg(Run)));
            for (int W = 0; W < 3; ++W) {
                if (!Places.isEmpty())
                    QVERIFY(Ended[W] != Began[W]);
                if (Run > 0)
                    QVERIFY2(Began[W] == Before[W],
                             qPrintable(QStringLiteral("run %1, window %2: %3 after %4")
                                            .arg(Run)
                                            .arg(W)
                                            .arg(Text(Began[W]), Text(Before[W]))));
            }
            QVERIFY2(
                Beside,
                qPrintable(
                    QStringLiteral("run %1: %2").arg(Run).arg(QString::fromLocal8Bit(LastErrors))));
            Before = Ended;
        }
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], Probe) == 0)
        return RunProbe(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], StackingProbe) == 0)
        return RunStackingProbe(argc, argv);
    QCoreApplication App(argc, argv);
    TWindowManagerTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "WindowManager_test.moc"
