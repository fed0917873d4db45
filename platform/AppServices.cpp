#include "platform/AppServices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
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
        // One timer serves every wait, and it is left running after the
        // wait: registering a timer and taking it off again costs an
        // allocation and a round through the dispatcher's timer list each
        // time, on both sides of every wait, while a timer left running
        // wakes the loop at most once for nothing. So it is started afresh
        // only when it is not running or would come later than this wait's
        // deadline; one that comes earlier ends this wait early, after which
        // the caller, finding its time not up, waits again. A wait nested in
        // a handler may bring the timer forward; it never puts it back.
        // The timer is a child of the application, so it goes with it.
        const int64_t Deadline = MonotonicNs() + int64_t(Milliseconds) * 1000000;
        if (!FDeadline) {
            FDeadline = new QTimer(QCoreApplication::instance());
            FDeadline->setSingleShot(true);
            FDeadline->setTimerType(Qt::PreciseTimer);
        }
        if (!FDeadline->isActive() || FDeadlineAt > Deadline) {
            FDeadline->start(static_cast<int>(Milliseconds));
            FDeadlineAt = Deadline;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    bool Terminated() const override { return FTerminated; }
    void SetTerminated(bool Value) override { FTerminated = Value; }

    uint32_t GetTickCount() const override {
        // Wraps like the Win32 counter.
        return static_cast<uint32_t>(MonotonicNs() / 1000000);
    }

    uint32_t GetCoarseTickCount() const override {
        // The coarse clock is the precise one as of the last timer tick (4 ms
        // apart at most, here), read without asking the hardware: in a
        // virtual machine the precise clock costs about 100 ns a reading,
        // which a wait that takes a reply one byte a pass paid twenty times
        // an exchange.
        timespec Now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &Now);
        return static_cast<uint32_t>(uint64_t(Now.tv_sec) * 1000u +
                                     uint64_t(Now.tv_nsec) / 1000000u);
    }

private:
    static int64_t MonotonicNs() {
        timespec Now{};
        clock_gettime(CLOCK_MONOTONIC, &Now);
        return int64_t(Now.tv_sec) * 1000000000 + Now.tv_nsec;
    }

    bool FTerminated = false;
    QPointer<QTimer> FDeadline;
    int64_t FDeadlineAt = 0; // when the running timer comes, on MonotonicNs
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

namespace {
constexpr char NoGlib[] = "QT_NO_GLIB";
}

TQtEventDispatcherChoice::TQtEventDispatcherChoice() {
    if (!qEnvironmentVariableIsSet(NoGlib))
        FSet = qputenv(NoGlib, "1");
}

void TQtEventDispatcherChoice::Release() {
    if (FSet)
        qunsetenv(NoGlib);
    FSet = false;
}
