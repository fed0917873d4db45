// Memory of the live values over a long continuous run: a day (or the hours given) of
// readings at the test window's pace (one pass about every 0.85 s), for each
// reading type, fed to the window itself (offscreen). Reports the points kept
// and the process's resident memory after each hour; flat is the goal.
#include "platform/AppServices.h"
#include "views/LiveValues.h"

#include <QApplication>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

long ResidentKiB() {
    QFile Statm(QStringLiteral("/proc/self/statm"));
    if (!Statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> Fields = Statm.readAll().split(' ');
    return Fields.size() > 1 ? Fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TQtEventDispatcherChoice Dispatcher; // as the program's own main
    QApplication App(argc, argv);
    Dispatcher.Release();
    TLiveValues Window;
    Window.show();
    qint64 Ms = 0;
    Window.Now = [&] { return Ms; };
    constexpr qint64 Pass = 850;
    const int Hours = argc > 1 ? atoi(argv[1]) : 24;
    const qint64 PassesAnHour = 3'600'000 / Pass;
    printf("%-6s %10s %10s %10s %10s %12s\n", "hour", "analog", "counter", "rate", "input 1",
           "resident KiB");
    for (int Hour = 1; Hour <= Hours; ++Hour) {
        for (qint64 I = 0; I < PassesAnHour; ++I) {
            Ms += Pass;
            const qint64 N = Hour * PassesAnHour + I;
            // The types take turns, as a technician moves from module to module.
            Window.AddValue(mdAnaIn, qint32(2400 + 1200 * std::sin(double(N) / 50)));
            Window.AddValue(mdCountIn, qint32(N * 3));
            Window.AddValue(mdDigInp, qint32((N / 7) & 0xF));
        }
        App.processEvents();
        printf("%-6d %10lld %10lld %10lld %10lld %12ld\n", Hour,
               qint64(Window.Data.Points(lvAnalogIn).size()),
               qint64(Window.Data.Points(lvCounter).size()),
               qint64(Window.Data.Points(lvRate).size()), qint64(Window.Data.Points(lvIn1).size()),
               ResidentKiB());
        fflush(stdout);
    }
    return 0;
}
