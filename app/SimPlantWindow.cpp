/*
 * Shows a simulated line of modules, one group box for each, where the technician works the inputs
 * and watches the outputs. SetLine takes a plan and its simulator and rebuilds the column;
 * AddModule makes the fields that a module type's channels call for and returns pointers to them.
 * Poll refreshes those from a snapshot of each module, on a timer that runs while the window is
 * shown, and entries go the other way through ChangeModule. A module's index in FModules is also
 * its index on the line. FLine may be null, which stands for no line running.
 */
#include "app/SimPlantWindow.h"

#include "controls/FormLook.h"
#include "controls/LedAuto.h"
#include "controls/ScreenFit.h"
#include "link/TestValues.h"
#include "module/SignalList.h"
#include "sim/ModuleSimulator.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Often enough that an output switched by the check shows while the
// technician looks, rarely enough to cost nothing: a snapshot only takes
// the simulator's lock.
constexpr int PollMs = 200;
constexpr double MaPerCount = 0.005;

QLabel* ValueLabel(QWidget* Parent, const QString& Caption) {
    auto* L = new QLabel(Parent);
    L->setTextFormat(Qt::PlainText);
    L->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    L->setAccessibleName(Caption);
    return L;
}

QString OutputText(const QString& Caption, bool On) {
    return Caption + (On ? QStringLiteral(" til") : QStringLiteral(" fra"));
}

} // namespace

TSimPlantWindow::TSimPlantWindow(QWidget* Parent)
    : QWidget(Parent, Qt::Window), FScroll(new QScrollArea(this)), FPoll(new QTimer(this)) {
    setObjectName(QStringLiteral("SimPlantWindow"));
    setWindowTitle(QString::fromUtf8("Simuleret anlæg"));
    setAccessibleName(windowTitle());
    setFont(WindowFont());
    auto* Layout = new QVBoxLayout(this);
    Empty = ValueLabel(this, QString());
    Empty->setObjectName(QStringLiteral("SimPlantEmpty"));
    Layout->addWidget(Empty);
    FScroll->setWidgetResizable(true);
    FScroll->setFrameShape(QFrame::NoFrame);
    Layout->addWidget(FScroll);
    // A field reached by Tab is scrolled into sight: many modules do not
    // fit on a small screen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
        // The signal comes for the whole program: Now is null when the focus leaves it, and fields
        // of other windows are passed over.
        if (Now && FContent && FContent->isAncestorOf(Now))
            FScroll->ensureWidgetVisible(Now);
    });
    connect(FPoll, &QTimer::timeout, this, &TSimPlantWindow::Poll);
    KeepOnScreen(this);
    CloseOnEscape(this);
    // Starts with an empty column, so FContent is set from here on; FitToScreen uses it unchecked.
    SetLine(TPlan{}, nullptr);
}

// Replaces the whole column. FModules is emptied first, since its pointers lead to widgets that go
// when setWidget deletes the content before.
void TSimPlantWindow::SetLine(const TPlan& Plan, TModuleSimulator* Line) {
    FLine = Line;
    FModules.clear();
    FContent = new QWidget;
    FColumn = new QVBoxLayout(FContent);
    FColumn->setContentsMargins(0, 0, 0, 0);
    // Only modules both in the plan and on the line: 5 rows on a line of 3 modules give 3 boxes,
    // so no box asks the line for a module it lacks.
    const int Count = Line ? std::min<int>(int(Plan.Rows.size()), Line->ModuleCount()) : 0;
    for (int I = 0; I < Count; ++I)
        FModules << AddModule(I, Plan.Rows[I]);
    FColumn->addStretch();
    FScroll->setWidget(FContent); // the modules before go with the widget before
    Empty->setText(Line ? QString() : QString::fromUtf8("Intet simuleret anlæg kører"));
    Empty->setAccessibleName(Empty->text());
    Empty->setVisible(!Line);
    // The texts are filled in before FitToScreen measures the content; the size of a hidden window
    // is left to ShowBeside.
    Poll();
    if (isVisible())
        FitToScreen();
}

TSimPlantWindow::TModuleFields TSimPlantWindow::AddModule(int Index, const TPlanRow& Row) {
    TModuleFields F;
    // All four texts go into one arg call, which replaces in a single pass: a place whose own text
    // holds "%2" does not have it filled in by the type.
    const QString Title = QStringLiteral("%1: %2 %3 nr. %4")
                              .arg(Row.Place, TypeCaption(Row.Type), Row.Id, Row.Number);
    F.Box = new QGroupBox(Title, FContent);
    F.Box->setObjectName(QStringLiteral("SimPlant%1").arg(Index));
    F.Box->setAccessibleName(Title);
    FColumn->addWidget(F.Box);
    auto* Grid = new QGridLayout(F.Box);
    int GridRow = 0;
    QHBoxLayout *InputRow = nullptr, *OutputRow = nullptr;
    // Makes a row the first time a channel needs it and reuses it after that, through the
    // reference to the caller's pointer. With inputs 1 and 2 followed by output 1, the inputs
    // share grid row 0 and the output gets row 1.
    const auto Line = [&](QHBoxLayout*& Row) {
        if (!Row) {
            Row = new QHBoxLayout;
            Grid->addLayout(Row, GridRow++, 0, 1, 2);
        }
        return Row;
    };
    const auto Labelled = [&](const QString& Caption, QWidget* Field) {
        auto* Label = new QLabel(Caption, F.Box);
        Label->setBuddy(Field);
        Field->setAccessibleName(Caption);
        Grid->addWidget(Label, GridRow, 0);
        Grid->addWidget(Field, GridRow++, 1);
    };
    for (const TChannel& Channel : TypeChannels(Row.Type)) {
        const QString Caption = ChannelText(Channel);
        // Channels count from 1, so channel 3 has the mask 4 (binary 100). Number 0 gives no bit,
        // which also avoids a shift by -1.
        const uint32_t Bit = Channel.Number > 0 ? 1u << (Channel.Number - 1) : 0;
        switch (Channel.Kind) {
        case ckDigitalIn: {
            auto* Button = new QPushButton(Caption, F.Box);
            Button->setCheckable(true);
            Button->setAccessibleName(Caption);
            Button->setToolTip(QString::fromUtf8("Trykket ind: indgangen er til"));
            // Index and Bit are captured by value, as the handler outlives this call. Only the
            // channel's own bit changes: with Inputs 5 (binary 101), channel 2 gives 7 when
            // pressed and 5 again when released.
            connect(Button, &QPushButton::toggled, this, [this, Index, Bit](bool On) {
                if (FLine)
                    FLine->ChangeModule(Index, [Bit, On](TSimModule& M) {
                        M.Inputs = On ? M.Inputs | Bit : M.Inputs & ~Bit;
                    });
            });
            Line(InputRow)->addWidget(Button);
            // Poll matches fields to bits by their place in these lists, not by channel number, so
            // the digital channels of a type must come in order from 1 without gaps.
            F.Inputs << Button;
            break;
        }
        case ckDigitalOut: {
            auto* Lamp = new TLedAuto(F.Box);
            Lamp->SetLedType(ltIn); // shows; a click turns nothing over
            Lamp->SetLedOnColor(lcLime);
            Lamp->setAccessibleName(Caption);
            Lamp->setFixedSize(15, 15);
            auto* Text = ValueLabel(F.Box, Caption);
            Line(OutputRow)->addWidget(Lamp);
            OutputRow->addWidget(Text);
            OutputRow->addSpacing(8);
            F.Lamps << Lamp;
            F.Outputs << Text;
            break;
        }
        case ckAnalogIn: {
            F.AnalogIn = new QDoubleSpinBox(F.Box);
            F.AnalogIn->setDecimals(3);
            F.AnalogIn->setRange(0, 25);
            F.AnalogIn->setSingleStep(0.5);
            F.AnalogIn->setSuffix(QStringLiteral(" mA"));
            // Only a finished entry reaches the module, not each digit on the way.
            F.AnalogIn->setKeyboardTracking(false);
            F.AnalogIn->setToolTip(QString::fromUtf8("Strømmen, indgangen måler"));
            connect(F.AnalogIn, &QDoubleSpinBox::valueChanged, this, [this, Index](double Ma) {
                const auto Counts = uint32_t(std::lround(Ma / MaPerCount));
                if (FLine)
                    FLine->ChangeModule(Index, [Counts](TSimModule& M) { M.AnalogIn = Counts; });
            });
            Labelled(Caption, F.AnalogIn);
            break;
        }
        case ckAnalogOut:
            F.AnalogOut = ValueLabel(F.Box, Caption);
            Labelled(Caption, F.AnalogOut);
            break;
        case ckCounter: {
            F.Counter = ValueLabel(F.Box, Caption);
            Labelled(Caption, F.Counter);
            auto* PulseRow = new QHBoxLayout;
            F.Pulses = new QSpinBox(F.Box);
            F.Pulses->setRange(1, 100000);
            F.Pulses->setValue(10);
            F.GivePulses = new QPushButton(QStringLiteral("Giv pulser"), F.Box);
            F.GivePulses->setAccessibleName(F.GivePulses->text());
            F.GivePulses->setToolTip(QString::fromUtf8("Tælleren tæller så mange pulser op"));
            // The spin box pointer is copied into the handler because F is local here. The pulses
            // are added to the count the module has at that moment, not to the one last shown, and
            // Poll shows the sum without waiting for the timer.
            connect(F.GivePulses, &QPushButton::clicked, this, [this, Index, Pulses = F.Pulses] {
                const auto N = uint32_t(Pulses->value());
                if (FLine)
                    FLine->ChangeModule(Index, [N](TSimModule& M) { M.Counter += N; });
                Poll();
            });
            PulseRow->addWidget(F.Pulses);
            PulseRow->addWidget(F.GivePulses);
            PulseRow->addStretch();
            auto* PulseLabel = new QLabel(QStringLiteral("Pulser"), F.Box);
            PulseLabel->setBuddy(F.Pulses);
            F.Pulses->setAccessibleName(PulseLabel->text());
            Grid->addWidget(PulseLabel, GridRow, 0);
            Grid->addLayout(PulseRow, GridRow++, 1);
            break;
        }
        }
    }
    if (InputRow)
        InputRow->addStretch();
    if (OutputRow)
        OutputRow->addStretch();
    return F;
}

void TSimPlantWindow::Poll() {
    if (!FLine)
        return;
    for (int I = 0; I < FModules.size(); ++I) {
        const TModuleFields& F = FModules[I];
        const TSimModule M = FLine->Module(I);
        for (int B = 0; B < F.Inputs.size(); ++B) {
            // Without the blocker setChecked would fire toggled and write the snapshot's bit back
            // to the module, over a change made since.
            const QSignalBlocker Quiet(F.Inputs[B]);
            F.Inputs[B]->setChecked((M.Inputs >> B) & 1);
        }
        // Before any output test the module's outputs are off.
        const int Outputs = std::max(M.Outputs, 0);
        // The limit at 0 matters here: -1 has every bit set and would light all the lamps.
        for (int B = 0; B < F.Lamps.size(); ++B) {
            const bool On = (Outputs >> B) & 1;
            F.Lamps[B]->SetLedStatus(On ? lsOn : lsOff);
            F.Outputs[B]->setText(OutputText(F.Lamps[B]->accessibleName(), On));
        }
        // A field with the focus is left alone, or a poll would replace a half-typed current.
        if (F.AnalogIn && !F.AnalogIn->hasFocus()) {
            const QSignalBlocker Quiet(F.AnalogIn);
            F.AnalogIn->setValue(M.AnalogIn * MaPerCount);
        }
        if (F.AnalogOut)
            F.AnalogOut->setText(M.AnalogOut < 0
                                     ? QStringLiteral("ingen endnu")
                                     : AnalogInText(M.AnalogOut) + QStringLiteral(" mA"));
        if (F.Counter)
            F.Counter->setText(QString::number(M.Counter));
    }
}

void TSimPlantWindow::FitToScreen() {
    const QScreen* Screen = screen();
    if (!Screen)
        return;
    // The whole column when there is room; otherwise as much as the screen
    // holds, the rest a scroll away. The frame's own size is not known
    // before the window is mapped: room is left for a usual one.
    const QSize Room = Screen->availableGeometry().size() - QSize(16, 48);
    const QMargins M = layout()->contentsMargins();
    QSize Want = FContent->sizeHint() + QSize(M.left() + M.right(), M.top() + M.bottom());
    // Room for the vertical scroll bar, so that it does not take width from the modules when it
    // appears.
    Want.rwidth() += FScroll->verticalScrollBar()->sizeHint().width();
    if (Empty->isVisible())
        Want = Want.expandedTo(Empty->sizeHint() + QSize(40, 40));
    // Width and height are limited separately: on an available area of 1366 by 728 Room is 1350 by
    // 680, so a wanted 400 by 900 becomes 400 by 680.
    resize(Want.boundedTo(Room));
}

void TSimPlantWindow::ShowBeside(QWidget* Main) {
    // A place and size the technician gave it are kept.
    if (!isVisible() && !PlacedByHand(this))
        FitToScreen();
    ::ShowBeside(this, Main);
}

void TSimPlantWindow::showEvent(QShowEvent* Event) {
    Poll();
    FPoll->start(PollMs);
    QWidget::showEvent(Event);
}

void TSimPlantWindow::hideEvent(QHideEvent* Event) {
    FPoll->stop();
    QWidget::hideEvent(Event);
}
