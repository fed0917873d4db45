// How much the module link costs over a plain termios client, and what a
// reply wait on a silent module costs. The module is a simulator in a child
// process, so the processor time measured here is the program's side alone
// (the link's watcher thread included).

#include "link/Exchanges.h"
#include "platform/AppServices.h"
#include "platform/Exception.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct TPeer {
    pid_t Pid = -1;
    int Hold = -1; // the child ends when this pipe closes
    std::string Path;
};

// A simulator in a child process; it lives until StopPeer.
TPeer StartPeer(TSimFault Fault) {
    int PathPipe[2], HoldPipe[2];
    if (pipe(PathPipe) != 0 || pipe(HoldPipe) != 0)
        exit(1);
    const pid_t Pid = fork();
    if (Pid == 0) {
        close(PathPipe[0]);
        close(HoldPipe[1]);
        {
            TModuleSimulator Sim(smDigInput);
            Sim.SetFault(Fault);
            const std::string Path = Sim.SlavePath() + "\n";
            (void)!write(PathPipe[1], Path.data(), Path.size());
            close(PathPipe[1]);
            char C;
            (void)!read(HoldPipe[0], &C, 1);
        }
        _exit(0);
    }
    close(PathPipe[1]);
    close(HoldPipe[0]);
    TPeer Peer{Pid, HoldPipe[1], {}};
    char C;
    while (read(PathPipe[0], &C, 1) == 1 && C != '\n')
        Peer.Path += C;
    close(PathPipe[0]);
    return Peer;
}

void StopPeer(TPeer& Peer) {
    close(Peer.Hold);
    waitpid(Peer.Pid, nullptr, 0);
}

double CpuSeconds() {
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

struct TResult {
    double WallPerExchange, CpuPerExchange;
};

template <class F> TResult Measure(int Count, F&& Exchange) {
    const auto Start = Clock::now();
    const double CpuStart = CpuSeconds();
    for (int I = 0; I < Count; ++I)
        Exchange();
    const double Wall = std::chrono::duration<double>(Clock::now() - Start).count();
    return {Wall / Count, (CpuSeconds() - CpuStart) / Count};
}

// The same bytes without the link: one write of the request, then poll and
// read until the LF.
class TPlainClient {
public:
    explicit TPlainClient(const std::string& Path) {
        FFd = open(Path.c_str(), O_RDWR | O_NOCTTY);
        termios S{};
        tcgetattr(FFd, &S);
        cfmakeraw(&S);
        cfsetspeed(&S, B9600);
        tcsetattr(FFd, TCSANOW, &S);
    }
    ~TPlainClient() { close(FFd); }
    QByteArray Identify() {
        (void)!write(FFd, "***0", 4);
        QByteArray Line;
        while (!Line.endsWith('\n')) {
            pollfd P{FFd, POLLIN, 0};
            if (poll(&P, 1, 2000) <= 0)
                break;
            char Buffer[64];
            const ssize_t Got = read(FFd, Buffer, sizeof Buffer);
            if (Got > 0)
                Line.append(Buffer, Got);
        }
        return Line;
    }

private:
    int FFd = -1;
};

} // namespace

int main(int argc, char** argv) {
    const int Count = argc > 1 ? std::max(1, atoi(argv[1])) : 300;

    // Children first: no Qt threads exist yet when forking.
    TPeer Instant = StartPeer(sfNone);
    TPeer Silent = StartPeer(sfSilent);
    QCoreApplication App(argc, argv);

    TResult Plain{}, Link{};
    {
        TPlainClient Client(Instant.Path);
        Client.Identify(); // warm-up
        Plain = Measure(Count, [&] {
            if (Client.Identify() != "diginput ver 1\r\n")
                exit(1);
        });
    }
    {
        TComUnit Unit;
        OpenIfClosed(Unit, QString::fromStdString(Instant.Path));
        Unit.ClearRx();
        IdentifyModule(Unit); // warm-up
        Link = Measure(Count, [&] {
            Unit.ClearRx();
            if (IdentifyModule(Unit) != "diginput ver 1\r\n")
                exit(1);
        });
    }

    double WaitWall = 0, WaitCpu = 0;
    {
        TComUnit Unit;
        OpenIfClosed(Unit, QString::fromStdString(Silent.Path));
        Unit.ClearRx();
        const auto Start = Clock::now();
        const double CpuStart = CpuSeconds();
        try {
            IdentifyModule(Unit);
        } catch (const EWarning&) {
        }
        WaitCpu = CpuSeconds() - CpuStart;
        WaitWall = std::chrono::duration<double>(Clock::now() - Start).count();
    }
    // Newest first: the later child holds a copy of the earlier one's pipe.
    StopPeer(Silent);
    StopPeer(Instant);

    printf("identification exchange, %d times, pseudo-terminal, instant peer\n", Count);
    printf("  plain termios client: %8.1f us latency, %8.1f us processor\n",
           Plain.WallPerExchange * 1e6, Plain.CpuPerExchange * 1e6);
    printf("  TComUnit:             %8.1f us latency, %8.1f us processor\n",
           Link.WallPerExchange * 1e6, Link.CpuPerExchange * 1e6);
    printf("  ratio latency %.2f (aim <= 1.3), processor %.2f (aim <= 1.5)\n",
           Link.WallPerExchange / Plain.WallPerExchange,
           Link.CpuPerExchange / Plain.CpuPerExchange);
    printf("reply wait on a silent peer: %.2f s, processor %.2f ms = %.3f%% of one core "
           "(aim < 1%%)\n",
           WaitWall, WaitCpu * 1e3, 100.0 * WaitCpu / WaitWall);
    return 0;
}
