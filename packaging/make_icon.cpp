// Draws the program's icon from the lamp picture: the lamp lit, corners
// transparent, each bitmap pixel a square block so it stays crisp.
#include "controls/GenericLed.h"
#include "controls/LedAuto.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon SIZE OUT.png\n");
        return 2;
    }
    const int Size = std::atoi(argv[1]);
    const QImage Led = GenericLedBitmap().convertToFormat(QImage::Format_ARGB32);
    QImage Lit(Led.size(), QImage::Format_ARGB32);
    const QRgb Olive = qRgb(128, 128, 0), Maroon = qRgb(128, 0, 0);
    for (int Y = 0; Y < Led.height(); ++Y)
        for (int X = 0; X < Led.width(); ++X) {
            const QRgb P = Led.pixel(X, Y) | 0xFF000000u;
            Lit.setPixel(X, Y,
                         P == (Olive | 0xFF000000u)    ? qRgba(0, 0, 0, 0)
                         : P == (Maroon | 0xFF000000u) ? LedOnColorTable[lcRed] | 0xFF000000u
                                                       : P);
        }
    return Lit.scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(argv[2]) ? 0
                                                                                               : 1;
}
