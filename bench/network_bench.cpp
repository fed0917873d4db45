// Exchanges through a serial device server: the program's link against a
// plain C socket client, both through the same ser2net on the loopback in
// front of the same simulated module, raw and RFC 2217, in one run.
//
//   network_bench [--quick]
//
// Each client is a process of its own (this program in a client mode), so
// the processor time counted is the client's alone; ser2net and the module
// run apart. Clients take turns in rounds, a new random order each round, and
// each is judged against the floor of its own round, so a busy moment of the
// machine falls on all alike. Aim: the program within 1.3 times the C client
// (writing one byte per write, as the program does) in the median of the
// per-round ratios of latency and of processor time per exchange.

#include "bench/Bench.h"
#include "comm/Ser2netProcess.h"
#include "link/Exchanges.h"
#include "platform/AppServices.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// --- the clients: each prints one line per exchange ("L <ns>"), then
// "C <processor ns of the exchanges>" -------------------------------------

// Bytewise: "***0" one byte per write, as the program sends it; otherwise in
// one write, as a socket client written for the network alone would.
int CClient(bool Telnet, bool Bytewise, int Port, int Count) {
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(uint16_t(Port));
    if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0)
        return 2;
    const int On = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    if (Telnet) {
        // Binary both ways, the COM port option, 9600 8N1 without flow
        // control; the answers are skipped with the data's Telnet below.
        static const unsigned char Hello[] = {
            255, 251, 0,   255, 253, 0,   255, 251, 3,   255, 253, 3,   255, 251, 44,  255, 250, 44,
            1,   0,   0,   37,  128, 255, 240, 255, 250, 44,  2,   8,   255, 240, 255, 250, 44,  3,
            1,   255, 240, 255, 250, 44,  4,   1,   255, 240, 255, 250, 44,  5,   1,   255, 240};
        if (write(Fd, Hello, sizeof Hello) != ssize_t(sizeof Hello))
            return 2;
    }
    int State = 0; // Telnet: 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB
    const int64_t Cpu0 = ProcessCpuNs();
    for (int I = 0; I < Count; ++I) {
        const int64_t T0 = MonotonicNs();
        if (Bytewise) {
            for (int J = 0; J < 4; ++J)
                if (write(Fd, "***0" + J, 1) != 1)
                    return 3;
        } else if (write(Fd, "***0", 4) != 4) {
            return 3;
        }
        bool Done = false;
        while (!Done) {
            unsigned char B[256];
            const ssize_t N = read(Fd, B, sizeof B);
            if (N <= 0)
                return 4;
            for (ssize_t J = 0; J < N; ++J) {
                const unsigned char C = B[J];
                if (!Telnet) {
                    Done = Done || C == '\n';
                    continue;
                }
                switch (State) {
                case 0:
                    if (C == 255)
                        State = 1;
                    else
                        Done = Done || C == '\n';
                    break;
                case 1:
                    State = C == 250 ? 3 : C >= 251 ? 2 : 0;
                    break;
                case 2:
                    State = 0;
                    break;
                case 3:
                    State = C == 255 ? 4 : 3;
                    break;
                case 4:
                    State = C == 240 ? 0 : 3;
                    break;
                }
            }
        }
        printf("L %lld\n", (long long)(MonotonicNs() - T0));
    }
    printf("C %lld\n", (long long)(ProcessCpuNs() - Cpu0));
    close(Fd);
    return 0;
}

int LinkClient(const char* Name, int Count, int argc, char** argv) {
    TQtEventDispatcherChoice Dispatcher; // as the program's own main
    QCoreApplication App(argc, argv);
    Dispatcher.Release();
    TComUnit Link;
    OpenIfClosed(Link, QString::fromUtf8(Name));
    const int64_t Cpu0 = ProcessCpuNs();
    for (int I = 0; I < Count; ++I) {
        const int64_t T0 = MonotonicNs();
        Link.ClearRx();
        if (IdentifyModule(Link).isEmpty())
            return 4;
        printf("L %lld\n", (long long)(MonotonicNs() - T0));
    }
    printf("C %lld\n", (long long)(ProcessCpuNs() - Cpu0));
    return 0;
}

// --- the driver -------------------------------------------------------------

struct TSamples {
    std::vector<double> LatencyMs;
    double CpuNs = 0;
    int Exchanges = 0;
};

bool RunClient(const std::vector<std::string>& Argv, TSamples& Into) {
    return RunChild(Argv, [&](const std::string& Line) {
               const double V = strtod(Line.c_str() + 1, nullptr);
               if (Line[0] == 'L') {
                   Into.LatencyMs.push_back(V / 1e6);
                   ++Into.Exchanges;
               } else if (Line[0] == 'C') {
                   Into.CpuNs += V;
               }
           }) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && strcmp(argv[1], "--c-client") == 0)
        return CClient(strcmp(argv[2], "rfc2217") == 0, strcmp(argv[3], "bytewise") == 0,
                       atoi(argv[4]), atoi(argv[5]));
    if (argc >= 4 && strcmp(argv[1], "--link-client") == 0)
        return LinkClient(argv[2], atoi(argv[3]), argc, argv);
    const bool Quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    TQtEventDispatcherChoice Dispatcher; // as the program's own main
    QCoreApplication App(argc, argv);
    Dispatcher.Release();
    char Self[4096];
    const ssize_t N = readlink("/proc/self/exe", Self, sizeof Self - 1);
    if (N <= 0)
        return 1;
    Self[N] = 0;
    // Rounds of the three clients in a new random order each, every client
    // judged against the floor of its own round, as the serial exchange's
    // benchmark does: one pooled figure per client said more about the
    // minute it ran in than about the client.
    const int Rounds = Quick ? 3 : 15, PerRound = Quick ? 50 : 100;
    const unsigned Seed = std::random_device{}();
    std::mt19937 Shuffle(Seed);
    fprintf(stderr, "network_bench: %d rounds of %d exchanges per client, order from seed %u\n",
            Rounds, PerRound, Seed);

    printf("%-34s %10s %10s %12s %8s %8s %8s %8s\n", "exchange through ser2net", "median ms",
           "p99 ms", "cpu us/exch", "x floor", "lowest", "highest", "aim 1.3");
    bool AllMet = true;
    for (const TNetworkKind Kind : {nkRaw, nkRfc2217}) {
        const char* KindName = Kind == nkRaw ? "raw" : "rfc2217";
        TModuleSimulator Sim(mdDigInp);
        TSer2netProcess Server(QString::fromStdString(Sim.SlavePath()), Kind);
        if (!Server.Start()) {
            fprintf(stderr, "network_bench: %s\n", Server.Error().toLocal8Bit().constData());
            return 1;
        }
        const std::string Port = std::to_string(Server.Port()), Count = std::to_string(PerRound);
        enum { Floor, Whole, Link, Clients };
        const std::vector<std::string> Argv[Clients] = {
            {Self, "--c-client", KindName, "bytewise", Port, Count},
            {Self, "--c-client", KindName, "whole", Port, Count},
            {Self, "--link-client", Server.PortName().toStdString(), Count}};
        TSamples All[Clients];
        // Per client, one value a round: its median latency, its processor
        // time per exchange.
        std::vector<double> RoundLatency[Clients], RoundCpu[Clients];
        for (int R = 0; R < Rounds; ++R) {
            int Order[Clients] = {Floor, Whole, Link};
            std::shuffle(std::begin(Order), std::end(Order), Shuffle);
            for (const int C : Order) {
                TSamples This;
                if (!RunClient(Argv[C], This)) {
                    fprintf(stderr, "network_bench: a %s client failed\n", KindName);
                    return 1;
                }
                RoundLatency[C].push_back(Stats(This.LatencyMs).Median);
                RoundCpu[C].push_back(This.CpuNs / This.Exchanges / 1e3);
                All[C].LatencyMs.insert(All[C].LatencyMs.end(), This.LatencyMs.begin(),
                                        This.LatencyMs.end());
                All[C].CpuNs += This.CpuNs;
                All[C].Exchanges += This.Exchanges;
            }
        }
        const auto Row = [&](const std::string& Subject, int C, const char* Aim) {
            const TStats Lat = Stats(All[C].LatencyMs);
            printf("%-34s %10.3f %10.3f %12.1f %8s %8s %8s %8s\n",
                   (std::string(KindName) + ": " + Subject).c_str(), Lat.Median, Lat.P99,
                   All[C].CpuNs / All[C].Exchanges / 1e3, "", "", "", Aim);
        };
        const auto RatioRow = [&](const std::string& Subject, const TRoundRatios& R,
                                  const char* Aim) {
            printf("%-34s %10s %10s %12s %8.2f %8.2f %8.2f %8s\n",
                   (std::string(KindName) + ": " + Subject).c_str(), "", "", "", R.Median,
                   R.Lowest, R.Highest, Aim);
        };
        Row("C socket client (floor)", Floor, "");
        Row("C, request in one write", Whole, "");
        Row("program", Link, "");
        RatioRow("C in one write, processor", RoundRatios(RoundCpu[Whole], RoundCpu[Floor]), "");
        const TRoundRatios Lat = RoundRatios(RoundLatency[Link], RoundLatency[Floor]),
                           Cpu = RoundRatios(RoundCpu[Link], RoundCpu[Floor]);
        const bool LatMet = Lat.Median <= 1.3, CpuMet = Cpu.Median <= 1.3;
        AllMet = AllMet && LatMet && CpuMet;
        RatioRow("program, latency", Lat, LatMet ? "yes" : "NO");
        RatioRow("program, processor time", Cpu, CpuMet ? "yes" : "NO");
        fflush(stdout);
    }
    return AllMet ? 0 : 0; // the table tells; a missed aim is no failure of the run
}
