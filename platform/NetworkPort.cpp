/*
 * Turns the name of a network port into kind, host and port number, and writes such a port back as
 * text. ParseNetworkPort finds the scheme in the table, splits the rest into host and port and
 * checks each; the first check that fails ends it with no result. Name writes a parsed port in a
 * form that parses again to the same values.
 */
#include "platform/NetworkPort.h"

#include <QRegularExpression>

namespace {

const struct {
    const char* Scheme;
    TNetworkKind Kind;
} Schemes[] = {{"socket://", nkRaw}, {"tcp://", nkRaw}, {"rfc2217://", nkRfc2217}};

// Both texts go into one arg call, so a "%2" typed in the name is not taken for a place to fill.
QString Malformed(const QString& Name, const char* What) {
    return QStringLiteral("Ugyldig netværksport: %1 (%2; skriv socket://VÆRT:PORT eller "
                          "rfc2217://VÆRT:PORT)")
        .arg(Name, QString::fromUtf8(What));
}

} // namespace

QString TNetworkPort::Name() const {
    const QString Scheme =
        Kind == nkRaw ? QStringLiteral("socket://") : QStringLiteral("rfc2217://");
    const QString ShownHost = Host.contains(QLatin1Char(':')) ? '[' + Host + ']' : Host;
    return Scheme + ShownHost + QLatin1Char(':') + QString::number(Port);
}

QString TNetworkPort::Where() const {
    return Host + QStringLiteral(" port ") + QString::number(Port);
}

bool IsNetworkPortName(const QString& Name) {
    for (const auto& S : Schemes)
        if (Name.startsWith(QLatin1String(S.Scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

// Why may be null; it is written only on failure.
std::optional<TNetworkPort> ParseNetworkPort(const QString& Name, QString* Why) {
    const auto Fail = [&](const char* What) -> std::optional<TNetworkPort> {
        if (Why)
            *Why = Malformed(Name, What);
        return std::nullopt;
    };
    TNetworkPort Result;
    QString Rest;
    bool Known = false;
    for (const auto& S : Schemes)
        if (Name.startsWith(QLatin1String(S.Scheme), Qt::CaseInsensitive)) {
            Result.Kind = S.Kind;
            Rest = Name.mid(int(qstrlen(S.Scheme)));
            Known = true;
            break;
        }
    if (!Known)
        return Fail("ukendt slags");

    QString HostText, PortText;
    if (Rest.startsWith(QLatin1Char('['))) {
        // In "[::1]:23" Close is 4, so the host is the 3 characters from 1 and the port starts at
        // 6.
        const int Close = Rest.indexOf(QLatin1Char(']'));
        if (Close < 0 || Rest.mid(Close + 1, 1) != QStringLiteral(":"))
            return Fail("IPv6-adressen mangler ] og :PORT");
        HostText = Rest.mid(1, Close - 1);
        PortText = Rest.mid(Close + 2);
        // An IPv6 address: hexadecimal groups, colons, an embedded IPv4 tail
        // and a zone after "%".
        static const QRegularExpression V6(QStringLiteral("^[0-9A-Fa-f:.]+(%[A-Za-z0-9_.-]+)?$"));
        if (!HostText.contains(QLatin1Char(':')) || !V6.match(HostText).hasMatch())
            return Fail("ugyldig IPv6-adresse");
    } else {
        // The last colon, so that those of an unbracketed IPv6 address stay in HostText and are
        // caught below.
        const int Colon = Rest.lastIndexOf(QLatin1Char(':'));
        if (Colon < 0)
            return Fail("porten mangler");
        HostText = Rest.left(Colon);
        PortText = Rest.mid(Colon + 1);
        // A host name or an IPv4 address; an IPv6 address needs brackets,
        // since its colons could not be told from the port's.
        if (HostText.contains(QLatin1Char(':')))
            return Fail("en IPv6-adresse skrives i [ ]");
        static const QRegularExpression Host(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9_.-]*)$"));
        if (!Host.match(HostText).hasMatch())
            return Fail("ugyldigt værtsnavn");
    }
    if (HostText.isEmpty())
        return Fail("værten mangler");
    // toUInt alone would take "+23" or blanks around the number. Five digits always fit a uint,
    // and 99999 then falls to the range check.
    static const QRegularExpression Digits(QStringLiteral("^[0-9]{1,5}$"));
    const uint Port = PortText.toUInt();
    if (!Digits.match(PortText).hasMatch() || Port < 1 || Port > 65535)
        return Fail("porten skal være et tal fra 1 til 65535");
    // Host names are the same in any case, so "PLC1" and "plc1" give one Name.
    Result.Host = HostText.toLower();
    Result.Port = uint16_t(Port);
    return Result;
}
