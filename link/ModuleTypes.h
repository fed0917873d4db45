#pragma once
// What each module type is, in one table: every fact the protocol, the
// simulator, the jobs and the front ends look up about a type, and what
// they do differently for it, stands in its row. The windows build their
// type options, fields and test sections from the rows; what differs by
// the kind of test is decided by the row's test family, never by naming a
// type. A seventh type is a seventh value below and a seventh row
// (DEVELOPING.md, "Adding a module type", says what else it needs).

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

// The module types, numbered like the names modules identify themselves
// by. The one numbering of the program: the setup record, file names, both
// windows and the simulator use it; a number is also a name of its type
// (TypeFromName).
enum TModuleType { mdDigInp = 1, mdDigOut, mdAnaIn, mdAnaOut, mdDigInOut, mdCountIn };

// What one test of a type does, and so which values its record carries and
// which section of the test window shows it.
enum TTestFamily {
    tfDigitalIn,    // reads its inputs
    tfDigitalOut,   // sets its outputs, reads nothing
    tfDigitalInOut, // sets its outputs on the output ID, then reads its inputs
    tfAnalogIn,     // reads a current
    tfAnalogOut,    // sets a current, reads nothing
    tfCounter,      // reads a count
};

// Whether a test of the family reads a value back: inputs, a current, a count.
constexpr bool ReadsValue(TTestFamily Family) {
    switch (Family) {
    case tfDigitalIn:
    case tfDigitalInOut:
    case tfAnalogIn:
    case tfCounter:
        return true;
    case tfDigitalOut:
    case tfAnalogOut:
        break;
    }
    return false;
}

struct TModuleTypeFacts {
    TModuleType Type;

    // Names and captions.
    const char* ModuleName; // what the module answers to "***0", line end cut
    const char* Caption;    // the main window's type option, also in plans and reports (UTF-8)
    const char* CliName;    // the command line's name: dinctl --type, dinmodsim, --simulate
    const char* OptionTip;  // the tooltip of the main window's type option (UTF-8)

    // Letters.
    char TypeDigit;     // record position 11: 1 where an analog module is set up
    char FileFamily;    // setup file name, fourth character
    char FileDirection; // setup file name, sixth character
    char Family;        // the family letter of a test address

    // The setup record.
    int SetupLength; // the record characters the module is sent and keeps: 11, or 14 with an output
                     // ID
    // What the record keeps of the built characters, position 1 to 14: '.'
    // the built character (positions 12-14: what the record held before),
    // 'O' the output ID, any other character is written as it stands.
    const char* Mask;
    int MaxDelayFifths; // the longest delay the record's delay digits hold
    // The setup fields the main window offers, and the command line and a
    // plan read. The change level is 0.000 to 1.275 mA for every type.
    bool ChangeLevel; // "Ændring på"
    bool Delay;       // the delay, up to MaxDelayFifths (shown also where the record drops it)
    bool OutputId;    // "Modul ID output": a second address, for the outputs

    // Inputs and outputs, and what a test does with them.
    int Inputs;  // digital inputs a test reads
    int Outputs; // digital outputs a test sets
    TTestFamily TestFamily;

    // A test reads a value back (inputs, a current, a count).
    constexpr bool ReadsValue() const { return ::ReadsValue(TestFamily); }
    // The module has outputs, digital or a current: "EXIT TEST" can switch
    // them off.
    constexpr bool SetsOutputs() const { return Outputs > 0 || TestFamily == tfAnalogOut; }
    // An output module: outputs only, so its test reads nothing back; the
    // line test leaves it alone unless asked to include outputs.
    constexpr bool OutputModule() const { return SetsOutputs() && !ReadsValue(); }
    // The record carries the delay the window offers: the mask keeps a
    // built character in the delay's positions 7 to 10.
    constexpr bool DelaySent() const {
        return Delay && (Mask[6] == '.' || Mask[7] == '.' || Mask[8] == '.' || Mask[9] == '.');
    }
};

// In the numbering's order: ModuleTypeTable[Type - 1] is Type's row.
inline constexpr TModuleTypeFacts ModuleTypeTable[] = {
    {.Type = mdDigInp,
     .ModuleName = "diginput ver 1",
     .Caption = "Digitalt input modul",
     .CliName = "diginput",
     .OptionTip = "Digitalt input modul: adresse ID + D + nr., testen læser 4 indgange",
     .TypeDigit = '0',
     .FileFamily = 'D',
     .FileDirection = 'I',
     .Family = 'D',
     .SetupLength = 11,
     .Mask = ".....000000   ",
     .MaxDelayFifths = 0xFFFF,
     .ChangeLevel = false,
     .Delay = false,
     .OutputId = false,
     .Inputs = 4,
     .Outputs = 0,
     .TestFamily = tfDigitalIn},
    // Positions 6 and 7 are written "0": of the delay's four digits the
    // module keeps the last three.
    {.Type = mdDigOut,
     .ModuleName = "digoutput ver 1",
     .Caption = "Digitalt outputmodul",
     .CliName = "digoutput",
     .OptionTip = "Digitalt output modul: adresse ID + D + nr., opsætning med forsinkelse",
     .TypeDigit = '0',
     .FileFamily = 'D',
     .FileDirection = 'O',
     .Family = 'D',
     .SetupLength = 11,
     .Mask = ".....00...0   ",
     .MaxDelayFifths = 0xFFF,
     .ChangeLevel = false,
     .Delay = true,
     .OutputId = false,
     .Inputs = 0,
     .Outputs = 4,
     .TestFamily = tfDigitalOut},
    {.Type = mdAnaIn,
     .ModuleName = "analogt input ver 1",
     .Caption = "Analog input modul",
     .CliName = "anain",
     .OptionTip = "Analog input modul: adresse ID + A + nr., opsætning med ændring i mA",
     .TypeDigit = '1',
     .FileFamily = 'A',
     .FileDirection = 'I',
     .Family = 'A',
     .SetupLength = 11,
     .Mask = ".......0001   ",
     .MaxDelayFifths = 0xFFFF,
     .ChangeLevel = true,
     .Delay = false,
     .OutputId = false,
     .Inputs = 0,
     .Outputs = 0,
     .TestFamily = tfAnalogIn},
    {.Type = mdAnaOut,
     .ModuleName = "20mA output ver 1",
     .Caption = "Analogt output modul",
     .CliName = "anaout",
     .OptionTip = "Analogt output modul: adresse ID + A + nr., testen sender strømmen",
     .TypeDigit = '1',
     .FileFamily = 'A',
     .FileDirection = 'O',
     .Family = 'A',
     .SetupLength = 11,
     .Mask = ".....000001   ",
     .MaxDelayFifths = 0xFFFF,
     .ChangeLevel = false,
     .Delay = false,
     .OutputId = false,
     .Inputs = 0,
     .Outputs = 0,
     .TestFamily = tfAnalogOut},
    // The window shows the delay lists with the output ID, but the record
    // has no room for a delay.
    {.Type = mdDigInOut,
     .ModuleName = "digin/output ver 1",
     .Caption = "Digitalt inp/output modul",
     .CliName = "diginout",
     .OptionTip = "Digitalt in/output modul: to ID'er, testen sender 2 udgange og læser 2 indgange",
     .TypeDigit = '0',
     .FileFamily = 'D',
     .FileDirection = 'B',
     .Family = 'D',
     .SetupLength = 14,
     .Mask = ".....000000OOO",
     .MaxDelayFifths = 0xFFFF,
     .ChangeLevel = false,
     .Delay = true,
     .OutputId = true,
     .Inputs = 2,
     .Outputs = 2,
     .TestFamily = tfDigitalInOut},
    // Counters answer on the analog family's letter.
    {.Type = mdCountIn,
     .ModuleName = "counterinput ver 1",
     .Caption = "Tæller input modul",
     .CliName = "counter",
     .OptionTip = "Tæller input modul: adresse ID + A + nr., testen læser tælleren",
     .TypeDigit = '0',
     .FileFamily = 'C',
     .FileDirection = 'I',
     .Family = 'A',
     .SetupLength = 11,
     .Mask = "..............",
     .MaxDelayFifths = 0xFFFF,
     .ChangeLevel = false,
     .Delay = false,
     .OutputId = false,
     .Inputs = 0,
     .Outputs = 0,
     .TestFamily = tfCounter},
};

inline constexpr int ModuleTypeCount = int(std::size(ModuleTypeTable));

// Every type, in the numbering's order.
inline constexpr std::array<TModuleType, ModuleTypeCount> AllModuleTypes = [] {
    std::array<TModuleType, ModuleTypeCount> Types{};
    for (int I = 0; I < ModuleTypeCount; ++I)
        Types[size_t(I)] = ModuleTypeTable[I].Type;
    return Types;
}();

constexpr const TModuleTypeFacts& TypeFacts(TModuleType Type) {
    return ModuleTypeTable[Type - 1];
}

// The main window's caption of Type.
QString TypeCaption(TModuleType Type);

// The command line's name of Type ("anain").
QString TypeCliName(TModuleType Type);

// The type a name stands for, by the one rule of every front end (dinctl,
// dinmodsim, dinprog --simulate, a plan's type column): its command-line
// name ("anain") or its caption ("Analog input modul"), either in any case
// and with blanks around or doubled inside, or its number ("3"). Nothing
// for any other text.
std::optional<TModuleType> TypeFromName(const QString& Name);

// The type whose setup file letters these are; nothing for another pair.
std::optional<TModuleType> TypeFromFileLetters(QChar Family, QChar Direction);
