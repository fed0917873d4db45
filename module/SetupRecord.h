#pragma once
// Conversions between the setup record and the values of the main window's
// setup controls. Plain functions: the window reads its controls into
// TSetupFormValues, and shows a TSetupSelection in them.

#include "link/Protocol.h"

#include <QString>
#include <optional>

// The module numbers in the order of MODnr's items: item I is
// NumberDigits[I]. The one list of them: the window, the command line, a
// plan and a record read it here.
inline constexpr char NumberDigits[] = "123456789ABCDEF";

// Item counts of the window's lists; an index outside them means "no item".
inline constexpr int NumberItems = int(sizeof NumberDigits) - 1; // MODnr: "1".."9", "A".."F"
inline constexpr int LevelItems = 256;                           // ADVar
inline constexpr int HourItems = 3;                              // HourB: "0".."2"
inline constexpr int MinuteItems = 60;                           // MinB
inline constexpr int SecondItems = 60;                           // SekB

// What the record is built from. List indices are -1 when a list has no
// selected item.
struct TSetupFormValues {
    QString Id;          // text of modID
    QString Number;      // text of MODnr
    int ChangeLevel = 0; // item of ADVar
    int Hour = 0;        // item of HourB
    int Minute = 0;      // item of MinB
    int Second = 0;      // item of SekB
    QChar TypeDigit = QChar('0');
    std::optional<TModuleType> Type; // the checked type option, if any
    QString OutputId;                // text of ModIDout
};

struct TSetupBuild {
    bool Built = false;
    TModulSetup Setup{};
    QString Warning; // when refused: the warning box's text and caption
    QString Caption;
};

// Builds the record from Values and the type masks. Positions 12-14 keep what
// Previous holds when the type writes none (counter input, or no type).
// Refuses, with the text of the warning to show, a module ID that is not
// three characters, an empty module number, and for digital in/out an output
// ID that is not three characters or begins like the module ID, and a delay
// longer than the type's record holds (a digital output keeps three of the
// four delay digits). A delay list without a selection, and the change level
// without one, count as item 0.
TSetupBuild BuildSetup(const TSetupFormValues& Values, const TModulSetup& Previous);

// What a record shows in the window; list indices are -1 for "no item".
struct TSetupSelection {
    QString Id;
    QString OutputId;
    int Number = -1;
    int ChangeLevel = -1;
    int Hour = -1;
    int Minute = -1;
    int Second = -1;
};

// The module number of MODnr's item Item ("1".."F"); empty for no item.
QString NumberText(int Item);

// MODnr's item of a module number: one character, "1".."9" or "A".."F" in
// upper case; -1 for any other text.
int NumberItem(const QString& Number);

// A delay in fifths of a second as h:mm:ss, the remainder dropped.
QString DelayTimeText(int Fifths);

// Reads any bytes without complaint: a hexadecimal field counts up to its
// first character that is no hexadecimal digit; position 11 is not read. An
// ID (positions 1-3, 12-14) is its text up to the first zero byte, or empty
// when that text holds a control character (a byte below 0x20, 0x7F, or one
// of the five bytes Windows-1252 leaves undefined).
TSetupSelection ReadSetup(const TModulSetup& Setup);

// Value of the leading hexadecimal digits (either case, HexDigitValue) of
// Count bytes; 0 when the first is none.
int HexPrefixValue(const char* Bytes, int Count);

// A module ID as the window's field shows it: each letter in upper case
// where the upper case letter has a Windows-1252 byte. Module IDs go into
// the record byte for byte.
QString ModuleIdText(const QString& Text);
