#pragma once
// The module test window: exercises the inputs and outputs of the connected
// module once ("Single") or over and over ("Cont") until "STOP" or "EXIT TEST".
// Which section is used is decided at the start of every test by the module
// type selected in the main window.
//
// Everything runs on the GUI thread. The link's waits serve events, so the
// lamps repaint and "STOP" and "EXIT TEST" are heard while an exchange runs;
// they only set StopFlag, so the exchange in progress always completes with
// its pause. One exchange at a time: every routine holds the link busy, and
// "Single" and "Cont" stay disabled while the link is busy or a continuous
// run is active.

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TComUnit;
class TLedAuto;
class TPDin;

// The analog input value, in counts of 0.005 mA, as mA with three decimals
// and the decimal mark of the default locale; no group separators.
QString AnalogInText(int32_t Value);

// The count in decimal, "0" put in front up to five characters; longer counts
// stay whole. The reply's 32 bits are a count, so they are read unsigned: a
// counter past 2^31 shows as the large number it is, not as a negative one.
QString CounterText(int32_t Value);

// The value of the output boxes given from bit 0 upwards: a ticked box sets
// its bit.
int OutputBits(std::initializer_list<const QCheckBox*> Boxes);

class TModulTest : public QWidget {
    Q_OBJECT
public:
    // A top-level window, created hidden; PDin and ComUnit are not owned and
    // must outlive it.
    TModulTest(TPDin* PDin, TComUnit* ComUnit, QWidget* Parent = nullptr);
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

    // 1 analog input, 2 analog output, 3 digital input, 4 digital output,
    // 5 digital in/out, 6 counter input; 0 when no type is selected.
    int32_t TestType = 0;
    bool StopFlag = false;
    // Module addresses as they go on the wire (ID, family letter, number).
    // OutAddress is set only for a digital in/out module.
    QByteArray InAddress, OutAddress;

    // Handlers; failures end them inside, reported at this boundary.
    void SingleClick();
    void ContClick();
    void StopClick();
    void Exit_testClick();

    // Takes the module type and addresses from the main window.
    void PrepareTest();
    // Runs the routine of TestType once; nothing for 0. Failures pass to the
    // caller with the routine's lamp already off.
    void RunTest();
    void TestAnaIn();
    void TestAnaOut();
    void TestDigInp();
    void TestDigOut();
    void TestDigInOut();
    void TestCountIn();

    // True while a continuous run is active.
    bool Running() const { return FRunning; }

protected:
    // The frame has no close button; a close from elsewhere (a window manager
    // shortcut) is refused unless the application is shutting down, so the
    // window is left only through "EXIT TEST".
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateControls();
    void UpdateRunButtons();
    // The frame every routine runs in: lamp on, Body, pause; the lamp goes off
    // however the routine ends.
    void RunFrame(TLedAuto* Lamp, const std::function<void()>& Body);
    // Opens the port when it is not open and empties the receive ring.
    void BeginExchange();
    QByteArray AnalogOutCode() const;

    TPDin* FPDin;
    TComUnit* FComUnit;
    bool FRunning = false;
};
