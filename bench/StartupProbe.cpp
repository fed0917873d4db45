/*
 * An event filter on the application timestamps the window's first paint, waits 300 ms, then
 * prints that time with the resident memory and quits.
 */
#include "bench/StartupProbe.h"

#include "bench/Bench.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

class TPaintProbe : public QObject {
public:
    explicit TPaintProbe(QWidget* Window) : QObject(Window), FWindow(Window) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (!FSeen && Watched == FWindow && Event->type() == QEvent::Paint) {
            FSeen = true;
            const long long At = MonotonicNs();
            // Memory once start-up has settled: the first paint has finished
            // and the events it caused have been served.
            QTimer::singleShot(300, [At] {
                printf("%lld %ld\n", At, ResidentKiB());
                fflush(stdout);
                QApplication::quit();
            });
        }
        // Events are only observed; returning true would keep them, the paint included, from their
        // receivers.
        return false;
    }

private:
    QWidget* FWindow;
    bool FSeen = false;
};

} // namespace

void ProbeFirstPaint(QWidget* Window) {
    // The window is the probe's QObject parent and deletes it.
    QApplication::instance()->installEventFilter(new TPaintProbe(Window));
}
