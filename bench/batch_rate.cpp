// Modules per minute of a dinctl batch (program --repeat) against the
// simulator, beside the floor the module's own pauses set: every exchange
// with a module is followed by its half-second pause before the next, so a
// batch can go no faster than (exchanges per module) x 0.5 s per module,
// less the one pause after the last module, whose going is not waited for.
// The exchanges of a module: its identification (which is also the check
// that it has arrived), the setup with the read-back's pause after it, and
// the read-back, whose pause is the first look for the module's going.
//
// The module is swapped the moment dinctl reports it done, behind the same
// link, as if the technician's hand were infinitely quick: what is measured
// is dinctl's own cost per module over the floor.
//
// batch_rate [MODULES]   (default 20)

#include "cli/Dinctl.h"
#include "link/ModuleOps.h"
#include "platform/AppServices.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

struct TRow {
    const char* Name;
    QStringList Extra;
    int Exchanges; // per module: identification, setup[, read-back]
};

double Run(const TRow& Row, int Modules, const QString& Link) {
    std::unique_ptr<TModuleSimulator> Sim;
    const auto Plug = [&] {
        Sim.reset();
        Sim = std::make_unique<TModuleSimulator>(mdAnaIn);
        QFile::remove(Link);
        QFile::link(QString::fromStdString(Sim->SlavePath()), Link);
    };
    Plug();
    int Done = 0;
    TDinctlIo Io;
    Io.Out = [&](const QString& Line) {
        if (Line.contains(QLatin1String("\"operation\":\"program\"")) && ++Done < Modules)
            Plug();
    };
    Io.Err = [](const QString& Line) { std::fprintf(stderr, "%s\n", qPrintable(Line)); };
    QElapsedTimer Clock;
    Clock.start();
    const int Status = RunDinctl(
        QStringList{"dinctl", "program", "-p", Link, "--type", "anain", "--id", "K10", "--number",
                    "1", "--repeat", "--next-id", "--json", "--count", QString::number(Modules)} +
            Row.Extra,
        Io);
    const double Seconds = double(Clock.nsecsElapsed()) / 1e9;
    if (Status != 0 || Done != Modules)
        std::fprintf(stderr, "%s: status %d, %d of %d modules\n", Row.Name, Status, Done, Modules);
    return Seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    TQtEventDispatcherChoice Dispatcher; // as the program's own main
    QCoreApplication App(argc, argv);
    Dispatcher.Release();
    const int Modules = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    QTemporaryDir Dir;
    const QString Link = Dir.filePath(QStringLiteral("module"));
    const TRow Rows[] = {
        {"program + verify", {}, 3},
        {"program, --no-verify", {"--no-verify"}, 2},
    };
    std::printf("%-22s %8s %10s %12s %12s %7s\n", "batch", "modules", "seconds", "modules/min",
                "floor/min", "x floor");
    for (const TRow& Row : Rows) {
        const double Seconds = Run(Row, Modules, Link);
        // The last module is not waited for to go: one pause fewer.
        const double FloorSeconds = (Modules * Row.Exchanges - 1) * ModulePause;
        std::printf("%-22s %8d %10.2f %12.1f %12.1f %7.3f\n", Row.Name, Modules, Seconds,
                    Modules / (Seconds / 60), Modules / (FloorSeconds / 60),
                    Seconds / FloorSeconds);
    }
    return 0;
}
