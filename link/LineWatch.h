#pragma once
// Watching the line: the link reports each step of an exchange - a request
// sent, a reply line, a reply that did not come, a device lost - with a time
// stamp, to whoever listens (the traffic view, the module log, the command
// line's log). With nobody listening nothing is built or copied.
//
// Everything here runs on the GUI thread, like the link.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "comm/CommInt.h"

enum TLineEventKind {
    leRequest,    // Bytes: the request as sent, line end included
    leReply,      // Bytes: the reply line, line end included; ReplyMs
    leTimeout,    // Bytes: what came before the bound ran out; ReplyMs
    leDeviceLost, // Text: the port component's message
    leLineErrors, // Text: what the port reported (framing, parity, overrun, break)
    leFailure,    // Text: a failure that ended the exchange other than a time-out
                  // (a reply that makes no sense, a port that will not open)
};

struct TLineEvent {
    TLineEventKind Kind = leRequest;
    int64_t TimeMs = 0; // milliseconds since the epoch (UTC)
    QString Port;       // the port name of the exchange
    QByteArray Bytes;
    int64_t ReplyMs = -1; // from the request's last byte to the reply's line end
    QString Text;
    // leTimeout: how the line stood when the bound ran out - the line errors
    // since the port opened, and the modem lines where the device tells them.
    TLineErrorCounts LineErrors;
    std::optional<uint32_t> ModemStatus;
};

class TLineWatch {
public:
    using TWatcher = std::function<void(const TLineEvent&)>;

    // Adds a listener; the number removes it again.
    int Add(TWatcher Watcher);
    void Remove(int Id);
    // Whether anyone listens; reporters build no event when not.
    bool Watched() const { return !FWatchers.empty(); }
    // Hands Event to every listener in the order they were added.
    void Report(const TLineEvent& Event) const;

private:
    std::map<int, TWatcher> FWatchers;
    int FNext = 1;
};
