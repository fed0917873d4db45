#include "platform/RecordingDialogs.h"

void TRecordingDialogService::MessageBox(const QString& Text, const QString& Caption,
                                         TMsgDlgType Type) {
    Boxes.push_back({Text, Caption, Type});
    if (OnMessageBox)
        OnMessageBox(Boxes.back());
}

std::optional<QString> TRecordingDialogService::SaveFileName(const TFileDialogOptions& Options) {
    FileDialogs.push_back({true, Options});
    if (FileAnswers.empty())
        return {};
    auto Answer = FileAnswers.front();
    FileAnswers.pop_front();
    return Answer;
}

std::optional<QString> TRecordingDialogService::OpenFileName(const TFileDialogOptions& Options) {
    FileDialogs.push_back({false, Options});
    if (FileAnswers.empty())
        return {};
    auto Answer = FileAnswers.front();
    FileAnswers.pop_front();
    return Answer;
}
