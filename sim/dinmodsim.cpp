// dinmodsim: a DIN-rail module on a pseudo-terminal, for trying the program
// without hardware.

#include "module/Plan.h"
#include "platform/SystemError.h"
#include "sim/ModuleSimulator.h"
#include "sim/SimulatorSetupText.h"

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

// Printed by HelpText, which replaces the mark @TYPES@ and passes on everything else as written.
// The mark must stay in the text, since HelpText looks it up without testing that it was found.
// The options are parsed by hand in main, so an option added there needs its own entry here.
const char* const Help = R"(Brug: dinmodsim [TILVALG]

Simulerer et DIN-skinne I/O-modul, eller en linje af flere, på en
pseudoterminal. Skriver stien til terminalens slaveside (f.eks. /dev/pts/5);
åbn den sti som seriel port. Kører til den afbrydes (Ctrl+C).

Modulet svarer:
  ***0             sit navn og CR LF, f.eks. "diginput ver 1"
  ***1             "=", sin gemte opsætning (11 tegn, 14 for et digitalt
                   ind/ud-modul) og CR LF
  ***2=SETUP CR LF gemmer SETUP (11 eller 14 tegn); intet svar
  ADR CR LF        en læsetest: forespørgslens første fem tegn (ID,
                   familiebogstav, modulnummer), værdien i hexadecimal med
                   store bogstaver, CR LF; f.eks. giver "ABCD1" "ABCD1A" + CR LF
                   med indgang 2 og 4 til
  ADR VÆRDI CR LF  en udgangstest: ét hexadecimalt ciffer sætter de digitale
                   udgange, "$" og hexadecimal sætter den analoge udgang i
                   enheder af 0,005 mA (f.eks. er "ABCA1$960" 12 mA); svaret
                   gentager forespørgslen
En læsetest svarer med de digitale indgange (bit 0-3; bit 0-1 for et digitalt
ind/ud-modul), den analoge indgangs tal, tælleren (som tæller én op efter hver
læsning), eller for et udgangsmodul den sidst satte værdi.

En linje af flere moduler (--plan, --module): hvert modul svarer kun på
testforespørgsler til sin egen adresse. ***0, ***1 og ***2 har ingen adresse,
så alle moduler handler på dem, som på en rigtig fælles linje: alle moduler
gemmer en programmeret opsætning, og svarene på ***0 og ***1 går ud oven i
hinanden - alle starter samtidig, en 0-bit i et svar vinder (bytene AND'es hvor
de overlapper), og det længste svars hale følger alene. Det, der kommer, er
intet moduls navn: identificér, læs og programmér ét modul ad gangen.

Tilvalg:
  --type TYPE      @TYPES@
  --link STI       lav også et symbolsk link STI til slavesiden (et link, der
                   findes ved STI, erstattes; det fjernes ved afslutning)
  --inputs HEX     digitale indgange, bit 0 er indgang 1 (standard 0)
  --analog TAL     analog indgang i enheder af 0,005 mA, decimalt (standard
                   2400 = 12 mA)
  --counter N      tællerens startværdi, decimalt (standard 0)
  --setup TEKST    gemt opsætning, 11 eller 14 tegn (standard ABC1000000 og
                   familiecifret, plus XYZ for et digitalt ind/ud-modul)
  --any-address    svar på testforespørgsler til enhver adresse; uden svarer
                   modulet kun på sin egen: ID og nummer fra den gemte
                   opsætning med familiebogstavet (D digital, A analog og
                   tæller), og for et digitalt ind/ud-moduls udgange output-ID
  --verbose        skriv hver forespørgsel og hvert svar på standardfejl

En linje af moduler (i stedet for --type og --setup):
  --plan FIL       ét modul for hver række i planen FIL (CSV), med rækkens
                   type og opsætning
  --module TYPE:ID:NR[:UDID]
                   ét modul mere på linjen, f.eks. anain:T01:1 eller
                   diginout:B01:1:S01; kan gentages
  --late N:MS      modul N (1 er det første) svarer MS millisekunder for sent

Fejl, til at prøve programmets fejlhåndtering:
  --silent         læs alt, svar intet
  --garbage        svar på hver forespørgsel med en linje meningsløse byte
  --no-lf          afslut svar med CR uden LF
  --nul            send en NUL-byte efter hver byte i et svar
  --long           fyld hvert svar op med mellemrum til 40000 byte før CR LF
  --stores-other   gem et andet modulnummer end det programmerede
  --silent-after-program  svar intet, når modulet er programmeret
  --trickle MS     send svar én byte ad gangen, MS millisekunder imellem
  --delay MS       begynd hvert svar MS millisekunder efter forespørgslen

  --help           vis denne tekst
)";

// The help, its --type entry naming the types of the table, wrapped to the
// option column.
std::string HelpText() {
    // The list comes from ModuleTypeTable, so a type added to the table shows up in the help by
    // itself. Each name carries its comma, the last one too, which is why the text after the loop
    // goes straight on with "eller".
    std::string Types = "modultype:";
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        Types += std::string(" ") + F.CliName + ",";
    Types += " eller dens nummer 1.." + std::to_string(ModuleTypeCount) +
             " i den rækkefølge, eller dens navn i vinduet (\"" + TypeFacts(mdAnaIn).Caption +
             "\"); store og små bogstaver ens (standard " + TypeFacts(mdDigInp).CliName + ")";
    // Column is where the descriptions begin in Help: two spaces, "--type TYPE" and six more
    // spaces make 19. That leaves 60 characters of text per line, and the two must change together
    // if the option column moves.
    constexpr size_t Column = 19, Width = 79;
    std::istringstream Words(Types);
    std::string Wrapped, Line, Word;
    while (Words >> Word) {
        // The extra 1 is the space before the word. With 50 characters in Line, a word of 9 gives
        // 19 + 50 + 1 + 9 = 79 and stays, while a word of 10 starts a new line. The test for an
        // empty Line lets an overlong word stand alone instead of leaving a blank line before it.
        if (!Line.empty() && Column + Line.size() + 1 + Word.size() > Width) {
            Wrapped += Line + "\n" + std::string(Column, ' ');
            Line.clear();
        }
        Line += (Line.empty() ? "" : " ") + Word;
    }
    std::string Text = Help;
    const std::string Mark = "@TYPES@";
    // The loop moves a line to Wrapped only when the next word does not fit, so the last line is
    // still in Line and is added here.
    return Text.replace(Text.find(Mark), Mark.size(), Wrapped + Line);
}

// Makes traffic readable on one line for --verbose: CR and LF become \r and \n, other bytes
// outside printable ASCII become \x and two hexadecimal digits. A backslash passes unchanged, so
// the result is for reading and not for turning back into bytes.
std::string Printable(const QByteArray& Bytes) {
    std::string Text;
    for (const char C : Bytes) {
        // Plain char may be signed. Without the cast, byte 0xE6 could be a negative number, which
        // %X would print as FFFFFFE6; as unsigned it is 230 and prints as \xE6.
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

// Callers depend on this not returning: after a failed check they go straight on to use the value.
// It is called only while the options are read, before the simulator and the link exist, so exit
// skips no cleanup of theirs. Status 2 means a wrong command line or plan, status 1 a failure to
// run.
[[noreturn]] void Usage(const std::string& Problem) {
    fprintf(stderr, "dinmodsim: %s\nSe 'dinmodsim --help'.\n", Problem.c_str());
    exit(2);
}

// TYPE:ID:NR[:OUTID] as a module of the line with the setup that ID and
// number give, the other fields zero.
std::pair<TModuleType, QByteArray> ModuleOption(const std::string& Text) {
    const QList<QByteArray> Parts = QByteArray::fromStdString(Text).split(':');
    const std::optional<TModuleType> Type =
        Parts.isEmpty() ? std::nullopt : TypeFromName(QString::fromLocal8Bit(Parts[0]));
    const bool InOut = Type && TypeFacts(*Type).OutputId;
    // The order of the tests matters: the type decides how many fields there must be, and the
    // count is checked before any field is indexed. "anain:T01:1" needs three fields and
    // "diginout:B01:1:S01" four; a fourth field on a type without an output ID is refused.
    if (!Type || Parts.size() != (InOut ? 4 : 3) || Parts[1].size() != 3 || Parts[2].size() != 1 ||
        (InOut && Parts[3].size() != 3)) {
        // The types with an output ID take it as a fourth field.
        std::string WithOutputId;
        for (const TModuleTypeFacts& F : ModuleTypeTable)
            if (F.OutputId)
                WithOutputId += std::string(WithOutputId.empty() ? "" : "/") + F.CliName;
        Usage("ugyldig værdi til --module: " + Text + " (TYPE:ID:NR, " + WithOutputId +
              " TYPE:ID:NR:UDID)");
    }
    // Builds the stored form: ID, number, six zeros and the type's digit. "anain:t01:1" becomes
    // T011000000 and the digit, 11 characters; a type with an output ID gets three more, 14 in
    // all.
    QByteArray Setup =
        Parts[1].toUpper() + Parts[2].toUpper() + "000000" + TypeFacts(*Type).TypeDigit;
    if (InOut)
        Setup += Parts[3].toUpper();
    return {*Type, Setup};
}

// Accepts the text only if all of it is a number of at most 32 bits. strtoul sets errno on
// overflow but does not clear it, hence the reset before the call. End == Text catches text
// without digits, and *End catches a tail such as the "x" in "12x".
unsigned long Number(const char* Option, const char* Text, int Base) {
    char* End = nullptr;
    errno = 0;
    const unsigned long Value = strtoul(Text, &End, Base);
    if (errno != 0 || End == Text || *End != '\0' || Value > 0xFFFFFFFFul)
        Usage(std::string("ugyldig værdi til ") + Option + ": " + Text);
    return Value;
}

} // namespace

// Collects all options into locals first and builds the simulator afterwards, so the order of the
// options seldom matters. Where an option is repeated the last one counts, except --module, --plan
// and --late, which add up.
int main(int argc, char** argv) {
    TModuleType Type = mdDigInp;
    std::string LinkPath, Setup;
    bool HaveSetup = false, Verbose = false, AnyAddress = false;
    uint32_t Inputs = 0, Analog = 2400, Counter = 0;
    int Trickle = 0, Delay = 0;
    // One variable holds the fault, so fault options do not combine: "--nul --no-lf" gives only
    // sfNoLf. Trickle and Delay are kept apart and work together with any fault.
    TSimFault Fault = sfNone;
    std::vector<std::pair<TModuleType, QByteArray>> Line;
    std::vector<std::pair<int, int>> Late;

    for (int I = 1; I < argc; ++I) {
        const std::string Arg = argv[I];
        const auto Value = [&]() -> const char* {
            if (I + 1 >= argc)
                Usage(Arg + " skal have en værdi");
            return argv[++I];
        };
        if (Arg == "--help" || Arg == "-h") {
            fputs(HelpText().c_str(), stdout);
            return 0;
        } else if (Arg == "--type") {
            const std::optional<TModuleType> Named = TypeFromName(QString::fromLocal8Bit(Value()));
            if (!Named)
                Usage("ukendt modultype: " + std::string(argv[I]));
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
                // Rows join the same list as --module, in command line order, and --late counts
                // through both: after a plan of three rows, the next --module is number 4.
                for (const TPlanRow& Row : ReadPlan(File).Rows) {
                    // Copies only the characters that the type's setup uses. This QByteArray
                    // constructor makes its own copy, so the entry in Line outlives the plan.
                    Line.push_back(
                        {Row.Type, QByteArray(Row.Setup.data(), TypeFacts(Row.Type).SetupLength)});
                }
            } catch (const EPlanError& E) {
                fprintf(stderr, "dinmodsim: %s\n", E.what());
                return 2;
            }
        } else if (Arg == "--late") {
            const std::string Text = Value();
            // "2:500" splits into module 2 and 500 ms. The module number can't be checked until
            // the whole line is built, so that waits until the simulator exists.
            const auto Colon = Text.find(':');
            if (Colon == std::string::npos)
                Usage("ugyldig værdi til --late: " + Text + " (N:MS)");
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
            Usage("ukendt tilvalg: " + Arg);
    }

    // Blocked before the simulator's thread starts, so only sigwait sees them.
    sigset_t Stop;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGINT);
    sigaddset(&Stop, SIGTERM);
    sigaddset(&Stop, SIGHUP);
    // A stop signal that arrives during the setup below stays pending, and sigwait then returns at
    // once. With the default action the process would end there and leave the symbolic link
    // behind.
    pthread_sigmask(SIG_BLOCK, &Stop, nullptr);

    try {
        TModuleSimulator Sim(Type);
        Sim.SetInputs(Inputs);
        Sim.SetAnalogIn(Analog);
        Sim.SetCounter(Counter);
        if (HaveSetup)
            Sim.SetSetup(QByteArray::fromStdString(Setup));
        for (size_t M = 0; M < Line.size(); ++M) {
            // The simulator already has one module from its constructor. The first entry takes
            // that one over, replacing what --type and --setup gave, and only the following ones
            // are added; otherwise the line would have one module too many.
            if (M == 0) {
                Sim.SetType(Line[M].first);
                Sim.SetSetup(Line[M].second);
            } else
                Sim.AddModule(Line[M].first, Line[M].second);
        }
        for (const auto& [Module, Ms] : Late) {
            if (Module < 1 || Module > Sim.ModuleCount()) {
                fprintf(stderr, "dinmodsim: --late %d: linjen har %d moduler\n", Module,
                        Sim.ModuleCount());
                return 2;
            }
            // Modules count from 1 on the command line and from 0 here: "--late 1:200" delays
            // module 0.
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

        // symlink fails if the path exists, so a link left from an earlier run is removed first.
        // The result of unlink is not tested, as having nothing to remove is the normal case.
        if (!LinkPath.empty()) {
            unlink(LinkPath.c_str());
            if (symlink(Sim.SlavePath().c_str(), LinkPath.c_str()) != 0) {
                const QString Reason = SystemErrorText(errno);
                fprintf(stderr, "dinmodsim: kan ikke lave linket %s: %s\n", LinkPath.c_str(),
                        Reason.toLocal8Bit().constData());
                return 1;
            }
        }
        // Printed only when the settings and the link are in place, so a script may wait for this
        // line before it opens the port. The flush is needed because stdout to a pipe is buffered
        // and the program now blocks in sigwait.
        printf("%s\n", Sim.SlavePath().c_str());
        fflush(stdout);

        int Signal = 0;
        sigwait(&Stop, &Signal);
        // The link goes while Sim still exists; Sim is destroyed on leaving the try block.
        if (!LinkPath.empty())
            unlink(LinkPath.c_str());
    } catch (const ESimulatorSetup& E) {
        fprintf(stderr, "dinmodsim: %s\n", SimulatorSetupText(E).toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& E) {
        fprintf(stderr, "dinmodsim: %s\n", E.what());
        return 1;
    }
    return 0;
}
