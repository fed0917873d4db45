// dinctl: the module operations from a terminal. Qt Core only; no display.

#include "cli/Dinctl.h"
#include "platform/AppServices.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

namespace {

// Each line goes out at once, so a script or a batch's parent reads the
// replies of --watch and --repeat as they come.
void Line(FILE* Stream, const QString& Text) {
    const QByteArray Bytes = Text.toUtf8();
    std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), Stream);
    std::fputc('\n', Stream);
    std::fflush(Stream);
}

} // namespace

int main(int argc, char* argv[]) {
    TQtEventDispatcherChoice Dispatcher;
    QCoreApplication App(argc, argv);
    Dispatcher.Release();
    QCoreApplication::setApplicationName(QStringLiteral("dinctl"));
    TDinctlIo Io;
    Io.Out = [](const QString& Text) { Line(stdout, Text); };
    Io.OutBlock = [](const QByteArray& Lines) {
        std::fwrite(Lines.constData(), 1, size_t(Lines.size()), stdout);
    };
    Io.Err = [](const QString& Text) { Line(stderr, Text); };
    Io.Self = QCoreApplication::applicationFilePath();
    Io.OutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    return RunDinctl(QCoreApplication::arguments(), Io);
}
