// dinctl read: the module's setup as fields and characters; -o writes it as
// "Skriv FIL" does after "Læs MODUL".

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "cli/SetupOptions.h"
#include "editor/SetupCompare.h"
#include "editor/SetupFile.h"
#include "editor/SetupRecord.h"
#include "link/DataCom.h"
#include "link/ModuleOps.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFileInfo>

int ReadCommand(TDinctlRun& Run) {
    Run.CheckPort();
    TModuleRecord Record = Run.NewRecord(roRead);
    std::optional<TModulSetup> Setup;
    int Status = Run.OnModule(Record, [&] {
        Setup = ReadModule(Run.Link(), [&](const TIdentity& Identity) {
            Record.ModuleName = FromAnsi(Identity.Reply).trimmed();
            Record.Type = Identity.Type;
        });
        if (Setup)
            Run.Link().Pause(ModulePause);
    });
    if (Status != dsDone || !Setup) {
        Run.Finish(Record);
        return Status != dsDone ? Status : int(dsFailed);
    }
    const TModuleType Type = *Record.Type;
    const TSetupFormValues Values = FormValuesOf(*Setup, Type);
    Record.Setup = QByteArray(Setup->data(), SetupLength(Type));
    Record.Id = Values.Id;
    Record.Number = Values.Number;
    if (Type == mdDigInOut)
        Record.OutputId = Values.OutputId;
    const QString Level = ChangeLevelText(*Setup), Delay = DelayText(*Setup);
    const QString Characters = CharactersText(Record.Setup);
    if (!Run.Json) {
        Run.Say(QStringLiteral("Modul: ") + Record.ModuleName);
        Run.Say(QStringLiteral("Type: ") + TypeToken(Type));
        Run.Say(QStringLiteral("Modul ID: ") + Values.Id);
        if (Type == mdDigInOut)
            Run.Say(QStringLiteral("Modul ID output: ") + Values.OutputId);
        Run.Say(QStringLiteral("Modul nr.: ") + Values.Number);
        // Only the fields the main window shows for the type: the others
        // hold whatever the module keeps there, which means nothing.
        if (Type == mdAnaIn)
            Run.Say(QString::fromUtf8("Ændring på: ") + Level);
        if (Type == mdDigOut || Type == mdDigInOut)
            Run.Say(QStringLiteral("Delay: ") + Delay);
        Run.Say(QStringLiteral("Tegn: ") + Characters);
    }
    Run.Finish(Record);
    if (Run.Set("output")) {
        // What "Skriv FIL" writes after "Læs modul": the record the window
        // builds from what it shows, under the name it proposes.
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
            Status = dsFailed;
        } else {
            TModuleRecord Saved = Run.NewRecord(roFileSave);
            Saved.File = File;
            Saved.Type = Type;
            Saved.Setup = QByteArray(Build.Setup.data(), int(Build.Setup.size()));
            try {
                WriteSetupFile(File, Build.Setup);
                if (!Run.Json)
                    Run.Say(QStringLiteral("Fil: ") + File);
            } catch (const Exception& Error) {
                Saved.Result = rrError;
                Saved.Message = Error.Message;
                Run.Dialogs().Error(File, Error.Message);
                Status = dsUsage;
            }
            Run.Finish(Saved);
        }
    }
    return Status;
}
