#include "cli/DinctlOptions.h"

#include "cli/Commands.h"
#include "cli/Dinctl.h"
#include "cli/SetupOptions.h"
#include "records/ModuleLog.h"

namespace {

QStringList TypeChoices() {
    return TypeTokens().split(QStringLiteral(", "));
}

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
constexpr int CommandColumn = 12;
constexpr int HelpWidth = 79;

void AddIndented(QString& Help, const QString& Lead, int Column, const QString& Text) {
    const QStringList Lines = Text.split(QLatin1Char('\n'));
    QString First = Lead.leftJustified(Column - 1) + QLatin1Char(' ');
    if (Lead.size() >= Column - 1) {
        Help += Lead + QLatin1Char('\n');
        First = QString(Column, QLatin1Char(' '));
    }
    for (int I = 0; I < Lines.size(); ++I)
        Help += (I == 0 ? First : QString(Column, QLatin1Char(' '))) + Lines[I] + QLatin1Char('\n');
}

QString OptionLead(const TDinctlOption& O) {
    QString Lead =
        O.Short ? QStringLiteral("  -%1, ").arg(QLatin1Char(O.Short)) : QStringLiteral("      ");
    Lead += QStringLiteral("--") + QLatin1String(O.Long);
    if (O.ValueName)
        Lead += QLatin1Char(' ') + QString::fromUtf8(O.ValueName);
    return Lead;
}

} // namespace

const std::vector<TDinctlOption>& DinctlOptions() {
    static const std::vector<TDinctlOption> Options = {
        {"port", 'p', "PORT", "porten: COM1..COM4 eller en sti som /dev/ttyUSB0",
         dcModule | dcPlan},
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
        {"include-outputs", 0, nullptr, "medtag udgangsmoduler i linjetesten (plan check)", dcPlan},
        {"outputs", 0, "BITS", "udgange at sætte, udgang 1 først, fx 1010", dcTest},
        {"current", 0, "MA", "strøm i mA, standard 12.0", dcTest, false, CurrentChoices},
        {"output", 'o', "FIL", "skriv opsætningen til FIL eller MAPPE", dcRead, true},
        {"json", 0, nullptr, "hver post som modulloggen gemmer den, én JSON-linje\npr. post",
         dcAll},
        {"log", 0, "FIL", "tilføj én JSON-linje pr. udveksling til FIL", dcModule | dcPlan, true},
        {"technician", 0, "NAVN",
         "teknikerens navn i posterne (ellers det, der er sat\ni Indstillinger > Tekniker...)",
         dcModule | dcPlan},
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
        {"help", 'h', nullptr, "denne hjælp", 0},
        {"version", 'V', nullptr, "versionen", 0},
    };
    return Options;
}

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
    };
    return Commands;
}

const TDinctlCommand* FindDinctlCommand(const QString& Name) {
    for (const TDinctlCommand& C : DinctlCommands())
        if (Name == QLatin1String(C.Name))
            return &C;
    return nullptr;
}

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
    const QString Last = Names.takeLast();
    return Names.join(QStringLiteral(", ")) + QStringLiteral(" eller ") + Last;
}

QString DinctlHelp() {
    QString Help = QStringLiteral("Brug: dinctl KOMMANDO [TILVALG]\n\nKommandoer:\n");
    for (const TDinctlCommand& C : DinctlCommands()) {
        QStringList Taken;
        for (const TDinctlOption* O : OptionsOf(C))
            Taken << (O->Short ? QStringLiteral("-%1").arg(QLatin1Char(O->Short))
                               : QStringLiteral("--") + QLatin1String(O->Long));
        QString Text = QString::fromUtf8(C.Help);
        if (C.Files)
            Text += QStringLiteral("\nargument: ") + QString::fromUtf8(C.Arguments);
        // The options a command takes, wrapped to the width of a terminal.
        QString Line = QStringLiteral("tilvalg:");
        for (int I = 0; I < Taken.size(); ++I) {
            const QString Word =
                Taken[I] + (I + 1 < Taken.size() ? QStringLiteral(",") : QString());
            if (CommandColumn + Line.size() + 1 + Word.size() > HelpWidth) {
                Text += QLatin1Char('\n') + Line;
                Line = QStringLiteral("        ");
            }
            Line += QLatin1Char(' ') + Word;
        }
        Text += QLatin1Char('\n') + Line;
        AddIndented(Help, QStringLiteral("  ") + QLatin1String(C.Name), CommandColumn, Text);
    }
    Help += QStringLiteral("\nTilvalg:\n");
    for (const TDinctlOption& O : DinctlOptions()) {
        QString Text = QString::fromUtf8(O.Help);
        if (O.Choices)
            Text += QStringLiteral(": ") + O.Choices().join(QStringLiteral(", "));
        AddIndented(Help, OptionLead(O), OptionColumn, Text);
    }
    Help +=
        QString::fromUtf8("\n"
                          "Linjen er modulets: 9600 baud, 8 databit, ingen paritet, 1 stopbit.\n"
                          "\n"
                          "Afslutningskoder:\n"
                          "  0    udført\n"
                          "  1    modulet eller linjen fejlede (intet svar, anden type, kontrol\n"
                          "       fejlede, porten forsvandt); i en serie: mindst ét modul fejlede\n"
                          "  2    fejl i kommandolinjen eller en fil\n"
                          "  130  afbrudt med Ctrl+C");
    return Help;
}
