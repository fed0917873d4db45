// The main window with its status line after a read of the simulated module
// and a save, and the simulated module's window beside it, for looking at.
// Arguments: "box" shows the box of a module that does not answer, as the
// program shows it, and nothing else; "test" runs a continuous test in the test window instead of
// the main window showing; "menu" opens the port menu at its simulated modules; an item name
// ("SimDigInOut", ...) picks the simulated module (default "SimDigOut"). Boxes are only recorded,
// and the file goes to the temporary folder.
#include "app/Program.h"
#include "app/Translation.h"
#include "platform/QtDialogs.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    if (QApplication::arguments().contains(QStringLiteral("box"))) {
        InstallQtTranslation();
        TQtDialogService Real;
        Real.MessageBox(QString::fromUtf8("Kan ikke læse modul"), QStringLiteral("     MODUL FEJL"),
                        TMsgDlgType::mtWarning);
        return 0;
    }
    const QStringList Args = QApplication::arguments().mid(1);
    const bool TestWindow = Args.contains(QStringLiteral("test"));
    const bool Menu = Args.contains(QStringLiteral("menu"));
    QString Item = QStringLiteral("SimDigOut");
    for (const QString& A : Args)
        if (A.startsWith(QStringLiteral("Sim")))
            Item = A;
    TScopedRecordingDialogs Boxes;
    TDinProgram Program;
    TPDin& PDin = Program.PDin;
    PDin.show();
    PDin.RefreshPortMenu();
    PDin.findChild<QAction*>(Item)->trigger();
    QTimer::singleShot(200, &PDin, [&] {
        PDin.ReadMOD->click();
        Boxes.AnswerFileDialog(QDir::temp().filePath(QStringLiteral("ABCD1O.eep")));
        PDin.WriteFile->click();
        PDin.findChild<QAction*>(QStringLiteral("SimVindue"))->trigger();
        Program.SimulatedModule.Simulator()->SetInputs(0x5);
        if (Menu) {
            PDin.menuBar()->setActiveAction(PDin.COMPort->menuAction());
            PDin.COMPort->setActiveAction(PDin.SimuleretModul->menuAction());
            QTimer::singleShot(300, &PDin, [&] {
                PDin.SimuleretModul->popup(PDin.COMPort->geometry().topRight());
            });
        }
        if (TestWindow) {
            PDin.Test->click();
            Program.ModulTest->CDigOut2->setChecked(true);
            Program.ModulTest->Cont->click();
        }
    });
    return App.exec();
}
