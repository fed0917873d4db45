// The Telnet decoder on any stream a device server might send: the same data
// and commands however the stream is cut into reads, never more data than
// came, no subnegotiation beyond its bound, and data escaped for sending
// decodes to itself with no command in it.

#include "comm/Telnet.h"
#include "fuzz/FuzzCheck.h"

namespace {

struct TDecoded {
    QByteArray Data;
    std::vector<TTelnetCommand> Commands;
};

TDecoded Decode(const uint8_t* Bytes, size_t Size, size_t Cut) {
    TDecoded Out;
    TTelnetDecoder Decoder;
    Decoder.Feed(Bytes, Cut, Out.Data, Out.Commands);
    Decoder.Feed(Bytes + Cut, Size - Cut, Out.Data, Out.Commands);
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0)
        return 0;
    // The first byte says where the stream is cut; the rest is the stream.
    const size_t Cut = Data[0] % Size;
    const uint8_t* Stream = Data + 1;
    const size_t Length = Size - 1;
    const TDecoded Whole = Decode(Stream, Length, 0);
    const TDecoded Split = Decode(Stream, Length, std::min(Cut, Length));
    FUZZ_CHECK(Whole.Data == Split.Data);
    FUZZ_CHECK(Whole.Commands == Split.Commands);
    FUZZ_CHECK(size_t(Whole.Data.size()) <= Length);
    for (const TTelnetCommand& C : Whole.Commands)
        FUZZ_CHECK(C.Data.size() <= TTelnetDecoder::MaxSubnegotiation);

    const QByteArray Plain = FuzzBytes(Stream, Length);
    const QByteArray Escaped = TelnetEscaped(Plain);
    const TDecoded Back =
        Decode(reinterpret_cast<const uint8_t*>(Escaped.constData()), size_t(Escaped.size()), 0);
    FUZZ_CHECK(Back.Data == Plain);
    FUZZ_CHECK(Back.Commands.empty());
    return 0;
}
