// The main window with its status line after a read of the simulated module
// and a save, and the simulated module's window beside it, for looking at.
// With "test" on the command line the test window runs a continuous test
// instead of the main window showing. Boxes are only recorded, and the file
// goes to the temporary folder.
#include "app/Program.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    const bool TestWindow = argc > 1 && QByteArray(argv[1]) == "test";
    TScopedRecordingDialogs Boxes;
    TDinProgram Program;
    TPDin& PDin = Program.PDin;
    PDin.show();
    PDin.RefreshPortMenu();
    PDin.findChild<QAction*>(QStringLiteral("SimDigOut"))->trigger();
    QTimer::singleShot(200, &PDin, [&] {
        PDin.ReadMOD->click();
        Boxes.AnswerFileDialog(QDir::temp().filePath(QStringLiteral("ABCD1O.eep")));
        PDin.WriteFile->click();
        PDin.findChild<QAction*>(QStringLiteral("SimVindue"))->trigger();
        Program.SimulatedModule.Simulator()->SetInputs(0x5);
        if (TestWindow) {
            PDin.Test->click();
            Program.ModulTest->CDigOut2->setChecked(true);
            Program.ModulTest->Cont->click();
        }
    });
    return App.exec();
}
