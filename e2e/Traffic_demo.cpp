// The traffic view beside the main window, for looking at: a simulated
// digital input module is read; with "timeout" on the command line it then
// falls silent and is read once more, so the view shows the time-out and its
// diagnosis; with "settings" the menu "Indstillinger" is opened. The boxes
// are only recorded, so the windows stay in view.
#include "app/Program.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstring>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    const bool Timeout = argc > 1 && std::strcmp(argv[1], "timeout") == 0;
    const bool ShowSettings = argc > 1 && std::strcmp(argv[1], "settings") == 0;
    TScopedRecordingDialogs Boxes;

    TDinProgram Program;
    TPDin& PDin = Program.PDin;
    PDin.show();
    PDin.SimDigInp->trigger();
    Program.Trafik->trigger();
    Program.Traffic().move(0, PDin.frameGeometry().bottom() + 10);
    QTimer::singleShot(200, &PDin, [&] {
        PDin.ReadMOD->click();
        if (ShowSettings)
            PDin.Indstillinger->popup(PDin.mapToGlobal(QPoint(80, 0)));
        if (!Timeout)
            return;
        Program.SimulatedModule.Simulator()->SetFault(sfSilent);
        PDin.ReadMOD->click();
    });
    return App.exec();
}
