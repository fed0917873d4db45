// dinmodsim: a DIN-rail module on a pseudo-terminal, for trying the program
// without hardware.

#include "module/Plan.h"
#include "sim/ModuleSimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const Help = R"(Usage: dinmodsim [OPTIONS]

Simulates one DIN-rail I/O module, or a line of several, on a pseudo-terminal.
Prints the path of the terminal's slave side (e.g. /dev/pts/5); open that path
as the serial port. Runs until interrupted (Ctrl+C).

The module answers:
  ***0             its name and CR LF, e.g. "diginput ver 1"
  ***1             "=", its stored setup (11 characters, 14 for a digital
                   in/out module) and CR LF
  ***2=SETUP CR LF stores SETUP (11 or 14 characters); no answer
  ADDR CR LF       a read test: the first five characters of the request
                   (ID, family letter, module number), the value in upper-case
                   hexadecimal, CR LF; e.g. "ABCD1" gives "ABCD1A" + CR LF with
                   inputs 2 and 4 on
  ADDR VALUE CR LF an output test: one hexadecimal digit sets the digital
                   outputs, "$" and hexadecimal sets the analog output in
                   counts of 0.005 mA (e.g. "ABCA1$960" is 12 mA); the answer
                   repeats the request
A read test answers with the digital inputs (bits 0-3; bits 0-1 for a digital
in/out module), the analog input counts, the counter (which counts up by one
after every read), or for an output module the value last output.

A line of several modules (--plan, --module): each module answers the test
requests to its own address only. ***0, ***1 and ***2 carry no address, so
every module acts on them, as on a real shared line: every module stores a
programmed setup, and the answers to ***0 and ***1 go out on top of each
other - all start at once, a 0 bit of any answer wins (the bytes are ANDed
where they overlap) and the longest answer's tail follows alone. What comes
is no module's name: identify, read and program one module at a time.

Options:
  --type TYPE      @TYPES@
  --link PATH      also make a symbolic link PATH to the slave side (an
                   existing link at PATH is replaced; it is removed on exit)
  --inputs HEX     digital inputs, bit 0 is input 1 (default 0)
  --analog COUNTS  analog input in counts of 0.005 mA, decimal (default 2400 = 12 mA)
  --counter N      counter start value, decimal (default 0)
  --setup TEXT     stored setup, 11 or 14 characters (default ABC1000000 and the
                   family digit, plus XYZ for a digital in/out module)
  --any-address    answer test requests to any address; without it the module
                   answers only its own: the ID and number of its stored setup
                   with its family letter (D digital, A analog and counter),
                   and for a digital in/out module's outputs the output ID
  --verbose        log every request and answer on standard error

A line of modules (instead of --type and --setup):
  --plan FILE      one module for every row of the plan FILE (CSV), with the
                   row's type and setup
  --module TYPE:ID:NR[:OUTID]
                   one more module on the line, e.g. anain:T01:1 or
                   diginout:B01:1:S01; may be repeated
  --late N:MS      module N (1 is the first) answers MS milliseconds late

Faults, to try the program's error handling:
  --silent         read everything, answer nothing
  --garbage        answer every request with a line of meaningless bytes
  --no-lf          end answers in CR without the LF
  --nul            send a NUL byte after every byte of an answer
  --long           pad every answer with blanks to 40000 bytes before its CR LF
  --stores-other   keep another module number than the one programmed
  --silent-after-program  answer nothing once programmed
  --trickle MS     send answers one byte at a time, MS milliseconds apart
  --delay MS       start each answer MS milliseconds after its request

  --help           show this text
)";

// The help, its --type entry naming the types of the table, wrapped to the
// option column.
std::string HelpText() {
    std::string Types = "module type:";
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        Types += std::string(" ") + F.CliName + ",";
    Types += " or its number 1.." + std::to_string(ModuleTypeCount) +
             " in that order, or its caption (\"" + TypeFacts(mdAnaIn).Caption +
             "\"); any case (default " + TypeFacts(mdDigInp).CliName + ")";
    constexpr size_t Column = 19, Width = 79;
    std::istringstream Words(Types);
    std::string Wrapped, Line, Word;
    while (Words >> Word) {
        if (!Line.empty() && Column + Line.size() + 1 + Word.size() > Width) {
            Wrapped += Line + "\n" + std::string(Column, ' ');
            Line.clear();
        }
        Line += (Line.empty() ? "" : " ") + Word;
    }
    std::string Text = Help;
    const std::string Mark = "@TYPES@";
    return Text.replace(Text.find(Mark), Mark.size(), Wrapped + Line);
}

std::string Printable(const QByteArray& Bytes) {
    std::string Text;
    for (const char C : Bytes) {
        const unsigned char U = static_cast<unsigned char>(C);
        if (U == '\r')
            Text += "\\r";
        else if (U == '\n')
            Text += "\\n";
        else if (U < 32 || U >= 127) {
            char Esc[8];
            snprintf(Esc, sizeof Esc, "\\x%02X", U);
            Text += Esc;
        } else
            Text += C;
    }
    return Text;
}

[[noreturn]] void Usage(const std::string& Problem) {
    fprintf(stderr, "dinmodsim: %s\nTry 'dinmodsim --help'.\n", Problem.c_str());
    exit(2);
}

// TYPE:ID:NR[:OUTID] as a module of the line with the setup that ID and
// number give, the other fields zero.
std::pair<TModuleType, QByteArray> ModuleOption(const std::string& Text) {
    const QList<QByteArray> Parts = QByteArray::fromStdString(Text).split(':');
    const std::optional<TModuleType> Type =
        Parts.isEmpty() ? std::nullopt : TypeFromName(QString::fromLocal8Bit(Parts[0]));
    const bool InOut = Type && TypeFacts(*Type).OutputId;
    if (!Type || Parts.size() != (InOut ? 4 : 3) || Parts[1].size() != 3 || Parts[2].size() != 1 ||
        (InOut && Parts[3].size() != 3)) {
        // The types with an output ID take it as a fourth field.
        std::string WithOutputId;
        for (const TModuleTypeFacts& F : ModuleTypeTable)
            if (F.OutputId)
                WithOutputId += std::string(WithOutputId.empty() ? "" : "/") + F.CliName;
        Usage("bad value for --module: " + Text + " (TYPE:ID:NR, " + WithOutputId +
              " TYPE:ID:NR:OUTID)");
    }
    QByteArray Setup =
        Parts[1].toUpper() + Parts[2].toUpper() + "000000" + TypeFacts(*Type).TypeDigit;
    if (InOut)
        Setup += Parts[3].toUpper();
    return {*Type, Setup};
}

unsigned long Number(const char* Option, const char* Text, int Base) {
    char* End = nullptr;
    errno = 0;
    const unsigned long Value = strtoul(Text, &End, Base);
    if (errno != 0 || End == Text || *End != '\0' || Value > 0xFFFFFFFFul)
        Usage(std::string("bad value for ") + Option + ": " + Text);
    return Value;
}

} // namespace

int main(int argc, char** argv) {
    TModuleType Type = mdDigInp;
    std::string LinkPath, Setup;
    bool HaveSetup = false, Verbose = false, AnyAddress = false;
    uint32_t Inputs = 0, Analog = 2400, Counter = 0;
    int Trickle = 0, Delay = 0;
    TSimFault Fault = sfNone;
    std::vector<std::pair<TModuleType, QByteArray>> Line;
    std::vector<std::pair<int, int>> Late;

    for (int I = 1; I < argc; ++I) {
        const std::string Arg = argv[I];
        const auto Value = [&]() -> const char* {
            if (I + 1 >= argc)
                Usage(Arg + " needs a value");
            return argv[++I];
        };
        if (Arg == "--help" || Arg == "-h") {
            fputs(HelpText().c_str(), stdout);
            return 0;
        } else if (Arg == "--type") {
            const std::optional<TModuleType> Named = TypeFromName(QString::fromLocal8Bit(Value()));
            if (!Named)
                Usage("unknown module type: " + std::string(argv[I]));
            Type = *Named;
        } else if (Arg == "--link")
            LinkPath = Value();
        else if (Arg == "--inputs")
            Inputs = uint32_t(Number("--inputs", Value(), 16));
        else if (Arg == "--analog")
            Analog = uint32_t(Number("--analog", Value(), 10));
        else if (Arg == "--counter")
            Counter = uint32_t(Number("--counter", Value(), 10));
        else if (Arg == "--setup") {
            Setup = Value();
            HaveSetup = true;
        } else if (Arg == "--module")
            Line.push_back(ModuleOption(Value()));
        else if (Arg == "--plan") {
            const QString File = QString::fromLocal8Bit(Value());
            try {
                for (const TPlanRow& Row : ReadPlan(File).Rows) {
                    Line.push_back(
                        {Row.Type, QByteArray(Row.Setup.data(), TypeFacts(Row.Type).SetupLength)});
                }
            } catch (const EPlanError& E) {
                fprintf(stderr, "dinmodsim: %s\n", E.what());
                return 2;
            }
        } else if (Arg == "--late") {
            const std::string Text = Value();
            const auto Colon = Text.find(':');
            if (Colon == std::string::npos)
                Usage("bad value for --late: " + Text + " (N:MS)");
            Late.push_back({int(Number("--late", Text.substr(0, Colon).c_str(), 10)),
                            int(Number("--late", Text.substr(Colon + 1).c_str(), 10))});
        } else if (Arg == "--any-address")
            AnyAddress = true;
        else if (Arg == "--verbose")
            Verbose = true;
        else if (Arg == "--silent")
            Fault = sfSilent;
        else if (Arg == "--garbage")
            Fault = sfGarbage;
        else if (Arg == "--no-lf")
            Fault = sfNoLf;
        else if (Arg == "--nul")
            Fault = sfNul;
        else if (Arg == "--long")
            Fault = sfLong;
        else if (Arg == "--stores-other")
            Fault = sfStoresOther;
        else if (Arg == "--silent-after-program")
            Fault = sfSilentAfterProgram;
        else if (Arg == "--trickle")
            Trickle = int(Number("--trickle", Value(), 10));
        else if (Arg == "--delay")
            Delay = int(Number("--delay", Value(), 10));
        else
            Usage("unknown option: " + Arg);
    }

    // Blocked before the simulator's thread starts, so only sigwait sees them.
    sigset_t Stop;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGINT);
    sigaddset(&Stop, SIGTERM);
    sigaddset(&Stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &Stop, nullptr);

    try {
        TModuleSimulator Sim(Type);
        Sim.SetInputs(Inputs);
        Sim.SetAnalogIn(Analog);
        Sim.SetCounter(Counter);
        if (HaveSetup)
            Sim.SetSetup(QByteArray::fromStdString(Setup));
        for (size_t M = 0; M < Line.size(); ++M) {
            if (M == 0) {
                Sim.SetType(Line[M].first);
                Sim.SetSetup(Line[M].second);
            } else
                Sim.AddModule(Line[M].first, Line[M].second);
        }
        for (const auto& [Module, Ms] : Late) {
            if (Module < 1 || Module > Sim.ModuleCount()) {
                fprintf(stderr, "dinmodsim: --late %d: the line has %d modules\n", Module,
                        Sim.ModuleCount());
                return 2;
            }
            Sim.SetModuleDelayMs(Module - 1, Ms);
        }
        Sim.SetFault(Fault);
        // Like a module on a shared line, unless told otherwise.
        Sim.SetAddressRule(!AnyAddress);
        Sim.SetTrickleMs(Trickle);
        Sim.SetDelayMs(Delay);
        if (Verbose)
            Sim.SetOnTraffic([](const QByteArray& Request, const QByteArray& Reply) {
                fprintf(stderr, "<- %s\n", Printable(Request).c_str());
                if (!Reply.isEmpty())
                    fprintf(stderr, "-> %s\n", Printable(Reply).c_str());
            });

        if (!LinkPath.empty()) {
            unlink(LinkPath.c_str());
            if (symlink(Sim.SlavePath().c_str(), LinkPath.c_str()) != 0) {
                fprintf(stderr, "dinmodsim: cannot link %s: %s\n", LinkPath.c_str(),
                        strerror(errno));
                return 1;
            }
        }
        printf("%s\n", Sim.SlavePath().c_str());
        fflush(stdout);

        int Signal = 0;
        sigwait(&Stop, &Signal);
        if (!LinkPath.empty())
            unlink(LinkPath.c_str());
    } catch (const std::exception& E) {
        fprintf(stderr, "dinmodsim: %s\n", E.what());
        return 1;
    }
    return 0;
}
