#pragma once
// dinctl's one table of commands and options. The parser, the check that an
// option belongs to the command it is given with, and --help all read it;
// the man page and the bash completion are held to it by cli_test, so a new
// option is a new row here and a line in each of those two files.

#include <QString>
#include <QStringList>
#include <vector>

class TDinctlRun;

// The commands, one bit each in TDinctlOption::Commands.
enum TDinctlCommandBit : unsigned {
    dcPorts = 1u << 0,
    dcIdentify = 1u << 1,
    dcRead = 1u << 2,
    dcProgram = 1u << 3,
    dcTest = 1u << 4,
    dcPlan = 1u << 5,
    dcLog = 1u << 6,
    dcLoopCheck = 1u << 7,
};
inline constexpr unsigned dcModule = dcIdentify | dcRead | dcProgram | dcTest;
inline constexpr unsigned dcAll = dcPorts | dcModule | dcPlan | dcLog | dcLoopCheck;

struct TDinctlOption {
    const char* Long;      // "port"
    char Short;            // 'p', or 0 for none
    const char* ValueName; // "PORT"; nullptr for a switch
    const char* Help;      // the line of --help, Danish
    unsigned Commands;     // the commands that take it; 0 for --help, --version
    bool File = false;     // its value names a file or a folder
    // The values it takes, where there is a short list of them; offered by
    // the completion.
    QStringList (*Choices)() = nullptr;
};

struct TDinctlCommand {
    const char* Name;
    unsigned Bit;
    const char* Help; // what it does, Danish; lines of --help
    int (*Run)(TDinctlRun& Run);
    bool Files = false;            // takes file arguments (program FILE, plan ACTION PLAN)
    const char* Arguments = "FIL"; // what they are, in --help
};

const std::vector<TDinctlOption>& DinctlOptions();
const std::vector<TDinctlCommand>& DinctlCommands();

// The row of a command by name; nullptr for none.
const TDinctlCommand* FindDinctlCommand(const QString& Name);

// The options a command takes, in the table's order.
std::vector<const TDinctlOption*> OptionsOf(const TDinctlCommand& Command);

// "ports, identify, read, program, test eller plan"
QString DinctlCommandList();

// The --help of one command: its usage, what it does, its options and an
// example, within 80 columns.
QString DinctlCommandHelp(const TDinctlCommand& Command);
