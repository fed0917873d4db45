/*
 * Checks the protocol functions against literal bytes, mostly through tables of named cases that
 * run on after a failure. Replies are tested on the way in, as type, readability, setup record and
 * number, and requests on the way out, byte for byte. WellFormedSetupReply is not called here. The
 * two helpers convert between literals, records and byte arrays so that whole records can be
 * compared.
 */
#include "link/Protocol.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace {

// The array bound admits only literals of exactly 14 characters; any other length does not
// compile. The terminator is not copied.
TModulSetup MakeSetup(const char (&Text)[15]) {
    TModulSetup S;
    std::copy_n(Text, 14, S.begin());
    return S;
}

// All 14 positions, trailing blanks and line ends included, so a comparison misses none.
QByteArray Bytes(const TModulSetup& S) {
    return QByteArray(S.data(), qsizetype(S.size()));
}

} // namespace

// With two names in one reply the table's order decides, not the place in the text: digoutput
// stands first there, yet mdDigInp is expected.
TEST(Protocol, IdentifiedTypeMatchesFirstExactSubstring) {
    struct Case {
        const char* Name;
        QByteArray Reply;
        TModuleType Type;
    } Cases[] = {
        {"in/out name with its line ending", "digin/output ver 1\r\n", mdDigInOut},
        {"name among other text", "xx digoutput ver 1 yy\r\n", mdDigOut},
        {"capital letters do not match", "DIGINPUT VER 1\r\n", mdCountIn},
        {"analog input", "analogt input ver 1\r\n", mdAnaIn},
        {"20 mA output", "20mA output ver 1\r\n", mdAnaOut},
        {"counter named", "counterinput ver 1\r\n", mdCountIn},
        {"nothing known", "hello\r\n", mdCountIn},
        {"empty reply", "", mdCountIn},
        {"two names: lower type wins", "digoutput ver 1 diginput ver 1", mdDigInp},
        {"a cut-off name is no name", "diginput ver", mdCountIn},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(IdentifiedType(C.Reply), C.Type) << C.Name;
}

// Only one line end is cut off, so the carriage return in the middle of "dig\rinput" remains and
// counts as a control character. The byte 0xE6 lies above 0x7F and is allowed.
TEST(Protocol, AnIdentificationNeedsPrintableText) {
    struct Case {
        const char* Name;
        QByteArray Reply;
        bool Readable;
    } Cases[] = {
        {"a module's name", "diginput ver 1\r\n", true},
        {"a name ended by a line feed alone", "digoutput ver 1\n", true},
        // Printable text that names no module is a counter's.
        {"unknown printable name", "hello\r\n", true},
        {"Windows-1252 letters", "t\xE6ller\r\n", true},
        {"nothing before the line end", "\r\n", false},
        {"nothing at all", "", false},
        // Noise, a wrong baud rate, another protocol.
        {"a control character inside", "?#\x01\xFE!gq\r\n", false},
        {"a carriage return inside", "dig\rinput\r\n", false},
        {"DEL", "abc\x7F\r\n", false},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ReadableIdentification(C.Reply), C.Readable) << C.Name;
}

// "#AB" and a line feed lose the "#"; the three characters left are followed by 11 blanks, 14 in
// all. The line feed stays in the record.
TEST(Protocol, SetupFromReplyDropsFirstCharacterAndFillsFourteen) {
    struct Case {
        const char* Name;
        QByteArray Reply;
        QByteArray Record;
    } Cases[] = {
        {"11 setup characters keep CR LF and a blank", "#ABC1C805DC0\r\n", "ABC1C805DC0\r\n "},
        {"14 setup characters drop CR LF", "#ABC1C000000XYZ\r\n", "ABC1C000000XYZ"},
        {"short reply leaves blanks, not garbage", "#AB\n", "AB\n           "},
        {"only the leading character", "#", "              "},
        {"empty reply", "", "              "},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Bytes(SetupFromReply(C.Reply)), C.Record) << C.Name;
}

// One record serves both types: 5 + 11 + 2 bytes make 18 and leave XYZ out, 5 + 14 + 2 make 21.
TEST(Protocol, ProgramRequestSendsElevenOrFourteen) {
    const TModulSetup S = MakeSetup("ABC1C000000XYZ");
    EXPECT_EQ(ProgramRequest(S, mdDigInp), QByteArray("***2=ABC1C000000\r\n"));
    EXPECT_EQ(ProgramRequest(S, mdDigInp).size(), 18);
    EXPECT_EQ(ProgramRequest(S, mdDigInOut), QByteArray("***2=ABC1C000000XYZ\r\n"));
    EXPECT_EQ(ProgramRequest(S, mdDigInOut).size(), 21);
}

TEST(Protocol, TestRequests) {
    // Outputs 1 and 3 ticked: bits 0 and 2.
    EXPECT_EQ(ModuleAddress("123", 'D', "1") + HexDigitChar(0b0101) + "\r\n",
              QByteArray("123D15\r\n"));
    EXPECT_EQ(ModuleAddress("123", 'A', "1") + AnalogCodes[2] + "\r\n",
              QByteArray("123A1$960\r\n"));
    EXPECT_EQ(HexDigitChar(0), '0');
    EXPECT_EQ(HexDigitChar(10), 'A');
    EXPECT_EQ(HexDigitChar(15), 'F');
    const int Counts[5] = {700, 800, 2400, 3900, 4000};
    // The + 1 steps over the "$", which toInt would not accept. The first code, 2BC, is 700
    // counts, and 700 times 0.005 mA is 3.5 mA.
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(QByteArray(AnalogCodes[I] + 1).toInt(nullptr, 16), Counts[I]) << AnalogCodes[I];
}

// In "123D1A" the digit A is 10, binary 1010, so bits 1 and 3 are set: inputs 2 and 4. In
// "123A1960" the rest is 960 hexadecimal, 2400 counts or 12 mA.
TEST(Protocol, ReplyNumberReadsHexBetweenEchoAndLineEnd) {
    struct Case {
        const char* Name;
        QByteArray Line;
        int32_t Number;
    } Cases[] = {
        {"digital inputs 2 and 4", "123D1A\r\n", 10},
        {"analog input 12 mA", "123A1960\r\n", 2400},
        {"counter", "123A1FF\r\n", 255},
        {"lower case digits", "123A1ff\r\n", 255},
        {"any two characters are cut behind", "123A1FFxy", 255},
        {"leading zeros beyond eight digits", "123A100000000001\r\n", 1},
        {"largest positive", "123A17FFFFFFF\r\n", 0x7FFFFFFF},
        {"32 bits with the top bit set keep their bits", "123A180000000\r\n", int32_t(0x80000000u)},
        {"all 32 bits set", "123A1FFFFFFFF\r\n", -1},
    };
    for (const auto& C : Cases) {
        // Caught here, an unexpected error is reported under its case's name and the remaining
        // cases still run.
        try {
            EXPECT_EQ(ReplyNumber(C.Line), C.Number) << C.Name;
        } catch (const EConvertError& E) {
            ADD_FAILURE() << C.Name << ": " << E.what();
        }
    }
}

// The message is compared whole, since it shows which text was left after the cuts: "123D11G" must
// report "$1G".
TEST(Protocol, ReplyNumberFailsWithTheConvertedText) {
    struct Case {
        const char* Name;
        QByteArray Line;
        const char* Message;
    } Cases[] = {
        // Nothing left between the echo and the line end.
        {"address echo only", "123D1\r\n", "'$' is not a valid integer value"},
        {"shorter than the cut", "12\n", "'$' is not a valid integer value"},
        {"empty", "", "'$' is not a valid integer value"},
        // 'G' is no hexadecimal digit.
        {"not hexadecimal", "123D11G\r\n", "'$1G' is not a valid integer value"},
        // A sign or blank is not part of a hexadecimal number here.
        {"minus sign", "123D1-1\r\n", "'$-1' is not a valid integer value"},
        {"blank", "123D1 1\r\n", "'$ 1' is not a valid integer value"},
        // Without its CR the line is seven characters: the cut behind takes the digit.
        {"reply without CR", "123D1A\n", "'$' is not a valid integer value"},
        // 33 bits.
        {"beyond 32 bits", "123A1100000000\r\n", "'$100000000' is not a valid integer value"},
    };
    for (const auto& C : Cases) {
        try {
            ReplyNumber(C.Line);
            // Reached only when the call returned, which is the failure here; the number itself
            // does not matter.
            ADD_FAILURE() << C.Name << ": no error";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message, QString::fromUtf8(C.Message)) << C.Name;
        }
    }
}
