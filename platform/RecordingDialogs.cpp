/*
 * Records each request before answering it, so a test can check what was asked; save and open
 * dialogs draw on the same queue of answers.
 */
#include "platform/RecordingDialogs.h"

void TRecordingDialogService::MessageBox(const QString& Text, const QString& Caption,
                                         TMsgDlgType Type) {
    Boxes.push_back({Text, Caption, Type});
    if (OnMessageBox)
        OnMessageBox(Boxes.back());
}

std::optional<QString> TRecordingDialogService::NextAnswer() {
    // A null string stands for a cancel (see AnswerFileDialog).
    if (FileAnswers.empty() || FileAnswers.front().isNull()) {
        // Two cases end here: a scripted cancel, which is used up, and an empty queue, which has
        // nothing to pop.
        if (!FileAnswers.empty())
            FileAnswers.pop_front();
        return std::nullopt;
    }
    QString Path = FileAnswers.front();
    FileAnswers.pop_front();
    return Path;
}

std::optional<QString> TRecordingDialogService::SaveFileName(const TFileDialogOptions& Options) {
    FileDialogs.push_back({true, Options});
    return NextAnswer();
}

std::optional<QString> TRecordingDialogService::OpenFileName(const TFileDialogOptions& Options) {
    FileDialogs.push_back({false, Options});
    return NextAnswer();
}
