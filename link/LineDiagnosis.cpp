/*
 * Puts together the text that explains a missing reply: what was received, the line errors, the
 * modem lines and the device, joined by spaces into one line. The figures come from the event as
 * it was recorded, while the device is looked up in the file system when the text is made.
 */
#include "link/LineDiagnosis.h"

#include "link/ExchangeRunner.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QString Received(const QByteArray& Bytes) {
    if (Bytes.isEmpty())
        return QString::fromUtf8("Ingen byte modtaget: kontrollér kabel, strømforsyning og port.");
    // Bytes that never make a line are what a module sends at another speed,
    // or what something that is no module sends.
    return QString::fromUtf8("%1 byte modtaget uden linjeskift: forkert hastighed, eller ikke et "
                             "modul.")
        .arg(Bytes.size());
}

QString LineErrors(const TLineErrorCounts& Errors) {
    // The counts run from the opening of the port, so errors from earlier exchanges on it are
    // included.
    if (Errors.Total() == 0)
        return QString::fromUtf8("Ingen linjefejl siden porten blev åbnet.");
    return QString::fromUtf8("Linjefejl siden porten blev åbnet: %1 rammefejl, %2 paritetsfejl, "
                             "%3 overløb, %4 break.")
        .arg(Errors.Framing)
        .arg(Errors.Parity)
        .arg(Errors.Overrun)
        .arg(Errors.Break);
}

QString ModemLines(uint32_t Status) {
    const auto State = [Status](uint32_t Bit) {
        return (Status & Bit) ? QStringLiteral("til") : QStringLiteral("fra");
    };
    // MS_RLSD_ON is the carrier detect bit, shown as DCD.
    return QStringLiteral("Modemlinjer: CTS %1, DSR %2, DCD %3, RI %4.")
        .arg(State(MS_CTS_ON), State(MS_DSR_ON), State(MS_RLSD_ON), State(MS_RING_ON));
}

QString Device(const QString& PortName) {
    const QString Resolved = ResolvedPortDevice(PortName);
    // "/dev/ttyUSB0" resolves to itself and is named once; "COM1" gives "COM1 er /dev/ttyS0."
    if (Resolved == PortName)
        return QStringLiteral("Enhed: %1.").arg(Resolved);
    return QStringLiteral("%1 er %2.").arg(PortName, Resolved);
}

} // namespace

QString ResolvedPortDevice(const QString& PortName) {
    const QString Path = PortDevice(PortName);
    // Qt gives an empty string for a path that does not exist, such as an adapter pulled out.
    const QString Canonical = QFileInfo(Path).canonicalFilePath();
    return Canonical.isEmpty() ? Path : Canonical;
}

QString TimeoutDiagnosis(const TLineEvent& Event) {
    QStringList Parts{Received(Event.Bytes), LineErrors(Event.LineErrors)};
    // No status leaves the sentence out, whereas a status of 0 lists all four lines as "fra".
    if (Event.ModemStatus)
        Parts << ModemLines(*Event.ModemStatus);
    Parts << Device(Event.Port);
    return Parts.join(QLatin1Char(' '));
}
