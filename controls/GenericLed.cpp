/*
 * Turns a 15-row letter grid into an RGB32 image, one pixel a letter, through a fixed
 * letter-to-colour switch. The olive and maroon it writes are the exact keys TLedAuto replaces
 * when painting, so a shade changed here must change there too.
 */
#include "controls/GenericLed.h"

#include <array>

namespace {

// One letter a pixel, row 0 at the top: O olive, M maroon, K black, W white,
// S silver, G gray.
constexpr std::array<const char*, 15> Grid = {
    "OOOOOKKKKKOOOOO", //
    "OOOKKWWWSSKKOOO", //
    "OOKWSGKKKGSSKOO", //
    "OKWSKKKKKKKSSKO", //
    "OKSKKKKKKKKKSKO", //
    "KWGKKKSSMKKKGSK", //
    "KWKKKSMMMMKKKSK", //
    "KWKKKMMMMMKKKGK", //
    "KSKKKMMMMMKKKGK", //
    "KSGKKKMMMKKKGGK", //
    "OKSKKKKKKKKKGKO", //
    "OKSSKKKKKKKGGKO", //
    "OOKSSKKKKGGGKOO", //
    "OOOKKSSGGGKKOOO", //
    "OOOOOKKKKKOOOOO", //
};

QRgb LetterColor(char Letter) {
    switch (Letter) {
    case 'O':
        return qRgb(128, 128, 0);
    case 'M':
        return qRgb(128, 0, 0);
    case 'W':
        return qRgb(255, 255, 255);
    case 'S':
        return qRgb(192, 192, 192);
    case 'G':
        return qRgb(128, 128, 128);
    // Serves 'K', and would also turn a mistyped letter black without an error.
    default:
        return qRgb(0, 0, 0);
    }
}

} // namespace

QImage GenericLedBitmap() {
    // The row count is the width too, so each string needs as many letters as there are rows.
    const int Size = static_cast<int>(Grid.size());
    QImage Bitmap(Size, Size, QImage::Format_RGB32);
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X)
            Bitmap.setPixel(X, Y, LetterColor(Grid[Y][X]));
    return Bitmap;
}
