#include "platform/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

void TQtDialogService::MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type) {
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    switch (Type) {
    case TMsgDlgType::mtWarning:
        Icon = QMessageBox::Warning;
        break;
    case TMsgDlgType::mtError:
        Icon = QMessageBox::Critical;
        break;
    case TMsgDlgType::mtInformation:
        Icon = QMessageBox::Information;
        break;
    case TMsgDlgType::mtConfirmation:
        Icon = QMessageBox::Question;
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    QMessageBox Box(Icon, Caption, Text, QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
}

static QFileDialog* MakeDialog(const TFileDialogOptions& Options, bool Save) {
    auto* Dialog = new QFileDialog(QApplication::activeWindow());
    Dialog->setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog->setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    Dialog->setDirectory(Options.InitialDir);
    Dialog->setDefaultSuffix(Options.DefaultExt);
    Dialog->setNameFilter(Options.FilterDescription + " (" + Options.FilterPattern + ")");
    if (!Options.OverwritePrompt)
        Dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (!Options.FileName.isEmpty())
        Dialog->selectFile(Options.FileName);
    return Dialog;
}

std::optional<QString> TQtDialogService::SaveFileName(const TFileDialogOptions& Options) {
    std::unique_ptr<QFileDialog> Dialog(MakeDialog(Options, true));
    if (Dialog->exec() != QDialog::Accepted || Dialog->selectedFiles().isEmpty())
        return {};
    return Dialog->selectedFiles().first();
}

std::optional<QString> TQtDialogService::OpenFileName(const TFileDialogOptions& Options) {
    std::unique_ptr<QFileDialog> Dialog(MakeDialog(Options, false));
    if (Dialog->exec() != QDialog::Accepted || Dialog->selectedFiles().isEmpty())
        return {};
    return Dialog->selectedFiles().first();
}
