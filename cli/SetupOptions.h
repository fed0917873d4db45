#pragma once
// What the command line says about a module, turned into the values the main
// window would hold, so the record is built by the window's own BuildSetup
// and refused for the same reasons. Plain functions: each gives the value or
// throws EUsageError with the line to show.

#include "link/ModuleOps.h"
#include "link/Protocol.h"
#include "module/SetupRecord.h"
#include "platform/Exception.h"

#include <QString>
#include <optional>

// The technician's mistake on the command line or in a file named there:
// exit status 2.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

// The command line's name of a type (diginput, digoutput, anain, anaout,
// diginout, counter); a name is read back with TypeFromName, which also
// takes captions and numbers.
QString TypeToken(TModuleType Type);
// All of them, separated by ", ", for messages and help.
QString TypeTokens();
// The names of the types Which holds for, as a message lists them:
// "digoutput og diginout".
QString TypeTokensWhere(bool (*Which)(const TModuleTypeFacts&));

// The letters the main window gives a type: the type digit of the record,
// the family and direction letters of the proposed file name.
struct TTypeLetters {
    QChar Digit, Family, Dir;
};
TTypeLetters LettersOf(TModuleType Type);

// A module ID as the window's field takes it: upper case, every character
// one the record can hold. The length is BuildSetup's to judge.
QString ModuleIdOption(const QString& Text);

// "1".."9", "A".."F" (either case).
QString NumberOption(const QString& Text);

// The change level in mA ("1.000", "1,000", "0.5"): the item of the window's
// list, 0..255 in steps of 0.005 mA.
int LevelOption(const QString& Text);

// "h:m:s", hours 0..2, minutes and seconds 0..59.
struct TDelay {
    int Hour = 0, Minute = 5, Second = 0;
};
TDelay DelayOption(const QString& Text);

// Output states, output 1 first: "1010" sets outputs 1 and 3. At most Count
// characters, each 0 or 1.
int OutputsOption(const QString& Text, int Count);
// The output states as the --outputs option writes them, output 1 first.
QString BitsText(int Bits, int Count);

// One of the test window's currents, 3.5, 4.0, 12.0, 19.5 or 20.0 mA: its
// index in AnalogCodes.
int CurrentOption(const QString& Text);
extern const char* const CurrentTexts[5];

// The next module's number or ID in a batch: the number counts up to F; the
// ID's trailing decimal digits count up with their width kept ("A09" gives
// "A10"). Nothing when there is no next one ("F", "A99", "ABC").
std::optional<QString> NextNumber(const QString& Number);
std::optional<QString> NextId(const QString& Id);

// The window's values for a setup of Type from the setup's fields: what
// loading a file or reading a module would put in the window.
TSetupFormValues FormValuesOf(const TModulSetup& Setup, TModuleType Type);
