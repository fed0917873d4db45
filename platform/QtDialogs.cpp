#include "platform/QtDialogs.h"

#include "platform/ShownText.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {
// Room for the title bar's icon, its buttons (minimise, maximise, close)
// and the gaps between them.
constexpr int TitleBarAllowance = 150;
} // namespace

QFont CaptionFont() {
    QFont Font = QApplication::font();
    Font.setBold(true);
    if (Font.pointSizeF() > 0)
        Font.setPointSizeF(Font.pointSizeF() * 1.25);
    else
        Font.setPixelSize(Font.pixelSize() * 5 / 4);
    return Font;
}

int CaptionFitWidth(const QString& Caption, const QFont& Font) {
    return QFontMetrics(Font).horizontalAdvance(Caption) + TitleBarAllowance;
}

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
    // What a box says often carries what came from outside (a module's
    // reply, a file's name or content, a server's message): shown as it is,
    // never as markup or a link.
    QMessageBox Box(Icon, ShownText(Caption), ShownText(Text, u"\n"), QMessageBox::Ok,
                    QApplication::activeWindow());
    Box.setTextFormat(Qt::PlainText);
    // A short text makes a narrow box, whose caption the window manager
    // cuts (" MODUL FEJL" came out as "MO...L FEJL"): a spacer across the
    // box's grid holds it open wide enough. QMessageBox sets its own
    // minimum size, so a minimum width set from outside would not hold.
    if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout()))
        Grid->addItem(new QSpacerItem(CaptionFitWidth(Caption, CaptionFont()), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Minimum),
                      Grid->rowCount(), 0, 1, Grid->columnCount());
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

#include "platform/ShownText.h"