// The plan window after some work on the simulated installation, for looking
// at: the example plan opened, two modules programmed, a module of another
// type refused on the third. Boxes are only recorded, and the module log and
// settings go to a folder of their own, not the user's. With a file name as
// second argument, the plan window is also saved there as PNG.
//   plan_demo docs/plan-example.csv [docs/plan-window.png]
#include "app/PlanWork.h"
#include "app/Program.h"
#include "link/DataCom.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"
#include "views/PlanView.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    QTemporaryDir Scratch;
    qputenv("XDG_DATA_HOME", Scratch.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", Scratch.filePath("config").toLocal8Bit());
    QApplication App(argc, argv);
    const QString PlanFile = QString::fromLocal8Bit(argv[1]);
    const QString Shot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    TScopedRecordingDialogs Boxes;
    TDinProgram Program;
    Program.PDin.show();
    TPlanWork& Work = *Program.PlanWork;

    // Each step once the link is free again.
    std::function<void(int)> Step = [&](int N) {
        if (Program.ComUnit->Busy()) {
            QTimer::singleShot(50, [&, N] { Step(N); });
            return;
        }
        TPlanView& View = *Work.PlanView;
        switch (N) {
        case 0:
        case 1:
            View.ProgrammerNaeste->click();
            break;
        case 2:
            Work.SimulatedBench()->SetType(mdDigInp); // the plan wants an analog output here
            View.ProgrammerNaeste->click();
            break;
        default:
            View.move(40, 40);
            if (!Shot.isEmpty())
                QTimer::singleShot(300, [&] { View.grab().save(Shot); });
            return;
        }
        QTimer::singleShot(50, [&, N] { Step(N + 1); });
    };
    QTimer::singleShot(100, [&] {
        Boxes.AnswerFileDialog(PlanFile);
        Work.SimuleretAnlaeg->trigger();
        if (Work.PlanView)
            Step(0);
    });
    return App.exec();
}
