#include "platform/AppServices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <ctime>

namespace {

class TQtApplicationServices final : public TApplicationServices {
public:
    void ProcessMessages() override {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    void ProcessPostedMessages() override {
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents();
    }

    void WaitMessages(uint32_t Milliseconds) override {
        if (!QCoreApplication::instance())
            return;
        // The timer only exists to wake the blocking wait at the deadline; a
        // precise timer so short waits do not overshoot by the coarse slack.
        QTimer Deadline;
        Deadline.setSingleShot(true);
        Deadline.setTimerType(Qt::PreciseTimer);
        Deadline.start(static_cast<int>(Milliseconds));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    bool Terminated() const override { return FTerminated; }
    void SetTerminated(bool Value) override { FTerminated = Value; }

    uint32_t GetTickCount() const override {
        timespec Now{};
        clock_gettime(CLOCK_MONOTONIC, &Now);
        const uint64_t Ms = uint64_t(Now.tv_sec) * 1000u + uint64_t(Now.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(Ms); // wraps like the Win32 counter
    }

private:
    bool FTerminated = false;
};

TQtApplicationServices QtServices;
TApplicationServices* Current = &QtServices;

} // namespace

TApplicationServices& Application() {
    return *Current;
}

void SetApplicationServices(TApplicationServices* Services) {
    Current = Services ? Services : &QtServices;
}
