// dinctl identify: the module's name and type.

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "cli/SetupOptions.h"
#include "link/DataCom.h"
#include "link/ModuleOps.h"
#include "platform/Win1252.h"

int IdentifyCommand(TDinctlRun& Run) {
    Run.CheckPort();
    TModuleRecord Record = Run.NewRecord(roIdentify);
    std::optional<TIdentity> Identity;
    TJobResult Result = Run.RunExchange(Record, [&] {
        Identity = IdentifyModuleOnce(Run.Link());
        // Whatever runs next, from this process or the next, finds the module
        // rested.
        if (Identity && !RestAfterIdentification(Run.Link()))
            Identity.reset();
    });
    if (Identity) {
        Result.Record.ModuleName = FromAnsi(Identity->Reply).trimmed();
        Result.Record.Type = Identity->Type;
    }
    const int Status = Run.Ended(Result);
    if (Status == dsDone && !Run.Json) {
        Run.Say(QStringLiteral("Modul: ") + Result.Record.ModuleName);
        Run.Say(QStringLiteral("Type: ") + TypeToken(*Result.Record.Type));
    }
    Run.Finish(Result.Record);
    return Status;
}
