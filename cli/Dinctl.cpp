#include "cli/Dinctl.h"

#include "cli/DinctlRun.h"
#include "cli/LogCommand.h"
#include "records/SharedLog.h"

int RunDinctl(const QStringList& Arguments, const TDinctlIo& Io) {
    if (Arguments.value(1) == QLatin1String("log"))
        return RunLogCommand(Arguments, Io);
    int Status = 0;
    {
        TDinctlRun Run(Io);
        Status = Run.Run(Arguments);
    }
    // The records of this run go on to the shared log now: a station that
    // only uses dinctl has no other sender.
    SendSharedLogBeforeExit(std::chrono::seconds(5));
    return Status;
}
