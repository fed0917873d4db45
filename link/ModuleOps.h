#pragma once
// The module operations: identify, read the setup, program it, and one test
// of each module type, each as the exact sequence of ClearRx, requests and
// pauses that a module expects. Widget-free, so both windows and the command
// line run the very same code; callers show the results.
//
// Every operation runs inside an exchange (TExchangeRunner), which opens the
// port and holds the link busy. A module that does not answer ends the
// operation with EWarning "Kan ikke læse modul" from ReadLine, so nothing more
// of it is sent. When the program closes meanwhile, an operation stops after
// the request in progress and reports nothing: what came is no reply.
//
//   ReadModule:     ClearRx, "***0" + reply, Pause(0.5), "***1" + reply
//   ProgramModule:  ClearRx, "***0" + reply, Pause(0.5), and only when the
//                   type found is the selected one (and a check before the
//                   write lets it), "***2=" + setup
//   ReadSetupBeforeWrite: "***1" + reply, Pause(0.5) (inside ProgramModule's
//                   check, between the identification and the setup)
//   ReadBackSetup:  Pause(0.5), ClearRx, "***1" + reply (verify, after
//                   ProgramModule)
//   TestModule:     ClearRx, test request + reply, Pause(0.5); the in/out
//                   test sets its outputs first, Pause(0.5), then reads its
//                   inputs, with no ClearRx between

#include "link/Protocol.h"

#include <QByteArray>
#include <functional>
#include <optional>

class TComUnit;

// The pause a module needs after each exchange before it takes the next.
inline constexpr double ModulePause = 0.5;

// What a module said of itself.
struct TIdentity {
    QByteArray Reply; // the reply line, its line ending included
    TModuleType Type = mdCountIn;
};

// Called with the identification before the pause that follows it, so a
// window shows the module's name (and a warning) while the module rests.
using TIdentifiedHandler = std::function<void(const TIdentity&)>;

// ClearRx and "***0": the module's identity; nothing when the program
// closes meanwhile. An answer that cannot name a module (empty, or holding
// control characters: ReadableIdentification) throws EGarbledReply, so
// nothing more is sent to whatever answered.
std::optional<TIdentity> IdentifyModuleOnce(TComUnit& Link);

// The module's pause after its identification. Bytes that come in it mean
// the name was not this module's answer alone, and throw EGarbledReply.
// False when the program closes meanwhile.
bool RestAfterIdentification(TComUnit& Link);

// The module's setup; nothing when the program closes meanwhile.
std::optional<TModulSetup> ReadModule(TComUnit& Link, const TIdentifiedHandler& OnIdentified = {});

enum TProgramOutcome {
    poProgrammed, // the setup went out; the module does not answer a setup
    poWrongType,  // the module is of another type: nothing was sent
    poHeld,       // the check before the write held the setup back: nothing was sent
    poClosed,     // the program closed before the setup went out
};

// Asked once a module of the selected type has named itself and rested:
// whether its setup is written. The check may ask the module first
// (ReadSetupBeforeWrite); what it reads is not shown as a read.
using TBeforeWrite = std::function<bool(const TIdentity&)>;

// Identifies the module and programs Setup into it when the module is of the
// Selected type (with none selected, no module is): 14 characters for digital
// in/out, 11 for the others. Throws
// EWarning before anything is sent when the characters to send hold a
// control character: a line end inside the request would cut it, and the
// module would store what it makes of the pieces.
TProgramOutcome ProgramModule(TComUnit& Link, const TModulSetup& Setup,
                              std::optional<TModuleType> Selected,
                              const TIdentifiedHandler& OnIdentified = {},
                              const TBeforeWrite& BeforeWrite = {});

// What the module keeps, asked inside a programming's check before the
// write: "***1", its reply, and the module's pause before the setup may go.
// Nothing when the program closes meanwhile.
std::optional<TModulSetup> ReadSetupBeforeWrite(TComUnit& Link, TModuleType Type);

// Reads back what a module stored after ProgramModule: the module's pause,
// ClearRx, "***1" and its reply. Nothing when the program closes meanwhile.
// Compare with what was sent using CompareSetups (module/SetupCompare.h).
std::optional<TModulSetup> ReadBackSetup(TComUnit& Link, TModuleType Type);

// The setup characters that go to a module of Type: 14 for digital in/out,
// 11 for the others.
int SetupLength(TModuleType Type);

// Whether any of the first Length characters is a control character.
bool HoldsControlCharacter(const TModulSetup& Setup, int Length);

// What a test talks to and what it tells the module.
struct TModuleTarget {
    TModuleType Type = mdDigInp;
    QByteArray Id;         // the module ID as typed, Windows-1252
    QByteArray OutputId;   // the output side's ID: digital in/out only
    QByteArray Number;     // the module number digit, "1".."F"
    QByteArray AnalogCode; // analog output: one of AnalogCodes
    int Outputs = 0;       // digital outputs to set, bit 0 is output 1
};

// The test addresses: ID, family letter and number. Counter modules answer
// on the analog family's letter.
QByteArray InputAddress(const TModuleTarget& Target);
QByteArray OutputAddress(const TModuleTarget& Target); // digital in/out only

// The request of a test that goes first: the one and only for every type but
// digital in/out, whose output request goes before its input request.
QByteArray TestRequest(const TModuleTarget& Target);

// Whether the test of Type reads a value back (inputs, analog input, counter).
bool TestReadsValue(TModuleType Type);

// Called with the number a reading test's reply carries, before the pause
// that ends the test, so a window shows it at once.
using TTestValueHandler = std::function<void(int32_t Value)>;

// One test of the target's type. The number of a reading test's reply goes
// to OnValue; a reply that holds none throws EConvertError.
void TestModule(TComUnit& Link, const TModuleTarget& Target, const TTestValueHandler& OnValue = {});
