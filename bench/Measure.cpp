#include "bench/Bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int64_t MonotonicNs() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return T.tv_sec * 1000000000LL + T.tv_nsec;
}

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
    long Kb = -1;
    while (fgets(Line, sizeof Line, F))
        if (strncmp(Line, "VmRSS:", 6) == 0)
            Kb = atol(Line + 6);
    fclose(F);
    return Kb;
}
