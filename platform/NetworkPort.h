#pragma once
// Port names of serial device servers: "socket://HOST:PORT" (also "tcp://")
// for raw TCP, where the server's own port settings apply, and
// "rfc2217://HOST:PORT" for Telnet with the COM port option, where the
// program sets the line. HOST is a name, an IPv4 address or an IPv6 address
// in brackets.

#include <QString>
#include <cstdint>
#include <optional>

enum TNetworkKind { nkRaw, nkRfc2217 };

struct TNetworkPort {
    TNetworkKind Kind = nkRaw;
    QString Host;      // without the brackets of an IPv6 address
    uint16_t Port = 0; // 1 to 65535

    // The one spelling of the name: scheme and host in lower case, "tcp://"
    // as "socket://", an IPv6 address in brackets.
    QString Name() const;
    // Host and port as the technician reads them in a message.
    QString Where() const;
    bool operator==(const TNetworkPort&) const = default;
};

// Whether Name is meant as a network port: it begins with one of the three
// schemes, whether or not the rest is well formed.
bool IsNetworkPortName(const QString& Name);

// The server a network port name stands for; none when Name is not one or is
// malformed, and then Why (when given) says in Danish what is wrong.
std::optional<TNetworkPort> ParseNetworkPort(const QString& Name, QString* Why = nullptr);
