// One round of the whole-line test over a simulated line of modules, against
// its floor: every byte of every request and reply crossing a 9600 baud wire
// (10 bits a byte) plus the simulator's reply times. The simulator paces its
// replies like that wire, so a round can go no faster than the floor; what
// is measured is the program's own cost on top.
//
// line_round [MODULES [ROUNDS]]   (default 32 modules, 10 rounds)

#include "link/DataCom.h"
#include "link/Exchanges.h"
#include "module/LineTest.h"
#include "platform/AppServices.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr int Baud = 9600;

// The readable types in turn: every module of the line answers.
const TModuleType Types[] = {mdAnaIn, mdDigInp, mdCountIn, mdDigInOut};

QByteArray PlanText(int Modules) {
    QByteArray Text = "Placering;Modultype;Modul ID;Modul nr.;Modul ID output\n";
    for (int M = 0; M < Modules; ++M) {
        const QByteArray Id = "M" + QByteArray::number(M).rightJustified(2, '0');
        const QByteArray Out = "X" + QByteArray::number(M).rightJustified(2, '0');
        const TModuleType Type = Types[M % 4];
        Text += "K-" + QByteArray::number(M) + ";" + PlanTypeToken(Type).toLatin1() + ";" + Id +
                ";1;" + (TypeFacts(Type).OutputId ? Out : QByteArray()) + "\n";
    }
    return Text;
}

} // namespace

int main(int argc, char* argv[]) {
    TQtEventDispatcherChoice Dispatcher; // as the program's own main
    QCoreApplication App(argc, argv);
    Dispatcher.Release();
    const int Modules = argc > 1 ? std::clamp(atoi(argv[1]), 1, 99) : 32;
    const int Rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    const TPlan Plan = ParsePlan(PlanText(Modules));

    TModuleSimulator Sim(Plan.Rows[0].Type);
    Sim.SetAddressRule(true);
    Sim.SetLineSpeed(Baud);
    for (int M = 0; M < Plan.Rows.size(); ++M) {
        const TPlanRow& Row = Plan.Rows[M];
        const QByteArray Setup(Row.Setup.data(), TypeFacts(Row.Type).SetupLength);
        if (M == 0)
            Sim.SetSetup(Setup);
        else
            Sim.AddModule(Row.Type, Setup);
    }
    std::atomic<int64_t> Bytes = 0;
    Sim.SetOnTraffic([&](const QByteArray& Request, const QByteArray& Reply) {
        Bytes += Request.size() + Reply.size();
    });

    TComUnit Link;
    OpenIfClosed(Link, QString::fromStdString(Sim.SlavePath()));
    TLineTest Test(Plan, false);
    Test.RunRound(Link); // not measured: the first round meets cold caches

    std::vector<double> Ratios, Seconds, Floors;
    for (int R = 0; R < Rounds; ++R) {
        Bytes = 0;
        QElapsedTimer Clock;
        Clock.start();
        const TLineRound Round = Test.RunRound(Link);
        const double Took = double(Clock.nsecsElapsed()) / 1e9;
        if (Round.Missing() != 0)
            std::fprintf(stderr, "round %d: %d modules did not answer\n", R + 1, Round.Missing());
        const double Floor = double(Bytes) * 10 / Baud; // the simulator answers at once
        Seconds.push_back(Took);
        Floors.push_back(Floor);
        Ratios.push_back(Took / Floor);
    }
    std::sort(Ratios.begin(), Ratios.end());
    std::sort(Seconds.begin(), Seconds.end());
    std::sort(Floors.begin(), Floors.end());
    const double Median = Ratios[Ratios.size() / 2];
    std::printf("%-28s %8s %10s %10s %8s %8s\n", "line test round", "modules", "seconds", "floor s",
                "x floor", "aim");
    std::printf("%-28s %8d %10.3f %10.3f %8.3f %8s\n", "median of rounds", Modules,
                Seconds[Seconds.size() / 2], Floors[Floors.size() / 2], Median,
                Median <= 1.2 ? "<=1.2 ok" : "<=1.2 NO");
    return 0;
}
