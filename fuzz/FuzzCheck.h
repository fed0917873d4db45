#pragma once
// What every fuzz target needs: a check that stops the run with its reason
// when an invariant breaks, so libFuzzer keeps the input that broke it.

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(Condition)                                                                      \
    do {                                                                                           \
        if (!(Condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #Condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline QByteArray FuzzBytes(const uint8_t* Data, size_t Size) {
    return QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size));
}
