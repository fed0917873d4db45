// The test window after a real exchange in every section, against the module
// simulator on a pseudo-terminal, then left in a continuous run on the digital
// output module: for looking at every section with values read, ticks sent,
// "STOP" shown and a lamp that lights with each exchange.
#include "app/Program.h"
#include "sim/ModuleSimulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    TModuleSimulator Sim;
    TDinProgram Program;
    TPDin& PDin = Program.PDin;
    TModulTest& Window = *Program.ModulTest;
    PDin.ChosenPort().Choose(QString::fromStdString(Sim.SlavePath()));
    PDin.modID->setText(QStringLiteral("12B"));
    PDin.ModIDout->setText(QStringLiteral("34C"));
    PDin.MODnr->setCurrentText(QStringLiteral("3"));

    Sim.SetInputs(10);
    Sim.SetAnalogIn(2400);
    Sim.SetCounter(42);
    for (QCheckBox* Box : {Window.CDigOut1, Window.CDigOut3, Window.CDigOI2})
        Box->setChecked(true);
    Window.V195ma->setChecked(true);

    const struct {
        TModuleType Type;
        QRadioButton* Option;
    } Sections[] = {{mdDigInp, PDin.DigInp}, {mdDigInOut, PDin.DigInOut}, {mdAnaIn, PDin.AnaIn},
                    {mdAnaOut, PDin.AnaOut}, {mdCountIn, PDin.CountIn},   {mdDigOut, PDin.DigOut}};
    PDin.show();
    PDin.TestClick();
    QTimer::singleShot(0, &Window, [&] {
        for (const auto& Section : Sections) {
            Sim.SetType(Section.Type);
            Section.Option->setChecked(true);
            if (Section.Type == mdDigOut)
                Window.ContClick(); // runs until "STOP" or "EXIT TEST"
            else
                Window.SingleClick();
        }
    });
    return App.exec();
}
