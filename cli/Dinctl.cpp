#include "cli/Dinctl.h"

#include "cli/DinctlRun.h"

int RunDinctl(const QStringList& Arguments, const TDinctlIo& Io) {
    TDinctlRun Run(Io);
    return Run.Run(Arguments);
}
