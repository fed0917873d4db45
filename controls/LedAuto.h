#pragma once
// TLedAuto: a 15 x 15 indicator lamp. It draws GENERICLED with its corners in
// the parent's background colour and its spot in the on or the off colour; a
// lamp of type ltOut also works as a push-on/push-off switch.
//
// GUI thread only.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

enum TLedStatus : uint8_t { lsOff, lsOn };
enum TLedType : uint8_t { ltIn, ltOut };
enum TLedOnColors : uint8_t {
    lcSilver,
    lcRed,
    lcLime,
    lcYellow,
    lcBlue,
    lcFuchsia,
    lcAqua,
    lcWhite
};
enum TLedOffColors : uint8_t {
    lcBlack,
    lcMaroon,
    lcGreen,
    lcOlive,
    lcNavy,
    lcPurple,
    lcTeal,
    lcGray
};

// Entries of equal index are the bright and the dark shade of one hue; the
// colour coupling relies on that pairing.
inline constexpr std::array<QRgb, 8> LedOnColorTable = {
    qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
inline constexpr std::array<QRgb, 8> LedOffColorTable = {
    qRgb(0, 0, 0),   qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128), qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128)};

class TLedAuto;
using TLedClickEvent = std::function<void(TLedAuto* Sender)>;

class TLedAuto : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool AutoSelectColor READ AutoSelectColor WRITE SetAutoSelectColor)
    Q_PROPERTY(TLedOnColors LedOnColor READ LedOnColor WRITE SetLedOnColor)
    Q_PROPERTY(TLedOffColors LedOffColor READ LedOffColor WRITE SetLedOffColor)
    Q_PROPERTY(TLedStatus LedStatus READ LedStatus WRITE SetLedStatus)
    Q_PROPERTY(TLedType LedType READ LedType WRITE SetLedType)
    Q_PROPERTY(QString Descrip READ Descrip WRITE SetDescrip)
    Q_PROPERTY(int32_t Bus READ Bus WRITE SetBus)
    Q_PROPERTY(int32_t Value READ Value WRITE SetValue)
    Q_PROPERTY(QString Group READ Group WRITE SetGroup)

public:
    // Starts off, red/maroon, ltOut, coupling on, Bus 128. The fields are
    // stored directly: nothing is coupled and no repaint is requested.
    explicit TLedAuto(QWidget* Parent = nullptr);

    bool AutoSelectColor() const { return FAutoSelectColor; }
    // Stores only: the present colours stay as they are until the next colour
    // assignment.
    void SetAutoSelectColor(bool Value) { FAutoSelectColor = Value; }

    TLedOnColors LedOnColor() const { return FLedOnColor; }
    // With the coupling on, the off colour follows to the same index. Always
    // repaints, also when nothing changed.
    void SetLedOnColor(TLedOnColors Value);

    TLedOffColors LedOffColor() const { return FLedOffColor; }
    void SetLedOffColor(TLedOffColors Value);

    TLedStatus LedStatus() const { return FLedStatus; }
    // Setting the present status is no change and requests no repaint.
    void SetLedStatus(TLedStatus Value);

    TLedType LedType() const { return FLedType; }
    void SetLedType(TLedType Value);

    // Carried for window descriptions only; no behaviour.
    QString Descrip() const { return FDescrip; }
    void SetDescrip(const QString& Value) { FDescrip = Value; }
    int32_t Bus() const { return FBus; }
    void SetBus(int32_t Value) { FBus = Value; }
    int32_t Value() const { return FValue; }
    void SetValue(int32_t Value) { FValue = Value; }
    QString Group() const { return FGroup; }
    void SetGroup(const QString& Value) { FGroup = Value; }

    // Runs on each click before an ltOut lamp turns over, so it still sees the
    // status from before the click. Exceptions must not leave it: it runs
    // inside Qt's event delivery.
    TLedClickEvent OnClick;

    QSize sizeHint() const override;

protected:
    // The handler first, then an ltOut lamp turns over.
    void Click();

    // Every repaint request goes through here, so tests can count them.
    void Invalidate();
    int InvalidateCount() const { return FInvalidateCount; }

    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    QImage FLedBitmap;
    bool FLedLit;
    QRect FBitmapRect;
    QRect FLampRect;
    bool FAutoSelectColor;
    TLedOnColors FLedOnColor;
    TLedOffColors FLedOffColor;
    TLedStatus FLedStatus;
    TLedType FLedType;
    QString FDescrip;
    int32_t FBus;
    int32_t FValue;
    QString FGroup;

    bool FPressed = false;
    int FInvalidateCount = 0;
};
