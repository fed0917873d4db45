#pragma once
// The module command protocol as plain functions: the names modules give
// themselves, the setup record's trip over the line, the test requests and
// the numbers in test replies. Bytes are Windows-1252, as on the wire.

#include "link/ModuleTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <optional>

// The setup record: positions 1..14 are [0..13], no terminator.
using TModulSetup = std::array<char, 14>;

// The names by which modules identify themselves: ModuleNames[Type - 1],
// as the type table has them.
inline constexpr std::array<const char*, ModuleTypeCount> ModuleNames = [] {
    std::array<const char*, ModuleTypeCount> Names{};
    for (int I = 0; I < ModuleTypeCount; ++I)
        Names[size_t(I)] = ModuleTypeTable[I].ModuleName;
    return Names;
}();

inline const char* ModuleName(TModuleType Type) {
    return TypeFacts(Type).ModuleName;
}

// The module type an identification reply names: the first in the table's
// order of the names of the types that are no counter that stands anywhere
// in the reply (case-sensitive), else mdCountIn - a module that names none
// of them is taken for a counter.
TModuleType IdentifiedType(const QByteArray& Reply);

// Whether an identification reply can name a module at all: something before
// its line end, and no control character in it. Noise, a wrong baud rate on
// an adapter or a module on another protocol answers otherwise, and such an
// answer is no answer. Printable text that names no module is readable: it
// is a counter's.
bool ReadableIdentification(const QByteArray& Reply);

// The record a setup-read reply gives: the reply without its first character
// fills positions 1..14, the line ending included when the setup is short
// (11 characters and CR LF end in CR, LF, blank). Positions the reply does not
// reach are blanks, so a truncated reply can never leave garbage in the record.
TModulSetup SetupFromReply(const QByteArray& Reply);

// Whether a setup-read reply has the form of a setup of Length characters:
// after its first character, at least Length characters before its line
// end (LF, or CR LF), none of them a control character.
bool WellFormedSetupReply(const QByteArray& Reply, int Length);

// "***2=" + the setup characters a module of Type keeps (positions 1..11,
// 1..14 for a module with an output ID) + CR LF: 18 or 21 bytes.
QByteArray ProgramRequest(const TModulSetup& Setup, TModuleType Type);

// A test address: the ID as typed, the family letter ('A' or 'D'), the
// module number digit.
QByteArray ModuleAddress(const QByteArray& Id, char Family, const QByteArray& Number);

// 0..15 as one upper-case hexadecimal digit; only the low four bits count.
char HexDigitChar(int Value);

// The value of a hexadecimal digit in either case, 0..15; -1 for any other
// character. The one reading of hexadecimal digits: replies, setup fields,
// analog codes.
int HexDigitValue(char C);

// Digits read as a hexadecimal number, digits in either case, leading zeros
// allowed; nothing when there are none, one is no hexadecimal digit (a blank
// or sign included), or the value needs more than 32 bits.
std::optional<uint32_t> HexNumber(QByteArrayView Digits);

// The analog output values the test window can send, in counts of 0.005 mA:
// 3.5, 4.0, 12.0, 19.5 and 20.0 mA. The "$" travels with them.
extern const char* const AnalogCodes[5];

// The number in a test reply line: five characters of address echo are cut in
// front and two (the CR LF) behind, and the rest read as hexadecimal, digits
// in either case. Throws EConvertError "'$...' is not a valid integer value"
// (the text with its "$") when nothing or something other than hexadecimal
// digits is left, or the value needs more than 32 bits.
//
// Values from 80000000 to FFFFFFFF are accepted and come back as the negative
// number with the same 32 bits (FFFFFFFF gives -1), as the run-time library's
// hexadecimal conversion always did: they fit in 32 bits, and the reply's bits
// are what a digital test shows. Callers showing a count or a current must
// therefore cope with a negative number rather than rely on a refusal.
int32_t ReplyNumber(const QByteArray& Line);
