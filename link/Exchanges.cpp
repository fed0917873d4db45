/*
 * Turns each module operation into a request sent over the link and, where one is expected, a
 * reply line read back. Requests go out through Send and replies come in through ReplyLine, so
 * line watchers hear of both from one place. Nothing is kept here between calls; the ring, the
 * port and the settle state live in the link.
 */
#include "link/Exchanges.h"

#include "link/NoReply.h"
#include "platform/AppServices.h"
#include "platform/Exception.h"

#include <QDateTime>

namespace {

constexpr uint8_t LineFeed = 10;

TLineEvent NewEvent(TComUnit& Link, TLineEventKind Kind, const QByteArray& Bytes, int64_t ReplyMs) {
    TLineEvent Event;
    Event.Kind = Kind;
    Event.TimeMs = QDateTime::currentMSecsSinceEpoch();
    Event.Port = Link.PortName;
    Event.Bytes = Bytes;
    Event.ReplyMs = ReplyMs;
    return Event;
}

// ReplyMs stays -1 for an event that has no reply time, such as a request.
void Report(TComUnit& Link, TLineEventKind Kind, const QByteArray& Bytes, int64_t ReplyMs = -1) {
    Link.LineWatch.Report(NewEvent(Link, Kind, Bytes, ReplyMs));
}

// A reply that did not come: how the line stood goes with it, for the
// diagnosis of whoever listens.
void ReportTimeout(TComUnit& Link, const QByteArray& Bytes, int64_t ReplyMs) {
    TLineEvent Event = NewEvent(Link, leTimeout, Bytes, ReplyMs);
    Event.LineErrors = Link.Comm1->LineErrors();
    Event.ModemStatus = Link.Comm1->ModemStatus();
    Link.LineWatch.Report(Event);
}

void Send(TComUnit& Link, const QByteArray& Request) {
    Link.SendRequest(Request);
    // Reported only after SendRequest returns, so a request that ended unsent by an exception is
    // not shown as sent, nor one a shutdown may have cut short.
    if (Link.LineWatch.Watched() && !Application().Terminated())
        Report(Link, leRequest, Request);
}

QByteArray ReplyLine(TComUnit& Link) {
    QByteArray Line;
    // Taken after the request went out, so the reported time leaves out settling and sending.
    const uint32_t Start = Application().GetTickCount();
    try {
        Link.ReadLine(Line, LineFeed);
    } catch (const EWarning&) {
        // The bound ran out: what came, if anything, is part of the story.
        if (Link.LineWatch.Watched())
            ReportTimeout(Link, Line, Application().GetTickCount() - Start);
        throw;
    }
    if (Link.LineWatch.Watched() && !Application().Terminated())
        Report(Link, leReply, Line, Application().GetTickCount() - Start);
    return Line;
}

} // namespace

void OpenIfClosed(TComUnit& Link, const QString& PortName) {
    // An open port ignores PortName; to change device, the caller closes it first, as
    // TExchangeRunner::Open does.
    if (!Link.PortOpen())
        Link.OpenPort(PortName, 9600, 1, 8, 'N');
}

QByteArray IdentifyModule(TComUnit& Link) {
    Send(Link, "***0");
    return ReplyLine(Link);
}

TModulSetup ReadModuleSetup(TComUnit& Link, TModuleType Type) {
    Send(Link, "***1");
    const QByteArray Reply = ReplyLine(Link);
    // A shutdown can cut the reply short, which must not count as garbled.
    if (Application().Terminated())
        return SetupFromReply(Reply);
    if (!WellFormedSetupReply(Reply, TypeFacts(Type).SetupLength)) {
        // With SettleGapMs at 20, a gap of 0 becomes 20, while a longer one stays.
        Link.Unsettled();
        throw EGarbledReply();
    }
    return SetupFromReply(Reply);
}

// Waiting for a reply here would end in the time-out warning.
void SendSetup(TComUnit& Link, const TModulSetup& Setup, TModuleType Type) {
    Send(Link, ProgramRequest(Setup, Type));
}

QByteArray TestExchange(TComUnit& Link, const QByteArray& Request, bool ServeOnce) {
    Send(Link, Request + "\r\n");
    // Reply bytes that arrive during this pass stay in the ring for ReplyLine.
    if (ServeOnce)
        Application().ProcessMessages();
    return ReplyLine(Link);
}
