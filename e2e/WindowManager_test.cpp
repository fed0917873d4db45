// The windows under a real window manager (openbox on an X server of the
// test's own), where frames, stacking and focus are the desktop's and not
// the offscreen platform's: a window's place across restarts. Each start of
// the program is a child process on that display, as a technician's day is
// a row of starts.

#include "app/Program.h"
#include "e2e/XSession.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "platform/Spawned.h"
#include "testwin/ModTest.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

const char* const Probe = "--probe";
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

} // namespace

class TWindowManagerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TXSession> X;
    QTemporaryDir Home;

    // One start of the program: each window's place as it came up, and as
    // it was when the program ended.
    bool Start(const QStringList& Places, QList<QRect>& Began, QList<QRect>& Ended) {
        TSpawned Child(QCoreApplication::applicationFilePath(),
                       QStringList{QString::fromLatin1(Probe)} + Places,
                       X->Environment() +
                           QStringList{QStringLiteral("XDG_CONFIG_HOME=") + Home.filePath("config"),
                                       QStringLiteral("XDG_DATA_HOME=") + Home.filePath("data")});
        if (!Child.WaitForFinished(4 * BoundMs) || !Child.NormalExit() || Child.ExitCode() != 0) {
            qWarning("probe: status %d: %s", Child.ExitCode(), Child.TakeErrors().constData());
            return false;
        }
        Began.clear();
        Ended.clear();
        for (const QString& Line : QString::fromUtf8(Child.TakeOutput()).split(QLatin1Char('\n'))) {
            QStringList Words = Line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (Words.isEmpty())
                continue;
            QList<QRect>& Into = Words.takeFirst() == QLatin1String("start") ? Began : Ended;
            for (const QString& W : Words)
                Into << ParseRect(W);
        }
        return Began.size() == 3 && Ended.size() == 3;
    }

private slots:
    void initTestCase() {
        if (!TXSession::Installed())
            QFAIL("Xvfb and openbox are needed (scripts/deps installs them)");
        X = std::make_unique<TXSession>();
        QVERIFY2(X->Ready(), qPrintable(X->Why()));
    }
    void cleanupTestCase() { X.reset(); }

    // Started, moved, ended and started again, ten times: each window comes
    // back where it was left - it never creeps by the height of its title
    // bar.
    void PlacesHoldAcrossRestarts() {
        QList<QRect> Began, Ended, Before;
        for (int Run = 0; Run < 10; ++Run) {
            // Every other start the windows are moved; in between they are
            // left where they came up.
            QStringList Places;
            if (Run % 2 == 0)
                for (int W = 0; W < 3; ++W)
                    Places << QString::number(40 + 31 * Run + 200 * W)
                           << QString::number(30 + 17 * Run + 90 * W);
            QVERIFY2(Start(Places, Began, Ended), qPrintable(QStringLiteral("run %1").arg(Run)));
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
            Before = Ended;
        }
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], Probe) == 0)
        return RunProbe(argc, argv);
    QCoreApplication App(argc, argv);
    TWindowManagerTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "WindowManager_test.moc"
