#include "cli/Dinctl.h"

#include "cli/DinctlRun.h"
#include "records/SharedLog.h"

int RunDinctl(const QStringList& Arguments, const TDinctlIo& Io) {
    int Status = 0;
    bool Appended = false;
    {
        TDinctlRun Run(Io);
        Status = Run.Run(Arguments);
        Appended = Run.Appended();
    }
    // The records of this run go on to the shared log now: a station that
    // only uses dinctl has no other sender. A run that added none (a search
    // of the log above all) does not wait for a server.
    if (Appended)
        SendSharedLogBeforeExit(std::chrono::seconds(5));
    return Status;
}
