#pragma once
// Wait objects of the serial port component: an event with a timed wait and a
// lock. They are built on the standard library's mutex and condition variable
// rather than Qt's, so that ThreadSanitizer sees every hand-over they make.

#include <condition_variable>
#include <cstdint>
#include <mutex>

enum TWaitOutcome { woSignalled, woTimedOut, woAbandoned, woFailed };

// A Wait time-out meaning "no limit".
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// Owns one operating-system descriptor (-1 when it holds none) and keeps the
// error code of its last failed operation. Destroying it closes the descriptor.
class THandleObject {
public:
    THandleObject() = default;
    THandleObject(const THandleObject&) = delete;
    THandleObject& operator=(const THandleObject&) = delete;
    virtual ~THandleObject();

    int Handle = -1;
    int32_t LastError = 0;
};

// An event that is set, reset and waited for. Our events are no descriptors of
// the system, so Handle stays -1; nothing can abandon them, so woAbandoned
// never comes back, and woFailed only when the wait itself breaks down (then
// LastError holds the code).
class TEvent : public THandleObject {
public:
    TEvent(bool ManualReset, bool InitialState);

    // Waits at most Timeout ms (INFINITE: no limit) for the event to be set.
    // An automatic-reset event is reset by the wait that sees it set.
    TWaitOutcome Wait(uint32_t Timeout);
    void Signal();
    void Reset();

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FManualReset;
    bool FSet;
};

// A manual-reset event that starts not set.
class TSimpleEvent : public TEvent {
public:
    TSimpleEvent() : TEvent(true, false) {}
};

// A lock that the thread holding it may enter again, like the critical
// sections the component's transfers were designed around.
class TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }

private:
    std::recursive_mutex FMutex;
};
