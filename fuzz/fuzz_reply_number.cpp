// Reading a number from any test reply line: either the number the cut text
// stands for, or EConvertError "'$<cut text>' is not a valid integer value" -
// nothing else, and never a wrong number.

#include "fuzz/FuzzCheck.h"
#include "link/Protocol.h"
#include "platform/Exception.h"
#include "platform/Win1252.h"

#include <optional>

namespace {

// The cut text as a 32-bit value, computed without the code under test:
// none when it is empty, holds a non-hexadecimal character or needs more
// than 32 bits.
std::optional<uint32_t> Expected(const QByteArray& Cut) {
    if (Cut.isEmpty())
        return std::nullopt;
    unsigned __int128 Value = 0;
    for (const char C : Cut) {
        const int D = C >= '0' && C <= '9'   ? C - '0'
                      : C >= 'A' && C <= 'F' ? C - 'A' + 10
                      : C >= 'a' && C <= 'f' ? C - 'a' + 10
                                             : -1;
        if (D < 0)
            return std::nullopt;
        Value = Value * 16 + unsigned(D);
        if (Value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return uint32_t(Value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Line = FuzzBytes(Data, Size);
    // Five characters of address echo in front, two of line end behind.
    const QByteArray Cut = Size > 7 ? Line.mid(5, Line.size() - 7) : QByteArray();
    const std::optional<uint32_t> Want = Expected(Cut);
    try {
        const int32_t Got = ReplyNumber(Line);
        FUZZ_CHECK(Want.has_value());
        FUZZ_CHECK(uint32_t(Got) == *Want);
    } catch (const EConvertError& E) {
        FUZZ_CHECK(!Want.has_value());
        const QString Message =
            QStringLiteral("'$") + FromAnsi(Cut) + QStringLiteral("' is not a valid integer value");
        FUZZ_CHECK(E.Message == Message);
    }
    return 0;
}
