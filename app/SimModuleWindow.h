#pragma once
// A small window beside the main window for practising on the simulated
// module: the technician sets what the module reads (digital inputs, the
// analog input in mA, the counter) and sees what it was told (digital
// outputs, analog output current) and its stored setup, as it changes.
//
// GUI thread; the simulator's getters and setters are safe from any thread.
// The window looks at the simulator a few times a second while shown, and
// so follows a module replaced by another type; a field being typed in is
// left alone until the entry is done.

#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTimer;
class TModuleSimulator;
class TSimulatedModule;

class TSimModuleWindow : public QWidget {
    Q_OBJECT
public:
    explicit TSimModuleWindow(TSimulatedModule& Module, QWidget* Parent = nullptr);

    QLabel* SimType;
    QCheckBox *SimIn1, *SimIn2, *SimIn3, *SimIn4;
    QDoubleSpinBox* SimAnalogIn; // mA
    QSpinBox* SimCounter;
    QLabel *SimOutputs, *SimAnalogOut, *SimSetup;
    QCheckBox* SimAddressRule;

    // Shows the window beside Main, as every window beside it opens
    // (controls/ScreenFit.h).
    void ShowBeside(QWidget* Main);
    // Takes the module's values into the window now; the timer does it while shown.
    void Poll();

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void SetInputs();
    void LoadSettable(const TModuleSimulator& Sim);

    TSimulatedModule& FModule;
    QTimer* FPoll;
};
