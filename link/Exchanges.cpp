#include "link/Exchanges.h"

#include "platform/AppServices.h"
#include "platform/Exception.h"

#include <QDateTime>

namespace {

constexpr uint8_t LineFeed = 10;

void Report(TComUnit& Link, TLineEventKind Kind, const QByteArray& Bytes, int64_t ReplyMs = -1) {
    TLineEvent Event;
    Event.Kind = Kind;
    Event.TimeMs = QDateTime::currentMSecsSinceEpoch();
    Event.Port = Link.PortName;
    Event.Bytes = Bytes;
    Event.ReplyMs = ReplyMs;
    Link.LineWatch.Report(Event);
}

void Send(TComUnit& Link, const QByteArray& Request) {
    Link.SendText(Request);
    if (Link.LineWatch.Watched() && !Application().Terminated())
        Report(Link, leRequest, Request);
}

QByteArray ReplyLine(TComUnit& Link) {
    QByteArray Line;
    const uint32_t Start = Application().GetTickCount();
    try {
        Link.ReadLine(Line, LineFeed);
    } catch (const EWarning&) {
        // The bound ran out: what came, if anything, is part of the story.
        if (Link.LineWatch.Watched())
            Report(Link, leTimeout, Line, Application().GetTickCount() - Start);
        throw;
    }
    if (Link.LineWatch.Watched() && !Application().Terminated())
        Report(Link, leReply, Line, Application().GetTickCount() - Start);
    return Line;
}

} // namespace

void OpenIfClosed(TComUnit& Link, const QString& PortName) {
    if (!Link.PortOpen())
        Link.OpenPort(PortName, 9600, 1, 8, 'N');
}

QByteArray IdentifyModule(TComUnit& Link) {
    Send(Link, "***0");
    return ReplyLine(Link);
}

TModulSetup ReadModuleSetup(TComUnit& Link) {
    Send(Link, "***1");
    return SetupFromReply(ReplyLine(Link));
}

void SendSetup(TComUnit& Link, const TModulSetup& Setup, bool InOut) {
    Send(Link, ProgramRequest(Setup, InOut));
}

QByteArray TestExchange(TComUnit& Link, const QByteArray& Request, bool ServeOnce) {
    Send(Link, Request + "\r\n");
    if (ServeOnce)
        Application().ProcessMessages();
    return ReplyLine(Link);
}
