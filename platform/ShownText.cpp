/*
 * Turns control characters in outside text into visible marks, copying only when something has to
 * change.
 */
#include "platform/ShownText.h"

#include <algorithm>

namespace {

// True for a character that stays as it is: anything outside U+0000 to U+001F and U+007F to
// U+009F, or one the caller lists in Kept.
bool Shown(QChar C, QStringView Kept) {
    const char16_t U = C.unicode();
    return !(U < 0x20 || U == 0x7F || (U >= 0x80 && U < 0xA0)) || Kept.contains(C);
}

} // namespace

QString ShownText(const QString& Text, QStringView Kept) {
    // Most texts have none: given back as they are, without a copy.
    if (std::all_of(Text.begin(), Text.end(), [&](QChar C) { return Shown(C, Kept); }))
        return Text;
    QString Out;
    Out.reserve(Text.size() + 8);
    for (const QChar C : Text) {
        // Escape, 0x1B, comes out as "<1B>".
        const char16_t U = C.unicode();
        if (Shown(C, Kept))
            Out += C;
        else if (U == '\r')
            Out += QLatin1String("<CR>");
        else if (U == '\n')
            Out += QLatin1String("<LF>");
        else
            Out += QStringLiteral("<%1>").arg(int(U), 2, 16, QLatin1Char('0')).toUpper();
    }
    return Out;
}
