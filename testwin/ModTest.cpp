#include "testwin/ModTest.h"

#include "controls/FormLook.h"
#include "controls/LedAuto.h"
#include "controls/ScreenFit.h"
#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/Protocol.h"
#include "module/Jobs.h"
#include "platform/AppServices.h"
#include "platform/ErrorReport.h"
#include "platform/Win1252.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

namespace {

constexpr double ContinuousPause = 0.3;

// The lamp of a routine is lit from its start to its end, a failure included:
// a lit lamp says that an exchange is running.
class TLampOn {
public:
    explicit TLampOn(TLedAuto* Lamp) : FLamp(Lamp) { FLamp->SetLedStatus(lsOn); }
    ~TLampOn() { FLamp->SetLedStatus(lsOff); }
    TLampOn(const TLampOn&) = delete;
    TLampOn& operator=(const TLampOn&) = delete;

private:
    TLedAuto* FLamp;
};

void ShowBits(int32_t Value, std::initializer_list<QCheckBox*> Boxes) {
    int Bit = 0;
    for (QCheckBox* Box : Boxes)
        Box->setChecked((Value >> Bit++) & 1);
}

} // namespace

int OutputBits(std::initializer_list<const QCheckBox*> Boxes) {
    int Bits = 0, Bit = 0;
    for (const QCheckBox* Box : Boxes)
        Bits |= (Box->isChecked() ? 1 : 0) << Bit++;
    return Bits;
}

TModulTest::TModulTest(TComUnit* ComUnit, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FComUnit(ComUnit) {
    CreateControls();
    CreateTipsAndKeys();
    KeepOnScreen(this);
    connect(FComUnit, &TComUnit::BusyChanged, this, [this](bool) { UpdateRunButtons(); });
    UpdateRunButtons();
}

TModulTest::~TModulTest() = default;

void TModulTest::CreateControls() {
    setObjectName(QStringLiteral("ModulTest"));
    setFont(WindowFont());
    setFixedSize(432, 389);
    move(269, 108);

    const auto Label = [this](const char* Name, const char* Caption, int Left, int Top, int Width) {
        return Place(new QLabel(QString::fromUtf8(Caption), this), Name, Left, Top, Width, 13);
    };
    // Only the box shows: the boxes are as narrow as their indicator.
    const auto Box = [this](const char* Name, int Left, int Top, int Height = 17,
                            const char* Caption = "") {
        return Place(new QCheckBox(QString::fromLatin1(Caption), this), Name, Left, Top, 15,
                     Height);
    };
    const auto Lamp = [this](const char* Name, int Left, int Top) {
        auto* Led = Place(new TLedAuto(this), Name, Left, Top, 15, 15);
        Led->SetLedType(ltIn);
        Led->SetBus(128);
        Led->SetValue(0);
        return Led;
    };
    const auto Current = [this](const char* Name, const char* Caption, int Top) {
        return Place(new QRadioButton(QString::fromLatin1(Caption), this), Name, 265, Top, 60, 17);
    };
    const auto Button = [this](const char* Name, const char* Caption, int Left, int Width) {
        return Place(new QPushButton(QString::fromLatin1(Caption), this), Name, Left, 325, Width,
                     25);
    };

    LDigIn = Label("LDigIn", "Digitalt inputmodul", 45, 30, 86);
    Label2 = Label("Label2", " 1      2       3      4   ", 45, 75, 93);
    CDigIn1 = Box("CDigIn1", 45, 55);
    CDigIn2 = Box("CDigIn2", 70, 55);
    CDigIn3 = Box("CDigIn3", 95, 55);
    CDigIn4 = Box("CDigIn4", 120, 55);
    LedDigIn = Lamp("LedDigIn", 159, 30);

    LDigOut = Label("LDigOut", "Digitalt outputmodul", 250, 30, 93);
    Label1 = Label("Label1", " 1      2       3      4   ", 255, 75, 93);
    CDigOut1 = Box("CDigOut1", 255, 55);
    CDigOut2 = Box("CDigOut2", 280, 55);
    CDigOut3 = Box("CDigOut3", 305, 55);
    CDigOut4 = Box("CDigOut4", 330, 55);
    LedDigOut = Lamp("LedDigOut", 355, 30);

    LDinOut = Label("LDinOut", "Digitalt in/outputmodul", 40, 105, 106);
    Label3 = Label("Label3", "I1     I2      O1     O2   ", 40, 146, 103);
    CDigIO1 = Box("CDigIO1", 45, 125, 17, "CDigIO1");
    CDigIO2 = Box("CDigIO2", 70, 125, 16, "CDigIO2");
    CDigOI1 = Box("CDigOI1", 95, 125, 17, "CDigOI1");
    CDigOI2 = Box("CDigOI2", 120, 125, 17, "CDigOI2");
    LedDigInOut = Lamp("LedDigInOut", 160, 105);

    LAnaIn = Label("LAnaIn", "Analogt inputmodul", 40, 170, 90);
    VAnaIn = Place(new QLineEdit(QStringLiteral("0.000"), this), "VAnaIn", 40, 200, 55, 21);
    VAnaIn->setReadOnly(true);
    mAu = Label("mAu", "mA", 105, 205, 15);
    LedAnaIn = Lamp("LedAnaIn", 161, 170);

    LAnaOut = Label("LAnaOut", "Analogt outputmodul", 250, 170, 97);
    V35ma = Current("V35ma", " 3.5 mA", 200);
    V40ma = Current("V40ma", " 4.0 mA", 225);
    V12ma = Current("V12ma", "12.0 mA", 250);
    V195ma = Current("V195ma", "19.5 mA", 275);
    V200ma = Current("V200ma", "20.0 mA", 300);
    V12ma->setChecked(true);
    LedAnaOut = Lamp("LedAnaOut", 360, 170);

    Label4 = Label("Label4", "Tæller input modul", 40, 248, 87);
    CountVal = Place(new QLineEdit(QStringLiteral("CountVal"), this), "CountVal", 40, 272, 55, 21);
    LedCount = Lamp("LedCount", 161, 250);

    Single = Button("Single", "Single", 10, 50);
    Cont = Button("Cont", "Cont", 70, 50);
    Stop = Button("Stop", "STOP", 130, 50);
    Exit_test = Button("Exit_test", "EXIT TEST", 350, 66);
    Stop->hide();

    // Tab order as the window gives it: outputs first, then inputs, the
    // current, the run buttons, and the in/out boxes and the count last.
    QWidget* const Chain[] = {CDigOut1, CDigOut2, CDigOut3, CDigOut4, CDigIn1, CDigIn2,
                              CDigIn3,  CDigIn4,  VAnaIn,   V35ma,    V40ma,   V12ma,
                              V195ma,   V200ma,   Single,   Cont,     Stop,    Exit_test,
                              CDigIO1,  CDigIO2,  CDigOI1,  CDigOI2,  CountVal};
    for (size_t I = 1; I < std::size(Chain); ++I)
        setTabOrder(Chain[I - 1], Chain[I]);

    connect(Single, &QPushButton::clicked, this, [this] { SingleClick(); });
    connect(Cont, &QPushButton::clicked, this, [this] { ContClick(); });
    connect(Stop, &QPushButton::clicked, this, [this] { StopClick(); });
    connect(Exit_test, &QPushButton::clicked, this, [this] { Exit_testClick(); });
}

void TModulTest::UpdateRunButtons() {
    const bool Free = !FRunning && !FComUnit->Busy();
    Single->setEnabled(Free);
    Cont->setEnabled(Free);
}

void TModulTest::closeEvent(QCloseEvent* Event) {
    if (Application().Terminated())
        Event->accept();
    else
        Event->ignore();
}

void TModulTest::SingleClick() {
    Stop->hide();
    Guarded([this] {
        const TFocusBack FocusBack(Single);
        PrepareTest();
        if (!Target)
            return;
        const TModuleTarget Now = WithSettings(*Target);
        TJobResult Result;
        {
            const TLampOn LampOn(Lamp(Now.Type));
            Result = TestJob(TJobLink{*FComUnit, PortName}, Now, [this, &Now](int32_t Value) {
                ShowValue(Now.Type, Value);
                emit ValueRead(Now.Type, Value);
            });
        }
        // Closing the program is no result of the module.
        if (Result.Record.Result != rrClosed)
            emit TestDone(Result.Record);
        Result.ThrowFailure();
    });
    SwitchPendingOutputsOff();
}

void TModulTest::ContClick() {
    Stop->show();
    FRunning = true;
    UpdateRunButtons();
    Guarded([this] {
        const TFocusBack FocusBack(Cont);
        // However the run ends, "STOP" goes and "Single" and "Cont" come back
        // before a failure is reported.
        struct TRunEnd {
            TModulTest* Window;
            ~TRunEnd() {
                Window->FRunning = false;
                Window->Stop->hide();
                Window->UpdateRunButtons();
            }
        } RunEnd{this};

        PrepareTest();
        StopFlag = false;
        if (!Target) {
            // Nothing to test: the run only waits for its stop.
            for (;;) {
                FComUnit->Pause(ContinuousPause);
                if (StopFlag || Application().Terminated())
                    break;
                Application().ProcessMessages();
                if (StopFlag || Application().Terminated())
                    break;
            }
            return;
        }
        const TModuleType Type = Target->Type;
        TContinuousTest Run;
        Run.Pause = ContinuousPause;
        Run.NextPass = [this] { return WithSettings(*Target); };
        Run.Stopped = [this] { return StopFlag; };
        Run.OnValue = [this, Type](int32_t Value) {
            ShowValue(Type, Value);
            emit ValueRead(Type, Value);
        };
        Run.OnStart = [this](const TModuleRecord& Start) { emit TestDone(Start); };
        Run.OnPass = [this, Type](bool Running) {
            Lamp(Type)->SetLedStatus(Running ? lsOn : lsOff);
        };
        const TJobResult End = ContinuousTestJob(TJobLink{*FComUnit, PortName}, *Target, Run);
        // The end goes into the log before the failure's box; a run the
        // program's closing ended is recorded as such.
        emit TestDone(End.Record);
        End.ThrowFailure();
    });
    SwitchPendingOutputsOff();
}

void TModulTest::StopClick() {
    Stop->hide();
    StopFlag = true;
}

void TModulTest::Exit_testClick() {
    Stop->hide();
    StopFlag = true;
    if (OutputsOffAtExit && OutputsOffAtExit()) {
        // Requests sent inside the wait of a running exchange would cut into
        // its reply: the handler running it switches off when it is done.
        if (FComUnit->Busy())
            FOutputsOffPending = true;
        else
            SwitchOutputsOff();
    }
    hide();
    if (OnExit)
        OnExit();
}

void TModulTest::PrepareTest() {
    Target = TargetSource ? TargetSource() : std::nullopt;
    PortName = PortSource ? PortSource() : QString();
}

TLedAuto* TModulTest::Lamp(TModuleType Type) const {
    // Each test family has its section, and the section its lamp.
    switch (TypeFacts(Type).TestFamily) {
    case tfAnalogIn:
        return LedAnaIn;
    case tfAnalogOut:
        return LedAnaOut;
    case tfDigitalIn:
        return LedDigIn;
    case tfDigitalOut:
        return LedDigOut;
    case tfDigitalInOut:
        return LedDigInOut;
    case tfCounter:
        break;
    }
    return LedCount;
}

QByteArray TModulTest::AnalogOutCode() const {
    const QRadioButton* const Currents[] = {V35ma, V40ma, V12ma, V195ma, V200ma};
    for (size_t I = 0; I < std::size(Currents); ++I)
        if (Currents[I]->isChecked())
            return AnalogCodes[I];
    return {};
}

TModuleTarget TModulTest::WithSettings(TModuleTarget T) const {
    // Read at every pass, so a box ticked during a continuous run is sent
    // with the next request.
    switch (TypeFacts(T.Type).TestFamily) {
    case tfDigitalOut:
        T.Outputs = OutputBits({CDigOut1, CDigOut2, CDigOut3, CDigOut4});
        break;
    case tfDigitalInOut:
        T.Outputs = OutputBits({CDigOI1, CDigOI2});
        break;
    case tfAnalogOut:
        T.AnalogCode = AnalogOutCode();
        break;
    case tfDigitalIn:
    case tfAnalogIn:
    case tfCounter:
        break;
    }
    return T;
}

void TModulTest::ShowValue(TModuleType Type, int32_t Value) {
    switch (TypeFacts(Type).TestFamily) {
    case tfAnalogIn:
        VAnaIn->setText(AnalogInText(Value));
        break;
    case tfDigitalIn:
        ShowBits(Value, {CDigIn1, CDigIn2, CDigIn3, CDigIn4});
        break;
    case tfDigitalInOut:
        ShowBits(Value, {CDigIO1, CDigIO2});
        break;
    case tfCounter:
        CountVal->setText(CounterText(Value));
        break;
    case tfAnalogOut:
    case tfDigitalOut:
        break;
    }
}

void TModulTest::SwitchPendingOutputsOff() {
    if (FOutputsOffPending && !FComUnit->Busy() && !Application().Terminated())
        SwitchOutputsOff();
}

void TModulTest::SwitchOutputsOff() {
    FOutputsOffPending = false;
    PrepareTest();
    if (!Target || !TypeFacts(Target->Type).SetsOutputs())
        return;
    TModuleTarget Off = *Target;
    Off.Outputs = 0;
    Off.AnalogCode = AnalogCodes[1]; // 4.0 mA: the bottom of the live range, no fault current
    TJobResult Result;
    {
        const TLampOn LampOn(Lamp(Off.Type));
        Result = TestJob(TJobLink{*FComUnit, PortName}, Off);
    }
    // An "EXIT TEST" heard inside this exchange asked for what it just did.
    FOutputsOffPending = false;
    if (Result.Record.Result == rrClosed)
        return;
    // The switching off is a test like any other for the log; a failure of
    // it shows in the status line, not in a box on top of the main window
    // (a device lost has had its box already).
    emit TestDone(Result.Record);
    const bool Switched = Result.Ok();
    if (Switched) {
        // The window shows what the module now has, so the next test does not
        // switch the outputs on again unasked.
        for (QCheckBox* Box : {CDigOut1, CDigOut2, CDigOut3, CDigOut4, CDigOI1, CDigOI2})
            Box->setChecked(false);
        V40ma->setChecked(true);
    }
    emit OutputsSwitchedOff(Switched);
}
