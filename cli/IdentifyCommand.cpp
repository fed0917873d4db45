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
    const int Status = Run.OnModule(Record, [&] {
        const std::optional<TIdentity> Identity = IdentifyModuleOnce(Run.Link());
        if (!Identity)
            return;
        Record.ModuleName = FromAnsi(Identity->Reply).trimmed();
        Record.Type = Identity->Type;
        // Whatever runs next, from this process or the next, finds the module
        // rested.
        Run.Link().Pause(ModulePause);
    });
    if (Status == dsDone && !Run.Json) {
        Run.Say(QStringLiteral("Modul: ") + Record.ModuleName);
        Run.Say(QStringLiteral("Type: ") + TypeToken(*Record.Type));
    }
    Run.Finish(Record);
    return Status;
}
