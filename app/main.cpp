// Start-up: the command line, the program's parts in their fixed order, then
// the message loop until the main window closes.

#include "app/Program.h"
#include "app/Translation.h"
#include "platform/AppServices.h"
#include "platform/CommandLine.h"
#include "platform/NetworkPort.h"
#include "platform/QtDialogs.h"
#include "sim/ModuleSimulator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <optional>

#ifndef DINPROG_VERSION
// Used when the build defines no version. It must be a string literal, since --version joins it to
// its neighbours at compile time.
#define DINPROG_VERSION "0.0.0"
#endif

namespace {

struct TStartOptions {
    QString Port;
    std::optional<TModuleType> Simulate;
};

void Print(FILE* Stream, const QString& Text) {
    std::fputs(Text.toUtf8().constData(), Stream);
}

// Read before the application exists, so --help and --version work without
// a display (over ssh, in a package check). Gives the exit status when the
// program is not to start.
std::optional<int> ReadCommandLine(int argc, char* argv[], TStartOptions& Options) {
    QStringList Arguments;
    // The program's own name goes in too: QCommandLineParser::parse takes the first entry as that
    // and skips it.
    for (int I = 0; I < argc; ++I)
        Arguments << QString::fromLocal8Bit(argv[I]);
    QCommandLineParser Parser;
    const QCommandLineOption Help({"h", "help"}, QStringLiteral("Vis denne hjælp"));
    const QCommandLineOption Version({"V", "version"}, QStringLiteral("Vis versionen"));
    const QCommandLineOption Port({"p", "port"}, QStringLiteral("Start på porten PORT"),
                                  QStringLiteral("PORT"));
    QStringList TypeNames;
    for (TModuleType Type : AllModuleTypes)
        TypeNames << TypeCliName(Type);
    const QCommandLineOption Simulate(
        "simulate",
        QStringLiteral("Start med et simuleret modul af typen TYPE: ") +
            TypeNames.join(QStringLiteral(", ")),
        QStringLiteral("TYPE"));
    Parser.addOptions({Help, Version, Port, Simulate});
    Parser.setApplicationDescription(
        QString::fromUtf8("Læs, programmér og test DIN-skinne I/O-moduler over en seriel linje."));
    // parse only reports an error, where process would end the program itself and needs an
    // application object. An unknown option gives status 2 even beside --help.
    if (!Parser.parse(Arguments)) {
        Print(stderr, QStringLiteral("dinprog: %1\n").arg(CommandLineError(Parser)));
        return 2;
    }
    if (Parser.isSet(Help)) {
        // Qt's frame of the help is English and names no program before the
        // application exists; the program's words are Danish.
        Print(stdout, Parser.helpText()
                          .replace(QStringLiteral("Usage: <executable_name>"),
                                   QStringLiteral("Brug: dinprog"))
                          .replace(QStringLiteral("[options]"), QStringLiteral("[tilvalg]"))
                          .replace(QStringLiteral("Options:"), QStringLiteral("Tilvalg:")));
        return 0;
    }
    if (Parser.isSet(Version)) {
        Print(stdout, QStringLiteral("dinprog " DINPROG_VERSION "\n"));
        return 0;
    }
    if (!Parser.positionalArguments().isEmpty()) {
        Print(stderr, QStringLiteral("dinprog: Uventet argument: %1\n")
                          .arg(Parser.positionalArguments().first()));
        return 2;
    }
    // Empty when --port is not given, which main takes as no port to start on.
    Options.Port = Parser.value(Port);
    QString Malformed;
    // Only a network port name is checked here; any other name passes on as typed.
    if (IsNetworkPortName(Options.Port) && !ParseNetworkPort(Options.Port, &Malformed)) {
        Print(stderr, QStringLiteral("dinprog: %1\n").arg(Malformed));
        return 2;
    }
    if (Parser.isSet(Simulate)) {
        // An unknown type name leaves this empty and ends with status 2, so main sees a type only
        // when it was recognised.
        Options.Simulate = TypeFromName(Parser.value(Simulate));
        if (!Options.Simulate) {
            Print(stderr,
                  QStringLiteral("dinprog: Ukendt modultype: %1\n").arg(Parser.value(Simulate)));
            return 2;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    TStartOptions Options;
    // Tests whether there is a status, not its value: --help gives 0 and still ends here.
    if (const std::optional<int> Status = ReadCommandLine(argc, argv, Options))
        return *Status;
    // Stands around the QApplication constructor because Qt sets up its event dispatcher there;
    // made later, it could not affect that choice.
    TQtEventDispatcherChoice Dispatcher;
    QApplication App(argc, argv);
    Dispatcher.Release();
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    InstallQtTranslation();
    TQtDialogService QtDialogs;
    SetDialogService(&QtDialogs);
    int Result = 0;
    {
        // The inner block destroys Program, and the windows it holds, while the dialog service and
        // App still exist. Result is declared outside so that it outlives the block.
        TDinProgram Program;
        // With both options given, the port is started first and the simulated module after it,
        // both before the window shows.
        if (!Options.Port.isEmpty())
            StartOnPort(Program.PDin, Options.Port);
        if (Options.Simulate)
            StartSimulated(Program.PDin, *Options.Simulate);
        Program.PDin.show();
        Result = QApplication::exec();
    }
    // QtDialogs is a local of main, so the pointer to it is withdrawn before it goes.
    SetDialogService(nullptr);
    return Result;
}
