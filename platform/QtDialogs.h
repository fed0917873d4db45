#pragma once
// The dialog service the program uses: real Qt message boxes and file dialogs.

#include "platform/Dialogs.h"

#include <QFont>

// The window manager draws a box's caption in its own face, beside an icon
// and up to three buttons; a box at least this wide shows Caption whole.
// CaptionFont is the face assumed for it (CaptionFont() below).
int CaptionFitWidth(const QString& Caption, const QFont& CaptionFont);
// A title bar's face is bolder and larger than the window's text as a rule;
// the application's face, bold and a quarter larger, stands in for it.
QFont CaptionFont();

class TQtDialogService final : public TDialogService {
public:
    void MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type) override;
    std::optional<QString> SaveFileName(const TFileDialogOptions& Options) override;
    std::optional<QString> OpenFileName(const TFileDialogOptions& Options) override;
};
