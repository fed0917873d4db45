#include "cli/Dinctl.h"

#include "cli/DinctlRun.h"
#include "platform/ShownText.h"
#include "records/SharedLog.h"

int RunDinctl(const QStringList& Arguments, const TDinctlIo& Io) {
    int Status = 0;
    bool Appended = false;
    {
        // A module's or a server's bytes never reach the terminal as they
        // are: an escape sequence would steer it. Standard output to a pipe
        // or a file is the user's data (JSON escapes its own), its tabs the
        // columns.
        TDinctlIo Shown = Io;
        Shown.Err = [Err = Io.Err](const QString& Line) { Err(ShownText(Line)); };
        if (Io.OutIsTerminal)
            Shown.Out = [Out = Io.Out](const QString& Line) { Out(ShownText(Line, u"\t")); };
        TDinctlRun Run(Shown);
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
