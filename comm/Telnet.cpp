#include "comm/Telnet.h"

using namespace telnet;

void TTelnetDecoder::Reset() {
    FState = tsData;
    FPending = {};
}

void TTelnetDecoder::Command(uint8_t Byte, std::vector<TTelnetCommand>& Commands) {
    switch (Byte) {
    case IAC: // a doubled 255 is one data byte; the caller has taken it
        FState = tsData;
        return;
    case WILL:
    case WONT:
    case DO:
    case DONT:
        FPending = {Byte, 0, {}};
        FState = tsOption;
        return;
    case SB:
        FPending = {SB, 0, {}};
        FState = tsSubOption;
        return;
    default:
        // NOP, go-ahead, break and the like, and an SE with no SB before it:
        // nothing in them is data.
        Commands.push_back({Byte, 0, {}});
        FState = tsData;
        return;
    }
}

void TTelnetDecoder::Feed(const uint8_t* Bytes, size_t Count, QByteArray& Data,
                          std::vector<TTelnetCommand>& Commands) {
    for (size_t I = 0; I < Count; ++I) {
        const uint8_t B = Bytes[I];
        switch (FState) {
        case tsData:
            if (B == IAC)
                FState = tsIac;
            else
                Data.append(char(B));
            break;
        case tsIac:
            if (B == IAC)
                Data.append(char(IAC));
            Command(B, Commands);
            break;
        case tsOption:
            FPending.Option = B;
            Commands.push_back(FPending);
            FState = tsData;
            break;
        case tsSubOption:
            FPending.Option = B;
            FState = tsSub;
            break;
        case tsSub:
            if (B == IAC)
                FState = tsSubIac;
            else if (FPending.Data.size() < MaxSubnegotiation)
                FPending.Data.append(char(B));
            break;
        case tsSubIac:
            if (B == IAC) {
                if (FPending.Data.size() < MaxSubnegotiation)
                    FPending.Data.append(char(IAC));
                FState = tsSub;
            } else if (B == SE) {
                Commands.push_back(FPending);
                FState = tsData;
            } else {
                // A command inside a subnegotiation that was never ended: the
                // peer has moved on, so the subnegotiation is dropped and the
                // byte read as the command it begins.
                Command(B, Commands);
            }
            break;
        }
    }
}

QByteArray TelnetEscaped(const QByteArray& Data) {
    QByteArray Out;
    Out.reserve(Data.size() + 2);
    for (char C : Data) {
        Out.append(C);
        if (uint8_t(C) == IAC)
            Out.append(C);
    }
    return Out;
}

QByteArray TelnetNegotiation(uint8_t Verb, uint8_t Option) {
    const char Bytes[] = {char(IAC), char(Verb), char(Option)};
    return QByteArray(Bytes, 3);
}

QByteArray ComPortCommand(uint8_t Code, const QByteArray& Value) {
    const char Start[] = {char(IAC), char(SB), char(COMPORT), char(Code)};
    QByteArray Out(Start, 4);
    Out += TelnetEscaped(Value);
    Out += char(IAC);
    Out += char(SE);
    return Out;
}
