#pragma once
// Application services that waiting code relies on: serve the pending events,
// block until an event or a deadline, the shutdown flag, and the millisecond
// tick counter. Everything that waits asks Application() for them, so tests can
// put in a scripted clock and event service.
//
// All of these run on the GUI thread.

#include <cstdint>

class TApplicationServices {
public:
    virtual ~TApplicationServices() = default;

    // Serve every event pending at this moment, then return; returns at once
    // when nothing is pending.
    virtual void ProcessMessages() = 0;

    // Serve what has been posted to this thread's objects (queued calls, the
    // serial port's hand-overs), without looking at windows, timers or
    // descriptors: cheap enough for every pass of a busy loop, which still
    // has to serve everything now and then. Serves everything by default.
    virtual void ProcessPostedMessages() { ProcessMessages(); }

    // Block until at least one event has been served or Milliseconds have
    // passed, whichever comes first. Costs no processor time while blocked.
    virtual void WaitMessages(uint32_t Milliseconds) = 0;

    // True once the application has begun to shut down.
    virtual bool Terminated() const = 0;
    virtual void SetTerminated(bool Value) = 0;

    // Milliseconds since an arbitrary start, wrapping to 0 after 2^32 - 1.
    virtual uint32_t GetTickCount() const = 0;

    // The same counter as the busy loops of the waits read it once a pass:
    // it may lag GetTickCount by a few milliseconds (the system's timer
    // tick) and is never ahead of it, for a fraction of the cost. Only
    // differences of its own readings mean anything. The same as
    // GetTickCount by default.
    virtual uint32_t GetCoarseTickCount() const { return GetTickCount(); }
};

// The services in force: the Qt-backed ones unless a test installed others.
TApplicationServices& Application();

// Installs Services (not owned) for the rest of the process or until the next
// call; nullptr goes back to the Qt-backed services.
void SetApplicationServices(TApplicationServices* Services);

// The application's title, the caption of the default error report.
inline constexpr const char* ApplicationTitle = "DinProg";

// The program's event loop runs on Qt's own event dispatcher instead of
// GLib's. An exchange's waits serve events on every pass and block in the
// loop for the reply, and Qt's own dispatcher takes less than GLib's for each
// (prepare, check and dispatch over five sources); nothing in the program
// runs on GLib's main context (a native GTK file dialog, shown modal, runs a
// loop of its own). Qt reads the choice from its environment while the
// application object is made: make this just before it and Release it just
// after, so that programs started later (a PDF viewer, a child dinctl) keep
// Qt's default. A choice already in the environment is left as it is.
class TQtEventDispatcherChoice {
public:
    TQtEventDispatcherChoice();
    ~TQtEventDispatcherChoice() { Release(); }
    TQtEventDispatcherChoice(const TQtEventDispatcherChoice&) = delete;
    TQtEventDispatcherChoice& operator=(const TQtEventDispatcherChoice&) = delete;
    void Release();

private:
    bool FSet = false;
};
