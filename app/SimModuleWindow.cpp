/*
 * Shows the simulated module's state in a window and lets the technician change what the module
 * reads. Data runs both ways: an entry in a field goes to the simulator through the field's
 * signal, while Poll copies the simulator's state back, on a timer that runs only while the window
 * is shown. The simulator is asked for anew at each entry and each poll and may be null, so no
 * pointer to it is kept. LoadSettable blocks signals as it fills the fields, so values read are
 * not sent back as entries.
 */
#include "app/SimModuleWindow.h"

#include "app/SimulatedModule.h"
#include "controls/FormLook.h"
#include "controls/ScreenFit.h"
#include "platform/Win1252.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <cmath>
#include <memory>

namespace {

// Often enough that a test's outputs show while the technician looks, rarely
// enough to cost nothing: the getters only take a lock.
constexpr int PollMs = 200;
// Current per count of the simulator's analog values, used both ways: 12 mA is sent as 2400
// counts, and 2400 counts are shown as 12.000 mA.
constexpr double MaPerCount = 0.005;

template <class T> T* Named(T* Control, const QString& Name, const QString& Caption) {
    Control->setObjectName(Name);
    Control->setAccessibleName(Caption);
    return Control;
}

// A negative value means that no output has been set yet. Bit 0 is output 1, and a type with no
// outputs in its facts is shown with four: with Count 4, the value 5 (binary 0101) gives "1 til, 2
// fra, 3 til, 4 fra".
QString OutputsText(int Outputs, TModuleType Type) {
    if (Outputs < 0)
        return QStringLiteral("ingen endnu");
    const int Count = TypeFacts(Type).Outputs > 0 ? TypeFacts(Type).Outputs : 4;
    QStringList Parts;
    for (int Bit = 0; Bit < Count; ++Bit)
        Parts << QStringLiteral("%1 %2").arg(Bit + 1).arg(
            (Outputs >> Bit) & 1 ? QStringLiteral("til") : QStringLiteral("fra"));
    return Parts.join(QStringLiteral(", "));
}

} // namespace

TSimModuleWindow::TSimModuleWindow(TSimulatedModule& Module, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FModule(Module), FPoll(new QTimer(this)) {
    // The window's place is kept and restored under this name (app/Program.cpp); under another
    // name a place kept before is not found.
    setObjectName(QStringLiteral("SimModuleWindow"));
    setWindowTitle(QStringLiteral("Simuleret modul"));
    setAccessibleName(windowTitle());
    setFont(WindowFont());

    auto* Form = new QFormLayout(this);
    // The label's text also becomes the field's accessible name, so Row must come after Named,
    // which several fields go through with an empty caption.
    const auto Row = [&](const char* Caption, QWidget* Field) {
        auto* Label = new QLabel(QString::fromUtf8(Caption), this);
        Label->setBuddy(Field);
        Form->addRow(Label, Field);
        Field->setAccessibleName(Label->text());
    };
    const auto Shown = [this](const char* Name) {
        auto* L = Named(new QLabel(this), QString::fromLatin1(Name), QString());
        L->setTextFormat(Qt::PlainText);
        L->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        return L;
    };

    SimType = Shown("SimType");
    Row("Modul", SimType);

    auto* Inputs = new QWidget(this);
    auto* InputsRow = new QHBoxLayout(Inputs);
    InputsRow->setContentsMargins(0, 0, 0, 0);
    QCheckBox** Boxes[] = {&SimIn1, &SimIn2, &SimIn3, &SimIn4};
    for (int I = 0; I < 4; ++I) {
        const QString Caption = QString::number(I + 1);
        *Boxes[I] =
            Named(new QCheckBox(Caption, Inputs), QStringLiteral("SimIn%1").arg(I + 1), Caption);
        (*Boxes[I])->setToolTip(
            QStringLiteral("Digital indgang %1, som modulet læser den").arg(I + 1));
        InputsRow->addWidget(*Boxes[I]);
        connect(*Boxes[I], &QCheckBox::toggled, this, [this] { SetInputs(); });
    }
    InputsRow->addStretch();
    Row("Digitale indgange", Inputs);

    SimAnalogIn = Named(new QDoubleSpinBox(this), QStringLiteral("SimAnalogIn"), QString());
    SimAnalogIn->setDecimals(3);
    SimAnalogIn->setRange(0, 25);
    SimAnalogIn->setSingleStep(0.5);
    SimAnalogIn->setSuffix(QStringLiteral(" mA"));
    // Only a finished entry reaches the module, not each digit on the way.
    SimAnalogIn->setKeyboardTracking(false);
    SimAnalogIn->setToolTip(QStringLiteral("Strømmen, modulets analoge indgang måler"));
    // Rounded to the nearest count: 4.003 mA is 800.6 counts and goes as 801, which a poll shows
    // as 4.005 once the field has lost the focus.
    connect(SimAnalogIn, &QDoubleSpinBox::valueChanged, this, [this](double Ma) {
        if (TModuleSimulator* Sim = FModule.Simulator())
            Sim->SetAnalogIn(uint32_t(std::lround(Ma / MaPerCount)));
    });
    Row("Analog indgang", SimAnalogIn);

    SimCounter = Named(new QSpinBox(this), QStringLiteral("SimCounter"), QString());
    SimCounter->setRange(0, 2147483647);
    SimCounter->setKeyboardTracking(false);
    SimCounter->setToolTip(QStringLiteral("Tællerens værdi; den tæller én op for hver læsning"));
    connect(SimCounter, &QSpinBox::valueChanged, this, [this](int Count) {
        if (TModuleSimulator* Sim = FModule.Simulator())
            Sim->SetCounter(uint32_t(Count));
    });
    Row("Tæller", SimCounter);

    SimOutputs = Shown("SimOutputs");
    SimOutputs->setToolTip(QStringLiteral("De digitale udgange, som den sidste test satte dem"));
    Row("Digitale udgange", SimOutputs);
    SimAnalogOut = Shown("SimAnalogOut");
    SimAnalogOut->setToolTip(QStringLiteral("Udgangsstrømmen, som den sidste test satte den"));
    Row("Analog udgang", SimAnalogOut);
    SimSetup = Shown("SimSetup");
    SimSetup->setToolTip(QStringLiteral("Den gemte opsætning: ID, nummer, værdier (og output-ID)"));
    Row("Opsætning", SimSetup);

    const QString RuleCaption = QStringLiteral("Svarer kun på egen adresse");
    SimAddressRule =
        Named(new QCheckBox(RuleCaption, this), QStringLiteral("SimAddressRule"), RuleCaption);
    SimAddressRule->setToolTip(QStringLiteral(
        "Som et modul på en fælles linje: en test med andet ID eller nummer får intet svar"));
    connect(SimAddressRule, &QCheckBox::toggled, this, [this](bool On) {
        if (TModuleSimulator* Sim = FModule.Simulator())
            Sim->SetAddressRule(On);
    });
    Form->addRow(SimAddressRule);

    connect(FPoll, &QTimer::timeout, this, &TSimModuleWindow::Poll);
    KeepOnScreen(this);
    CloseOnEscape(this);
    // Last, as it uses the fields made above: they are filled, or disabled when no module runs,
    // before the window is first shown.
    Poll();
}

void TSimModuleWindow::ShowBeside(QWidget* Main) {
    ::ShowBeside(this, Main);
}

void TSimModuleWindow::showEvent(QShowEvent* Event) {
    // Polled at once, so a window opened again does not show old values until the first tick 200
    // ms later.
    Poll();
    FPoll->start(PollMs);
    QWidget::showEvent(Event);
}

void TSimModuleWindow::hideEvent(QHideEvent* Event) {
    FPoll->stop();
    QWidget::hideEvent(Event);
}

// Sends all four inputs together whichever box was toggled, so the other boxes must agree with the
// simulator beforehand; LoadSettable sees to that.
void TSimModuleWindow::SetInputs() {
    if (TModuleSimulator* Sim = FModule.Simulator())
        Sim->SetInputs(uint32_t(OutputBits({SimIn1, SimIn2, SimIn3, SimIn4})));
}

void TSimModuleWindow::LoadSettable(const TModuleSimulator& Sim) {
    const uint32_t Inputs = Sim.Inputs();
    QCheckBox* const Boxes[] = {SimIn1, SimIn2, SimIn3, SimIn4};
    for (int I = 0; I < 4; ++I) {
        // Without the blocker, going from no inputs to inputs 1 and 2 would call SetInputs after
        // the first box and write a half-loaded pattern to the module.
        const QSignalBlocker Quiet(Boxes[I]);
        Boxes[I]->setChecked((Inputs >> I) & 1);
    }
    const QSignalBlocker QuietRule(SimAddressRule);
    SimAddressRule->setChecked(Sim.AddressRule());
    // A field being typed in keeps what is typed.
    if (!SimAnalogIn->hasFocus()) {
        const QSignalBlocker Quiet(SimAnalogIn);
        SimAnalogIn->setValue(Sim.AnalogIn() * MaPerCount);
    }
    // The counter also counts on by itself with every read.
    if (!SimCounter->hasFocus()) {
        const QSignalBlocker Quiet(SimCounter);
        // Capped before the cast: a count of 3000000000 would turn negative as an int and show as
        // 0. With signals blocked, the capped value is not written to the module.
        SimCounter->setValue(int(std::min<uint32_t>(Sim.Counter(), 2147483647u)));
    }
}

void TSimModuleWindow::Poll() {
    const TModuleSimulator* Sim = FModule.Simulator();
    for (QWidget* Field : std::initializer_list<QWidget*>{SimIn1, SimIn2, SimIn3, SimIn4,
                                                          SimAnalogIn, SimCounter, SimAddressRule})
        Field->setEnabled(Sim != nullptr);
    // The disabled input fields keep their last values; only the texts of what the module was told
    // and its setup are cleared. Nothing below may run without a simulator.
    if (!Sim) {
        SimType->setText(QStringLiteral("Intet simuleret modul kører"));
        for (QLabel* L : {SimOutputs, SimAnalogOut, SimSetup})
            L->clear();
        return;
    }
    const TModuleType Type = Sim->Type();
    SimType->setText(QString::fromLatin1(ModuleName(Type)).trimmed());
    LoadSettable(*Sim);
    SimOutputs->setText(OutputsText(Sim->Outputs(), Type));
    const int AnalogOut = Sim->AnalogOut();
    SimAnalogOut->setText(AnalogOut < 0 ? QStringLiteral("ingen endnu")
                                        : AnalogInText(AnalogOut) + QStringLiteral(" mA"));
    SimSetup->setText(FromAnsi(Sim->Setup()));
}
