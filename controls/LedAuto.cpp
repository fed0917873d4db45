#include "controls/LedAuto.h"

#include "controls/GenericLed.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr QRgb Olive = qRgb(128, 128, 0);
constexpr QRgb Maroon = qRgb(128, 0, 0);

// Draws every pixel of Key inside Area in Brush instead; a key colour is
// matched exactly, so a neighbouring shade is never caught.
void ReplaceKeyColor(QImage& Image, const QRect& Area, QRgb Key, QRgb Brush) {
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
        for (int X = Area.left(); X <= Area.right(); ++X)
            if (Image.pixel(X, Y) == Key)
                Image.setPixel(X, Y, Brush);
}

} // namespace

TLedAuto::TLedAuto(QWidget* Parent)
    : QWidget(Parent), FLedBitmap(GenericLedBitmap()), FLedLit(false),
      FBitmapRect(FLedBitmap.rect()), FLampRect(5, 5, 5, 5), FAutoSelectColor(true),
      FLedOnColor(lcRed), FLedOffColor(lcMaroon), FLedStatus(lsOff), FLedType(ltOut), FBus(128),
      FValue(0) {
    // Every pixel gets painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Bounds clamp every later resize and setGeometry; resizeEvent catches a
    // caller who widens the bounds themselves.
    setFixedSize(FLedBitmap.size());
}

QSize TLedAuto::sizeHint() const {
    return FLedBitmap.size();
}

void TLedAuto::SetLedOnColor(TLedOnColors Value) {
    FLedOnColor = Value;
    if (FAutoSelectColor)
        FLedOffColor = static_cast<TLedOffColors>(Value);
    Invalidate();
}

void TLedAuto::SetLedOffColor(TLedOffColors Value) {
    FLedOffColor = Value;
    if (FAutoSelectColor)
        FLedOnColor = static_cast<TLedOnColors>(Value);
    Invalidate();
}

void TLedAuto::SetLedStatus(TLedStatus Value) {
    if (Value == FLedStatus)
        return;
    FLedStatus = Value;
    FLedLit = Value == lsOn;
    Invalidate();
}

void TLedAuto::SetLedType(TLedType Value) {
    FLedType = Value;
    Invalidate();
}

void TLedAuto::Click() {
    if (OnClick)
        OnClick(this);
    if (FLedType == ltOut) {
        FLedStatus = FLedStatus == lsOn ? lsOff : lsOn;
        FLedLit = FLedStatus == lsOn;
        Invalidate();
    }
}

void TLedAuto::Invalidate() {
    ++FInvalidateCount;
    update();
}

void TLedAuto::paintEvent(QPaintEvent*) {
    // Read at every paint, so the corners follow a parent that changes colour.
    const QWidget* Surface = parentWidget() ? parentWidget() : this;
    const QRgb Background = Surface->palette().color(Surface->backgroundRole()).rgb();
    const QRgb Lamp = FLedLit ? LedOnColorTable[FLedOnColor] : LedOffColorTable[FLedOffColor];

    QImage Picture = FLedBitmap;
    ReplaceKeyColor(Picture, FBitmapRect, Olive, Background);
    ReplaceKeyColor(Picture, FLampRect, Maroon, Lamp);

    QPainter Painter(this);
    // Whole device pixels per bitmap pixel on high-density screens: a blurred
    // 15-pixel lamp is unreadable.
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    Painter.drawImage(FBitmapRect, Picture);
}

void TLedAuto::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    if (size() != FLedBitmap.size())
        setFixedSize(FLedBitmap.size());
}

void TLedAuto::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton)
        FPressed = true;
    Event->accept();
}

// A click is a left press and its release both on the lamp; moving off the
// lamp before releasing takes the click back.
void TLedAuto::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) {
        Event->accept();
        return;
    }
    const bool WasPressed = FPressed;
    FPressed = false;
    Event->accept();
    if (WasPressed && rect().contains(Event->position().toPoint()))
        Click();
}
