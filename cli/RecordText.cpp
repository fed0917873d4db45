#include "cli/RecordText.h"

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
                if (Backslashes % 2 == 0)
                    break;
            }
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

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// Text in any other form would be read with replacement characters.
bool ValidUtf8(QByteArrayView Bytes) {
    const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
    const auto* End = P + Bytes.size();
    while (P < End) {
        const unsigned char C = *P;
        if (C < 0x80) {
            ++P;
            continue;
        }
        int More = 0;
        unsigned Min = 0, Code = 0;
        if ((C & 0xE0) == 0xC0) {
            More = 1, Min = 0x80, Code = C & 0x1F;
        } else if ((C & 0xF0) == 0xE0) {
            More = 2, Min = 0x800, Code = C & 0x0F;
        } else if ((C & 0xF8) == 0xF0) {
            More = 3, Min = 0x10000, Code = C & 0x07;
        } else {
            return false;
        }
        if (End - P <= More)
            return false;
        for (int I = 1; I <= More; ++I) {
            if ((P[I] & 0xC0) != 0x80)
                return false;
            Code = (Code << 6) | (P[I] & 0x3F);
        }
        if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
            return false;
        P += More + 1;
    }
    return true;
}

} // namespace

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
    if (!Ascii && !ValidUtf8(*Value))
        return std::nullopt;
    return Value;
}
