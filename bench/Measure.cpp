/*
 * Supplies the clocks, child processes and statistics the benchmarks are built on. A child is
 * started with its stdout on a pipe, read line by line until end of file, and only then reaped for
 * its exit code. Samples are reduced to a median and 99th percentile, or to ratios paired round by
 * round.
 */
#include "bench/Bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

int64_t MonotonicNs() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return T.tv_sec * 1000000000LL + T.tv_nsec;
}

// Counts the time of all threads of the process, so it can outrun the wall clock.
int64_t ProcessCpuNs() {
    timespec T{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return T.tv_sec * 1000000000LL + T.tv_nsec;
}

long ResidentKiB() {
    FILE* F = fopen("/proc/self/status", "r");
    if (!F)
        return -1;
    char Line[256];
    // Stays -1 when no VmRSS line is found; atol skips the padding and stops at the unit.
    long Kb = -1;
    while (fgets(Line, sizeof Line, F))
        if (strncmp(Line, "VmRSS:", 6) == 0)
            Kb = atol(Line + 6);
    fclose(F);
    return Kb;
}

void PinTo(int Cpu) {
    if (Cpu < 0)
        return;
    cpu_set_t Set;
    CPU_ZERO(&Set);
    CPU_SET(Cpu, &Set);
    // Pid 0 means the calling thread; threads it starts later inherit the mask.
    sched_setaffinity(0, sizeof Set, &Set);
}

pid_t StartChild(const std::vector<std::string>& Argv, int& Output, int Cpu, int* Input) {
    int Out[2], In[2] = {-1, -1};
    if (pipe2(Out, O_CLOEXEC) != 0)
        return -1;
    if (Input && pipe2(In, O_CLOEXEC) != 0) {
        close(Out[0]);
        close(Out[1]);
        return -1;
    }
    fflush(stdout);
    const pid_t Pid = fork();
    if (Pid == 0) {
        PinTo(Cpu);
        // dup2 clears close-on-exec on the copies, and only on them: the
        // pipes of clients started before this one stay out of it, so each
        // client sees the end of its stdin when the driver closes it.
        dup2(Out[1], 1);
        if (Input)
            dup2(In[0], 0);
        std::vector<char*> Args;
        for (const std::string& A : Argv)
            Args.push_back(const_cast<char*>(A.c_str()));
        Args.push_back(nullptr);
        execv(Args[0], Args.data());
        perror(Args[0]);
        _exit(127);
    }
    // The parent must drop its copy of the write end, or reading Output would never reach end of
    // file.
    close(Out[1]);
    Output = Out[0];
    if (Input) {
        close(In[0]);
        *Input = In[1];
    }
    return Pid;
}

int WaitChild(pid_t Pid) {
    int Status = 0;
    waitpid(Pid, &Status, 0);
    // A child killed by a signal has no exit code and yields 128; 127 can mean that execv failed.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128;
}

int RunChild(const std::vector<std::string>& Argv,
             const std::function<void(const std::string&)>& OnLine, int Cpu) {
    int Output = -1;
    const pid_t Pid = StartChild(Argv, Output, Cpu);
    if (Pid < 0)
        return -1;
    FILE* F = fdopen(Output, "r");
    char* Line = nullptr;
    size_t Size = 0;
    ssize_t N;
    while ((N = getline(&Line, &Size, F)) > 0) {
        std::string L(Line, size_t(N));
        while (!L.empty() && (L.back() == '\n' || L.back() == '\r'))
            L.pop_back();
        OnLine(L);
    }
    free(Line);
    fclose(F);
    return WaitChild(Pid);
}

TStats Stats(std::vector<double> V) {
    TStats S;
    S.N = V.size();
    if (V.empty())
        return S;
    std::sort(V.begin(), V.end());
    const size_t M = V.size() / 2;
    S.Median = V.size() % 2 ? V[M] : (V[M - 1] + V[M]) / 2;
    // Nearest rank: 250 values give ceil(247.5) - 1 = index 247, while 20 give index 19, the
    // largest.
    S.P99 = V[std::min(V.size() - 1, size_t(std::ceil(0.99 * double(V.size()))) - 1)];
    return S;
}

TRoundRatios RoundRatios(const std::vector<double>& Of, const std::vector<double>& Floor) {
    std::vector<double> V;
    // Pairs by index and ignores a longer tail: {60, 90} over {50, 60} gives 1.2 and 1.5, median
    // 1.35.
    for (size_t I = 0; I < Of.size() && I < Floor.size(); ++I)
        V.push_back(Of[I] / Floor[I]);
    TRoundRatios R;
    if (V.empty())
        return R;
    R.Median = Stats(V).Median;
    const auto [Low, High] = std::minmax_element(V.begin(), V.end());
    R.Lowest = *Low;
    R.Highest = *High;
    return R;
}
