#include "platform/Spawned.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

int RemainingMs(std::chrono::steady_clock::time_point Until) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Until - std::chrono::steady_clock::now());
    return Left.count() > 0 ? int(Left.count()) : 0;
}

// The null-ended array of C strings that exec wants, pointing into Words.
std::vector<char*> CStrings(std::vector<QByteArray>& Words) {
    std::vector<char*> Pointers;
    for (QByteArray& W : Words)
        Pointers.push_back(W.data());
    Pointers.push_back(nullptr);
    return Pointers;
}

} // namespace

TSpawned::TSpawned(const QString& Program, const QStringList& Arguments,
                   const QStringList& Environment) {
    int Out[2], Err[2];
    if (pipe2(Out, O_CLOEXEC) != 0)
        return;
    if (pipe2(Err, O_CLOEXEC) != 0) {
        close(Out[0]);
        close(Out[1]);
        return;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
    std::vector<QByteArray> Words{QFile::encodeName(Program)};
    for (const QString& A : Arguments)
        Words.push_back(A.toLocal8Bit());
    std::vector<char*> Argv = CStrings(Words);
    // The child starts with no signal blocked and the usual ones at their
    // defaults, whatever this process has done with them: a test sends
    // Ctrl+C to a child as a terminal would.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t None, Defaults;
    sigemptyset(&None);
    sigemptyset(&Defaults);
    for (int Number : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT})
        sigaddset(&Defaults, Number);
    posix_spawnattr_setsigmask(&Attributes, &None);
    posix_spawnattr_setsigdefault(&Attributes, &Defaults);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // This process's environment, with each NAME=VALUE of Environment in
    // place of its namesake.
    std::vector<QByteArray> Variables;
    for (char** E = environ; *E; ++E) {
        const QByteArray Variable(*E);
        const QByteArray Name = Variable.left(Variable.indexOf('=') + 1);
        bool Replaced = false;
        for (const QString& Given : Environment)
            Replaced = Replaced || Given.toLocal8Bit().startsWith(Name);
        if (!Replaced)
            Variables.push_back(Variable);
    }
    for (const QString& Given : Environment)
        Variables.push_back(Given.toLocal8Bit());
    std::vector<char*> Envp = CStrings(Variables);
    pid_t Pid = -1;
    const int Failed = posix_spawnp(&Pid, Argv[0], &Actions, &Attributes, Argv.data(), Envp.data());
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
    close(Out[1]);
    close(Err[1]);
    FOut = Out[0];
    FErr = Err[0];
    if (Failed == 0) {
        FPid = Pid;
        FPidFd = int(::syscall(SYS_pidfd_open, Pid, 0));
    }
}

TSpawned::~TSpawned() {
    if (FPid > 0 && !FFinished) {
        ::kill(FPid, SIGKILL);
        while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (int Fd : {FOut, FErr, FPidFd})
        if (Fd >= 0)
            close(Fd);
}

void TSpawned::Signal(int Number) const {
    if (FPid > 0 && !FFinished)
        ::kill(FPid, Number);
}

bool TSpawned::Pump(int Ms) {
    // The child's own descriptor tells of its end: a server it started may
    // hold the output pipes open long after.
    pollfd Fds[3] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}, {FFinished ? -1 : FPidFd, POLLIN, 0}};
    const int N = ::poll(Fds, 3, Ms);
    if (N <= 0)
        return false;
    bool Any = false;
    for (int I = 0; I < 2; ++I) {
        if (!(Fds[I].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char Buffer[4096];
        const ssize_t Got = ::read(Fds[I].fd, Buffer, sizeof Buffer);
        int& Fd = I == 0 ? FOut : FErr;
        if (Got > 0) {
            (I == 0 ? FOutput : FErrors).append(Buffer, Got);
            Any = true;
        } else if (Got == 0 || errno != EINTR) {
            close(Fd); // its end of file
            Fd = -1;
        }
    }
    if (Fds[2].revents & POLLIN)
        Reap();
    return Any;
}

void TSpawned::Reap() {
    int Status = 0;
    pid_t Got;
    do
        Got = ::waitpid(FPid, &Status, WNOHANG);
    while (Got < 0 && errno == EINTR);
    if (Got == FPid) {
        FFinished = true;
        FStatus = Status;
    }
}

bool TSpawned::WaitForOutput(int Ms) {
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    const qsizetype Before = FOutput.size();
    while (FOutput.size() == Before && FOut >= 0) {
        const int Left = RemainingMs(Until);
        if (Left == 0)
            break;
        Pump(Left);
    }
    return FOutput.size() > Before;
}

bool TSpawned::WaitForFinished(int Ms) {
    if (FPid <= 0)
        return false;
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    // The outputs are read meanwhile, so a child that writes much never
    // blocks on a full pipe.
    // Looked at once at least, so a bound of 0 asks whether it has ended.
    while (!FFinished) {
        const int Left = RemainingMs(Until);
        // Without a descriptor for the child, its end is looked for often.
        Pump(FPidFd >= 0 ? Left : std::min(Left, 10));
        if (FPidFd < 0)
            Reap();
        if (!FFinished && RemainingMs(Until) == 0)
            return false;
    }
    // What it wrote before it ended.
    while (Pump(0)) {
    }
    return true;
}

bool TSpawned::NormalExit() const {
    return FFinished && WIFEXITED(FStatus);
}

int TSpawned::ExitCode() const {
    return NormalExit() ? WEXITSTATUS(FStatus) : -1;
}

QByteArray TSpawned::TakeOutput() {
    return std::exchange(FOutput, {});
}

QByteArray TSpawned::TakeErrors() {
    return std::exchange(FErrors, {});
}
