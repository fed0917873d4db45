// The identification match on any reply: always a type 1..6, and the type
// is the first of names 1..5 the reply holds, 6 when it holds none.

#include "fuzz/FuzzCheck.h"
#include "link/Protocol.h"

#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Reply = FuzzBytes(Data, Size);
    const int Index = IdentifiedType(Reply);
    FUZZ_CHECK(Index >= 1 && Index <= 6);
    // Searched independently of QByteArray: NUL bytes in the reply must not
    // end the search early.
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    for (int I = 1; I < Index; ++I)
        FUZZ_CHECK(Text.find(ModuleNames[I - 1]) == std::string_view::npos);
    if (Index < 6)
        FUZZ_CHECK(Text.find(ModuleNames[Index - 1]) != std::string_view::npos);
    return 0;
}
