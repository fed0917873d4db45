#include "sim/SimulatorSetupText.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

QString SimulatorSetupText(const ESimulatorSetup& E) {
    const int Errno = E.code().value();
    if (E.Need == ESimulatorSetup::snStopEvent)
        return QStringLiteral("kan ikke starte simulatoren: ") + SystemErrorText(Errno);
    // The pseudo-terminals running out shows as a full disk's reason, which
    // would mislead here.
    QString Reason = SystemErrorText(Errno);
    if (Errno == ENOSPC)
        Reason = QStringLiteral("der er ikke flere pseudoterminaler (%1)")
                     .arg(QString::fromLocal8Bit(std::strerror(Errno)));
    return QStringLiteral("kan ikke åbne en pseudoterminal: ") + Reason;
}
