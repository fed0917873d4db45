#include "link/ModuleOps.h"

#include "link/DataCom.h"
#include "link/Exchanges.h"
#include "platform/AppServices.h"
#include "platform/Exception.h"

namespace {

bool Closing() {
    return Application().Terminated();
}

// The identification that opens reading and programming: a reply cut off by
// the shutdown is no module's name.
std::optional<TIdentity> Identified(TComUnit& Link, const TIdentifiedHandler& OnIdentified) {
    std::optional<TIdentity> Identity = IdentifyModuleOnce(Link);
    if (!Identity)
        return std::nullopt;
    if (OnIdentified)
        OnIdentified(*Identity);
    Link.Pause(ModulePause);
    return Identity;
}

// A reading test's reply: its number to OnValue, unless the shutdown cut it.
void ShowValue(const QByteArray& Line, const TTestValueHandler& OnValue) {
    if (Closing())
        return;
    const int32_t Value = ReplyNumber(Line);
    if (OnValue)
        OnValue(Value);
}

} // namespace

std::optional<TIdentity> IdentifyModuleOnce(TComUnit& Link) {
    Link.ClearRx();
    TIdentity Identity;
    Identity.Reply = IdentifyModule(Link);
    if (Closing())
        return std::nullopt;
    Identity.Type = IdentifiedType(Identity.Reply);
    return Identity;
}

std::optional<TModulSetup> ReadModule(TComUnit& Link, const TIdentifiedHandler& OnIdentified) {
    if (!Identified(Link, OnIdentified))
        return std::nullopt;
    const TModulSetup Setup = ReadModuleSetup(Link);
    if (Closing())
        return std::nullopt;
    return Setup;
}

int SetupLength(TModuleType Type) {
    return Type == mdDigInOut ? 14 : 11;
}

bool HoldsControlCharacter(const TModulSetup& Setup, int Length) {
    for (int I = 0; I < Length; ++I) {
        const auto Byte = static_cast<unsigned char>(Setup[size_t(I)]);
        if (Byte < 0x20 || Byte == 0x7F)
            return true;
    }
    return false;
}

TProgramOutcome ProgramModule(TComUnit& Link, const TModulSetup& Setup,
                              std::optional<TModuleType> Selected,
                              const TIdentifiedHandler& OnIdentified) {
    if (HoldsControlCharacter(Setup, SetupLength(Selected.value_or(mdDigInp))))
        throw EWarning(QStringLiteral("Opsætningen indeholder et styretegn"),
                       QStringLiteral(" SETUP FEJL"));
    const std::optional<TIdentity> Identity = Identified(Link, OnIdentified);
    if (!Identity)
        return poClosed;
    if (Identity->Type != Selected)
        return poWrongType;
    SendSetup(Link, Setup, *Selected == mdDigInOut);
    return Closing() ? poClosed : poProgrammed;
}

std::optional<TModulSetup> ReadBackSetup(TComUnit& Link) {
    // The module takes the setup in its pause like any other request.
    Link.Pause(ModulePause);
    if (Closing())
        return std::nullopt;
    Link.ClearRx();
    const TModulSetup Setup = ReadModuleSetup(Link);
    if (Closing())
        return std::nullopt;
    return Setup;
}

QByteArray InputAddress(const TModuleTarget& Target) {
    const bool Digital =
        Target.Type == mdDigInp || Target.Type == mdDigOut || Target.Type == mdDigInOut;
    return ModuleAddress(Target.Id, Digital ? 'D' : 'A', Target.Number);
}

QByteArray OutputAddress(const TModuleTarget& Target) {
    return ModuleAddress(Target.OutputId, 'D', Target.Number);
}

QByteArray TestRequest(const TModuleTarget& Target) {
    switch (Target.Type) {
    case mdAnaOut:
        return InputAddress(Target) + Target.AnalogCode;
    case mdDigOut:
        return InputAddress(Target) + HexDigitChar(Target.Outputs);
    case mdDigInOut:
        // Two outputs: bits above them are no output of this module.
        return OutputAddress(Target) + HexDigitChar(Target.Outputs & 3);
    case mdAnaIn:
    case mdDigInp:
    case mdCountIn:
        break;
    }
    return InputAddress(Target);
}

bool TestReadsValue(TModuleType Type) {
    return Type != mdAnaOut && Type != mdDigOut;
}

void TestModule(TComUnit& Link, const TModuleTarget& Target, const TTestValueHandler& OnValue) {
    const QByteArray Request = TestRequest(Target);
    Link.ClearRx();
    // The analog input test serves the window once between request and
    // reply; the others wait for the reply straight away.
    const QByteArray Reply = TestExchange(Link, Request, Target.Type == mdAnaIn);
    if (Target.Type == mdDigInOut) {
        // The output side is always set before the input side is read.
        Link.Pause(ModulePause);
        if (Closing())
            return;
        ShowValue(TestExchange(Link, InputAddress(Target), false), OnValue);
    } else if (TestReadsValue(Target.Type)) {
        ShowValue(Reply, OnValue);
    }
    Link.Pause(ModulePause);
}
