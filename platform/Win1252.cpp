/*
 * Bytes become characters by indexing one table, and characters become bytes by searching the same
 * table, so both directions agree.
 */
#include "platform/Win1252.h"

namespace {

// Unicode of the bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int ByteOf(QChar C) {
    const char16_t U = C.unicode();
    if (U < 0x80 || (U >= 0xA0 && U <= 0xFF))
        return U;
    // U+20AC is found at I = 0 and gives 0x80; U+0178 at I = 31 gives 0x9F.
    for (int I = 0; I < 32; ++I)
        if (High[I] == U)
            return 0x80 + I;
    return -1;
}

} // namespace

QString FromAnsi(const QByteArray& Bytes) {
    QString Text;
    Text.reserve(Bytes.size());
    for (char B : Bytes) {
        // A plain char may be signed: 0x80 would then be -128 and miss the table range tested
        // below.
        const auto U = static_cast<unsigned char>(B);
        Text.append(U >= 0x80 && U < 0xA0 ? QChar(High[U - 0x80]) : QChar(U));
    }
    return Text;
}

bool IsAnsiChar(QChar C) {
    return ByteOf(C) >= 0;
}

char AnsiChar(QChar C) {
    const int B = ByteOf(C);
    return static_cast<char>(B < 0 ? '?' : B);
}

QByteArray ToAnsi(const QString& Text) {
    QByteArray Bytes;
    Bytes.reserve(Text.size());
    for (QChar C : Text)
        Bytes.append(AnsiChar(C));
    return Bytes;
}
