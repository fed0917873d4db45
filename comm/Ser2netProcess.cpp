/*
 * Runs ser2net as a child process in front of one serial device and waits until it takes
 * connections on the loopback. The constructor settles the port, Start writes a YAML configuration
 * into the object's temporary folder, launches the program with it and then probes the port until
 * a connection succeeds. Stop ends the process, and both a failed wait in Start and the destructor
 * go through it. The port stays the same for the object's lifetime, so the name from PortName
 * holds before Start and across restarts.
 */
#include "comm/Ser2netProcess.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(uint16_t Port) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(Port);
    return A;
}

// A port the system gives out now; another program could take it before
// ser2net does, which Start then reports.
uint16_t FreePort() {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 asks bind for any unused port; getsockname then reads back the one chosen, in network
    // byte order.
    sockaddr_in A = Loopback(0);
    bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
    socklen_t Size = sizeof A;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size);
    close(Fd);
    return ntohs(A.sin_port);
}

// Whether something listens on Port: a connection attempt that is refused
// says no. A connection that is taken is closed at once, before ser2net
// opens the device for it.
bool Listening(uint16_t Port) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A = Loopback(Port);
    const bool Taken = ::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
    close(Fd);
    return Taken;
}

} // namespace

TSer2netProcess::TSer2netProcess(QString Device, TNetworkKind Kind)
    : FDevice(std::move(Device)), FKind(Kind), FPort(FreePort()) {
    // Error output joins standard output, so the readAll in Start picks up both for its message.
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
}

TSer2netProcess::~TSer2netProcess() {
    Stop();
}

bool TSer2netProcess::Start() {
    const QString Program = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (Program.isEmpty()) {
        FError = QStringLiteral("ser2net is not installed (scripts/deps installs it)");
        return false;
    }
    // The %1 left in either text is filled with the port further down, when the configuration is
    // put together.
    const QString Accepter = FKind == nkRaw ? QStringLiteral("tcp,127.0.0.1,%1")
                                            : QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1");
    const QString Config = FDir.filePath(QStringLiteral("ser2net.yaml"));
    QFile File(Config);
    if (!File.open(QIODevice::WriteOnly)) {
        FError = File.errorString();
        return false;
    }
    QString Options = FTurnAway ? QStringLiteral("      kickolduser: false\n")
                                : QStringLiteral("      kickolduser: true\n");
    if (!FBanner.isEmpty()) {
        // A YAML double-quoted string: its escapes give the line end.
        QString Quoted = FBanner;
        // The backslash has to be doubled first: done later, it would also double the backslashes
        // that the other replacements add. A banner of a"b and a line feed becomes a\"b\n, all on
        // one line of the file.
        Quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('"'), QLatin1String("\\\""))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"));
        Options += QStringLiteral("      banner: \"%1\"\n").arg(Quoted);
    }
    // One arg call fills in all three values in a single pass, so a %1 or %2 inside the banner is
    // kept as text.
    File.write(QStringLiteral("%YAML 1.1\n---\n"
                              "connection: &module\n"
                              "    accepter: %1\n"
                              "    enable: on\n"
                              "    options:\n"
                              "%3"
                              "    connector: serialdev,%2,9600n81,local\n")
                   .arg(Accepter.arg(FPort), FDevice, Options)
                   .toUtf8());
    // Closing flushes the buffered text, so ser2net finds the whole configuration when it starts.
    File.close();
    // -n: stays in the foreground, so it is ours to stop; -u: no UUCP lock
    // files, which need a system folder.
    FProcess.start(Program,
                   {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), Config,
                    QStringLiteral("-P"), FDir.filePath(QStringLiteral("ser2net.pid"))});
    if (!FProcess.waitForStarted(5000)) {
        FError = FProcess.errorString();
        return false;
    }
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(FPort)) {
        if (FProcess.state() != QProcess::Running || std::chrono::steady_clock::now() > Deadline) {
            FError = QStringLiteral("ser2net did not come up: ") +
                     QString::fromLocal8Bit(FProcess.readAll());
            Stop();
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

void TSer2netProcess::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    // A polite request first, then a forced kill; with both waits used up this blocks for about
    // ten seconds.
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TSer2netProcess::Running() const {
    return FProcess.state() == QProcess::Running;
}

QString TSer2netProcess::PortName() const {
    return TNetworkPort{FKind, QStringLiteral("127.0.0.1"), FPort}.Name();
}
