// dinctl read: the module's setup as fields and characters; -o writes it as
// "Skriv FIL" does after "Læs MODUL".

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "cli/SetupOptions.h"
#include "link/DataCom.h"
#include "link/ModuleOps.h"
#include "module/Jobs.h"
#include "module/SetupCompare.h"
#include "module/SetupFile.h"
#include "module/SetupRecord.h"

#include <QDir>
#include <QFileInfo>

int ReadCommand(TDinctlRun& Run) {
    Run.CheckPort();
    const TJobResult Read = Run.RunJob([](const TJobLink& Line) { return ReadJob(Line); });
    const TModuleRecord& Record = Read.Record;
    int Status = Run.Ended(Read);
    Run.Finish(Record);
    if (Status != dsDone || !Read.Setup)
        return Status != dsDone ? Status : int(dsFailed);
    // Whatever runs next, from this process or the next, finds the module
    // rested.
    Run.Link().Pause(ModulePause);
    const TModuleType Type = *Record.Type;
    const TModuleTypeFacts& Facts = TypeFacts(Type);
    const TModulSetup& Setup = *Read.Setup;
    if (!Run.Json) {
        Run.Say(QStringLiteral("Modul: ") + Record.ModuleName);
        Run.Say(QStringLiteral("Type: ") + TypeToken(Type));
        Run.Say(QStringLiteral("Modul ID: ") + Record.Id);
        if (Facts.OutputId)
            Run.Say(QStringLiteral("Modul ID output: ") + Record.OutputId);
        Run.Say(QStringLiteral("Modul nr.: ") + Record.Number);
        // Only the fields the main window shows for the type: the others
        // hold whatever the module keeps there, which means nothing.
        if (Facts.ChangeLevel)
            Run.Say(QString::fromUtf8("Ændring på: ") + ChangeLevelText(Setup));
        if (Facts.Delay)
            Run.Say(QStringLiteral("Delay: ") + DelayText(Setup));
        Run.Say(QStringLiteral("Tegn: ") + CharactersText(Record.Setup));
    }
    if (!Run.Set("output"))
        return Status;
    // What "Skriv FIL" writes after "Læs modul": the record the window builds
    // from what it shows, under the name it proposes.
    const TSetupFormValues Values = FormValuesOf(Setup, Type);
    TModulSetup Empty;
    Empty.fill('\0');
    const TSetupBuild Build = BuildSetup(Values, Empty);
    QString File = Run.Value("output");
    const TTypeLetters Letters = LettersOf(Type);
    if (QFileInfo(File).isDir())
        File = QDir(File).filePath(
            ProposedFileName(Values.Id, Letters.Family, Values.Number, Letters.Dir) +
            QLatin1Char('.') + QLatin1String(SetupFileExt));
    if (!Build.Built) {
        Run.Dialogs().Error(File, Build.Warning);
        return dsFailed;
    }
    TModuleRecord Saving = FormRecord(roFileSave, Values);
    Saving.Source = QStringLiteral("dinctl");
    const TJobResult Saved = SaveSetupJob(File, Build.Setup, Saving);
    Run.Finish(Saved.Record);
    if (Saved.Ok()) {
        if (!Run.Json)
            Run.Say(QStringLiteral("Fil: ") + File);
        return Status;
    }
    Run.Dialogs().Error(File, Saved.Record.Message);
    return dsUsage;
}
