#include "platform/AppServices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <ctime>
#include <memory>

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
        // One timer serves every wait, since a timer object per wait costs
        // an allocation and a QObject each. A wait nested in a handler
        // restarts and stops it, but the wait around it returns once that
        // handler is done, so no wait is left without its wake-up.
        if (!FDeadline) {
            FDeadline = std::make_unique<QTimer>();
            FDeadline->setSingleShot(true);
            FDeadline->setTimerType(Qt::PreciseTimer);
        }
        FDeadline->start(static_cast<int>(Milliseconds));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Left running, it would wake the loop once more for nothing.
        FDeadline->stop();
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
    std::unique_ptr<QTimer> FDeadline;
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
