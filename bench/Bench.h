#pragma once
// Shared pieces of the benchmark program dinbench: the peers (a module
// simulator or a flood source in a child process of their own, so their
// processor time never counts for the side measured) and the clients (each run
// as a process of its own by the driver, printing its samples on stdout).

#include <cstdint>
#include <string>
#include <sys/types.h>

int64_t MonotonicNs();
int64_t ProcessCpuNs(); // every thread of the process, the watcher included
long ResidentKiB();

struct TPeer {
    pid_t Pid = -1;
    int Control = -1; // flood: a byte written here starts the flood
    std::string Path; // the pseudo-terminal the client opens
};

// A module simulator of the type (1..6, as ModuleNames), answering at once
// (Silent: never).
TPeer StartSimPeer(int Type, bool Silent);
// A source that, when told, writes Bytes as 64-byte lines into the pseudo-
// terminal as fast as the reader takes them.
TPeer StartFloodPeer(int Bytes);
void StartFlood(const TPeer& Peer);
void StopPeer(TPeer& Peer);

// The client modes; each returns the process exit code.
int RunClient(int argc, char** argv);
