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
    // "-o -": standard output is the setup file's bytes alone; the fields go
    // to standard error, and records have no room beside them.
    const bool ToOutput = Run.Set("output") && Run.Value("output") == QLatin1String("-");
    if (ToOutput && Run.Json)
        throw EUsageError(QStringLiteral("-o - og --json skriver begge til standardoutput"));
    const auto Say = [&](const QString& Line) {
        if (ToOutput)
            Run.Note(Line);
        else
            Run.Say(Line);
    };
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
        Say(QStringLiteral("Modul: ") + Record.ModuleName);
        Say(QStringLiteral("Type: ") + TypeToken(Type));
        Say(QStringLiteral("Modul ID: ") + Record.Id);
        if (Facts.OutputId)
            Say(QStringLiteral("Modul ID output: ") + Record.OutputId);
        Say(QStringLiteral("Modul nr.: ") + Record.Number);
        // Only the fields the main window shows for the type: the others
        // hold whatever the module keeps there, which means nothing.
        if (Facts.ChangeLevel)
            Say(QString::fromUtf8("Ændring på: ") + ChangeLevelText(Setup));
        if (Facts.Delay)
            Say(QStringLiteral("Delay: ") + DelayText(Setup));
        Say(QStringLiteral("Tegn: ") + CharactersText(Record.Setup));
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
    if (ToOutput) {
        // A write that failed is told once, as every write to standard
        // output is, when dinctl ends.
        if (!Run.Io().OutBytes ||
            !Run.Io().OutBytes(QByteArray(Build.Setup.data(), qsizetype(Build.Setup.size()))))
            return dsFailed;
        return Status;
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
