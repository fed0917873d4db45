/*
 * Turns module replies into types, records and numbers, and builds the bytes of requests, without
 * keeping any state. IdentifiedType and SetupFromReply give a result for any bytes, so the form of
 * a reply has to be judged separately, by ReadableIdentification and WellFormedSetupReply.
 * Hexadecimal text goes through HexDigitValue and HexNumber to ReplyNumber, where a refusal
 * becomes an exception.
 */
#include "link/Protocol.h"

#include "platform/Exception.h"
#include "platform/Win1252.h"

const char* const AnalogCodes[5] = {"$2BC", "$320", "$960", "$F3C", "$FA0"};

TModuleType IdentifiedType(const QByteArray& Reply) {
    // Every type but the counter, whose name a reply need not hold.
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        if (F.TestFamily != tfCounter && Reply.contains(F.ModuleName))
            return F.Type;
    return mdCountIn;
}

bool ReadableIdentification(const QByteArray& Reply) {
    QByteArray Body = Reply;
    if (Body.endsWith('\n'))
        Body.chop(1);
    if (Body.endsWith('\r'))
        Body.chop(1);
    if (Body.isEmpty())
        return false;
    for (const char C : Body) {
        // Where char is signed, a letter such as 0xE6 would be negative and pass for a control
        // character without this cast.
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte < 0x20 || Byte == 0x7F)
            return false;
    }
    return true;
}

bool WellFormedSetupReply(const QByteArray& Reply, int Length) {
    QByteArrayView Body(Reply);
    if (!Body.endsWith('\n'))
        return false;
    Body.chop(1);
    if (Body.endsWith('\r'))
        Body.chop(1);
    // This also makes sure there is a first character for sliced(1) to skip. That character itself
    // is not checked.
    if (Body.size() < 1 + Length)
        return false;
    for (const char C : Body.sliced(1)) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte < 0x20 || Byte == 0x7F)
            return false;
    }
    return true;
}

TModulSetup SetupFromReply(const QByteArray& Reply) {
    TModulSetup Setup;
    Setup.fill(' ');
    const QByteArray Rest = Reply.mid(1);
    const qsizetype Count = std::min<qsizetype>(Rest.size(), qsizetype(Setup.size()));
    std::copy_n(Rest.constData(), Count, Setup.begin());
    return Setup;
}

QByteArray ProgramRequest(const TModulSetup& Setup, TModuleType Type) {
    QByteArray Request("***2=");
    // SetupLength must not exceed the record's 14 characters, or the append reads past its end.
    Request.append(Setup.data(), TypeFacts(Type).SetupLength);
    Request.append("\r\n");
    return Request;
}

QByteArray ModuleAddress(const QByteArray& Id, char Family, const QByteArray& Number) {
    return Id + Family + Number;
}

char HexDigitChar(int Value) {
    return "0123456789ABCDEF"[Value & 0xF];
}

int HexDigitValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

std::optional<uint32_t> HexNumber(QByteArrayView Digits) {
    if (Digits.isEmpty())
        return std::nullopt;
    // Checked after each digit, Value is at most 32 bits before the next multiplication, so 64
    // bits cannot overflow however long the text is.
    uint64_t Value = 0;
    for (const char C : Digits) {
        const int Digit = HexDigitValue(C);
        if (Digit < 0)
            return std::nullopt;
        Value = Value * 16 + uint64_t(Digit);
        // Leading zeros may make the text long; only the value must fit.
        if (Value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return uint32_t(Value);
}

int32_t ReplyNumber(const QByteArray& Line) {
    // "123A1960" with CR LF is 10 bytes: 3 are taken from position 5, giving "$960". Seven bytes
    // or fewer leave "$" alone.
    const QByteArray Text = '$' + (Line.size() > 7 ? Line.mid(5, Line.size() - 7) : QByteArray());
    const std::optional<uint32_t> Value = HexNumber(QByteArrayView(Text).sliced(1));
    if (!Value)
        throw EConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(FromAnsi(Text)));
    return static_cast<int32_t>(*Value);
}
