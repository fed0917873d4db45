/*
 * Works the program's menus for a test case and points its settings and module log into a scratch
 * folder while that lives.
 */
#include "e2e/ProgramRig.h"

#include "editor/PrDin.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "sim/ModuleSimulator.h"

#include <QAction>

TModuleSimulator& TProgram::Sim() {
    return *SimulatedModule.Simulator();
}

QString TProgram::SimPath() {
    return QString::fromStdString(Sim().SlavePath());
}

void TProgram::Simulate(const char* Item) {
    PDin.RefreshPortMenu();
    // Looks the action up by object name; an unknown name gives null, so Item must exist.
    PDin.findChild<QAction*>(QString::fromLatin1(Item))->trigger();
}

TScratchFolder::TScratchFolder(const TScratchPlaces& Places) : LogMoved(Places.Log.has_value()) {
    if (LogMoved)
        SetModuleLogFolder(filePath(*Places.Log));
    SetSettingsFile(filePath(Places.Settings));
}

// Runs before the base class deletes the folder, so both are redirected first.
TScratchFolder::~TScratchFolder() {
    if (LogMoved)
        SetModuleLogFolder({});
    SetSettingsFile({});
}

QStringList RecordedBoxTexts(const TRecordingDialogService& Boxes) {
    QStringList L;
    for (const TRecordedBox& B : Boxes.Boxes)
        L << B.Text + " |" + B.Caption;
    return L;
}
