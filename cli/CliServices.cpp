/*
 * Turns message boxes, termination signals and the link's line events into text lines and flags
 * for a program without windows. A signal passes from its handler through a pipe to a socket
 * notifier, so the real work happens in the event loop. Line events are paired: a request is held
 * until the event that closes it, and the two become one JSON record. The pipe is shared by the
 * handler and the interrupt object, which sets it up and closes it.
 */
#include "cli/CliServices.h"

#include "cli/DinctlRecord.h"
#include "cli/SetupOptions.h"
#include "link/DataCom.h"
#include "platform/AppServices.h"
#include "platform/SystemError.h"
#include "platform/Win1252.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void TLineDialogs::MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type) {
    (void)Caption;
    // Leaves before Reported is touched, so a silenced box cannot affect the exit status.
    if (Quiet)
        return;
    // Other box types still print their line but do not count as a failure.
    if (Type == TMsgDlgType::mtWarning || Type == TMsgDlgType::mtError)
        Reported = true;
    // The only error box a command meets is the port component's own, shown
    // when the device fails under an open port, in the component's English;
    // the command line says it in its own words.
    if (Type == TMsgDlgType::mtError)
        Error(Context, QStringLiteral("Forbindelsen til porten blev afbrudt"));
    else
        Error(Context, Text);
}

// Blank lines are dropped: Where "P" with Text "a\n\n b " gives "dinctl: P: a - b". An empty Where
// leaves out the prefix.
void TLineDialogs::Error(const QString& Where, const QString& Text) {
    QStringList Parts;
    for (const QString& Line : Text.split(QLatin1Char('\n')))
        if (!Line.trimmed().isEmpty())
            Parts << Line.trimmed();
    const QString Prefix = Where.isEmpty() ? QString() : Where + QStringLiteral(": ");
    FErr(QStringLiteral("dinctl: ") + Prefix + Parts.join(QStringLiteral(" - ")));
}

namespace {

// The write end of the pipe the signal handler writes to; one interrupt
// object at a time.
int SignalPipe[2] = {-1, -1};

extern "C" void OnInterruptSignal(int Signal) {
    // The handler may interrupt code that is about to read errno, and write can change it.
    const int Saved = errno;
    const char Byte = char(Signal);
    (void)!::write(SignalPipe[1], &Byte, 1);
    errno = Saved;
}

} // namespace

TInterrupt::TInterrupt() {
    // Non-blocking keeps a full pipe from hanging the handler and lets the read loop below stop
    // once the pipe is empty.
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
        char Byte = 0;
        while (::read(SignalPipe[0], &Byte, 1) == 1)
            Heard(int(static_cast<unsigned char>(Byte)));
    });
    struct sigaction Action {};
    Action.sa_handler = OnInterruptSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    // Installed last, when the pipe and its listener already exist.
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
}

void TInterrupt::Heard(int Signal) {
    // Read before the flag is set, so a first Ctrl+C only requests and a second ends. After
    // Request() even the first one ends at once.
    const bool Again = FRequested;
    FRequested = true;
    if (Signal == SIGTERM || Again || (Opening && Opening()))
        End();
    if (OnSignal)
        OnSignal(Signal);
}

void TInterrupt::End() {
    FEnded = true;
    Application().SetTerminated(true);
}

TInterrupt::~TInterrupt() {
    // The handlers go first, so no signal writes to a closed descriptor; the notifier goes before
    // the descriptor it watches.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    FNotifier.reset();
    for (int& End : SignalPipe) {
        if (End >= 0)
            ::close(End);
        End = -1;
    }
}

TExchangeLog::TExchangeLog(const QString& FileName, TComUnit& Link,
                           std::function<void(const QString&)> Out)
    : FFile(FileName), FLink(Link) {
    if (FileName == QLatin1String("-") && Out)
        FOut = std::move(Out);
    else if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EUsageError(FileName + QStringLiteral(": ") + SystemReasonText(FFile.errorString()));
    // Subscribed after the last throw above: a constructor that throws runs no destructor to
    // remove the watch.
    FWatch = FLink.LineWatch.Add([this](const TLineEvent& Event) { Heard(Event); });
}

TExchangeLog::~TExchangeLog() {
    FLink.LineWatch.Remove(FWatch);
    // A request nobody answers (a setup) is an exchange of its own.
    if (FRequest)
        Write(*FRequest, QStringLiteral("sent"), nullptr);
}

void TExchangeLog::Heard(const TLineEvent& Event) {
    switch (Event.Kind) {
    case leRequest:
        // A new request closes an unanswered one, which is logged as "sent".
        if (FRequest)
            Write(*FRequest, QStringLiteral("sent"), nullptr);
        FRequest = Event;
        break;
    case leReply:
    case leTimeout:
        Write(FRequest.value_or(TLineEvent{}),
              Event.Kind == leReply ? QStringLiteral("ok") : QStringLiteral("no-reply"), &Event);
        FRequest.reset();
        break;
    case leDeviceLost:
    case leLineErrors:
    case leFailure: {
        // With no request pending, the event itself supplies port and time, and the record has no
        // "request" field.
        TLineEvent Request = FRequest.value_or(Event);
        Request.Text = Event.Text;
        Write(Request,
              Event.Kind == leDeviceLost   ? QStringLiteral("device-lost")
              : Event.Kind == leLineErrors ? QStringLiteral("line-errors")
                                           : QStringLiteral("error"),
              nullptr);
        FRequest.reset();
        break;
    }
    }
}

void TExchangeLog::Write(const TLineEvent& Request, const QString& Result,
                         const TLineEvent* Reply) {
    const int64_t Time = Request.TimeMs ? Request.TimeMs : QDateTime::currentMSecsSinceEpoch();
    // dinctl's one shape (cli/DinctlRecord.h): an exchange names no type.
    QJsonObject O = DinctlLine(QStringLiteral("exchange"),
                               Request.Port.isEmpty() ? FLink.PortName : Request.Port, Result, {},
                               QDateTime::fromMSecsSinceEpoch(Time));
    if (Request.Kind == leRequest)
        O["request"] = FromAnsi(Request.Bytes);
    if (Reply) {
        O["reply"] = FromAnsi(Reply->Bytes);
        O["replyMs"] = qint64(Reply->ReplyMs);
    }
    if (!Request.Text.isEmpty())
        O["message"] = Request.Text;
    if (FOut) {
        FOut(QString::fromUtf8(QJsonDocument(O).toJson(QJsonDocument::Compact)));
        return;
    }
    FFile.write(QJsonDocument(O).toJson(QJsonDocument::Compact) + '\n');
    // Flushed per record, so finished exchanges survive a killed process.
    FFile.flush();
}
