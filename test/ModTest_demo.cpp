// The test window with every section showing something, for looking at: a
// few boxes ticked, values read, the 19.5 mA current chosen, one lamp lit
// and "STOP" shown as during a continuous run.
#include "controls/LedAuto.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "test/ModTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    TPDin PDin;
    TComUnit ComUnit;
    TModulTest Window(&PDin, &ComUnit);
    PDin.ComUnit = &ComUnit;
    PDin.ModulTest = &Window;

    for (QCheckBox* Box : {Window.CDigIn2, Window.CDigIn4, Window.CDigOut1, Window.CDigOut3,
                           Window.CDigIO1, Window.CDigOI2})
        Box->setChecked(true);
    Window.VAnaIn->setText(AnalogInText(2400));
    Window.CountVal->setText(CounterText(42));
    Window.V195ma->setChecked(true);
    Window.LedDigOut->SetLedStatus(lsOn);
    Window.Stop->show();
    Window.setWindowTitle(QStringLiteral("Test af DINmodul : 12BD3"));
    Window.show();
    return App.exec();
}
