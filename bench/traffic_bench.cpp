// What the traffic view costs an exchange: the identification on a scripted
// line (the fake device and the scripted clock, so only the program's own
// work is timed, no pseudo-terminal and no scheduler), with no view at all,
// with the view built but closed, and with it open. Rounds alternate between
// the three, so a busy machine slows them alike; the table gives the median
// per exchange and the ratio to the run without a view.
//
//   traffic_bench [EXCHANGES_PER_ROUND] [ROUNDS]

#include "link/ModuleOps.h"
#include "link/ScriptedLine.h"
#include "platform/AppServices.h"
#include "views/TrafficView.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

QByteArray Answer(const QByteArray& Request) {
    return Request == "***0" ? QByteArray("diginput ver 1\r\n") : QByteArray();
}

enum TCase { csNone, csClosed, csOpen, csCount };

// Blocks of exchanges on a fresh line each: the fake device keeps every byte
// written, which a long run on one line would spend its time copying.
double NanosecondsPerExchange(TCase Case, int Exchanges) {
    constexpr int Block = 200;
    std::chrono::nanoseconds Spent{0};
    for (int Done = 0; Done < Exchanges; Done += Block) {
        TScriptedLine Line(Answer);
        Line.Open();
        std::unique_ptr<TTrafficView> View;
        if (Case != csNone)
            View = std::make_unique<TTrafficView>(&Line.Link);
        if (Case == csOpen)
            View->show();
        const auto Start = std::chrono::steady_clock::now();
        for (int I = 0; I < Block; ++I)
            (void)IdentifyModuleOnce(Line.Link);
        Spent += std::chrono::steady_clock::now() - Start;
    }
    const int Blocks = (Exchanges + Block - 1) / Block;
    return double(Spent.count()) / (Blocks * Block);
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

} // namespace

int main(int Argc, char** Argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TQtEventDispatcherChoice Dispatcher; // as the program's own main
    QApplication App(Argc, Argv);
    Dispatcher.Release();
    const int Exchanges = Argc > 1 ? std::atoi(Argv[1]) : 5000;
    const int Rounds = Argc > 2 ? std::atoi(Argv[2]) : 7;

    const char* const Names[] = {"no traffic view", "traffic view closed", "traffic view open"};
    std::vector<double> Figures[csCount];
    for (int Round = 0; Round < Rounds; ++Round) {
        for (int Case = csNone; Case < csCount; ++Case) {
            (void)NanosecondsPerExchange(TCase(Case), Exchanges / 10); // warm-up
            Figures[Case].push_back(NanosecondsPerExchange(TCase(Case), Exchanges));
        }
    }
    const double Baseline = Median(Figures[csNone]);
    std::printf("| measure                  | subject               | unit | median |  ratio |\n");
    std::printf("|--------------------------|-----------------------|------|--------|--------|\n");
    for (int Case = csNone; Case < csCount; ++Case)
        std::printf("| exchange, scripted line  | %-21s | us   | %6.2f | %6.2f |\n", Names[Case],
                    Median(Figures[Case]) / 1000, Median(Figures[Case]) / Baseline);
    return 0;
}
