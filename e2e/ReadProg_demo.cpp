// The main window after reading a simulated module, for looking at: the
// simulator's type comes from the command line ("anain", "diginout", ... as
// dinmodsim takes them), the read starts by itself, and the boxes it would
// show are only recorded, so the window stays in view.
#include "app/Program.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    const TModuleType Type =
        TypeFromName(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString()).value_or(mdAnaIn);
    TModuleSimulator Sim(Type);
    Sim.SetSetup(Type == mdDigInOut ? "K12300012C0L45" : "K1236405DC1");
    TScopedRecordingDialogs Boxes;

    TDinProgram Program;
    TPDin& PDin = Program.PDin;
    PDin.ChosenPort().Choose(QString::fromStdString(Sim.SlavePath()));
    PDin.show();
    QTimer::singleShot(200, &PDin, [&PDin] { PDin.ReadMOD->click(); });
    return App.exec();
}
