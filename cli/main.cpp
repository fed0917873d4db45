// dinctl: the module operations from a terminal. Qt Core only; no display.

#include "cli/Dinctl.h"
#include "platform/AppServices.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// The first write to standard output that failed, for the exit status.
int OutErrno = 0;

// Each line goes out at once, so a script or a batch's parent reads the
// replies of --watch and --repeat as they come.
bool Line(FILE* Stream, const QString& Text) {
    const QByteArray Bytes = Text.toUtf8() + '\n';
    errno = 0;
    const bool Written =
        std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), Stream) == size_t(Bytes.size()) &&
        std::fflush(Stream) == 0;
    if (!Written && Stream == stdout && OutErrno == 0)
        OutErrno = errno ? errno : EIO;
    return Written;
}

} // namespace

int main(int argc, char* argv[]) {
    TQtEventDispatcherChoice Dispatcher;
    QCoreApplication App(argc, argv);
    Dispatcher.Release();
    QCoreApplication::setApplicationName(QStringLiteral("dinctl"));
    TDinctlIo Io;
    Io.Out = [](const QString& Text) { (void)Line(stdout, Text); };
    Io.Err = [](const QString& Text) { (void)Line(stderr, Text); };
    Io.OutBytes = [](const QByteArray& Bytes) {
        errno = 0;
        const bool Written = std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stdout) ==
                                 size_t(Bytes.size()) &&
                             std::fflush(stdout) == 0;
        if (!Written && OutErrno == 0)
            OutErrno = errno ? errno : EIO;
        return Written;
    };
    // Whole lines written as they are; a failure shows at latest when the
    // run asks for the first error, which flushes what is held.
    Io.OutBlock = [](const QByteArray& Lines) {
        errno = 0;
        if (std::fwrite(Lines.constData(), 1, size_t(Lines.size()), stdout) !=
                size_t(Lines.size()) &&
            OutErrno == 0)
            OutErrno = errno ? errno : EIO;
    };
    Io.OutError = [] {
        errno = 0;
        if (std::fflush(stdout) != 0 && OutErrno == 0)
            OutErrno = errno ? errno : EIO;
        return OutErrno;
    };
    Io.In = [](qint64 Most) {
        QFile In;
        if (!In.open(stdin, QIODevice::ReadOnly))
            return QByteArray();
        // A pipe gives its bytes in parts, up to the end of the input.
        QByteArray All;
        while (All.size() < Most) {
            const QByteArray Part = In.read(Most - All.size());
            if (Part.isEmpty())
                break;
            All += Part;
        }
        return All;
    };
    Io.Self = QCoreApplication::applicationFilePath();
    Io.OutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    // On a terminal the progress line is redrawn: back to the line's start,
    // the line erased, the new text without a line end.
    if (::isatty(STDERR_FILENO) == 1)
        Io.Redraw = [](const QString& Text) {
            const QByteArray Bytes = "\r\x1b[K" + Text.toUtf8();
            (void)std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stderr);
            (void)std::fflush(stderr);
        };
    return RunDinctl(QCoreApplication::arguments(), Io);
}
