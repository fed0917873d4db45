#include "link/ModuleOps.h"

#include "link/DataCom.h"
#include "link/Exchanges.h"
#include "link/NoReply.h"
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
    if (!RestAfterIdentification(Link))
        return std::nullopt;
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
    if (!ReadableIdentification(Identity.Reply)) {
        Link.Unsettled();
        throw EGarbledReply();
    }
    Identity.Type = IdentifiedType(Identity.Reply);
    return Identity;
}

bool RestAfterIdentification(TComUnit& Link) {
    Link.Pause(ModulePause);
    if (Closing())
        return false;
    // A module says its name once and then waits for the next request. More
    // bytes in its pause mean the line was not this module's alone: the
    // rest of a late answer whose tail was taken for the name, another
    // station's traffic, a greeting. The name may be any of theirs.
    Link.Comm1->TakeWaiting();
    bool Quiet = true;
    while (Link.RxCount > 0)
        Quiet = Link.GetRxByte() == 0 && Quiet;
    if (!Quiet) {
        Link.Unsettled();
        throw EGarbledReply();
    }
    return true;
}

std::optional<TModulSetup> ReadModule(TComUnit& Link, const TIdentifiedHandler& OnIdentified) {
    const std::optional<TIdentity> Identity = Identified(Link, OnIdentified);
    if (!Identity)
        return std::nullopt;
    const TModulSetup Setup = ReadModuleSetup(Link, Identity->Type);
    if (Closing())
        return std::nullopt;
    return Setup;
}

int SetupLength(TModuleType Type) {
    return TypeFacts(Type).SetupLength;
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
                              const TIdentifiedHandler& OnIdentified,
                              const TBeforeWrite& BeforeWrite) {
    if (HoldsControlCharacter(Setup, SetupLength(Selected.value_or(mdDigInp))))
        throw EWarning(QStringLiteral("Opsætningen indeholder et styretegn"),
                       QStringLiteral(" SETUP FEJL"));
    const std::optional<TIdentity> Identity = Identified(Link, OnIdentified);
    if (!Identity)
        return poClosed;
    if (Identity->Type != Selected)
        return poWrongType;
    if (BeforeWrite && !BeforeWrite(*Identity))
        return Closing() ? poClosed : poHeld;
    SendSetup(Link, Setup, *Selected);
    return Closing() ? poClosed : poProgrammed;
}

std::optional<TModulSetup> ReadSetupBeforeWrite(TComUnit& Link, TModuleType Type) {
    const TModulSetup Setup = ReadModuleSetup(Link, Type);
    if (Closing())
        return std::nullopt;
    Link.Pause(ModulePause);
    if (Closing())
        return std::nullopt;
    return Setup;
}

std::optional<TModulSetup> ReadBackSetup(TComUnit& Link, TModuleType Type) {
    // The module takes the setup in its pause like any other request.
    Link.Pause(ModulePause);
    if (Closing())
        return std::nullopt;
    Link.ClearRx();
    const TModulSetup Setup = ReadModuleSetup(Link, Type);
    if (Closing())
        return std::nullopt;
    return Setup;
}

QByteArray InputAddress(const TModuleTarget& Target) {
    return ModuleAddress(Target.Id, TypeFacts(Target.Type).Family, Target.Number);
}

QByteArray OutputAddress(const TModuleTarget& Target) {
    return ModuleAddress(Target.OutputId, TypeFacts(Target.Type).Family, Target.Number);
}

QByteArray TestRequest(const TModuleTarget& Target) {
    switch (TypeFacts(Target.Type).TestFamily) {
    case tfAnalogOut:
        return InputAddress(Target) + Target.AnalogCode;
    case tfDigitalOut:
        return InputAddress(Target) + HexDigitChar(Target.Outputs);
    case tfDigitalInOut:
        // Bits above its outputs are no output of this module.
        return OutputAddress(Target) +
               HexDigitChar(Target.Outputs & ((1 << TypeFacts(Target.Type).Outputs) - 1));
    case tfAnalogIn:
    case tfDigitalIn:
    case tfCounter:
        break;
    }
    return InputAddress(Target);
}

bool TestReadsValue(TModuleType Type) {
    return TypeFacts(Type).ReadsValue();
}

void TestModule(TComUnit& Link, const TModuleTarget& Target, const TTestValueHandler& OnValue) {
    const QByteArray Request = TestRequest(Target);
    Link.ClearRx();
    // The analog input test serves the window once between request and
    // reply; the others wait for the reply straight away.
    const TTestFamily Family = TypeFacts(Target.Type).TestFamily;
    const QByteArray Reply = TestExchange(Link, Request, Family == tfAnalogIn);
    if (Family == tfDigitalInOut) {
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
