/*
 * Builds a settable event from a mutex, a condition variable and a flag. Signal and Reset change
 * the flag under the mutex and Wait sleeps until it reads true, so a Signal made before the Wait
 * still counts.
 */
#include "comm/CommObjs.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <unistd.h>

THandleObject::~THandleObject() {
    if (Handle >= 0)
        ::close(Handle);
}

TEvent::TEvent(bool ManualReset, bool InitialState)
    : FManualReset(ManualReset), FSet(InitialState) {}

TWaitOutcome TEvent::Wait(uint32_t Timeout) {
    try {
        std::unique_lock Lock(FMutex);
        const auto IsSet = [this] { return FSet; };
        bool Signalled;
        if (Timeout == INFINITE) {
            FChanged.wait(Lock, IsSet);
            Signalled = true;
        } else {
            Signalled = FChanged.wait_for(Lock, std::chrono::milliseconds(Timeout), IsSet);
        }
        if (!Signalled)
            return woTimedOut;
        // Cleared while the mutex is still held, so one Signal lets a single waiter through,
        // although notify_all wakes them all.
        if (!FManualReset)
            FSet = false;
        return woSignalled;
    } catch (const std::system_error& E) {
        LastError = E.code().value();
        return woFailed;
    }
}

void TEvent::Signal() {
    {
        std::lock_guard Lock(FMutex);
        FSet = true;
    }
    FChanged.notify_all();
}

void TEvent::Reset() {
    std::lock_guard Lock(FMutex);
    FSet = false;
}
