#include "controls/ScreenFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

QPoint FittedPosition(const QRect& Frame, const QRect& Available) {
    const auto Axis = [](int Pos, int Size, int Low, int Span) {
        // The far edge first, then the near one, so an oversized window shows its start.
        Pos = std::min(Pos, Low + Span - Size);
        return std::max(Pos, Low);
    };
    return {Axis(Frame.x(), Frame.width(), Available.x(), Available.width()),
            Axis(Frame.y(), Frame.height(), Available.y(), Available.height())};
}

namespace {

class TScreenFit final : public QObject {
public:
    explicit TScreenFit(QWidget* Window) : QObject(Window), FWindow(Window) {
        Window->installEventFilter(this);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == FWindow && Event->type() == QEvent::Show) {
            Fit();
            // The window manager adds the frame once the window is mapped:
            // look again with the frame's real size.
            QTimer::singleShot(0, this, [this] { Fit(); });
        }
        return false;
    }

private:
    void Fit() {
        const QScreen* Screen = FWindow->screen();
        if (!Screen || !FWindow->isVisible())
            return;
        const QRect Available = Screen->availableGeometry();
        // A window that can be made smaller is, so all of it lies on the
        // screen (a place kept from a larger screen, a large scale factor).
        const QSize Over = FWindow->frameGeometry().size() - Available.size();
        if (Over.width() > 0 || Over.height() > 0)
            FWindow->resize(FWindow->size() - Over.expandedTo(QSize(0, 0)));
        const QRect Frame = FWindow->frameGeometry();
        const QPoint To = FittedPosition(Frame, Available);
        if (To != Frame.topLeft())
            FWindow->move(To);
    }

    QWidget* FWindow;
};

} // namespace

void KeepOnScreen(QWidget* Window) {
    new TScreenFit(Window);
}

namespace {

// The gap between a window and the one it opens beside.
constexpr int Gap = 6;
// Moved further than this from where it was put, a window was moved by hand.
constexpr int MovedByHand = 40;

qint64 Area(const QRect& A, const QRect& B) {
    const QRect Both = A.intersected(B);
    return Both.isEmpty() ? 0 : qint64(Both.width()) * Both.height();
}

// What a place costs: covering the main window's title, menu bar and
// buttons counts before anything, then covering the rest of it, then
// another window's buttons, then the rest of another window, then being
// made smaller.
struct TCover {
    qint64 Keep = 0, Main = 0, Buttons = 0, Others = 0, Lost = 0;
    bool operator<(const TCover& O) const {
        return std::tie(Keep, Main, Buttons, Others, Lost) <
               std::tie(O.Keep, O.Main, O.Buttons, O.Others, O.Lost);
    }
};

TCover CoverOf(const QRect& Place, QSize Size, const TBesideScene& Scene) {
    TCover C;
    for (const QRect& K : Scene.MainButtons)
        C.Keep += Area(Place, K);
    C.Main = Area(Place, Scene.Main);
    C.Lost = qint64(Size.width()) * Size.height() - qint64(Place.width()) * Place.height();
    for (const QRect& B : Scene.Buttons)
        C.Buttons += Area(Place, B);
    for (const QRect& O : Scene.Others)
        C.Others += Area(Place, O);
    return C;
}

// The places beside Next, in the order they are preferred: right, below,
// left, above; along each side first level with Next's start, then with its
// end, then with either end of the screen; each at Size and, where the room
// there is smaller, at the room's size (not under Minimum), and at least
// that.
void AddBeside(QList<QRect>& Places, const QRect& Next, QSize Size, QSize Minimum,
               const QRect& Available) {
    const int RightX = Next.right() + 1 + Gap, BelowY = Next.bottom() + 1 + Gap;
    const QRect Rooms[] = {
        QRect(QPoint(RightX, Available.top()), Available.bottomRight()),
        QRect(QPoint(Available.left(), BelowY), Available.bottomRight()),
        QRect(Available.topLeft(), QPoint(Next.left() - 1 - Gap, Available.bottom())),
        QRect(Available.topLeft(), QPoint(Available.right(), Next.top() - 1 - Gap)),
    };
    for (int I = 0; I < 4; ++I) {
        const QSize Room = Size.boundedTo(Rooms[I].size());
        for (const QSize S : {Size, Room, Room.expandedTo(Minimum)}) {
            if (S.width() < Minimum.width() || S.height() < Minimum.height())
                continue;
            const bool Across = I == 1 || I == 3; // below or above: placed along x
            const int Along[] = {
                Across ? Next.left() : Next.top(),
                Across ? Next.right() + 1 - S.width() : Next.bottom() + 1 - S.height(),
                Across ? Available.left() : Available.top(),
                Across ? Available.right() + 1 - S.width() : Available.bottom() + 1 - S.height(),
            };
            const int Out[] = {RightX, BelowY, Next.left() - Gap - S.width(),
                               Next.top() - Gap - S.height()};
            for (const int A : Along) {
                const QPoint Start = Across ? QPoint(A, Out[I]) : QPoint(Out[I], A);
                Places << QRect(FittedPosition(QRect(Start, S), Available), S);
            }
        }
    }
}

const char* const BesideAtKey = "dinprogBesideAt";
const char* const ByHandKey = "dinprogPlacedByHand";
const char* const FittedKey = "dinprogKeptOnScreen";

// The frame round a window: its own where Qt knows it, else the main
// window's, with room for a grip at the bottom, which window managers give
// a window that can be resized and not the main window. The window manager
// tells of a frame a little after it has mapped a window, and Qt may have
// asked before; until then a frame as large as the usual ones is reckoned
// with, so a window opened then still lies inside the screen and clear of
// the others.
QMargins FrameOf(const QWidget* Window, const QWidget* Main) {
    // Qt's frame of a window the window manager is still framing may be
    // none, or nonsense (a frame smaller than the window).
    const auto Known = [](const QWidget* W) -> std::optional<QMargins> {
        if (!W->isVisible())
            return std::nullopt;
        const QRect F = W->frameGeometry(), C = W->geometry();
        const QMargins M(C.left() - F.left(), C.top() - F.top(), F.right() - C.right(),
                         F.bottom() - C.bottom());
        const auto Sane = [](int Side) { return Side >= 0 && Side <= 64; };
        if (M.isNull() || !Sane(M.left()) || !Sane(M.top()) || !Sane(M.right()) ||
            !Sane(M.bottom()))
            return std::nullopt;
        return M;
    };
    if (const auto Own = Known(Window))
        return *Own;
    QMargins M = Known(Main).value_or(QMargins(4, 28, 4, 6));
    M.setBottom(std::max(M.bottom(), 6));
    return M;
}

QRect FrameRect(const QWidget* Window, const QWidget* Main) {
    return Window->geometry().marginsAdded(FrameOf(Window, Main));
}

// The best place that covers nothing, where there is one: at half its size
// or more before less, at nine tenths of it or more before less, right of
// the main window before below, left and above, at its size before made
// smaller, the nearest to the main window. Every free rectangle
// between the windows shown and the screen's edges is looked at; a handful
// of windows make a few thousand.
std::optional<QRect> FreePlace(QSize Size, QSize Minimum, const TBesideScene& Scene,
                               QList<QRect> Taken) {
    Taken << Scene.Main;
    const QRect& A = Scene.Available;
    QList<int> Lefts = {A.left()}, Rights = {A.right() + 1}, Tops = {A.top()},
               Bottoms = {A.bottom() + 1};
    for (const QRect& T : Taken) {
        Lefts << T.right() + 1 + Gap;
        Rights << T.left() - Gap;
        Tops << T.bottom() + 1 + Gap;
        Bottoms << T.top() - Gap;
    }
    const QRect& M = Scene.Main;
    std::optional<QRect> Best;
    std::tuple<bool, bool, qint64, int, qint64, int> Least;
    for (const int L : Lefts)
        for (const int R : Rights) {
            if (R - L < Minimum.width() || L < A.left() || R > A.right() + 1)
                continue;
            for (const int T : Tops)
                for (const int B : Bottoms) {
                    if (B - T < Minimum.height() || T < A.top() || B > A.bottom() + 1)
                        continue;
                    const QRect Room(L, T, R - L, B - T);
                    if (std::any_of(Taken.begin(), Taken.end(),
                                    [&](const QRect& X) { return X.intersects(Room); }))
                        continue;
                    const QSize S = Size.boundedTo(Room.size());
                    // Level with the main window, or in a corner of the room,
                    // which leaves the rest of it in one piece for the next.
                    const int Lx = Room.left(), Rx = Room.right() + 1 - S.width(), Ty = Room.top(),
                              By = Room.bottom() + 1 - S.height();
                    const QPoint Starts[] = {
                        {std::clamp(M.left(), Lx, Rx), std::clamp(M.top(), Ty, By)},
                        {Lx, Ty},
                        {Rx, Ty},
                        {Lx, By},
                        {Rx, By}};
                    for (const QPoint At : Starts) {
                        const QRect Place(At, S);
                        const int Side = Place.left() > M.right()   ? 0
                                         : Place.top() > M.bottom() ? 1
                                         : Place.right() < M.left() ? 2
                                                                    : 3;
                        // How far from the main window, and how far out of
                        // line with it along the side it is on.
                        const int Far =
                            std::max({0, Place.left() - M.right(), M.left() - Place.right()}) +
                            std::max({0, Place.top() - M.bottom(), M.top() - Place.bottom()}) +
                            (Side == 0 || Side == 2 ? std::abs(Place.top() - M.top())
                                                    : std::abs(Place.left() - M.left()));
                        const qint64 Lost =
                            qint64(Size.width()) * Size.height() - qint64(S.width()) * S.height();
                        const bool Cramped =
                            S.width() < Size.width() / 2 || S.height() < Size.height() / 2;
                        // Made smaller by more than a tenth, it gives way
                        // to a place on another side that keeps it whole.
                        const bool Smaller = Lost * 10 > qint64(Size.width()) * Size.height();
                        qint64 Over = 0; // of the other windows, where they may be covered
                        for (const QRect& O : Scene.Others)
                            Over += Area(Place, O);
                        const std::tuple<bool, bool, qint64, int, qint64, int> Cost{
                            Cramped, Smaller, Over, Side, Lost, Far};
                        if (!Best || Cost < Least) {
                            Best = Place;
                            Least = Cost;
                        }
                    }
                }
        }
    return Best;
}

} // namespace

QRect BesidePlace(QSize Size, QSize Minimum, const TBesideScene& Scene) {
    Minimum = Minimum.boundedTo(Size);
    if (const auto Free = FreePlace(Size, Minimum, Scene, Scene.Others))
        return *Free;
    // Clear of the main window and of the others' buttons and title bars,
    // over as little of the others as may be. Their buttons go by rows,
    // which keeps the rooms between them few.
    QList<QRect> Rows;
    for (const QRect& B : Scene.Buttons) {
        auto Row = std::find_if(Rows.begin(), Rows.end(), [&](const QRect& R) {
            return std::abs(R.center().y() - B.center().y()) < 16 &&
                   R.adjusted(-200, 0, 200, 0).intersects(B);
        });
        if (Row == Rows.end())
            Rows << B;
        else
            *Row = Row->united(B);
    }
    if (const auto Clear = FreePlace(Size, Minimum, Scene, Rows + Scene.MainButtons))
        return *Clear;
    // Made smaller to cover less, a window stays of use at half its size.
    Minimum = Minimum.expandedTo(Size / 2).boundedTo(Size);
    // Nowhere free: beside the main window or another, covering least.
    QList<QRect> Places;
    AddBeside(Places, Scene.Main, Size, Minimum, Scene.Available);
    for (const QRect& Other : Scene.Others)
        AddBeside(Places, Other, Size, Minimum, Scene.Available);
    // Over another window, just clear of its buttons.
    for (const QRect& Button : Scene.Buttons)
        AddBeside(Places, Button, Size, Minimum, Scene.Available);
    // Over the main window, if it must be, between its menu bar and its
    // buttons.
    int Top = Scene.Main.top(), Bottom = Scene.Main.bottom() + 1;
    for (const QRect& K : Scene.MainButtons) {
        if (K.center().y() < Scene.Main.center().y())
            Top = std::max(Top, K.bottom() + 1);
        else
            Bottom = std::min(Bottom, K.top());
    }
    const QRect& A = Scene.Available;
    const QSize Band(std::min(Size.width(), A.width()), std::min(Size.height(), Bottom - Top));
    if (Band.height() >= Minimum.height())
        for (const int X : {Scene.Main.left(), A.left(), A.right() + 1 - Band.width(),
                            Scene.Main.right() + 1 - Band.width()})
            Places << QRect(FittedPosition(QRect(QPoint(X, Top), Band), A), Band);
    QRect Best;
    TCover Least{std::numeric_limits<qint64>::max(), 0, 0, 0, 0};
    for (const QRect& Place : Places) {
        const TCover Cover = CoverOf(Place, Size, Scene);
        // The first of equals wins: the preferred side, at the full size.
        if (Cover < Least) {
            Least = Cover;
            Best = Place;
        }
    }
    return Best;
}

bool PlacedByHand(const QWidget* Window) {
    if (Window->property(ByHandKey).toBool())
        return true;
    const QVariant At = Window->property(BesideAtKey);
    if (!At.isValid())
        return false;
    // The window manager may set a window off by its frame as it maps it;
    // a technician's drag moves it further.
    const QRect Put = At.toRect(), Now = Window->geometry();
    return (Put.topLeft() - Now.topLeft()).manhattanLength() > MovedByHand ||
           Put.size() != Now.size();
}

void SetPlacedByHand(QWidget* Window) {
    Window->setProperty(ByHandKey, true);
}

void ShowBeside(QWidget* Window, QWidget* Main) {
    if (!Window->property(FittedKey).toBool()) {
        Window->setProperty(FittedKey, true);
        KeepOnScreen(Window);
    }
    if (!Window->isVisible() && !PlacedByHand(Window)) {
        TBesideScene Scene;
        const QScreen* Screen = Main->screen();
        Scene.Available = Screen ? Screen->availableGeometry() : QRect(0, 0, 1280, 1024);
        Scene.Main = FrameRect(Main, Main);
        // Its title bar, menu bar and buttons, never to be covered while
        // anywhere else will do.
        Scene.MainButtons << QRect(Scene.Main.topLeft(),
                                   QPoint(Scene.Main.right(), Main->geometry().top() - 1));
        for (const QWidget* B : Main->findChildren<QWidget*>())
            if ((qobject_cast<const QAbstractButton*>(B) || qobject_cast<const QMenuBar*>(B)) &&
                B->isVisible() && !qobject_cast<const QRadioButton*>(B))
                Scene.MainButtons << QRect(B->mapToGlobal(QPoint(0, 0)), B->size());
        for (QWidget* Other : QApplication::topLevelWidgets()) {
            if (Other == Window || Other == Main || !Other->isVisible() ||
                !(Other->windowType() == Qt::Window || Other->windowType() == Qt::Dialog))
                continue;
            const QRect Frame = FrameRect(Other, Main);
            Scene.Others << Frame;
            // Its title bar, by which it is moved, counts as a button.
            Scene.Buttons << QRect(Frame.topLeft(),
                                   QPoint(Frame.right(), Other->geometry().top() - 1));
            for (const QAbstractButton* B : Other->findChildren<QAbstractButton*>())
                if (B->isVisible())
                    Scene.Buttons << QRect(B->mapToGlobal(QPoint(0, 0)), B->size());
        }
        // The style and the layout as they will be when it is shown, so
        // its least size is the one it will keep to; a window whose size
        // its layout gives has it only then.
        Window->ensurePolished();
        if (QLayout* Layout = Window->layout())
            Layout->activate();
        if (!Window->testAttribute(Qt::WA_Resized))
            Window->adjustSize();
        const QMargins Frame = FrameOf(Window, Main);
        const QSize Outer = Window->size().grownBy(Frame);
        const QSize Least =
            Window->minimumSizeHint().expandedTo(Window->minimumSize()).grownBy(Frame);
        // The client area: a window not shown yet is placed by it.
        Window->setGeometry(BesidePlace(Outer, Least, Scene).marginsRemoved(Frame));
        Window->setProperty(BesideAtKey, Window->geometry());
    }
    Window->show();
    Window->raise();
    Window->activateWindow();
}
