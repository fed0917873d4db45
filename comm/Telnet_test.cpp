// The Telnet decoder: data and commands apart, whichever way the stream is
// cut into reads.

#include "comm/Telnet.h"

#include <gtest/gtest.h>

using namespace telnet;

namespace {

// Takes ints so one list can mix characters, telnet constants and values above 127; each is cut to
// a single byte.
QByteArray Bytes(std::initializer_list<int> List) {
    QByteArray Out;
    for (int B : List)
        Out.append(char(B));
    return Out;
}

struct TDecodeCase {
    const char* Name;
    QByteArray Stream;
    QByteArray Data;
    std::vector<TTelnetCommand> Commands;
};

// Codes in the answers are the client's code plus ServerOffset: 101 is SET_BAUDRATE, with
// 0x00002580 = 9600 as its value, and 107 is NOTIFY_MODEMSTATE. In the run of three IACs, the
// first two make one data byte 255 and the third, with SE, ends the subnegotiation.
std::vector<TDecodeCase> DecodeCases() {
    return {
        {"plain data", "A123\r\n", "A123\r\n", {}},
        {"doubled 255 is one data byte", Bytes({'1', IAC, IAC, '2'}), Bytes({'1', 255, '2'}), {}},
        {"negotiation between reply bytes",
         Bytes({'1', IAC, DO, COMPORT, '2'}),
         "12",
         {{DO, COMPORT, {}}}},
        {"no-operation between reply bytes",
         Bytes({'1', IAC, NOP, '2', '\n'}),
         "12\n",
         {{NOP, 0, {}}}},
        {"baud rate answer",
         Bytes({IAC, SB, COMPORT, 101, 0, 0, 0x25, 0x80, IAC, SE}),
         "",
         {{SB, COMPORT, Bytes({101, 0, 0, 0x25, 0x80})}}},
        {"255 inside a subnegotiation",
         Bytes({IAC, SB, COMPORT, 107, IAC, IAC, IAC, SE, 'x'}),
         "x",
         {{SB, COMPORT, Bytes({107, 255})}}},
        {"subnegotiation cut off by a command: dropped, the command kept",
         Bytes({IAC, SB, COMPORT, 101, 0, IAC, WILL, BINARY, 'y'}),
         "y",
         {{WILL, BINARY, {}}}},
        {"SE alone is a command, no data", Bytes({'a', IAC, SE, 'b'}), "ab", {{SE, 0, {}}}},
        {"two commands back to back",
         Bytes({IAC, WILL, SGA, IAC, WONT, 1}),
         "",
         {{WILL, SGA, {}}, {WONT, 1, {}}}},
    };
}

TEST(Telnet, DecodesEveryCaseWholeAndCutAtEveryByte) {
    for (const TDecodeCase& C : DecodeCases()) {
        SCOPED_TRACE(C.Name);
        const auto* Stream = reinterpret_cast<const uint8_t*>(C.Stream.constData());
        const auto Size = size_t(C.Stream.size());
        // Cut runs from 0 to Size inclusive, so an empty read before or after the stream is tried
        // too. Both parts go to the same decoder, whose state must carry a half-read command over
        // the cut.
        for (size_t Cut = 0; Cut <= Size; ++Cut) {
            // Feed appends to its outputs and the decoder keeps state, so each cut starts with
            // fresh ones.
            TTelnetDecoder Decoder;
            QByteArray Data;
            std::vector<TTelnetCommand> Commands;
            Decoder.Feed(Stream, Cut, Data, Commands);
            Decoder.Feed(Stream + Cut, Size - Cut, Data, Commands);
            EXPECT_EQ(Data, C.Data) << "cut at " << Cut;
            EXPECT_EQ(Commands, C.Commands) << "cut at " << Cut;
        }
        // One byte a read, as a slow server may send it.
        TTelnetDecoder Decoder;
        QByteArray Data;
        std::vector<TTelnetCommand> Commands;
        for (size_t I = 0; I < Size; ++I)
            Decoder.Feed(Stream + I, 1, Data, Commands);
        EXPECT_EQ(Data, C.Data);
        EXPECT_EQ(Commands, C.Commands);
    }
}

// The 100000 bytes fill the pending command up to MaxSubnegotiation and the rest is dropped, but
// the decoder stays inside the subnegotiation. So IAC SE still ends it, and only the 'd' after it
// is data.
TEST(Telnet, AnEndlessSubnegotiationDoesNotGrow) {
    TTelnetDecoder Decoder;
    QByteArray Data;
    std::vector<TTelnetCommand> Commands;
    const QByteArray Start = Bytes({IAC, SB, COMPORT});
    Decoder.Feed(reinterpret_cast<const uint8_t*>(Start.constData()), 3, Data, Commands);
    const QByteArray Long(100000, 'z');
    Decoder.Feed(reinterpret_cast<const uint8_t*>(Long.constData()), size_t(Long.size()), Data,
                 Commands);
    const QByteArray End = Bytes({IAC, SE, 'd'});
    Decoder.Feed(reinterpret_cast<const uint8_t*>(End.constData()), 3, Data, Commands);
    // Stops the test here on a wrong count, since the next check indexes the first command.
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0].Data.size(), TTelnetDecoder::MaxSubnegotiation);
    EXPECT_EQ(Data, "d");
}

// Only the value's bytes are doubled; the IACs that open and close the command stay single, or
// they would no longer frame it.
TEST(Telnet, SentBytesDoubleEvery255) {
    EXPECT_EQ(TelnetEscaped(Bytes({'a', 255, 'b', 255, 255})),
              Bytes({'a', 255, 255, 'b', 255, 255, 255, 255}));
    EXPECT_EQ(ComPortCommand(SET_BAUDRATE, Bytes({0, 0, 0x25, 0x80})),
              Bytes({IAC, SB, COMPORT, 1, 0, 0, 0x25, 0x80, IAC, SE}));
    // A value holding 255 (a baud rate with 0xFF in it) stays one value.
    EXPECT_EQ(ComPortCommand(SET_BAUDRATE, Bytes({0, 0, 0xFF, 0})),
              Bytes({IAC, SB, COMPORT, 1, 0, 0, 0xFF, 0xFF, 0, IAC, SE}));
}

} // namespace
