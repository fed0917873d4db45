#include "e2e/XSession.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>

namespace {

// Until Text has come on Child's standard output (kept in Seen), the child
// ended, or the deadline passed.
bool WaitForLine(TSpawned& Child, QByteArray& Seen, const QByteArray& Text,
                 const QDeadlineTimer& Deadline) {
    while (!Seen.contains(Text)) {
        if (Child.Finished() || Deadline.hasExpired())
            return false;
        if (Child.WaitForOutput(int(std::max<qint64>(Deadline.remainingTime(), 1))))
            Seen += Child.TakeOutput();
    }
    return true;
}

} // namespace

bool TXSession::Installed() {
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
}

TXSession::TXSession(QSize Screen, bool WindowManager) {
    const QDeadlineTimer Deadline(20000);
    // -displayfd: the server takes the first free display and says which on
    // standard output once it accepts connections, so two tests never race
    // for a number.
    FServer = std::make_unique<TSpawned>(
        QStringLiteral("Xvfb"),
        QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(Screen.width()).arg(Screen.height()),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray Said;
    if (!FServer->Started() || !WaitForLine(*FServer, Said, "\n", Deadline)) {
        FWhy =
            QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(FServer->TakeErrors());
        return;
    }
    FDisplay = QLatin1Char(':') + QString::fromLatin1(Said.trimmed());
    if (WindowManager) {
        // The start-up command runs once openbox manages the screen.
        FManager = std::make_unique<TSpawned>(
            QStringLiteral("openbox"),
            QStringList{QStringLiteral("--startup"), QStringLiteral("/bin/echo openbox-ready")},
            QStringList{QStringLiteral("DISPLAY=") + FDisplay});
        QByteArray Ready;
        if (!FManager->Started() || !WaitForLine(*FManager, Ready, "openbox-ready", Deadline)) {
            FWhy = QStringLiteral("openbox did not start: ") +
                   QString::fromLocal8Bit(FManager->TakeErrors());
            return;
        }
    }
    FReady = true;
}

TXSession::~TXSession() {
    // The window manager first: it lets go of the server's windows.
    for (auto* Child : {FManager.get(), FServer.get()})
        if (Child && !Child->Finished()) {
            Child->Signal(SIGTERM);
            if (!Child->WaitForFinished(5000))
                Child->Signal(SIGKILL);
        }
}

QStringList TXSession::Environment() const {
    // In place of the test's own offscreen platform.
    return {QStringLiteral("DISPLAY=") + FDisplay, QStringLiteral("QT_QPA_PLATFORM=xcb")};
}
