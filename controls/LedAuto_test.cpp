/*
 * Checks TLedAuto from the outside, through what it paints, how many repaints it requests, how it
 * answers mouse events and which size it ends at. Painting tests render a lamp into an image and
 * compare every pixel with a grid kept here; the helpers return an empty string for a match, so a
 * failure can name the first wrong pixel. The other tests mostly run tables of cases, each on a
 * fresh lamp, so no state passes from one case to the next. Repaint counts are taken as
 * differences around the step under test.
 */
#include "controls/LedAuto.h"

#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <functional>
#include <vector>

namespace {

// The lamp picture as the test expects it, written out independently of the
// control's own copy: O olive (becomes background), M maroon (becomes the lamp
// colour), K black, W white, S silver, G gray.
constexpr std::array<const char*, 15> ExpectedGrid = {
    "OOOOOKKKKKOOOOO", "OOOKKWWWSSKKOOO", "OOKWSGKKKGSSKOO", "OKWSKKKKKKKSSKO", "OKSKKKKKKKKKSKO",
    "KWGKKKSSMKKKGSK", "KWKKKSMMMMKKKSK", "KWKKKMMMMMKKKGK", "KSKKKMMMMMKKKGK", "KSGKKKMMMKKKGGK",
    "OKSKKKKKKKKKGKO", "OKSSKKKKKKKGGKO", "OOKSSKKKKGGGKOO", "OOOKKSSGGGKKOOO", "OOOOOKKKKKOOOOO",
};

// The grid is indexed row first, so Y picks the string and X the letter in it. Only the 'O' and
// 'M' letters depend on the arguments; the housing colours are the same for every lamp.
QRgb ExpectedPixel(int X, int Y, QRgb Background, QRgb Lamp) {
    switch (ExpectedGrid[Y][X]) {
    case 'O':
        return Background;
    case 'M':
        return Lamp;
    case 'W':
        return qRgb(255, 255, 255);
    case 'S':
        return qRgb(192, 192, 192);
    case 'G':
        return qRgb(128, 128, 128);
    default:
        return qRgb(0, 0, 0);
    }
}

// Renders Led alone, onto a colour no paint step uses, so a pixel the lamp
// leaves unpainted shows up as a mismatch.
QImage Render(QWidget& Led, qreal Ratio = 1) {
    // The image is sized in device pixels: a 15 x 15 lamp at ratio 2 needs 30 x 30. Setting the
    // ratio on it makes the painter scale the lamp's logical coordinates to fill that.
    QImage Image(Led.size() * Ratio, QImage::Format_RGB32);
    Image.setDevicePixelRatio(Ratio);
    Image.fill(qRgb(1, 2, 3));
    // The empty flags leave out DrawWindowBackground and DrawChildren, so Qt fills nothing in
    // beneath the lamp and the fill colour survives wherever paintEvent misses a pixel.
    Led.render(&Image, QPoint(), QRegion(), QWidget::RenderFlags());
    return Image;
}

QString Rgb(QRgb C) {
    return QStringLiteral("(%1,%2,%3)").arg(qRed(C)).arg(qGreen(C)).arg(qBlue(C));
}

// Empty when every device pixel of Image shows the grid with Background in
// the corners and Lamp in the spot; otherwise the first difference.
QString CompareWithGrid(const QImage& Image, QRgb Background, QRgb Lamp, int Ratio = 1) {
    // Checked first, because a larger image would index past the end of the grid below.
    if (Image.size() != QSize(15, 15) * Ratio)
        return QStringLiteral("image is %1 x %2").arg(Image.width()).arg(Image.height());
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X) {
            // Integer division maps a device pixel back to its grid pixel: at ratio 2, columns 12
            // and 13 both give column 6.
            const QRgb Want = ExpectedPixel(X / Ratio, Y / Ratio, Background, Lamp);
            // The wanted colours come from qRgb, which sets the alpha byte to 0xff. Forcing the
            // same byte here leaves only red, green and blue to differ.
            const QRgb Got = Image.pixel(X, Y) | 0xff000000u;
            if (Got != Want)
                return QStringLiteral("pixel %1,%2 is %3, expected %4")
                    .arg(X)
                    .arg(Y)
                    .arg(Rgb(Got), Rgb(Want));
        }
    return {};
}

// Writes to the widget's own background role, the same role paintEvent looks up on the parent, so
// the colour set here is the one the corners must show.
void SetBackground(QWidget& Widget, QRgb Color) {
    QPalette P = Widget.palette();
    P.setColor(Widget.backgroundRole(), QColor(Color));
    Widget.setPalette(P);
}

// Reads the repaint requests the control counts for us.
class TProbeLed : public TLedAuto {
public:
    using TLedAuto::InvalidateCount;
    using TLedAuto::TLedAuto;
};

// Matches no colour of the grid and no entry of the lamp tables, so a corner painted from the
// wrong source cannot pass by coincidence.
constexpr QRgb Panel = qRgb(10, 200, 30);

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test of its own. A
// new test has to be declared here, or it never runs.
class TLedAutoTest : public QObject {
    Q_OBJECT

private slots:
    void NewLampHasTheDefaultsAndRequestedNoRepaint();
    void PaintShowsTheGridWithBackgroundCornersAndLampSpot();
    void CornersFollowAChangeOfTheParentColour();
    void PaintIsCrispAtDoubleDensity();
    void SettersRequestRepaintsAsAgreed();
    void ColourCoupling();
    void ClickCallsTheHandlerFirstThenOutputLampsTurnOver();
    void OnlyALeftPressAndReleaseOnTheLampIsAClick();
    void AnySizeGivenEndsAtFifteenByFifteen();
    void PropertiesGoThroughTheSetters();
};

void TLedAutoTest::NewLampHasTheDefaultsAndRequestedNoRepaint() {
    TProbeLed Led;
    QCOMPARE(Led.AutoSelectColor(), true);
    QCOMPARE(Led.LedOnColor(), lcRed);
    QCOMPARE(Led.LedOffColor(), lcMaroon);
    QCOMPARE(Led.LedStatus(), lsOff);
    QCOMPARE(Led.LedType(), ltOut);
    QCOMPARE(Led.Descrip(), QString());
    QCOMPARE(Led.Bus(), 128);
    QCOMPARE(Led.Value(), 0);
    QCOMPARE(Led.Group(), QString());
    QCOMPARE(Led.size(), QSize(15, 15));
    // The constructor stores its fields directly instead of calling the setters; going through
    // SetLedOnColor, for instance, would already count one request.
    QCOMPARE(Led.InvalidateCount(), 0);
}

// Each case sets up one lamp and names the colour its spot must have. The olive case depends on
// the order inside paintEvent: the corners are replaced before the spot. The other way round, the
// fresh olive spot would itself be taken for a corner and turn into the background.
void TLedAutoTest::PaintShowsTheGridWithBackgroundCornersAndLampSpot() {
    struct Case {
        const char* Name;
        std::function<void(TLedAuto&)> Setup;
        QRgb Spot;
    } Cases[] = {
        {"new lamp: maroon spot", [](TLedAuto&) {}, qRgb(128, 0, 0)},
        {"lit: red spot", [](TLedAuto& L) { L.SetLedStatus(lsOn); }, qRgb(255, 0, 0)},
        {"coupled to blue, off: navy spot", [](TLedAuto& L) { L.SetLedOnColor(lcBlue); },
         qRgb(0, 0, 128)},
        {"coupled to blue, lit: blue spot",
         [](TLedAuto& L) {
             L.SetLedOnColor(lcBlue);
             L.SetLedStatus(lsOn);
         },
         qRgb(0, 0, 255)},
        {"uncoupled: lit shows on colour, off colour unused",
         [](TLedAuto& L) {
             // The coupling has to go off first. With it on, choosing lcLime would pull the off
             // colour from lcGray to lcGreen, and the case would no longer hold two unrelated
             // colours.
             L.SetAutoSelectColor(false);
             L.SetLedOffColor(lcGray);
             L.SetLedOnColor(lcLime);
             L.SetLedStatus(lsOn);
         },
         qRgb(0, 255, 0)},
        {"lit then off again: back to maroon",
         [](TLedAuto& L) {
             L.SetLedStatus(lsOn);
             L.SetLedStatus(lsOff);
         },
         qRgb(128, 0, 0)},
        // Olive as a lamp colour must not leak into the corners or back.
        {"olive off colour", [](TLedAuto& L) { L.SetLedOffColor(lcOlive); }, qRgb(128, 128, 0)},
    };
    for (const auto& C : Cases) {
        QWidget Parent;
        SetBackground(Parent, Panel);
        // Declared after Parent, so it is destroyed first and leaves the parent's child list. In
        // the opposite order Parent would delete a lamp that lives on the stack.
        TLedAuto Led(&Parent);
        C.Setup(Led);
        const QString Diff = CompareWithGrid(Render(Led), Panel, C.Spot);
        // On failure QVERIFY2 returns from the test function, so the cases after the first failing
        // one do not run. The name in the message tells which one it was.
        QVERIFY2(Diff.isEmpty(), qPrintable(QString(C.Name) + ": " + Diff));
    }
}

void TLedAutoTest::CornersFollowAChangeOfTheParentColour() {
    QWidget Parent;
    SetBackground(Parent, Panel);
    TLedAuto Led(&Parent);
    // The corners show what the lamp sits on, not the lamp's own palette.
    SetBackground(Led, qRgb(7, 7, 7));
    QString Diff = CompareWithGrid(Render(Led), Panel, qRgb(128, 0, 0));
    QVERIFY2(Diff.isEmpty(), qPrintable(Diff));

    // Read at paint time, not copied once.
    const QRgb Changed = qRgb(200, 100, 50);
    // The same lamp is rendered again with no setter called on it, so the new corner colour can
    // only come from the lookup in paintEvent.
    SetBackground(Parent, Changed);
    Diff = CompareWithGrid(Render(Led), Changed, qRgb(128, 0, 0));
    QVERIFY2(Diff.isEmpty(), qPrintable(Diff));
}

// Ratio 2 goes to both helpers: Render makes a 30 x 30 image, and the comparison expects each grid
// pixel as a 2 x 2 block of one exact colour.
void TLedAutoTest::PaintIsCrispAtDoubleDensity() {
    QWidget Parent;
    SetBackground(Parent, Panel);
    TLedAuto Led(&Parent);
    Led.SetLedStatus(lsOn);
    // Every bitmap pixel must fill its 2 x 2 device pixels in one colour:
    // smoothing would mix the spot into the housing.
    const QString Diff = CompareWithGrid(Render(Led, 2), Panel, qRgb(255, 0, 0), 2);
    QVERIFY2(Diff.isEmpty(), qPrintable(Diff));
}

// Setup brings the lamp into its starting state and Act is the step that is measured. The table
// fixes a difference between the setters: the status setter skips an unchanged value, while the
// colour and type setters request a repaint even then.
void TLedAutoTest::SettersRequestRepaintsAsAgreed() {
    struct Case {
        const char* Name;
        std::function<void(TLedAuto&)> Setup;
        std::function<void(TLedAuto&)> Act;
        int Repaints;
    } Cases[] = {
        {"lsOn on a lit lamp", [](TLedAuto& L) { L.SetLedStatus(lsOn); },
         [](TLedAuto& L) { L.SetLedStatus(lsOn); }, 0},
        {"lsOff on a dark lamp", [](TLedAuto&) {}, [](TLedAuto& L) { L.SetLedStatus(lsOff); }, 0},
        {"lsOn on a dark lamp", [](TLedAuto&) {}, [](TLedAuto& L) { L.SetLedStatus(lsOn); }, 1},
        {"lsOff on a lit lamp", [](TLedAuto& L) { L.SetLedStatus(lsOn); },
         [](TLedAuto& L) { L.SetLedStatus(lsOff); }, 1},
        {"on colour unchanged", [](TLedAuto&) {}, [](TLedAuto& L) { L.SetLedOnColor(lcRed); }, 1},
        {"off colour unchanged", [](TLedAuto&) {}, [](TLedAuto& L) { L.SetLedOffColor(lcMaroon); },
         1},
        {"type unchanged", [](TLedAuto&) {}, [](TLedAuto& L) { L.SetLedType(ltOut); }, 1},
        {"type changed", [](TLedAuto&) {}, [](TLedAuto& L) { L.SetLedType(ltIn); }, 1},
        {"plain stores", [](TLedAuto&) {},
         [](TLedAuto& L) {
             L.SetAutoSelectColor(false);
             L.SetDescrip("x");
             L.SetBus(1);
             L.SetValue(2);
             L.SetGroup("g");
         },
         0},
    };
    for (const auto& C : Cases) {
        TProbeLed Led;
        C.Setup(Led);
        // Setup may have requested repaints of its own. For "lsOff on a lit lamp" the count is 1
        // here and 2 after Act, which gives the expected 1.
        const int Before = Led.InvalidateCount();
        C.Act(Led);
        QVERIFY2(Led.InvalidateCount() - Before == C.Repaints, C.Name);
    }
    // lsOn on a lit lamp changes nothing either.
    TProbeLed Led;
    Led.SetLedStatus(lsOn);
    Led.SetLedStatus(lsOn);
    QCOMPARE(Led.LedStatus(), lsOn);
    // This lamp has no parent, so paintEvent falls back to the lamp's own palette for the corners.
    QCOMPARE(CompareWithGrid(Render(Led), Led.palette().window().color().rgb(), qRgb(255, 0, 0)),
             QString());
}

// Coupled colours share an index in the two enums. Yellow then navy shows it: lcYellow is 3 and
// brings lcOlive, then lcNavy is 4 and brings lcBlue, which overwrites the yellow.
void TLedAutoTest::ColourCoupling() {
    struct Case {
        const char* Name;
        std::function<void(TLedAuto&)> Act;
        TLedOnColors On;
        TLedOffColors Off;
    } Cases[] = {
        {"coupled: on blue brings off navy", [](TLedAuto& L) { L.SetLedOnColor(lcBlue); }, lcBlue,
         lcNavy},
        {"uncoupled: off keeps maroon",
         [](TLedAuto& L) {
             L.SetAutoSelectColor(false);
             L.SetLedOnColor(lcBlue);
         },
         lcBlue, lcMaroon},
        {"coupled: off green brings on lime", [](TLedAuto& L) { L.SetLedOffColor(lcGreen); },
         lcLime, lcGreen},
        {"uncoupled: on keeps red",
         [](TLedAuto& L) {
             L.SetAutoSelectColor(false);
             L.SetLedOffColor(lcGreen);
         },
         lcRed, lcGreen},
        // A description stores both colours; the last one applied wins.
        {"coupled: yellow then navy ends blue/navy",
         [](TLedAuto& L) {
             L.SetLedOnColor(lcYellow);
             L.SetLedOffColor(lcNavy);
         },
         lcBlue, lcNavy},
        {"turning the coupling on changes neither colour",
         [](TLedAuto& L) {
             L.SetAutoSelectColor(false);
             L.SetLedOnColor(lcWhite);
             L.SetAutoSelectColor(true);
         },
         lcWhite, lcMaroon},
        {"coupling acts at the next colour assignment",
         [](TLedAuto& L) {
             L.SetAutoSelectColor(false);
             L.SetLedOnColor(lcWhite);
             L.SetAutoSelectColor(true);
             // The coupling is back on, so index 6 is carried over to the on colour and lcWhite
             // gives way to lcAqua.
             L.SetLedOffColor(lcTeal);
         },
         lcAqua, lcTeal},
    };
    for (const auto& C : Cases) {
        TLedAuto Led;
        C.Act(Led);
        QVERIFY2(Led.LedOnColor() == C.On, C.Name);
        QVERIFY2(Led.LedOffColor() == C.Off, C.Name);
    }
}

// SeenByHandler lists the status at each handler call, which proves the order: an ltOut lamp
// clicked twice from off reports off, then on, and ends off. If the lamp turned over before the
// call, the list would be on, then off.
void TLedAutoTest::ClickCallsTheHandlerFirstThenOutputLampsTurnOver() {
    struct Case {
        const char* Name;
        TLedType Type;
        TLedStatus Start;
        bool Handler;
        int Clicks;
        std::vector<TLedStatus> SeenByHandler;
        TLedStatus End;
        int Repaints;
    } Cases[] = {
        {"ltIn off stays off", ltIn, lsOff, true, 1, {lsOff}, lsOff, 0},
        {"ltIn on stays on", ltIn, lsOn, true, 2, {lsOn, lsOn}, lsOn, 0},
        {"ltOut off: handler sees off, then on", ltOut, lsOff, true, 1, {lsOff}, lsOn, 1},
        {"ltOut second click turns it off", ltOut, lsOff, true, 2, {lsOff, lsOn}, lsOff, 2},
        {"ltOut without a handler still turns over", ltOut, lsOn, false, 1, {}, lsOff, 1},
    };
    for (const auto& C : Cases) {
        QWidget Parent;
        TProbeLed Led(&Parent);
        Led.SetLedType(C.Type);
        Led.SetLedStatus(C.Start);
        std::vector<TLedStatus> Seen;
        if (C.Handler)
            Led.OnClick = [&](TLedAuto* Sender) {
                // Inside the lambda a failed QVERIFY records the failure but returns only from the
                // lambda, so the test function goes on.
                QVERIFY(Sender == &Led);
                Seen.push_back(Sender->LedStatus());
            };
        Parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Parent));
        // Taken after the type and status were set, since SetLedType has already requested a
        // repaint. What remains is one request for each click that turns an ltOut lamp over.
        const int Before = Led.InvalidateCount();
        for (int I = 0; I < C.Clicks; ++I)
            QTest::mouseClick(&Led, Qt::LeftButton, {}, QPoint(7, 7));
        QVERIFY2(Seen == C.SeenByHandler, C.Name);
        QVERIFY2(Led.LedStatus() == C.End, C.Name);
        QVERIFY2(Led.InvalidateCount() - Before == C.Repaints, C.Name);
        // The lit spot must follow the status the click left.
        const QRgb Spot = C.End == lsOn ? qRgb(255, 0, 0) : qRgb(128, 0, 0);
        const QRgb Background = Parent.palette().color(Parent.backgroundRole()).rgb();
        const QString Diff = CompareWithGrid(Render(Led), Background, Spot);
        QVERIFY2(Diff.isEmpty(), qPrintable(QString(C.Name) + ": " + Diff));
    }
}

// Counts handler calls for a press and a release at chosen points. The lamp tests its whole
// rectangle, not the drawn disc: 2,12 lies inside the 15 x 15 area, while 20,7 is beyond its last
// column, 14.
void TLedAutoTest::OnlyALeftPressAndReleaseOnTheLampIsAClick() {
    struct Case {
        const char* Name;
        Qt::MouseButton Button;
        QPoint Press;
        QPoint Release;
        int Clicks;
    } Cases[] = {
        {"left press and release inside", Qt::LeftButton, {7, 7}, {2, 12}, 1},
        {"released off the lamp takes it back", Qt::LeftButton, {7, 7}, {20, 7}, 0},
        {"right button", Qt::RightButton, {7, 7}, {7, 7}, 0},
    };
    for (const auto& C : Cases) {
        QWidget Parent;
        Parent.resize(60, 40);
        TLedAuto Led(&Parent);
        int Handled = 0;
        Led.OnClick = [&](TLedAuto*) { ++Handled; };
        Parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Parent));
        QTest::mousePress(&Led, C.Button, {}, C.Press);
        // The press grabs the mouse, so the release reaches the lamp wherever it is.
        QTest::mouseRelease(&Led, C.Button, {}, C.Release);
        QVERIFY2(Handled == C.Clicks, C.Name);
        // A new lamp is ltOut and off, so the one accepted click must leave it on and a refused
        // one must leave it off.
        QVERIFY2(Led.LedStatus() == (C.Clicks ? lsOn : lsOff), C.Name);
    }
}

// Two mechanisms are tested. Plain resizes are clamped by the fixed bounds at once, even on a
// hidden lamp. The cases that replace the bounds really get 40 x 20, and only resizeEvent brings
// the lamp back, which for a hidden lamp waits until the window shows.
void TLedAutoTest::AnySizeGivenEndsAtFifteenByFifteen() {
    struct Case {
        const char* Name;
        std::function<void(QWidget&)> Act;
        // Whether a hidden lamp reads 15 x 15 already before it is shown; Qt
        // tells a hidden widget of its new size only when it shows.
        bool HiddenAtOnce;
    } Cases[] = {
        {"resize", [](QWidget& W) { W.resize(40, 20); }, true},
        {"setGeometry", [](QWidget& W) { W.setGeometry(3, 4, 40, 20); }, true},
        {"bounds widened, then resized",
         [](QWidget& W) {
             W.setMinimumSize(0, 0);
             W.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
             W.resize(40, 20);
         },
         false},
        {"setFixedSize", [](QWidget& W) { W.setFixedSize(40, 20); }, false},
    };
    for (const auto& C : Cases) {
        // Given the size while shown.
        {
            QWidget Parent;
            Parent.resize(80, 60);
            TLedAuto Led(&Parent);
            Parent.show();
            QVERIFY(QTest::qWaitForWindowExposed(&Parent));
            C.Act(Led);
            QVERIFY2(Led.size() == QSize(15, 15), C.Name);
        }
        // Given the size before the window shows, as a description would.
        {
            QWidget Parent;
            Parent.resize(80, 60);
            TLedAuto Led(&Parent);
            C.Act(Led);
            if (C.HiddenAtOnce)
                QVERIFY2(Led.size() == QSize(15, 15), C.Name);
            // Showing the window delivers the resize event held back so far, so from here on every
            // case must read 15 x 15.
            Parent.show();
            QVERIFY(QTest::qWaitForWindowExposed(&Parent));
            QVERIFY2(Led.size() == QSize(15, 15), C.Name);
        }
    }
    // A layout that offers more room leaves it at its size as well.
    QWidget Parent;
    auto* Layout = new QVBoxLayout(&Parent);
    auto* Led = new TLedAuto;
    // The layout makes the lamp a child of Parent, which deletes it; that is why this one is
    // allocated with new and not deleted here.
    Layout->addWidget(Led);
    Parent.resize(200, 100);
    Parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Parent));
    QCOMPARE(Led->size(), QSize(15, 15));
}

// Covers the path through the meta-object, where setProperty looks each name up and calls its
// WRITE function. It returns false for a name that is not declared, so each call is verified.
void TLedAutoTest::PropertiesGoThroughTheSetters() {
    // A description applies its stored properties by name, in published order.
    TProbeLed Led;
    QVERIFY(Led.setProperty("AutoSelectColor", true));
    QVERIFY(Led.setProperty("LedOnColor", QVariant::fromValue(lcYellow)));
    // The coupling is on, so navy also replaces the yellow set just before with blue.
    QVERIFY(Led.setProperty("LedOffColor", QVariant::fromValue(lcNavy)));
    QVERIFY(Led.setProperty("LedStatus", QVariant::fromValue(lsOn)));
    QVERIFY(Led.setProperty("LedType", QVariant::fromValue(ltIn)));
    QVERIFY(Led.setProperty("Descrip", QString("Udgang 1")));
    QVERIFY(Led.setProperty("Bus", 3));
    QVERIFY(Led.setProperty("Value", -7));
    QVERIFY(Led.setProperty("Group", QString("A")));
    QCOMPARE(Led.LedOnColor(), lcBlue);
    QCOMPARE(Led.LedOffColor(), lcNavy);
    QCOMPARE(Led.LedStatus(), lsOn);
    QCOMPARE(Led.LedType(), ltIn);
    // Two colours, the status and the type request one repaint each; the other five properties
    // only store their value.
    QCOMPARE(Led.InvalidateCount(), 4);
    QCOMPARE(Led.property("Descrip").toString(), QString("Udgang 1"));
    QCOMPARE(Led.property("Bus").toInt(), 3);
    QCOMPARE(Led.property("Value").toInt(), -7);
    QCOMPARE(Led.property("Group").toString(), QString("A"));
    QCOMPARE(Led.property("LedOnColor").value<TLedOnColors>(), lcBlue);
}

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TLedAutoTest)
#include "LedAuto_test.moc"
