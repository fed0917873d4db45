#pragma once
// A dialog service for tests: keeps every box it was asked to show and
// answers the file dialogs from a script, in order. An unscripted file dialog
// answers with a cancel. A test may hook OnMessageBox to act while a box is
// "open" (for instance to click something else meanwhile).

#include "platform/Dialogs.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

struct TRecordedBox {
    QString Text;
    QString Caption;
    TMsgDlgType Type;
};

struct TRecordedFileDialog {
    bool Save;
    TFileDialogOptions Options;
};

class TRecordingDialogService : public TDialogService {
public:
    void MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type) override;
    std::optional<QString> SaveFileName(const TFileDialogOptions& Options) override;
    std::optional<QString> OpenFileName(const TFileDialogOptions& Options) override;

    // Queue the answer of the next file dialog; nullopt means cancel.
    void AnswerFileDialog(const std::optional<QString>& Path) {
        FileAnswers.push_back(Path ? (Path->isNull() ? QString("") : *Path) : QString());
    }

    void Clear() {
        Boxes.clear();
        FileDialogs.clear();
        FileAnswers.clear();
    }

    std::vector<TRecordedBox> Boxes;
    std::vector<TRecordedFileDialog> FileDialogs;
    std::deque<QString> FileAnswers; // a null string answers with a cancel
    std::function<void(const TRecordedBox&)> OnMessageBox;

private:
    std::optional<QString> NextAnswer();
};

// Installs a recorder for the lifetime of the object.
class TScopedRecordingDialogs : public TRecordingDialogService {
public:
    TScopedRecordingDialogs() { SetDialogService(this); }
    ~TScopedRecordingDialogs() override { SetDialogService(nullptr); }
};
