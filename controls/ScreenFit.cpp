#include "controls/ScreenFit.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

QPoint FittedPosition(const QRect& Frame, const QRect& Available) {
    const auto Axis = [](int Pos, int Size, int Low, int Span) {
        // The far edge first, then the near one, so an oversized window shows its start.
        Pos = std::min(Pos, Low + Span - Size);
        return std::max(Pos, Low);
    };
    return {Axis(Frame.x(), Frame.width(), Available.x(), Available.width()),
            Axis(Frame.y(), Frame.height(), Available.y(), Available.height())};
}

QPoint BesidePosition(const QRect& Main, int Width, const QRect& Available) {
    constexpr int Gap = 9;
    int Left = Main.right() + Gap;
    if (Left + Width > Available.right() && Main.left() - Gap - Width >= Available.left())
        Left = Main.left() - Gap - Width;
    return {Left, Main.top()};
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
        const QRect Frame = FWindow->frameGeometry();
        const QPoint To = FittedPosition(Frame, Screen->availableGeometry());
        if (To != Frame.topLeft())
            FWindow->move(To);
    }

    QWidget* FWindow;
};

} // namespace

void KeepOnScreen(QWidget* Window) {
    new TScreenFit(Window);
}

void ShowBeside(QWidget* Window, QWidget* Main) {
    if (!Window->isVisible()) {
        const int Width = Window->frameGeometry().width();
        const QScreen* Screen = Main->screen();
        Window->move(
            BesidePosition(Main->frameGeometry(), Width,
                           Screen ? Screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20)));
    }
    Window->show();
    Window->raise();
    Window->activateWindow();
}
