#include "platform/Dialogs.h"

namespace {

// Until the application installs a real service, nothing may pop up (e.g. in
// a logic test that reaches an error report by accident).
class TSilentDialogService final : public TDialogService {
public:
    void MessageBox(const QString&, const QString&, TMsgDlgType) override {}
    std::optional<QString> SaveFileName(const TFileDialogOptions&) override { return {}; }
    std::optional<QString> OpenFileName(const TFileDialogOptions&) override { return {}; }
};

TSilentDialogService Silent;
TDialogService* Current = &Silent;

} // namespace

TDialogService& Dialogs() {
    return *Current;
}

void SetDialogService(TDialogService* Service) {
    Current = Service ? Service : &Silent;
}
