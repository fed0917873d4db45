#include "link/Exchanges.h"

#include "platform/AppServices.h"

namespace {

constexpr uint8_t LineFeed = 10;

QByteArray ReplyLine(TComUnit& Link) {
    QByteArray Line;
    Link.ReadLine(Line, LineFeed);
    return Line;
}

} // namespace

void OpenIfClosed(TComUnit& Link, const QString& PortName) {
    if (!Link.PortOpen())
        Link.OpenPort(PortName, 9600, 1, 8, 'N');
}

QByteArray IdentifyModule(TComUnit& Link) {
    Link.SendText("***0");
    return ReplyLine(Link);
}

TModulSetup ReadModuleSetup(TComUnit& Link) {
    Link.SendText("***1");
    return SetupFromReply(ReplyLine(Link));
}

void SendSetup(TComUnit& Link, const TModulSetup& Setup, bool InOut) {
    Link.SendText(ProgramRequest(Setup, InOut));
}

QByteArray TestExchange(TComUnit& Link, const QByteArray& Request, bool ServeOnce) {
    Link.SendText(Request + "\r\n");
    if (ServeOnce)
        Application().ProcessMessages();
    return ReplyLine(Link);
}
