#include "cli/Dinctl.h"

#include "cli/DinctlRun.h"
#include "platform/ShownText.h"
#include "platform/SystemError.h"
#include "records/ModuleLog.h"
#include "records/SharedLog.h"

QString OutputErrorText(int Errno) {
    return QStringLiteral("Standardoutput kan ikke skrives: ") + SystemErrorText(Errno);
}

int RunDinctl(const QStringList& Arguments, const TDinctlIo& Io) {
    int Status = 0;
    bool Appended = false, Searched = false;
    {
        // A module's or a server's bytes never reach the terminal as they
        // are: an escape sequence would steer it. Standard output to a pipe
        // or a file is the user's data (JSON escapes its own), its tabs the
        // columns.
        TDinctlIo Shown = Io;
        Shown.Err = [Err = Io.Err](const QString& Line) { Err(ShownText(Line)); };
        if (Io.Redraw)
            Shown.Redraw = [Redraw = Io.Redraw](const QString& Text) { Redraw(ShownText(Text)); };
        if (Io.OutIsTerminal) {
            Shown.Out = [Out = Io.Out](const QString& Line) { Out(ShownText(Line, u"\t")); };
            Shown.OutBlock = {}; // a line at a time, each shown as text
        }
        TDinctlRun Run(Shown);
        Status = Run.Run(Arguments);
        Appended = Run.Appended();
        Searched = Run.Command == QLatin1String("log");
    }
    // The records of this run go on to the shared log now (a batch's have
    // gone as it went): a station that only uses dinctl has no other
    // sender. A search sends what waits too; a run that neither added nor
    // searched does not wait for a server.
    if (Appended || Searched) {
        const TSharedLogOutcome Left =
            SendSharedLogBeforeExit(std::chrono::seconds(5), std::chrono::seconds(1));
        if (Left.Waiting > 0)
            Io.Err(QStringLiteral("dinctl: ") + SharedLogStateText(Left.Waiting, Left.Reason));
    }
    // Output a script never got is no success, whatever else went well.
    if (Io.OutError && Io.OutError() != 0) {
        Io.Err(QStringLiteral("dinctl: ") + OutputErrorText(Io.OutError()));
        if (Status == dsDone || Status == dsNotLogged)
            Status = dsFailed;
    }
    // A record kept only in the spool is no success: said, with where it is.
    if (Appended && SpooledModuleRecords() > 0) {
        Io.Err(QStringLiteral("dinctl: ") + ModuleLogProblemText());
        if (Status == dsDone)
            Status = dsNotLogged;
    }
    return Status;
}
