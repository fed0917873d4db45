#pragma once
// Windows keep the places of the design, unless a place would put part of a
// window off the screen (a small screen, a large scale factor): then the
// window is moved just far enough to lie inside the screen's available area.

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window whose frame is Frame goes so it lies inside Available: its
// own place when it fits, otherwise moved the least; a window larger than
// Available keeps its top left corner (caption and menu) inside.
QPoint FittedPosition(const QRect& Frame, const QRect& Available);

// Fits Window into its screen's available area each time it is shown.
void KeepOnScreen(QWidget* Window);

// Where a window Width wide goes beside a main window whose frame is Main:
// to its right, a gap apart; to its left when only there is room; to the
// right still when there is room on neither side, for KeepOnScreen to move
// it in over the main window.
QPoint BesidePosition(const QRect& Main, int Width, const QRect& Available);

// Shows Window beside Main, placed so when it is not shown yet (one shown
// stays where the technician put it), raised and active.
void ShowBeside(QWidget* Window, QWidget* Main);
