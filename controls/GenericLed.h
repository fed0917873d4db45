#pragma once
// The lamp picture GENERICLED, carried in the program's own source so that no
// image file can go missing beside the executable.

#include <QImage>

// 15 x 15 pixels in the colours of the classic 16-colour palette: olive in the
// four corners outside the disc (drawn as the background), black housing with
// a white and silver highlight upper left and a gray shade lower right, and
// the lamp spot in maroon, all of it inside columns 5 to 9 and rows 5 to 9.
QImage GenericLedBitmap();
