#pragma once
// Shared pieces of the benchmark programs: the clock, a client run as a
// process of its own with its samples read from its stdout, and the figures
// of a series. For dinbench also the peers (a module simulator or a flood
// source in a child process of their own, so their processor time never
// counts for the side measured) and its clients.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

int64_t MonotonicNs();
int64_t ProcessCpuNs(); // every thread of the process, the watcher included
long ResidentKiB();

// Keeps the calling process (and what it forks from now on) on one processor;
// a negative Cpu leaves it where it is.
void PinTo(int Cpu);

// Starts Argv with stdout to a pipe, whose reading end is put in Output;
// -1 when no pipe could be had. On processor Cpu, unless it is negative.
// With Input, stdin is a pipe too, and its writing end is put there.
pid_t StartChild(const std::vector<std::string>& Argv, int& Output, int Cpu = -1,
                 int* Input = nullptr);
// Waits for a child to end; its exit code, 128 when it was killed.
int WaitChild(pid_t Pid);
// Runs Argv as StartChild and hands every line, without its line end, to
// OnLine; the exit code (-1 when it could not start).
int RunChild(const std::vector<std::string>& Argv,
             const std::function<void(const std::string&)>& OnLine, int Cpu = -1);

// The median and the 99th percentile (nearest rank) of a series; none of an
// empty one.
struct TStats {
    double Median = NAN, P99 = NAN;
    size_t N = 0;
};
TStats Stats(std::vector<double> V);

// A client's results round by round over the floor's of the same rounds: the
// median of those ratios, and the lowest and the highest.
struct TRoundRatios {
    double Median = NAN, Lowest = NAN, Highest = NAN;
};
TRoundRatios RoundRatios(const std::vector<double>& Of, const std::vector<double>& Floor);

struct TPeer {
    pid_t Pid = -1;
    int Control = -1; // flood: a byte written here starts the flood
    std::string Path; // the pseudo-terminal the client opens
};

// A module simulator of the type (1..6, as ModuleNames), answering at once
// (Silent: never); on processor Cpu, unless it is negative.
TPeer StartSimPeer(int Type, bool Silent, int Cpu = -1);
// A source that, when told, writes Bytes as 64-byte lines into the pseudo-
// terminal as fast as the reader takes them.
TPeer StartFloodPeer(int Bytes);
void StartFlood(const TPeer& Peer);
void StopPeer(TPeer& Peer);

// The client modes; each returns the process exit code.
int RunClient(int argc, char** argv);
