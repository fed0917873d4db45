#pragma once
// What each module type is, in one table: every fact the protocol, the
// simulator, the jobs and the front ends look up about a type stands in its
// row. A seventh type is a seventh row (and its section in the test window).

#include <QString>
#include <optional>

// The six module types, numbered like the names modules identify themselves
// by. The one numbering of the program: the setup record, file names, both
// windows and the simulator use it.
enum TModuleType { mdDigInp = 1, mdDigOut, mdAnaIn, mdAnaOut, mdDigInOut, mdCountIn };

inline constexpr TModuleType AllModuleTypes[6] = {mdDigInp, mdDigOut,   mdAnaIn,
                                                  mdAnaOut, mdDigInOut, mdCountIn};

// What one test of a type does, and so which values its record carries.
enum TTestFamily {
    tfDigitalIn,    // reads its inputs
    tfDigitalOut,   // sets its outputs, reads nothing
    tfDigitalInOut, // sets its outputs on the output ID, then reads its inputs
    tfAnalogIn,     // reads a current
    tfAnalogOut,    // sets a current, reads nothing
    tfCounter,      // reads a count
};

struct TModuleTypeFacts {
    TModuleType Type;
    const char* ModuleName; // what the module answers to "***0", line end cut
    const char* Caption;    // the main window's type option (UTF-8)
    const char* CliName;    // dinctl's --type value
    char TypeDigit;         // record position 11: 1 where an analog module is set up
    char FileFamily;        // setup file name, fourth character
    char FileDirection;     // setup file name, sixth character
    char Family;            // the family letter of a test address
    int SetupLength;        // the record characters the module is sent and keeps
    // What the record keeps of the built characters, position 1 to 14: '.'
    // the built character (positions 12-14: what the record held before),
    // 'O' the output ID, any other character is written as it stands.
    const char* Mask;
    int MaxDelayFifths; // the longest delay the record's delay digits hold
    int Inputs;         // digital inputs a test reads
    int Outputs;        // digital outputs a test sets
    TTestFamily TestFamily;
    bool ChangeLevel; // the window offers "Ændring på"
    bool Delay;       // the window offers the delay
    bool OutputId;    // the window offers "Modul ID output"
};

// In the numbering's order: ModuleTypeTable[Type - 1] is Type's row.
inline constexpr TModuleTypeFacts ModuleTypeTable[6] = {
    {mdDigInp, "diginput ver 1", "Digitalt input modul", "diginput", '0', 'D', 'I', 'D', 11,
     ".....000000   ", 0xFFFF, 4, 0, tfDigitalIn, false, false, false},
    // Positions 6 and 7 are written "0": of the delay's four digits the
    // module keeps the last three.
    {mdDigOut, "digoutput ver 1", "Digitalt outputmodul", "digoutput", '0', 'D', 'O', 'D', 11,
     ".....00...0   ", 0xFFF, 0, 4, tfDigitalOut, false, true, false},
    {mdAnaIn, "analogt input ver 1", "Analog input modul", "anain", '1', 'A', 'I', 'A', 11,
     ".......0001   ", 0xFFFF, 0, 0, tfAnalogIn, true, false, false},
    {mdAnaOut, "20mA output ver 1", "Analogt output modul", "anaout", '1', 'A', 'O', 'A', 11,
     ".....000001   ", 0xFFFF, 0, 0, tfAnalogOut, false, false, false},
    {mdDigInOut, "digin/output ver 1", "Digitalt inp/output modul", "diginout", '0', 'D', 'B',
     'D', 14, ".....000000OOO", 0xFFFF, 2, 2, tfDigitalInOut, false, true, true},
    // Counters answer on the analog family's letter.
    {mdCountIn, "counterinput ver 1", "Tæller input modul", "counter", '0', 'C', 'I', 'A', 11,
     "..............", 0xFFFF, 0, 0, tfCounter, false, false, false},
};

constexpr const TModuleTypeFacts& TypeFacts(TModuleType Type) {
    return ModuleTypeTable[Type - 1];
}

// The main window's caption of Type.
QString TypeCaption(TModuleType Type);

// The type a command-line name stands for; nothing for an unknown name.
std::optional<TModuleType> TypeFromCliName(const QString& Name);

// The type whose setup file letters these are; nothing for another pair.
std::optional<TModuleType> TypeFromFileLetters(QChar Family, QChar Direction);
