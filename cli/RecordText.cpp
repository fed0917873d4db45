/*
 * Scans compact JSON text in place and hands back views into the caller's bytes, so the text must
 * outlive them. TopKeys walks the text once and notes where each top-level value begins. That
 * offset is what PlainString and TextString take; both cut the string out with QuotedAt, then
 * refuse content that can't be used as it stands.
 */
#include "cli/RecordText.h"

// Keys is appended to during the scan, so after false it can still hold the keys met before the
// failure.
bool TopKeys(QByteArrayView Text, TTopKeys& Keys) {
    int Depth = 0;
    const qsizetype Size = Text.size();
    const char* Data = Text.data();
    for (qsizetype I = 0; I < Size; ++I) {
        const char C = Data[I];
        if (C == '"') {
            // The closing quote: the next one not escaped by a backslash.
            const qsizetype Open = I;
            for (;;) {
                const void* Quote = std::memchr(Data + I + 1, '"', size_t(Size - I - 1));
                if (!Quote)
                    return false;
                I = static_cast<const char*>(Quote) - Data;
                qsizetype Backslashes = 0;
                while (Data[I - 1 - Backslashes] == '\\')
                    ++Backslashes;
                // An even run of backslashes is escaped backslashes, so the quote closes; an odd
                // run escapes it.
                if (Backslashes % 2 == 0)
                    break;
            }
            // A value follows ':' and so fails the test on the byte before it. In {"a":"b"} the
            // key a gets Start 1 and Value 5.
            if (Depth == 1 && (Data[Open - 1] == '{' || Data[Open - 1] == ',') && I + 1 < Size &&
                Data[I + 1] == ':')
                Keys.append({QByteArrayView(Data + Open + 1, I - Open - 1), Open, I + 2});
        } else if (C == '{' || C == '[') {
            ++Depth;
        } else if (C == '}' || C == ']') {
            if (--Depth == 0 && I != Size - 1)
                return false;
        }
    }
    return Depth == 0;
}

namespace {

// The bytes between the quote at At and the next one: a string without an
// escaped quote, as far as it goes.
std::optional<QByteArrayView> QuotedAt(QByteArrayView Text, qsizetype At) {
    if (At >= Text.size() || Text[At] != '"')
        return std::nullopt;
    const qsizetype Close = Text.indexOf('"', At + 1);
    if (Close < 0)
        return std::nullopt;
    return Text.sliced(At + 1, Close - At - 1);
}

} // namespace

std::optional<QByteArrayView> PlainString(QByteArrayView Text, qsizetype At) {
    const std::optional<QByteArrayView> Value = QuotedAt(Text, At);
    if (!Value)
        return std::nullopt;
    for (const char C : *Value)
        if (C == '\\' || static_cast<unsigned char>(C) >= 0x80)
            return std::nullopt;
    return Value;
}

std::optional<QByteArrayView> TextString(QByteArrayView Text, qsizetype At) {
    const std::optional<QByteArrayView> Value = QuotedAt(Text, At);
    if (!Value)
        return std::nullopt;
    bool Ascii = true;
    for (const char C : *Value) {
        const auto U = static_cast<unsigned char>(C);
        if (C == '\\' || U < 0x20)
            return std::nullopt;
        Ascii = Ascii && U < 0x80;
    }
    // Qt's own check: bytes it would read with replacement characters fail.
    if (!Ascii && !Value->isValidUtf8())
        return std::nullopt;
    return Value;
}
