#pragma once
// Windows keep the places of the design, unless a place would put part of a
// window off the screen (a small screen, a large scale factor): then the
// window is moved just far enough to lie inside the screen's available area.

#include <QList>
#include <QPoint>
#include <QRect>

class QWidget;

// Where a window whose frame is Frame goes so it lies inside Available: its
// own place when it fits, otherwise moved the least; a window larger than
// Available keeps its top left corner (caption and menu) inside.
QPoint FittedPosition(const QRect& Frame, const QRect& Available);

// Fits Window into its screen's available area each time it is shown: made
// smaller where it is larger and can be, moved in as FittedPosition says.
void KeepOnScreen(QWidget* Window);

// What a window opened beside the main window must keep clear of, in frame
// coordinates: the main window, above all its title bar, menu bar and
// buttons; the other windows shown and, within them, their buttons.
struct TBesideScene {
    QRect Main;
    QList<QRect> MainButtons; // its title bar, menu bar and buttons
    QList<QRect> Others;
    QList<QRect> Buttons;
    QRect Available;
};

// Where a window whose frame is Size (at least Minimum) goes beside the main
// window: where it covers nothing, to its right, else below it, else on its
// left or above it, made smaller where the room is (at half its size or
// more where there is room for that); where every place covers something,
// beside the main window or another, or over the main window between its
// menu bar and its buttons, wherever it covers least - the main window's
// title bar, menu bar and buttons before anything, then the rest of it,
// then another window's buttons and title bar, then the rest of another
// window - at half its size or more. The frame rectangle, inside Available.
QRect BesidePlace(QSize Size, QSize Minimum, const TBesideScene& Scene);

// Shows Window (a window beside Main), raised and active. Beside Main, as
// BesidePlace finds it among the other windows shown, unless the
// technician has moved it from where it was put last, or it came back to a
// place remembered from an earlier run: then it opens where it was. Kept on
// the screen as KeepOnScreen keeps it.
void ShowBeside(QWidget* Window, QWidget* Main);

// The technician has put Window where it is (or it came back to a
// remembered place): its place is worth keeping. False for a window that is
// only where ShowBeside put it.
bool PlacedByHand(const QWidget* Window);
// For a window placed where it was remembered.
void SetPlacedByHand(QWidget* Window);
