// Windows moved onto the screen only when their place would put part of them
// off it.

#include "controls/ScreenFit.h"

#include <QTest>

class TScreenFitTest : public QObject {
    Q_OBJECT
private slots:
    void FittedPosition_data() {
        QTest::addColumn<QRect>("Frame");
        QTest::addColumn<QRect>("Available");
        QTest::addColumn<QPoint>("Expected");
        const QRect Screen(0, 0, 1280, 1024);
        // The main window's design place, frame included, at scale factor 1.
        QTest::newRow("fits: left alone")
            << QRect(356, 129, 466, 392) << Screen << QPoint(356, 129);
        QTest::newRow("touching the far edges: left alone")
            << QRect(814, 632, 466, 392) << Screen << QPoint(814, 632);
        // Scale factor 2 on 1280 x 1024 gives 640 x 512 logical pixels.
        QTest::newRow("scale 2: right and bottom edges pulled in")
            << QRect(356, 129, 466, 392) << QRect(0, 0, 640, 512) << QPoint(174, 120);
        QTest::newRow("one pixel over the right edge")
            << QRect(815, 10, 466, 392) << Screen << QPoint(814, 10);
        QTest::newRow("off the left and top") << QRect(-20, -5, 466, 392) << Screen << QPoint(0, 0);
        // A panel at the top leaves the available area below it.
        QTest::newRow("under a top panel")
            << QRect(100, 10, 466, 392) << QRect(0, 32, 1280, 992) << QPoint(100, 32);
        QTest::newRow("larger than the screen: top left kept inside")
            << QRect(50, 50, 932, 784) << QRect(0, 0, 800, 600) << QPoint(0, 0);
        QTest::newRow("second screen to the right")
            << QRect(1200, 100, 466, 392) << QRect(1280, 0, 1920, 1080) << QPoint(1280, 100);
    }
    void FittedPosition() {
        QFETCH(QRect, Frame);
        QFETCH(QRect, Available);
        QFETCH(QPoint, Expected);
        QCOMPARE(::FittedPosition(Frame, Available), Expected);
    }

    // Where a window opens beside the main window. The main window at its
    // place on 1280 x 1024 under a window manager, frame included.
    void BesidePlace_data() {
        QTest::addColumn<QSize>("Size");
        QTest::addColumn<QSize>("Minimum");
        QTest::addColumn<QList<QRect>>("Others");
        QTest::addColumn<QList<QRect>>("Buttons");
        QTest::addColumn<QRect>("Available");
        QTest::addColumn<QList<QRect>>("MainButtons");
        QTest::addColumn<QRect>("Expected");
        const QRect Screen(0, 0, 1280, 1024);
        const QList<QRect> None;
        QTest::newRow("room on the right: there, level with the main window's top")
            << QSize(300, 200) << QSize(100, 100) << None << None << Screen << None
            << QRect(822, 109, 300, 200);
        // "Anlæg" covered the main window whole, menu bar included.
        QTest::newRow("too wide for the right: below, made a little lower, not narrower")
            << QSize(822, 485) << QSize(425, 160) << None << None << Screen << None
            << QRect(355, 541, 822, 483);
        QTest::newRow("too wide for the right, too tall for below: made narrower on the right")
            << QSize(822, 700) << QSize(425, 160) << None << None << Screen << None
            << QRect(822, 109, 458, 700);
        QTest::newRow("too narrow a room on the right: below, level with the main window")
            << QSize(762, 445) << QSize(600, 160) << None << None << Screen << None
            << QRect(355, 541, 762, 445);
        QTest::newRow("the right taken: below")
            << QSize(300, 200) << QSize(100, 100) << QList<QRect>{{822, 0, 458, 1024}} << None
            << Screen << None << QRect(355, 541, 300, 200);
        QTest::newRow("right and below taken: on the left")
            << QSize(300, 200) << QSize(100, 100)
            << QList<QRect>{{822, 0, 458, 1024}, {0, 541, 822, 483}} << None << Screen << None
            << QRect(49, 109, 300, 200);
        // Scale factor 2: 640 x 512, the main window moved in to its
        // bottom right; no place is free.
        QTest::newRow("nowhere free: made smaller to cover the least of the main window")
            << QSize(381, 231) << QSize(200, 100) << None << None << QRect(0, 0, 640, 512) << None
            << QRect(0, 0, 200, 231);
        // "Linjetest" and "Anlæg" over the main window's menu bar.
        QTest::newRow("nowhere free: over the main window between its menu bar and buttons")
            << QSize(381, 231) << QSize(200, 100) << None << None << QRect(0, 0, 640, 512)
            << QList<QRect>{{174, 86, 466, 40}, {180, 400, 450, 30}} << QRect(0, 126, 381, 231);
        QTest::newRow("nowhere free: another window's buttons left clear")
            << QSize(300, 300) << QSize(300, 300)
            << QList<QRect>{{822, 0, 458, 1024}, {0, 541, 822, 483}, {0, 0, 349, 1024}}
            << QList<QRect>{{830, 150, 80, 22}, {10, 990, 80, 22}, {10, 500, 80, 22}} << Screen
            << None << QRect(822, 178, 300, 300);
    }
    void BesidePlace() {
        QFETCH(QSize, Size);
        QFETCH(QSize, Minimum);
        QFETCH(QList<QRect>, Others);
        QFETCH(QList<QRect>, Buttons);
        QFETCH(QRect, Available);
        QFETCH(QList<QRect>, MainButtons);
        QFETCH(QRect, Expected);
        const bool Small = Available.width() < 1000;
        const TBesideScene Scene{Small ? QRect(174, 86, 466, 426) : QRect(355, 109, 461, 426),
                                 MainButtons, Others, Buttons, Available};
        QCOMPARE(::BesidePlace(Size, Minimum, Scene), Expected);
    }
};

QTEST_GUILESS_MAIN(TScreenFitTest)
#include "ScreenFit_test.moc"
