/*
 * Holds dinctl's two tables, one of options and one of commands, and builds the Danish help texts
 * from them. Each option carries a mask of command bits and each command one such entry, so
 * whether an option belongs to a command is a bitwise AND of the two; a mask of 0 marks an option
 * of dinctl itself. Lookups hand out pointers into the tables, which are built on first use and
 * never change afterwards. Both help texts go through one wrapping routine, so a new table row
 * shows up in them without further code.
 */
#include "cli/DinctlOptions.h"

#include "cli/Commands.h"
#include "cli/Dinctl.h"
#include "cli/SetupOptions.h"
#include "records/ModuleLog.h"

namespace {

// Relies on TypeTokens joining its names with a comma and one blank. With another separator the
// whole text would come back as a single choice.
QStringList TypeChoices() {
    return TypeTokens().split(QStringLiteral(", "));
}

// The choice functions sit in the option table as functions, not as lists, so a list is made only
// when it is asked for.
QStringList CurrentChoices() {
    QStringList Currents;
    for (const char* Text : CurrentTexts)
        Currents << QString::fromLatin1(Text);
    return Currents;
}

QStringList ResultChoices() {
    QStringList Tokens;
    for (TRecordResult R : RecordResults())
        Tokens << ResultToken(R);
    return Tokens;
}

// The width of the option column of --help, and where help lines go on.
constexpr int OptionColumn = 23;
// The widest lead now is "  loopcheck" with 11 characters, which still fits before column 13. A
// command name of ten letters gives a lead of 12 and moves its help text to the line below.
constexpr int CommandColumn = 13;
constexpr int HelpWidth = 79;

// Text's lines after Lead, from Column on, each wrapped at a blank to fit
// a terminal of 80 columns.
void AddIndented(QString& Help, const QString& Lead, int Column, const QString& Text) {
    QStringList Lines;
    // Line breaks in the text are kept and each line is wrapped on its own, so a break written in
    // a table's help remains where it was put.
    for (const QString& Line : Text.split(QLatin1Char('\n'))) {
        QString Part;
        for (const QString& Word : Line.split(QLatin1Char(' '))) {
            // The 1 is the blank before the word. At column 23 a part of 50 characters takes a
            // word of 5 (23 + 50 + 1 + 5 = 79), while a word of 6 gives 80 and starts a new line.
            // A word too long for an empty line is not split; it stands alone and runs past the
            // width.
            if (!Part.isEmpty() && Column + Part.size() + 1 + Word.size() > HelpWidth) {
                Lines << Part;
                Part.clear();
            }
            Part += (Part.isEmpty() ? QString() : QStringLiteral(" ")) + Word;
        }
        // Added even when empty, so an empty line in the text keeps its place and Lines has at
        // least one entry.
        Lines << Part;
    }
    // A lead of up to Column - 2 characters shares the first line with the text, with at least two
    // blanks between them. "  -p, --port PORT" has 17 and is padded to 22 plus a blank; "
    // --include-outputs" has 23 and gets a line of its own. The test for an empty lead must stay:
    // with Column 0 the size test alone holds for an empty lead too and would add an empty line.
    QString First = QString(Column, QLatin1Char(' '));
    if (!Lead.isEmpty() && Lead.size() >= Column - 1)
        Help += Lead + QLatin1Char('\n');
    else if (!Lead.isEmpty())
        First = Lead.leftJustified(Column - 1) + QLatin1Char(' ');
    for (int I = 0; I < Lines.size(); ++I)
        Help += (I == 0 ? First : QString(Column, QLatin1Char(' '))) + Lines[I] + QLatin1Char('\n');
}

// An example for each command's --help; none for a command not named here.
QString ExampleOf(const TDinctlCommand& C) {
    static const struct {
        const char* Name;
        const char* Example;
    } Examples[] = {
        {"ports", "dinctl ports --json"},
        {"identify", "dinctl identify -p /dev/ttyUSB0"},
        {"read", "dinctl read -p /dev/ttyUSB0 -o ~/opsaetninger/"},
        {"program", "dinctl program -p /dev/ttyUSB0 --type anain --id K12 --number 3"},
        {"test", "dinctl test -p socket://tavle3:4001 --type anain --id K12 --number 3 --watch"},
        {"plan", "dinctl plan program tavle3.csv -p /dev/ttyUSB0"},
        {"log", "dinctl log --id K12 --since 2026-12"},
        {"loopcheck", "dinctl loopcheck run tavle3.csv signaler.csv -p /dev/ttyUSB0"},
    };
    // The names are wrapped in QLatin1String because comparing the bare char pointers would
    // compare addresses, not text.
    for (const auto& E : Examples)
        if (QLatin1String(E.Name) == QLatin1String(C.Name))
            return QString::fromUtf8(E.Example);
    return QString();
}

// Written by hand beside TDinctlStatus in Dinctl.h: a status added or changed there needs its line
// here. The text has no line end at its end, and as it closes both help texts, neither do they.
const QString ExitStatuses =
    QString::fromUtf8("Afslutningskoder:\n"
                      "  0    udført\n"
                      "  1    modulet eller linjen fejlede (intet svar, anden type, kontrol\n"
                      "       fejlede, porten forsvandt); i en serie: mindst ét modul fejlede;\n"
                      "       standardoutput kunne ikke skrives\n"
                      "  2    fejl i kommandolinjen eller en fil\n"
                      "  3    udført, men en post kunne ikke skrives i modulloggen; den er\n"
                      "       gemt i en ventefil og skrives ved næste kørsel\n"
                      "  130  afbrudt med Ctrl+C");

QString OptionLead(const TDinctlOption& O) {
    // Without a short letter six blanks stand in for "  -p, ", which is also six characters, so
    // the long names line up below each other.
    QString Lead =
        O.Short ? QStringLiteral("  -%1, ").arg(QLatin1Char(O.Short)) : QStringLiteral("      ");
    Lead += QStringLiteral("--") + QLatin1String(O.Long);
    if (O.ValueName)
        Lead += QLatin1Char(' ') + QString::fromUtf8(O.ValueName);
    return Lead;
}

} // namespace

// The fields go by position: long name, short letter or 0, value name or null for a switch, help,
// command mask. A row with choices must therefore spell out the false before them. The help texts
// are UTF-8 and need fromUtf8 when read. A line break in one takes the place of a blank, since the
// command help turns it into one; a blank beside it would show as two.
const std::vector<TDinctlOption>& DinctlOptions() {
    static const std::vector<TDinctlOption> Options = {
        {"port", 'p', "PORT",
         "COM1..COM4, en sti som /dev/ttyUSB0, socket://VÆRT:PORT,\ntcp://VÆRT:PORT eller "
         "rfc2217://VÆRT:PORT; standard\nDINCTL_PORT, ellers vinduets port",
         dcModule | dcPlan | dcLoopCheck},
        {"type", 't', "TYPE", "modultype", dcProgram | dcTest, false, TypeChoices},
        {"id", 'i', "ID", "modul ID, 3 tegn; log: ID eller ud-ID", dcProgram | dcTest | dcLog},
        {"number", 'n', "NR", "modul nr., 1-9 eller A-F", dcProgram | dcTest},
        {"level", 0, "MA", "ændring på, 0.000-1.275 mA (anain; standard 1.000)", dcProgram},
        {"delay", 0, "T:MM:SS", "delay (digoutput, diginout; standard 0:05:00)", dcProgram},
        {"output-id", 0, "ID", "modul ID output (diginout)", dcProgram | dcTest},
        {"no-verify", 0, nullptr, "læs ikke opsætningen tilbage efter programmering", dcProgram},
        {"repeat", 0, nullptr,
         "vent på modul, programmér, kontrollér, log, vent til\ndet fjernes, og så det næste",
         dcProgram},
        {"next-number", 0, nullptr, "tæl modul nr. op for hvert modul", dcProgram},
        {"next-id", 0, nullptr, "tæl modul ID op for hvert modul (sidste cifre)", dcProgram},
        {"count", 'c', "N", "antal moduler (--repeat) eller antal test", dcProgram | dcTest},
        {"watch", 0, nullptr, "test igen og igen til Ctrl+C", dcTest | dcPlan},
        {"max-missed", 0, "N", "stop efter N test i træk uden svar (--watch, --count)", dcTest},
        {"timeout", 0, "MS", "vent højst MS ms på et svar (standard 2000)",
         dcModule | dcPlan | dcLoopCheck},
        {"include-outputs", 0, nullptr, "medtag udgangsmoduler i linjetesten (plan check)", dcPlan},
        {"outputs", 0, "BITS",
         "udgange at sætte, udgang 1 først, fx 1010; uden:\nalle udgange fra, som testvinduet",
         dcTest},
        {"current", 0, "MA", "strøm i mA, standard 12.0", dcTest, false, CurrentChoices},
        {"output", 'o', "FIL",
         "read: skriv opsætningen til FIL eller MAPPE; loopcheck\nreport: rapporten til FIL "
         "(.pdf, mangellisten også .csv)",
         dcRead | dcLoopCheck, true},
        {"punch-list", 0, nullptr,
         "mangellisten: punkterne med fejl eller sprunget over\n"
         "(loopcheck report)",
         dcLoopCheck},
        {"json", 0, nullptr, "hver post som modulloggen gemmer den, én JSON-linje\npr. post",
         dcAll},
        {"log", 0, "FIL", "tilføj én JSON-linje pr. udveksling til FIL",
         dcModule | dcPlan | dcLoopCheck, true},
        {"answers", 0, "FIL", "svarene (g, f, s, stop eller mA), ét pr. linje\n(loopcheck run)",
         dcLoopCheck, true},
        {"technician", 0, "NAVN",
         "teknikerens navn i posterne (ellers det, der er sat\ni Indstillinger > Tekniker...)",
         dcModule | dcPlan | dcLoopCheck},
        {"since", 0, "DATO", "fra og med DATO (åååå-mm-dd, åååå-mm, åååå eller et\ntidspunkt)",
         dcLog},
        {"until", 0, "DATO", "til og med DATO", dcLog},
        {"result", 0, "RESULTAT", "kun poster med det resultat", dcLog, false, ResultChoices},
        {"station", 0, "STATION", "kun den stations poster", dcLog},
        {"limit", 0, "N", "kun de N nyeste", dcLog},
        {"local", 0, nullptr, "kun denne stations log, også når den fælles er sat", dcLog},
        {"csv", 0, nullptr, "CSV som sprogets regneark læser det", dcLog},
        {"csv-semicolon", 0, nullptr, "CSV med semikolon og decimalkomma", dcLog},
        {"csv-comma", 0, nullptr, "CSV med komma og decimalpunktum", dcLog},
        {"set-shared-log", 0, "ADRESSE", "sætter den fælles modullogs adresse (tom: ingen)", dcLog},
        {"set-station", 0, "NAVN", "sætter stationens navn i den fælles modullog", dcLog},
        {"quiet", 'q', nullptr, "ingen fremdrift eller opsummering på standardfejl",
         dcModule | dcPlan | dcLoopCheck},
        {"verbose", 'v', nullptr, "hver udveksling som en JSON-linje på standardfejl",
         dcModule | dcPlan | dcLoopCheck},
        {"help", 'h', nullptr, "denne hjælp", 0},
        {"version", 'V', nullptr, "versionen", 0},
    };
    return Options;
}

// The order of the rows is the order in the help and in the list of command names. Where the files
// flag is set, the last field is what the usage line shows after the command's name.
const std::vector<TDinctlCommand>& DinctlCommands() {
    static const std::vector<TDinctlCommand> Commands = {
        {"ports", dcPorts, "serielle porte, som port-menuen viser dem", PortsCommand},
        {"identify", dcIdentify, "modulets navn og type", IdentifyCommand},
        {"read", dcRead,
         "opsætningen som felter og tegn; -o skriver filen som\n\"Skriv FIL\" (en mappe får det "
         "foreslåede navn)",
         ReadCommand},
        {"program", dcProgram,
         "programmerer FIL eller opsætningen fra tilvalgene og\nlæser tilbage til kontrol; "
         "--repeat: modul efter modul\ntil Ctrl+C; -p flere gange: portene på samme tid",
         ProgramCommand, true},
        {"test", dcTest, "én linje pr. svar med tid og værdi", TestCommand},
        {"plan", dcPlan,
         "anlæggets plan (CSV): program PLAN programmerer de\nrækker, der mangler, modul efter "
         "modul; check PLAN\ner "
         "linjetesten; status PLAN viser hver rækkes\ntilstand fra modulloggen",
         PlanCommand, true, "program|check|status PLAN"},
        {"log", dcLog,
         "søger i modulloggen, nyeste først: denne stations, eller\nalle stationers når den "
         "fælles er sat; --set-shared-log\nog --set-station sætter den fælles modullog",
         LogCommand},
        {"loopcheck", dcLoopCheck,
         "sløjfetesten efter anlæggets plan og signallisten: run\n"
         "tester punkterne, der ikke er testet, punkt for punkt;\n"
         "status viser hvert punkts tilstand fra modulloggen;\n"
         "report -o FIL skriver sløjfetestrapporten (PDF) eller\n"
         "med --punch-list mangellisten (PDF eller CSV)",
         LoopCheckCommand, true, "run|status|report PLAN SIGNALLISTE"},
    };
    return Commands;
}

// The name must match exactly, upper and lower case included. An unknown or empty name gives null,
// which the caller has to test for.
const TDinctlCommand* FindDinctlCommand(const QString& Name) {
    for (const TDinctlCommand& C : DinctlCommands())
        if (Name == QLatin1String(C.Name))
            return &C;
    return nullptr;
}

// Options with mask 0, --help and --version, are left out here, since 0 shares no bit with a
// command; a caller that accepts them must handle them itself. The pointers stay valid because the
// static table is never resized.
std::vector<const TDinctlOption*> OptionsOf(const TDinctlCommand& Command) {
    std::vector<const TDinctlOption*> Taken;
    for (const TDinctlOption& O : DinctlOptions())
        if (O.Commands & Command.Bit)
            Taken.push_back(&O);
    return Taken;
}

QString DinctlCommandList() {
    QStringList Names;
    for (const TDinctlCommand& C : DinctlCommands())
        Names << QString::fromLatin1(C.Name);
    // The last name is taken off to be joined with "eller": "ports, identify, read, program, test,
    // plan, log eller loopcheck". takeLast needs a list that is not empty, which the fixed table
    // ensures.
    const QString Last = Names.takeLast();
    return Names.join(QStringLiteral(", ")) + QStringLiteral(" eller ") + Last;
}

QString DinctlHelp() {
    QString Help = QStringLiteral("Brug: dinctl KOMMANDO [TILVALG]\n"
                                  "       dinctl KOMMANDO --help  (kommandoens tilvalg og et "
                                  "eksempel)\n\nKommandoer:\n");
    for (const TDinctlCommand& C : DinctlCommands())
        AddIndented(Help, QStringLiteral("  ") + QLatin1String(C.Name), CommandColumn,
                    QString::fromUtf8(C.Help));
    Help += QStringLiteral("\nTilvalg:\n");
    // Only the options of dinctl itself are listed; those with a command mask appear in the help
    // of their commands.
    for (const TDinctlOption& O : DinctlOptions())
        if (O.Commands == 0)
            AddIndented(Help, OptionLead(O), OptionColumn, QString::fromUtf8(O.Help));
    Help +=
        QString::fromUtf8("\nLinjen er modulets: 9600 baud, 8 databit, ingen paritet, 1 stopbit.\n"
                          "Porten: COM1..COM4, en sti, socket://VÆRT:PORT, tcp://VÆRT:PORT eller\n"
                          "rfc2217://VÆRT:PORT; uden -p: DINCTL_PORT, ellers vinduets port.\n\n") +
        ExitStatuses;
    return Help;
}

QString DinctlCommandHelp(const TDinctlCommand& C) {
    // Both markers are filled in one call, so a percent sign in the arguments could not be taken
    // for a marker. For plan the line reads "Brug: dinctl plan program|check|status PLAN
    // [TILVALG]"; for ports nothing stands between the name and [TILVALG].
    QString Help =
        QStringLiteral("Brug: dinctl %1%2 [TILVALG]\n\n")
            .arg(QLatin1String(C.Name),
                 C.Files ? QStringLiteral(" ") + QString::fromUtf8(C.Arguments) : QString());
    // The table's line breaks suit the narrower column of the general help. Here the text starts
    // at column 0, so they become blanks and it is wrapped anew over the full width.
    AddIndented(Help, QString(), 0,
                QString::fromUtf8(C.Help).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    Help += QStringLiteral("\nTilvalg:\n");
    for (const TDinctlOption& O : DinctlOptions()) {
        if (O.Commands != 0 && !(O.Commands & C.Bit))
            continue;
        // Of the options with mask 0 only --help is shown for a command; --version is left to the
        // general help.
        if (O.Commands == 0 && QLatin1String(O.Long) != QLatin1String("help"))
            continue;
        QString Text = QString::fromUtf8(O.Help).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Joined to the text before wrapping, so a long list of choices flows on in the option
        // column like the rest.
        if (O.Choices)
            Text += QStringLiteral(": ") + O.Choices().join(QStringLiteral(", "));
        AddIndented(Help, OptionLead(O), OptionColumn, Text);
    }
    // A command with no row in ExampleOf gets no example heading either.
    if (const QString Example = ExampleOf(C); !Example.isEmpty())
        Help += QStringLiteral("\nEksempel:\n  ") + Example + QLatin1Char('\n');
    Help += QLatin1Char('\n') + ExitStatuses;
    return Help;
}
