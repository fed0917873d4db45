// The identification match on any reply: always a type of the table, and
// the type is the first in the table's order of the names of the types
// that are no counter the reply holds, the counter when it holds none.

#include "fuzz/FuzzCheck.h"
#include "link/Protocol.h"

#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Reply = FuzzBytes(Data, Size);
    const TModuleType Type = IdentifiedType(Reply);
    FUZZ_CHECK(Type >= 1 && Type <= ModuleTypeCount);
    // Searched independently of QByteArray: NUL bytes in the reply must not
    // end the search early.
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    bool Before = true;
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        if (F.TestFamily == tfCounter)
            continue;
        const bool Holds = Text.find(F.ModuleName) != std::string_view::npos;
        if (F.Type == Type) {
            FUZZ_CHECK(Holds);
            Before = false;
        } else if (Before) {
            FUZZ_CHECK(!Holds);
        }
    }
    if (Before)
        FUZZ_CHECK(TypeFacts(Type).TestFamily == tfCounter);
    return 0;
}
