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

    void BesidePosition_data() {
        QTest::addColumn<QRect>("Main");
        QTest::addColumn<int>("Width");
        QTest::addColumn<QRect>("Available");
        QTest::addColumn<QPoint>("Expected");
        const QRect Screen(0, 0, 1280, 1024);
        QTest::newRow("room on the right: right of it, top edges level")
            << QRect(356, 129, 466, 392) << 300 << Screen << QPoint(830, 129);
        QTest::newRow("room on the left only: left of it")
            << QRect(700, 129, 466, 392) << 300 << Screen << QPoint(391, 129);
        // Scale factor 2 on 1280 x 1024: the main window pulled in to 174.
        QTest::newRow("room on neither side: right of it, for the screen fit")
            << QRect(174, 120, 466, 392) << 300 << QRect(0, 0, 640, 512) << QPoint(648, 120);
        QTest::newRow("just room on the left")
            << QRect(309, 0, 466, 392) << 300 << Screen.adjusted(0, 0, -500, 0) << QPoint(0, 0);
    }
    void BesidePosition() {
        QFETCH(QRect, Main);
        QFETCH(int, Width);
        QFETCH(QRect, Available);
        QFETCH(QPoint, Expected);
        QCOMPARE(::BesidePosition(Main, Width, Available), Expected);
    }
};

QTEST_GUILESS_MAIN(TScreenFitTest)
#include "ScreenFit_test.moc"
