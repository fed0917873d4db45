// The module log and the live values after some work on a simulated analog
// input, for looking at: a read, a programming and a continuous test whose
// input current wanders, then both windows open. Boxes are only recorded.
// With a folder as argument, each window is also saved there as PNG.
#include "app/Program.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cmath>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    const QString Shots = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    TScopedRecordingDialogs Boxes;
    TDinProgram Program;
    TPDin& PDin = Program.PDin;
    PDin.show();
    PDin.SimAnaIn->trigger();
    TModuleSimulator& Sim = *Program.SimulatedModule.Simulator();
    int Tick = 0;
    QTimer Wander;
    QObject::connect(&Wander, &QTimer::timeout,
                     [&] { Sim.SetAnalogIn(uint32_t(2400 + 1200 * std::sin(++Tick / 3.0))); });
    QTimer::singleShot(100, &PDin, [&] {
        PDin.ReadMOD->click();
        PDin.ProgMOD->click();
        Program.Maalevaerdier->trigger();
        Program.Live().move(560, 20);
        PDin.Test->click();
        Wander.start(300);
        QTimer::singleShot(12000, Program.ModulTest.get(),
                           [&] { Program.ModulTest->Stop->click(); });
        Program.ModulTest->Cont->click();
        Program.ModulTest->Single->click();
        Program.Modullog->trigger();
        Program.ModuleLog().move(20, 520);
        if (!Shots.isEmpty())
            QTimer::singleShot(1000, [&] {
                Program.ModuleLog().grab().save(QDir(Shots).filePath("module-log.png"));
                Program.Live().grab().save(QDir(Shots).filePath("live-values.png"));
                Program.FaellesModullog->trigger();
                Program.SharedLog().grab().save(QDir(Shots).filePath("shared-log.png"));
                Program.ModuleLog().Rows->selectRow(0);
                Boxes.AnswerFileDialog(QDir(Shots).filePath("testrapport.pdf"));
                Program.ModuleLog().GemTestrapport->click();
            });
    });
    return App.exec();
}
