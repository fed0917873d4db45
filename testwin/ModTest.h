#pragma once
// The module test window: exercises the inputs and outputs of the connected
// module once ("Single") or over and over ("Cont") until "STOP" or "EXIT TEST".
// What it tests - the module type, whose test family decides the section
// used, the IDs and the number - it asks TargetSource at the start of every
// test. Each test family has one section; a type of a family that has one
// needs nothing here.
//
// Everything runs on the GUI thread. The link's waits serve events, so the
// lamps repaint and "STOP" and "EXIT TEST" are heard while an exchange runs;
// they only set StopFlag, so the exchange in progress always completes with
// its pause. One exchange at a time: every routine holds the link busy, and
// "Single" and "Cont" stay disabled while the link is busy or a continuous
// run is active.

#include "link/ModuleOps.h"
#include "link/TestValues.h"
#include "module/ModuleRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TComUnit;
class TLedAuto;

// The value of the output boxes given from bit 0 upwards: a ticked box sets
// its bit.
int OutputBits(std::initializer_list<const QCheckBox*> Boxes);

class TModulTest : public QWidget {
    Q_OBJECT
public:
    // A top-level window, created hidden; ComUnit is not owned and must
    // outlive it.
    explicit TModulTest(TComUnit* ComUnit, QWidget* Parent = nullptr);

    // What to test: set by start-up to the main window's choice. Without it,
    // or while it gives none, a test does nothing.
    std::function<std::optional<TModuleTarget>()> TargetSource;
    // The port the test goes to.
    std::function<QString()> PortSource;
    // Runs when "EXIT TEST" has hidden the window: the main window comes back.
    std::function<void()> OnExit;
    // Whether "EXIT TEST" switches the outputs off ("Sluk udgange ved EXIT
    // TEST"), as start-up reads it from the settings; without it, they stay.
    std::function<bool()> OutputsOffAtExit;
    ~TModulTest() override;

    // Digital input section
    QLabel *LDigIn, *Label2;
    QCheckBox *CDigIn1, *CDigIn2, *CDigIn3, *CDigIn4;
    TLedAuto* LedDigIn;
    // Digital output section
    QLabel *LDigOut, *Label1;
    QCheckBox *CDigOut1, *CDigOut2, *CDigOut3, *CDigOut4;
    TLedAuto* LedDigOut;
    // Digital in/out section: CDigIO* show the inputs, CDigOI* set the outputs
    QLabel *LDinOut, *Label3;
    QCheckBox *CDigIO1, *CDigIO2, *CDigOI1, *CDigOI2;
    TLedAuto* LedDigInOut;
    // Analog input section
    QLabel *LAnaIn, *mAu;
    QLineEdit* VAnaIn;
    TLedAuto* LedAnaIn;
    // Analog output section
    QLabel* LAnaOut;
    QRadioButton *V35ma, *V40ma, *V12ma, *V195ma, *V200ma;
    TLedAuto* LedAnaOut;
    // Counter input section
    QLabel* Label4;
    QLineEdit* CountVal;
    TLedAuto* LedCount;
    // Run control
    QPushButton *Single, *Cont, *Stop, *Exit_test;

    // What the test in progress, or the last one, tests; none when no type
    // was selected.
    std::optional<TModuleTarget> Target;
    QString PortName;
    bool StopFlag = false;

    // Handlers; failures end them inside, reported at this boundary.
    void SingleClick();
    void ContClick();
    void StopClick();
    void Exit_testClick();

    // Takes the target and the port from their sources.
    void PrepareTest();
    // The lamp of the section of a type's test family.
    TLedAuto* Lamp(TModuleType Type) const;

    // True while a continuous run is active.
    bool Running() const { return FRunning; }

    // Sets the digital outputs of the module under test to 0 and an analog
    // output to 4.0 mA, with the requests a test sends; nothing for a module
    // without outputs. Runs on "EXIT TEST" when the setting asks for it,
    // after the exchange in progress if one is running.
    void SwitchOutputsOff();

signals:
    // SwitchOutputsOff sent its requests (Switched) or failed to.
    void OutputsSwitchedOff(bool Switched);
    // What a test run did, for the module log: each single test, and of a
    // continuous run its start and its end (passes, failures, last values).
    void TestDone(const TModuleRecord& Record);
    // Each value a test read, as it arrives, for the live values.
    void ValueRead(TModuleType Type, qint32 Value);

protected:
    // The frame has no close button; a close from elsewhere (a window manager
    // shortcut) is refused unless the application is shutting down, so the
    // window is left only through "EXIT TEST".
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateControls();
    void CreateTipsAndKeys();
    void UpdateRunButtons();
    QByteArray AnalogOutCode() const;
    // What the section's controls tell the module: outputs and current.
    TModuleTarget WithSettings(TModuleTarget Target) const;
    void ShowValue(TModuleType Type, int32_t Value);

    void SwitchPendingOutputsOff();

    TComUnit* FComUnit;
    bool FRunning = false;
    bool FOutputsOffPending = false;
};
