#pragma once
// "Simuleret anlæg": the field side of the simulated installation, module by
// module of its line, so a loop check can be walked without a cabinet. The
// technician presses a digital input on (and again off), sets the current an
// analog input measures, gives a counter pulses, and sees each output as a
// lamp and in words and an analog output's current, as the check switches
// them.
//
// GUI thread. The simulator runs its own thread: the window reads each
// module as a snapshot (TModuleSimulator::Module) and works a field device
// through TModuleSimulator::ChangeModule, both under the simulator's lock,
// so a request is answered either before a change or after it, never in the
// middle. It looks a few times a second while shown; a current being typed
// is left alone until the entry is done.

#include "module/Plan.h"

#include <QList>
#include <QWidget>

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;
class QVBoxLayout;
class TLedAuto;
class TModuleSimulator;

class TSimPlantWindow : public QWidget {
    Q_OBJECT
public:
    explicit TSimPlantWindow(QWidget* Parent = nullptr);

    // Module I of Line is row I of Plan, as the simulated installation
    // mounts them; no Line: none runs. The window uses Line until the next
    // call, which must come before Line goes.
    void SetLine(const TPlan& Plan, TModuleSimulator* Line);

    // The field devices of one module of the line, those its type has.
    struct TModuleFields {
        QGroupBox* Box = nullptr;
        QList<QPushButton*> Inputs;         // "Ind 1" ...: pressed in is on
        QList<TLedAuto*> Lamps;             // "Ud 1" ...
        QList<QLabel*> Outputs;             // "Ud 1 til", "Ud 1 fra"
        QDoubleSpinBox* AnalogIn = nullptr; // mA
        QLabel* AnalogOut = nullptr;        // "12.000 mA", "ingen endnu"
        QLabel* Counter = nullptr;          // the count
        QSpinBox* Pulses = nullptr;         // how many "Giv pulser" gives
        QPushButton* GivePulses = nullptr;
    };
    const QList<TModuleFields>& Modules() const { return FModules; }
    QLabel* Empty; // "Intet simuleret anlæg kører", with no line

    // Shows the window beside Main, sized to what the screen has room for.
    void ShowBeside(QWidget* Main);
    // Takes the modules' state into the window now; the timer does it while shown.
    void Poll();

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    TModuleFields AddModule(int Index, const TPlanRow& Row);
    void FitToScreen();

    TModuleSimulator* FLine = nullptr;
    QList<TModuleFields> FModules;
    QScrollArea* FScroll;
    QWidget* FContent = nullptr;
    QVBoxLayout* FColumn = nullptr;
    QTimer* FPoll;
};
