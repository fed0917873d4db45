#include "bench/Bench.h"

#include "sim/ModuleSimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Forks a peer: Body runs in the child with the write end of the path pipe
// and the read end of the control pipe; the parent reads the path.
template <class F> TPeer Fork(F&& Body) {
    int PathPipe[2], ControlPipe[2];
    if (pipe2(PathPipe, O_CLOEXEC) != 0 || pipe2(ControlPipe, O_CLOEXEC) != 0) {
        perror("pipe");
        exit(1);
    }
    fflush(stdout);
    const pid_t Pid = fork();
    if (Pid < 0) {
        perror("fork");
        exit(1);
    }
    if (Pid == 0) {
        close(PathPipe[0]);
        close(ControlPipe[1]);
        // The peer ends with the driver, however that ends.
        signal(SIGTERM, SIG_DFL);
        Body(PathPipe[1], ControlPipe[0]);
        _exit(0);
    }
    close(PathPipe[1]);
    close(ControlPipe[0]);
    TPeer Peer;
    Peer.Pid = Pid;
    Peer.Control = ControlPipe[1];
    char C;
    while (read(PathPipe[0], &C, 1) == 1 && C != '\n')
        Peer.Path += C;
    close(PathPipe[0]);
    if (Peer.Path.empty()) {
        fprintf(stderr, "peer did not start\n");
        exit(1);
    }
    return Peer;
}

void SendPath(int Fd, const std::string& Path) {
    const std::string Line = Path + "\n";
    (void)!write(Fd, Line.data(), Line.size());
    close(Fd);
}

} // namespace

TPeer StartSimPeer(int Type, bool Silent, int Cpu) {
    return Fork([Type, Silent, Cpu](int PathOut, int Control) {
        PinTo(Cpu); // before the simulator's thread, which inherits it
        TModuleSimulator Sim{TModuleType(Type)};
        Sim.SetFault(Silent ? sfSilent : sfNone);
        SendPath(PathOut, Sim.SlavePath());
        char C;
        (void)!read(Control, &C, 1); // until the driver stops us
    });
}

TPeer StartFloodPeer(int Bytes) {
    return Fork([Bytes](int PathOut, int Control) {
        int Master = -1, Slave = -1;
        char Name[256] = {};
        if (openpty(&Master, &Slave, Name, nullptr, nullptr) != 0)
            _exit(1);
        termios S{};
        tcgetattr(Master, &S);
        cfmakeraw(&S);
        tcsetattr(Master, TCSANOW, &S);
        close(Slave); // the reader opens it; exclusive use must be possible
        SendPath(PathOut, Name);
        // 64-byte lines: 63 printable characters and LF.
        std::string Data;
        Data.reserve(size_t(Bytes));
        for (int I = 0; int(Data.size()) < Bytes; ++I) {
            char Line[80];
            snprintf(Line, sizeof Line, "%08d-%s", I % 100000000,
                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
            Line[63] = '\n';
            Data.append(Line, 64);
        }
        Data.resize(size_t(Bytes));
        char C;
        if (read(Control, &C, 1) != 1)
            _exit(0);
        size_t Sent = 0;
        while (Sent < Data.size()) {
            const ssize_t W = write(Master, Data.data() + Sent, Data.size() - Sent);
            if (W > 0)
                Sent += size_t(W);
            else if (W < 0 && errno != EINTR && errno != EAGAIN)
                _exit(2);
        }
        (void)!read(Control, &C, 1); // keep the terminal until stopped
        close(Master);
    });
}

void StartFlood(const TPeer& Peer) {
    (void)!write(Peer.Control, "g", 1);
}

void StopPeer(TPeer& Peer) {
    if (Peer.Pid <= 0)
        return;
    close(Peer.Control);
    kill(Peer.Pid, SIGTERM);
    waitpid(Peer.Pid, nullptr, 0);
    Peer.Pid = -1;
}
