/*
 * Keeps the current port name and, apart from it, the last one fit to remember; Choose updates
 * both before it signals, using the device check and the simulated path to filter.
 */
#include "link/ChosenPort.h"

#include "link/ExchangeRunner.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Linux's pseudo-terminals: the slaves of /dev/pts have the majors 136 to
// 143, the multiplexer /dev/ptmx is 5:2.
constexpr unsigned PtsFirstMajor = 136, PtsLastMajor = 143;
constexpr unsigned PtmxMajor = 5, PtmxMinor = 2;

} // namespace

bool IsPseudoTerminal(const QString& Name) {
    // A device server's name, or none, is no device here.
    const QString Path = QDir::cleanPath(PortDevice(Name));
    if (!Path.startsWith(QLatin1Char('/')))
        return false;
    if (Path.startsWith(QStringLiteral("/dev/pts/")) || Path == QStringLiteral("/dev/ptmx"))
        return true;
    // stat follows links, so a link to a terminal yields that terminal's own numbers; a missing
    // device counts as no pseudo-terminal.
    struct stat Device {};
    if (stat(QFile::encodeName(Path).constData(), &Device) != 0 || !S_ISCHR(Device.st_mode))
        return false;
    const unsigned Major = major(Device.st_rdev), Minor = minor(Device.st_rdev);
    return (Major >= PtsFirstMajor && Major <= PtsLastMajor) ||
           (Major == PtmxMajor && Minor == PtmxMinor);
}

TChosenPort::TChosenPort(QObject* Owner) : QObject(Owner) {
    setObjectName(QStringLiteral("ChosenPort"));
}

void TChosenPort::Choose(const QString& Name, TPortChoice How) {
    FName = Name;
    // Simulated() compares FName, so the assignment has to come first.
    if (!IsPseudoTerminal(Name) && !Simulated())
        FRemembered = Name;
    emit Changed(How);
}

// Emits nothing: followers get a signal only from the next Choose.
void TChosenPort::SetSimulatedPath(const QString& Path) {
    FSimulatedPath = Path;
}

bool TChosenPort::Simulated() const {
    return !FSimulatedPath.isEmpty() && SamePortDevice(FName, FSimulatedPath);
}
