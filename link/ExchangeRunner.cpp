#include "link/ExchangeRunner.h"

#include "link/Exchanges.h"
#include "link/NoReply.h"
#include "platform/AppServices.h"
#include "platform/Exception.h"
#include "platform/SerialPorts.h"

#include <QDateTime>
#include <QFile>

namespace {

// The line watchers hear of a device lost under an exchange, whoever told
// the technician.
void ReportLoss(TComUnit& Link, const QString& Message) {
    if (!Link.LineWatch.Watched())
        return;
    TLineEvent Event;
    Event.Kind = leDeviceLost;
    Event.TimeMs = QDateTime::currentMSecsSinceEpoch();
    Event.Port = Link.PortName;
    Event.Text = Message;
    Link.LineWatch.Report(Event);
}

// The line watchers hear of a failure that ended the exchange, unless it is
// the reply that did not come, which the reply wait reported with the line's
// state.
void ReportFailure(TComUnit& Link, const std::exception_ptr& Failure) {
    if (!Link.LineWatch.Watched())
        return;
    TLineEvent Event;
    Event.Kind = leFailure;
    try {
        std::rethrow_exception(Failure);
    } catch (const EAbort&) {
        return;
    } catch (const ECommError& Error) {
        // A device lost is an event of its own.
        if (Error.Kind == ceDeviceGone)
            return;
        Event.Text = Error.Message;
    } catch (const ENoReply&) {
        return;
    } catch (const EWarning& Warning) {
        Event.Text = Warning.Message;
    } catch (const Exception& Other) {
        Event.Text = Other.Message;
    } catch (...) {
        return;
    }
    Event.TimeMs = QDateTime::currentMSecsSinceEpoch();
    Event.Port = Link.PortName;
    Link.LineWatch.Report(Event);
}

} // namespace

QString PortDevice(const QString& PortName) {
    return QFile::decodeName(TCustomComm::DevicePath(PortName));
}

bool SamePortDevice(const QString& A, const QString& B) {
    return TCustomComm::DevicePath(A) == TCustomComm::DevicePath(B);
}

TExchangeRunner::TExchangeRunner(TComUnit& Link, QString PortName)
    : FLink(Link), FPortName(std::move(PortName)), FBusy(Link) {}

void TExchangeRunner::Open() {
    if (FLink.PortOpen() && !SamePortDevice(FLink.PortName, FPortName))
        FLink.ClosePort();
    try {
        OpenIfClosed(FLink, FPortName);
    } catch (const ECommError& Error) {
        // The component's message says only that the open failed; for the two
        // reasons a technician can fix, say how on a line of its own.
        if (Error.Kind != ceAccessDenied && Error.Kind != ceBusy)
            throw;
        const QString Hint = OpenErrorHint(Error.Kind == ceBusy ? orBusy : orAccessDenied,
                                           PortDevice(FPortName));
        throw ECommError(Error.Message + QLatin1Char('\n') + Hint, Error.ErrorCode);
    }
}

bool TExchangeRunner::Run(const std::function<void()>& Operation) {
    try {
        return RunOperation(Operation);
    } catch (...) {
        ReportFailure(FLink, std::current_exception());
        throw;
    }
}

bool TExchangeRunner::RunOperation(const std::function<void()>& Operation) {
    if (Application().Terminated())
        return false;
    Open();
    try {
        Operation();
    } catch (const ECommError& Error) {
        // A transfer that found the device gone is the first to know (the
        // link closed the port on it): the technician hears of it here.
        if (Application().Terminated())
            return false;
        if (Error.Kind == ceDeviceGone) {
            ReportLoss(FLink, Error.Message);
            throw;
        }
        if (FLink.PortOpen())
            throw;
        ReportLoss(FLink, Error.Message);
        return false;
    } catch (...) {
        // A device that went away under the exchange has been reported by the
        // port component, which closed the port; what fails after it is no
        // news, and neither is a reply the shutdown cut short.
        if (Application().Terminated())
            return false;
        if (!FLink.PortOpen()) {
            ReportLoss(FLink, QString());
            return false;
        }
        throw;
    }
    return !Application().Terminated();
}
