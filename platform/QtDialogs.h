#pragma once
// The dialog service the program uses: real Qt message boxes and file dialogs.

#include "platform/Dialogs.h"

class TQtDialogService final : public TDialogService {
public:
    void MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type) override;
    std::optional<QString> SaveFileName(const TFileDialogOptions& Options) override;
    std::optional<QString> OpenFileName(const TFileDialogOptions& Options) override;
};
