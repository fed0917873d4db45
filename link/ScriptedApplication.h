#pragma once
// Application services for tests that drive the link's waits by hand: a
// clock that moves only when told, a record of how events were served, and
// hooks that play the part of events arriving.

#include "platform/AppServices.h"

#include <functional>
#include <vector>

class TScriptedApplication : public TApplicationServices {
public:
    TScriptedApplication() { SetApplicationServices(this); }
    ~TScriptedApplication() override { SetApplicationServices(nullptr); }

    // Runs on every ProcessMessages, like a pending event being served.
    std::function<void()> OnProcess;
    // Runs on every ProcessPostedMessages, like a posted hand-over being served.
    std::function<void()> OnPosted;
    // Runs on every WaitMessages; by default nothing comes and the whole
    // wait passes on the clock.
    std::function<void(uint32_t Milliseconds)> OnWait;

    void ProcessMessages() override {
        ++Processed;
        if (OnProcess)
            OnProcess();
    }
    void ProcessPostedMessages() override {
        ++Posted;
        if (OnPosted)
            OnPosted();
    }
    void WaitMessages(uint32_t Milliseconds) override {
        Waits.push_back(Milliseconds);
        if (OnWait)
            OnWait(Milliseconds);
        else
            Tick += Milliseconds;
    }
    bool Terminated() const override { return FTerminated; }
    void SetTerminated(bool Value) override { FTerminated = Value; }
    uint32_t GetTickCount() const override { return Tick; }

    uint32_t Tick = 0;
    int Processed = 0; // whole passes
    int Posted = 0;    // passes over posted events alone
    std::vector<uint32_t> Waits;

private:
    bool FTerminated = false;
};
