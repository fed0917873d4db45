// The setup-read fill on any reply: the record is the reply after its first
// character, cut at 14 characters, and blanks where the reply ends early;
// nothing is read beyond the reply.

#include "fuzz/FuzzCheck.h"
#include "link/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // A copy of exactly Size bytes on the heap, so AddressSanitizer sees any
    // read past the reply's end.
    const QByteArray Reply = FuzzBytes(Data, Size);
    const TModulSetup Setup = SetupFromReply(Reply);
    for (size_t P = 0; P < Setup.size(); ++P) {
        if (P + 1 < Size)
            FUZZ_CHECK(Setup[P] == char(Data[P + 1]));
        else
            FUZZ_CHECK(Setup[P] == ' ');
    }
    return 0;
}
