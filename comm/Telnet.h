#pragma once
// The Telnet side of a serial device server that speaks RFC 2217: the data
// stream split from the commands inside it, and the commands the program
// sends. Plain functions and one small state machine, no socket, so they can
// be tested and fuzzed alone.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telnet {
inline constexpr uint8_t SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253,
                         DONT = 254, IAC = 255;
inline constexpr uint8_t BINARY = 0, SGA = 3, COMPORT = 44;

// Codes of the COM port option, as the client sends them; the server answers
// each with its code plus ServerOffset.
inline constexpr uint8_t SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4,
                         SET_CONTROL = 5, NOTIFY_LINESTATE = 6, NOTIFY_MODEMSTATE = 7,
                         SET_LINESTATE_MASK = 10, SET_MODEMSTATE_MASK = 11, PURGE_DATA = 12;
inline constexpr uint8_t ServerOffset = 100;
// Values of SET_PARITY, SET_STOPSIZE, SET_CONTROL and PURGE_DATA.
inline constexpr uint8_t PARITY_NONE = 1, STOPSIZE_1 = 1, CONTROL_NONE = 1, PURGE_RECEIVE = 1;
} // namespace telnet

// One command found in the stream: a negotiation (Verb WILL, WONT, DO or
// DONT with its Option), a subnegotiation (Verb SB, its Option and the bytes
// between, doubled 255s made single), or another two-byte command (Verb the
// command, Option 0).
struct TTelnetCommand {
    uint8_t Verb = 0;
    uint8_t Option = 0;
    QByteArray Data;
    bool operator==(const TTelnetCommand&) const = default;
};

class TTelnetDecoder {
public:
    // Splits Bytes into data, appended to Data, and commands, appended to
    // Commands in the order they came. A command or a doubled 255 split
    // across calls is finished by a later call. A subnegotiation longer than
    // MaxSubnegotiation is taken in full but reported cut to that length: no
    // server option needs more, and a peer that never ends one cannot make
    // the decoder grow.
    void Feed(const uint8_t* Bytes, size_t Count, QByteArray& Data,
              std::vector<TTelnetCommand>& Commands);
    // Forgets a command begun and not finished, for a new connection.
    void Reset();

    static constexpr int MaxSubnegotiation = 64;

private:
    enum TState { tsData, tsIac, tsOption, tsSubOption, tsSub, tsSubIac };
    void Command(uint8_t Byte, std::vector<TTelnetCommand>& Commands);
    TState FState = tsData;
    TTelnetCommand FPending;
};

// Data for the stream: every 255 doubled, so the server reads it as data.
QByteArray TelnetEscaped(const QByteArray& Data);
// A negotiation: IAC, Verb, Option.
QByteArray TelnetNegotiation(uint8_t Verb, uint8_t Option);
// A COM port subnegotiation with its code and value, 255s in the value doubled.
QByteArray ComPortCommand(uint8_t Code, const QByteArray& Value);
