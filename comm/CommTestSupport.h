#pragma once
// Helpers of the component's tests: one Qt application for the whole test
// program and a bounded wait that serves events until a condition holds.

#include "platform/AppServices.h"

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString& S, std::ostream* Out) {
    *Out << '"' << S.toStdString() << '"';
}

inline void EnsureApplication() {
    static int Argc = 1;
    static char Name[] = "comm_test";
    static char* Argv[] = {Name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(Argc, Argv);
}

// Serves events, blocking between them, until Done() holds or the bound has
// passed; the result is Done().
inline bool ServeUntil(const std::function<bool()>& Done,
                       std::chrono::milliseconds Bound = std::chrono::seconds(10)) {
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (!Done()) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            return Done();
        Application().WaitMessages(uint32_t(Left.count()));
    }
    return true;
}
