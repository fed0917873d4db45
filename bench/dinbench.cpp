// The benchmark driver: measures the program's serial path and start-up side
// by side with what a developer would otherwise pick, in one run, and prints
// one table of medians, 99th percentiles and ratios.
//
//   dinbench [--quick] [--unpinned] [--turn EXCHANGES] [--latency-only | --startup-only]
//
// Every module is a simulator in a child process answering at once over a
// real pseudo-terminal; every client is a process of its own (this program in
// a client mode, pyserial in Python), so the processor time counted is the
// client's alone, its threads included. The exchange clients run in rounds;
// in a round they take turns of a few exchanges each, in a new random order
// every turn, and each is judged against the floor of the same round: a busy
// moment of the machine then falls on all of them alike, and a lead must hold
// round after round, not just in one median.
// On a machine of two processors or more each exchange client runs on the
// first and its simulator on the second (--unpinned: wherever the scheduler
// puts them), as a real module answers on a processor of its own.

#include "bench/Bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

std::string Self;

void Check(int Code, const std::string& What) {
    if (Code != 0) {
        fprintf(stderr, "dinbench: %s failed (%d)\n", What.c_str(), Code);
        exit(1);
    }
}

std::vector<double> Fields(const std::string& Line) {
    std::vector<double> V;
    const char* P = Line.c_str() + 1;
    char* End;
    for (;;) {
        const double D = strtod(P, &End);
        if (End == P)
            break;
        V.push_back(D);
        P = End;
    }
    return V;
}

// --- the table ---------------------------------------------------------------

struct TRow {
    std::string Section, Subject, Unit;
    TStats S;
    double Ratio = NAN;   // against the section's baseline
    std::string Aim, Met; // "", or the aim and "yes"/"NO"
};
std::vector<TRow> Rows;

void Add(const std::string& Section, const std::string& Subject, const std::string& Unit, TStats S,
         double Ratio = NAN, const std::string& Aim = "", int Met = -1) {
    Rows.push_back({Section, Subject, Unit, S, Ratio, Aim, Met < 0 ? "" : Met ? "yes" : "NO"});
}

std::string Num(double V) {
    char B[32];
    if (std::isnan(V))
        return "-";
    if (std::fabs(V) >= 1e6)
        snprintf(B, sizeof B, "%.3g", V);
    else if (std::fabs(V) >= 100)
        snprintf(B, sizeof B, "%.0f", V);
    else if (std::fabs(V) >= 10)
        snprintf(B, sizeof B, "%.1f", V);
    else
        snprintf(B, sizeof B, "%.2f", V);
    return B;
}

void PrintTable() {
    printf("\n| %-28s | %-36s | %-6s | %9s | %9s | %6s | %-14s | %-4s |\n", "measure", "subject",
           "unit", "median", "p99", "ratio", "aim", "met");
    printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(),
           std::string(38, '-').c_str(), std::string(8, '-').c_str(), std::string(11, '-').c_str(),
           std::string(11, '-').c_str(), std::string(8, '-').c_str(), std::string(16, '-').c_str(),
           std::string(6, '-').c_str());
    for (const TRow& R : Rows)
        printf("| %-28s | %-36s | %-6s | %9s | %9s | %6s | %-14s | %-4s |\n", R.Section.c_str(),
               R.Subject.c_str(), R.Unit.c_str(), Num(R.S.Median).c_str(), Num(R.S.P99).c_str(),
               Num(R.Ratio).c_str(), R.Aim.c_str(), R.Met.c_str());
}

// --- the measurements --------------------------------------------------------

struct TLatency {
    std::vector<double> Wall, Cpu; // microseconds
};

// --- the rounds: each client's result next to the floor's of the same round --

// Per client, one value a round (the median of that round's exchanges).
using TRoundSeries = std::map<std::string, std::vector<double>>;

struct TRoundRow {
    std::string Section, Subject;
    double Median = NAN, Lowest = NAN, Highest = NAN; // of the per-round ratios to the floor
    std::string Lower;                                // rounds where the link was lower
    std::string Aim, Met;
};
std::vector<TRoundRow> RoundRows;
int RoundCount = 0;


// In how many rounds the link's result was below Kind's.
size_t RoundsLinkLower(const TRoundSeries& Series, const std::string& Kind) {
    const std::vector<double>& Link = Series.at("link");
    const std::vector<double>& Of = Series.at(Kind);
    size_t N = 0;
    for (size_t I = 0; I < Link.size(); ++I)
        N += Link[I] < Of[I] ? 1 : 0;
    return N;
}

// A lead is said only where it holds in this share of the rounds: one pooled
// median per client cannot tell a lead of a few per cent from the machine's
// noise, which moves whole runs and minutes.
constexpr double AheadShare = 0.8;

bool Ahead(const TRoundSeries& Series, const std::string& Kind) {
    return double(RoundsLinkLower(Series, Kind)) >= AheadShare * double(Series.at("link").size());
}

void PrintRoundTable() {
    if (RoundRows.empty())
        return;
    printf("\n| %-28s | %-26s | %9s | %6s | %7s | %-10s | %-14s | %-4s |\n",
           ("per round, " + std::to_string(RoundCount) + " rounds").c_str(), "subject", "x floor",
           "lowest", "highest", "link lower", "aim", "met");
    printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(),
           std::string(28, '-').c_str(), std::string(11, '-').c_str(), std::string(8, '-').c_str(),
           std::string(9, '-').c_str(), std::string(12, '-').c_str(), std::string(16, '-').c_str(),
           std::string(6, '-').c_str());
    for (const TRoundRow& R : RoundRows)
        printf("| %-28s | %-26s | %9s | %6s | %7s | %-10s | %-14s | %-4s |\n", R.Section.c_str(),
               R.Subject.c_str(), Num(R.Median).c_str(), Num(R.Lowest).c_str(),
               Num(R.Highest).c_str(), R.Lower.c_str(), R.Aim.c_str(), R.Met.c_str());
}

// Where the exchange clients and their simulators run: see the head of this
// file. Without pinning, the scheduler of a guest that knows no shared cache
// between its processors keeps client, simulator and the terminal's worker on
// whichever processor they met first, for the whole run of a client, which
// put one client's rounds at 43 us and another's at 60 for the same code.
int ClientCpu = -1, SimulatorCpu = -1;

// Exchanges a client runs before the next one takes its turn; --turn. A turn
// as long as the round gives the clients one after another, each to its end.
int TurnSize = 25;

void Latency(int Rounds, int PerRound) {
    const std::vector<std::pair<std::string, std::string>> Clients = {
        {"plain", "plain C client (floor)"},
        {"link", "TComUnit + TComm"},
        {"qsp-blocking", "QSerialPort, blocking"},
        {"qsp-event", "QSerialPort, event-driven"},
        {"pyserial", "pyserial"},
    };
    // A new order every turn, so that no client always follows the same one
    // (a cache just warmed by another).
    const unsigned Seed = std::random_device{}();
    std::mt19937 Shuffle(Seed);
    fprintf(stderr, "exchange latency: client order from seed %u\n", Seed);
    std::map<std::string, TLatency> Got;
    TRoundSeries RoundWall, RoundCpu;
    // A round is PerRound exchanges of every client, taken in turns of Turn
    // each, the clients' turns interleaved: what the machine does in the
    // round's moments then falls on every client alike, not on whichever ran
    // during a slow second (the floor alone moved by 2x between seconds).
    const int Turn = std::max(1, std::min(PerRound, TurnSize));
    const int Turns = (PerRound + Turn - 1) / Turn;
    struct TRunning {
        std::string Kind;
        TPeer Peer;
        pid_t Pid = -1;
        int Input = -1;
        FILE* Output = nullptr;
        TLatency This;
    };
    // Lines up to "Until" from a client, its samples kept.
    const auto ReadUntil = [](TRunning& C, const char* Until) {
        char* Line = nullptr;
        size_t Size = 0;
        bool Seen = false;
        while (!Seen && getline(&Line, &Size, C.Output) > 0) {
            const std::string L = Line;
            if (L.rfind(Until, 0) == 0)
                Seen = true;
            else if (L[0] == 'S') {
                const auto F = Fields(L);
                C.This.Wall.push_back(F.at(0) / 1e3);
                C.This.Cpu.push_back(F.at(1) / 1e3);
            }
        }
        free(Line);
        if (!Seen) {
            fprintf(stderr, "dinbench: %s client ended early\n", C.Kind.c_str());
            exit(1);
        }
    };
    for (int Round = 0; Round < Rounds; ++Round) {
        std::vector<TRunning> Running(Clients.size());
        // The simulators first: each is a fork of this process, and one
        // forked later would hold the clients' stdin open.
        for (size_t I = 0; I < Clients.size(); ++I) {
            Running[I].Kind = Clients[I].first;
            Running[I].Peer = StartSimPeer(1, false, SimulatorCpu);
        }
        for (TRunning& C : Running) {
            const std::string Count = std::to_string(Turn);
            const std::vector<std::string> Argv =
                C.Kind == "pyserial"
                    ? std::vector<std::string>{"/usr/bin/python3",
                                               BENCH_SOURCE_DIR "/pyserial_client.py",
                                               C.Peer.Path, Count, "--turns"}
                    : std::vector<std::string>{Self, "client", C.Kind, C.Peer.Path, Count,
                                               "--turns"};
            int Output = -1;
            C.Pid = StartChild(Argv, Output, ClientCpu, &C.Input);
            if (C.Pid < 0)
                Check(-1, C.Kind);
            C.Output = fdopen(Output, "r");
            // One at a time, so that no client's warm-up shares the
            // processor with another's.
            ReadUntil(C, "ready");
        }
        std::vector<TRunning*> Order;
        for (TRunning& C : Running)
            Order.push_back(&C);
        for (int T = 0; T < Turns; ++T) {
            std::shuffle(Order.begin(), Order.end(), Shuffle);
            // The last turn may be shorter, so every client has PerRound.
            const std::string Go = std::to_string(std::min(Turn, PerRound - T * Turn)) + "\n";
            for (TRunning* C : Order) {
                if (write(C->Input, Go.data(), Go.size()) != ssize_t(Go.size()))
                    Check(-1, C->Kind);
                ReadUntil(*C, "done");
            }
        }
        for (TRunning& C : Running) {
            close(C.Input);
            fclose(C.Output);
            Check(WaitChild(C.Pid), C.Kind);
            StopPeer(C.Peer);
            TLatency& All = Got[C.Kind];
            All.Wall.insert(All.Wall.end(), C.This.Wall.begin(), C.This.Wall.end());
            All.Cpu.insert(All.Cpu.end(), C.This.Cpu.begin(), C.This.Cpu.end());
            RoundWall[C.Kind].push_back(Stats(C.This.Wall).Median);
            RoundCpu[C.Kind].push_back(Stats(C.This.Cpu).Median);
        }
    }
    // The pooled figures of every exchange, as before; the verdicts are the
    // rounds' (the table below the main one).
    const TStats FloorWall = Stats(Got["plain"].Wall), FloorCpu = Stats(Got["plain"].Cpu);
    for (const auto& [Kind, Name] : Clients) {
        const TStats W = Stats(Got[Kind].Wall);
        Add("exchange latency", Name, "us", W, W.Median / FloorWall.Median);
    }
    for (const auto& [Kind, Name] : Clients) {
        const TStats C = Stats(Got[Kind].Cpu);
        Add("exchange processor time", Name, "us", C, C.Median / FloorCpu.Median);
    }

    RoundCount = Rounds;
    const auto AddRounds = [&](const std::string& Section, const TRoundSeries& Series,
                               double LinkAim) {
        char Aim[32];
        snprintf(Aim, sizeof Aim, "<= %.1fx floor", LinkAim);
        for (const auto& [Kind, Name] : Clients) {
            if (Kind == "plain")
                continue;
            const TRoundRatios Ratios = RoundRatios(Series.at(Kind), Series.at("plain"));
            TRoundRow R;
            R.Section = Section;
            R.Subject = Name;
            R.Median = Ratios.Median;
            R.Lowest = Ratios.Lowest;
            R.Highest = Ratios.Highest;
            if (Kind == "link") {
                R.Aim = Aim;
                R.Met = R.Median <= LinkAim ? "yes" : "NO";
            } else {
                R.Lower = std::to_string(RoundsLinkLower(Series, Kind)) + " of " +
                          std::to_string(Series.at(Kind).size());
                R.Aim = "link ahead";
                R.Met = Ahead(Series, Kind) ? "yes" : "NO";
            }
            RoundRows.push_back(R);
        }
    };
    AddRounds("exchange latency", RoundWall, 1.1);
    AddRounds("exchange processor time", RoundCpu, 1.3);

    // What the waits cost by themselves. Every pass serves what is posted;
    // the whole event loop (a poll and a round of every source) runs once
    // the serve interval has passed or when a wait blocks, so an exchange's
    // 20 passes (4 bytes sent, 16 taken) are mostly of the first kind.
    double WholeCpu = NAN, PostedCpu = NAN;
    Check(RunChild({Self, "serve", "200000"},
                   [&](const std::string& Line) {
                       const auto F = Fields(Line);
                       if (Line[0] == 'V')
                           WholeCpu = F.at(1) / F.at(2) / 1e3;
                       else if (Line[0] == 'Q')
                           PostedCpu = F.at(1) / F.at(2) / 1e3;
                   }),
          "serve");
    TStats Pass;
    Pass.Median = WholeCpu;
    Add("exchange: event-serving pass", "whole loop, nothing pending", "us", Pass);
    Pass.Median = PostedCpu;
    Add("exchange: event-serving pass", "posted events only, nothing pending", "us", Pass);
    Pass.Median = WholeCpu + 19 * PostedCpu;
    Add("exchange: event-serving pass", "1 whole + 19 posted, one exchange", "us", Pass,
        Pass.Median / FloorCpu.Median);
    // Ahead of both libraries, on both counts, by the rule of the rounds.
    const auto Lead = [&](const std::string& Other) {
        return Ahead(RoundWall, Other) && Ahead(RoundCpu, Other);
    };
    Add("exchange: link ahead of", "QSerialPort (both), pyserial", "", {}, NAN, "ahead (80%)",
        Lead("qsp-blocking") && Lead("qsp-event") && Lead("pyserial"));
}

void Waiting(int Runs) {
    std::vector<double> Share;
    for (int I = 0; I < Runs; ++I) {
        TPeer Peer = StartSimPeer(1, true);
        Check(RunChild({Self, "wait", Peer.Path},
                       [&](const std::string& Line) {
                           if (Line[0] == 'W') {
                               const auto F = Fields(Line);
                               Share.push_back(100.0 * F.at(1) / F.at(0));
                           }
                       }),
              "wait");
        StopPeer(Peer);
    }
    const TStats S = Stats(Share);
    Add("processor, waiting", "2 s reply wait, silent module", "% core", S, NAN, "< 1%",
        S.Median < 1.0);
}

// A window's 10 ms timer while the link runs exchanges back to back: how late
// each of its ticks comes. The waits must serve the whole loop often enough
// that no tick is late by more than a frame.
void Responsiveness(double Seconds) {
    std::vector<double> Late;
    TPeer Peer = StartSimPeer(1, false);
    Check(RunChild({Self, "timer", Peer.Path, std::to_string(Seconds)},
                   [&](const std::string& Line) {
                       if (Line[0] == 'T')
                           Late.push_back(Fields(Line).at(0) / 1e6);
                   }),
          "timer");
    StopPeer(Peer);
    const TStats S = Stats(Late);
    const double Worst = Late.empty() ? NAN : *std::max_element(Late.begin(), Late.end());
    Add("responsiveness", "10 ms timer in exchanges, late by", "ms", S, NAN);
    TStats W;
    W.Median = Worst;
    Add("responsiveness", "the same, latest of " + std::to_string(Late.size()) + " ticks", "ms", W,
        NAN, "<= 20 ms", Worst <= 20.0);
}

void Continuous(double Seconds) {
    static const char* const Names[6] = {"digital input", "digital output", "analog input",
                                         "analog output", "digital in/out", "counter input"};
    // All six types at once, each its own module and process: a continuous
    // test waits nearly all the time, so they hardly meet on the processor.
    std::vector<TPeer> Peers;
    for (int Type = 1; Type <= 6; ++Type)
        Peers.push_back(StartSimPeer(Type, false));
    std::vector<pid_t> Pids;
    std::vector<int> Pipes;
    for (int Type = 1; Type <= 6; ++Type) {
        int Output = -1;
        const pid_t Pid = StartChild({Self, "cont", Peers[size_t(Type - 1)].Path,
                                      std::to_string(Type), std::to_string(Seconds)},
                                     Output);
        if (Pid < 0)
            exit(1);
        Pids.push_back(Pid);
        Pipes.push_back(Output);
    }
    for (int Type = 1; Type <= 6; ++Type) {
        std::string Text;
        char B[256];
        ssize_t N;
        while ((N = read(Pipes[size_t(Type - 1)], B, sizeof B)) > 0)
            Text.append(B, size_t(N));
        close(Pipes[size_t(Type - 1)]);
        Check(WaitChild(Pids[size_t(Type - 1)]), "continuous test");
        const auto F = Fields(Text.substr(Text.find('C')));
        TStats S;
        S.Median = 100.0 * F.at(1) / F.at(0);
        S.N = 1;
        Add("processor, continuous test",
            std::string(Names[Type - 1]) + " (" + std::to_string(int(F.at(2))) + " tests)",
            "% core", S, NAN, "< 2%", S.Median < 2.0);
    }
    for (TPeer& P : Peers)
        StopPeer(P);
}

void Flood(int Runs, int Bytes) {
    std::map<std::string, std::vector<double>> Rate;
    int64_t Lost = 0, Dropped = 0, Peak = 0;
    for (int I = 0; I < Runs; ++I)
        for (const std::string Kind : {"plain", "link"}) {
            TPeer Peer = StartFloodPeer(Bytes);
            Check(RunChild({Self, "flood", Kind, Peer.Path, std::to_string(Bytes)},
                           [&](const std::string& Line) {
                               if (Line == "ready")
                                   StartFlood(Peer);
                               else if (Line[0] == 'F') {
                                   const auto F = Fields(Line);
                                   Rate[Kind].push_back(F.at(1) / (F.at(0) / 1e9));
                                   if (Kind == "link") {
                                       Rate["delivered"].push_back(F.at(2) / (F.at(0) / 1e9));
                                       // Every byte sent is taken by a reader or
                                       // was dropped on a full ring; others are lost.
                                       Lost = std::max<int64_t>(Lost, Bytes - int64_t(F.at(1)) -
                                                                          int64_t(F.at(3)));
                                       Dropped = std::max<int64_t>(Dropped, int64_t(F.at(3)));
                                       Peak = std::max<int64_t>(Peak, int64_t(F.at(4)));
                                   }
                               }
                           }),
                  "flood " + Kind);
            StopPeer(Peer);
        }
    const TStats Plain = Stats(Rate["plain"]), Link = Stats(Rate["link"]);
    const std::string Size = std::to_string(Bytes / 1024) + " KiB";
    Add("receive throughput", "plain C client reads " + Size, "B/s", Plain, 1.0);
    const TStats Delivered = Stats(Rate["delivered"]);
    Add("receive throughput", "Comm1RxChar into the ring", "B/s", Delivered,
        Delivered.Median / Plain.Median);
    // Ten times the rate of the design's waits, which served the whole loop
    // for every byte taken (342 KB/s on a quiet machine).
    constexpr double TenfoldOfOld = 10 * 342e3;
    Add("receive throughput", "lines taken by ReadLine", "B/s", Link, Link.Median / Plain.Median,
        ">= 3.42e+06", Link.Median >= TenfoldOfOld);
    TStats L;
    L.Median = double(Lost);
    Add("receive: bytes lost", "with room in the ring (worst run)", "bytes", L, NAN, "0",
        Lost == 0);
    L.Median = double(Dropped);
    Add("receive: bytes dropped", "on a full ring, by design (worst)", "bytes", L);
    L.Median = double(Peak);
    Add("receive: ring fill", "peak unread bytes (of 32768)", "bytes", L);
}

void Scaling(int Count) {
    std::map<int, std::vector<double>> Wall, Cpu;
    TPeer Peer = StartSimPeer(1, false);
    Check(RunChild({Self, "scale", Peer.Path, std::to_string(Count)},
                   [&](const std::string& Line) {
                       if (Line[0] == 'P') {
                           const auto F = Fields(Line);
                           Wall[int(F.at(0))].push_back(F.at(1) / 1e3);
                           Cpu[int(F.at(0))].push_back(F.at(2) / 1e3);
                       }
                   }),
          "scale");
    StopPeer(Peer);
    const double Base = Stats(Cpu[0]).Median;
    for (const int P : {0, 16384, 32768}) {
        const TStats C = Stats(Cpu[P]);
        Add("scaling: exchange processor", "ring at position " + std::to_string(P), "us", C,
            C.Median / Base, "flat", P == 0 ? -1 : C.Median <= 1.2 * Base);
    }
    const double BaseWall = Stats(Wall[0]).Median;
    for (const int P : {0, 16384, 32768}) {
        const TStats W = Stats(Wall[P]);
        Add("scaling: exchange latency", "ring at position " + std::to_string(P), "us", W,
            W.Median / BaseWall, "flat", P == 0 ? -1 : W.Median <= 1.2 * BaseWall);
    }

    std::map<int, double> Rss;
    Peer = StartSimPeer(1, false);
    Check(RunChild({Self, "mem", Peer.Path},
                   [&](const std::string& Line) {
                       if (Line[0] == 'M') {
                           const auto F = Fields(Line);
                           Rss[int(F.at(0))] = F.at(1);
                       }
                   }),
          "mem");
    StopPeer(Peer);
    for (const int N : {0, 1000, 10000}) {
        TStats S;
        S.Median = Rss[N];
        Add("scaling: resident memory", "after " + std::to_string(N) + " test exchanges", "KiB", S,
            Rss[N] / Rss[1000], N == 10000 ? "flat" : "",
            N == 10000 ? Rss[N] <= Rss[1000] + 256 : -1);
    }
}

void StartUp(int Runs) {
    std::map<std::string, std::vector<double>> Ms, Kib;
    const std::string Programs[] = {"startup_empty", "startup_menu", "startup_dinprog"};
    for (int I = 0; I < Runs; ++I)
        for (const std::string& Name : Programs) {
            const int64_t T0 = MonotonicNs();
            Check(RunChild({std::string(BENCH_BINARY_DIR "/") + Name},
                           [&](const std::string& Line) {
                               double At = 0, Kb = 0;
                               if (sscanf(Line.c_str(), "%lf %lf", &At, &Kb) == 2) {
                                   Ms[Name].push_back((At - double(T0)) / 1e6);
                                   Kib[Name].push_back(Kb);
                               }
                           }),
                  Name);
        }
    // The aims are against the empty window; the smallest window with a
    // menu and text shows how much of the rest any real window pays.
    for (const auto& [Section, Unit, Of] : {std::tuple{"start-up to first paint", "ms", &Ms},
                                            std::tuple{"resident memory, started", "KiB", &Kib}}) {
        const TStats Empty = Stats((*Of)["startup_empty"]);
        const TStats Menu = Stats((*Of)["startup_menu"]);
        const TStats Prog = Stats((*Of)["startup_dinprog"]);
        Add(Section, "one empty Qt Widgets window", Unit, Empty, 1.0);
        Add(Section, "a main window with a menu, a label and a button", Unit, Menu,
            Menu.Median / Empty.Median);
        Add(Section, "dinprog main window", Unit, Prog, Prog.Median / Empty.Median, "<= 1.2x",
            Prog.Median <= 1.2 * Empty.Median);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '-')
        return RunClient(argc, argv);
    bool Quick = false, LatencyOnly = false, StartUpOnly = false, Unpinned = false;
    for (int I = 1; I < argc; ++I) {
        if (strcmp(argv[I], "--quick") == 0)
            Quick = true;
        else if (strcmp(argv[I], "--latency-only") == 0)
            LatencyOnly = true;
        else if (strcmp(argv[I], "--startup-only") == 0)
            StartUpOnly = true;
        else if (strcmp(argv[I], "--unpinned") == 0)
            Unpinned = true;
        else if (strcmp(argv[I], "--turn") == 0 && I + 1 < argc && atoi(argv[I + 1]) > 0)
            TurnSize = atoi(argv[++I]);
        else {
            fprintf(stderr, "usage: dinbench [--quick] [--unpinned] [--turn EXCHANGES]\n"
                            "                [--latency-only | --startup-only]\n");
            return 2;
        }
    }
    char Path[4096];
    const ssize_t N = readlink("/proc/self/exe", Path, sizeof Path - 1);
    if (N <= 0)
        return 1;
    Self.assign(Path, size_t(N));

    // Enough rounds that the spread of the per-round ratios shows, and that
    // the 80 % rule has room for a few bad rounds.
    const int Rounds = Quick ? 5 : 20, PerRound = Quick ? 100 : 300;
    const double ContSeconds = Quick ? 4 : 60;
    if (StartUpOnly) {
        fprintf(stderr, "start-up\n");
        StartUp(Quick ? 5 : 15);
        PrintTable();
        return 0;
    }
    fprintf(stderr, "exchange latency: %d rounds of %d exchanges per client, in turns of %d\n",
            Rounds, PerRound, std::min(TurnSize, PerRound));
    if (!Unpinned && sysconf(_SC_NPROCESSORS_ONLN) >= 2) {
        ClientCpu = 0;
        SimulatorCpu = 1;
        fprintf(stderr, "exchange latency: clients on processor 0, simulators on 1\n");
    }
    Latency(Rounds, PerRound);
    if (!LatencyOnly) {
        fprintf(stderr, "responsiveness\n");
        Responsiveness(Quick ? 2 : 10);
        fprintf(stderr, "processor time while waiting\n");
        Waiting(Quick ? 1 : 3);
        fprintf(stderr, "continuous tests: %g s per module type, six at once\n", ContSeconds);
        Continuous(ContSeconds);
        fprintf(stderr, "receive throughput\n");
        Flood(Quick ? 2 : 5, 1 << 20);
        fprintf(stderr, "scaling\n");
        Scaling(Quick ? 200 : 1000);
        fprintf(stderr, "start-up\n");
        StartUp(Quick ? 5 : 15);
    }
    PrintTable();
    PrintRoundTable();
    return 0;
}
