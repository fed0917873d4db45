// Start-up in its fixed order: the main window first, so it becomes the
// application's main window, then the module link and the test window, then
// the message loop until the main window closes.

#include "app/SimulatedModule.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "platform/AppServices.h"
#include "platform/QtDialogs.h"
#include "testwin/ModTest.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication App(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    TQtDialogService QtDialogs;
    SetDialogService(&QtDialogs);

    // Outlives the windows and the link, so no port is left on a vanished
    // simulator while the program ends.
    TSimulatedModule SimulatedModule;
    TPDin PDin;
    AttachSimulatedModule(PDin, SimulatedModule);
    // The port stays closed until the first exchange opens it.
    TComUnit ComUnit;
    PDin.SetComUnit(&ComUnit);             // the main window's buttons follow the link's busy state
    TModulTest ModulTest(&PDin, &ComUnit); // hidden until the main window's test button
    PDin.ModulTest = &ModulTest;
    PDin.show();
    const int Result = QApplication::exec();
    SetDialogService(nullptr);
    return Result;
}
