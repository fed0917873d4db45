#pragma once
// Message boxes and file dialogs behind one interface. Windows never call
// QMessageBox or QFileDialog themselves: the application installs the Qt
// backing (QtDialogs.h) and tests install a recorder (RecordingDialogs.h) that
// answers from a script and keeps every box it was asked to show.

#include <QString>
#include <optional>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn { mbOK, mbCancel, mbYes, mbNo };

struct TFileDialogOptions {
    QString InitialDir;
    QString FileName;          // proposed name, without its folder
    QString DefaultExt;        // without the dot, e.g. "eep"
    QString FilterDescription; // e.g. "Modulopsætning"
    QString FilterPattern;     // e.g. "*.eep"
    bool OverwritePrompt = false;
    bool PathMustExist = false;
    bool FileMustExist = false;
};

class TDialogService {
public:
    virtual ~TDialogService() = default;

    // A modal box with Text, Caption and Type's icon (mtCustom: no icon) and an
    // OK button. Blanks in Text and Caption are kept as they stand.
    virtual void MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type) = 0;

    // Modal save and open dialogs; the full path chosen, or nothing on cancel.
    virtual std::optional<QString> SaveFileName(const TFileDialogOptions& Options) = 0;
    virtual std::optional<QString> OpenFileName(const TFileDialogOptions& Options) = 0;
};

// The dialog service in force; SetDialogService(nullptr) goes back to the
// default, which shows nothing and answers every dialog with a cancel until
// the application installs the Qt backing.
TDialogService& Dialogs();
void SetDialogService(TDialogService* Service);
