#include "views/LineTestView.h"

#include "controls/LedAuto.h"
#include "link/DataCom.h"
#include "module/Jobs.h"
#include "platform/ErrorReport.h"
#include "platform/ShownText.h"
#include "platform/Win1252.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("Linjetest");
constexpr int TileColumns = 4;

// Returns the control with its own type, so a widget can be created, named and assigned in one
// expression.
template <class T> T* Named(T* Control, const char* Name, const QString& Text) {
    Control->setObjectName(QString::fromLatin1(Name));
    Control->setAccessibleName(Text);
    return Control;
}

// What the plan and the modules' replies say is shown as text, never as
// markup, and their control characters as the traffic view writes them.
QLabel* TextLabel(const QString& Text = {}) {
    auto* Label = new QLabel(ShownText(Text));
    Label->setTextFormat(Qt::PlainText);
    return Label;
}

// Dividing as double keeps the fraction, and the locale picks the decimal sign: 1234 ms becomes
// 1.23 or 1,23.
QString Seconds(int64_t Ms) {
    return QLocale().toString(double(Ms) / 1000, 'f', 2);
}

} // namespace

TLineTestView::TLineTestView(TComUnit* Link, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FLink(Link) {
    setObjectName(QStringLiteral("LineTestView"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    MedtagUdgange = Named(new QCheckBox(QStringLiteral("&Medtag udgangsmoduler")), "MedtagUdgange",
                          QStringLiteral("Medtag udgangsmoduler"));
    MedtagUdgange->setToolTip(
        QStringLiteral("Sætter udgangene på udgangsmodulerne til slukket (0 og %1 mA)")
            .arg(QLocale().toString(4.0, 'f', 1)));
    Start = Named(new QPushButton(QStringLiteral("&Start")), "Start", QStringLiteral("Start"));
    Stop = Named(new QPushButton(QStringLiteral("STOP")), "Stop", QStringLiteral("STOP"));
    Stop->hide();
    Luk = Named(new QPushButton(QStringLiteral("&Luk")), "Luk", QStringLiteral("Luk"));
    Runde = Named(TextLabel(QStringLiteral("Runde: 0")), "Runde", QStringLiteral("Runde"));
    Rundetid =
        Named(TextLabel(QStringLiteral("Rundetid: -")), "Rundetid", QStringLiteral("Rundetid"));
    Mangler = Named(TextLabel(QStringLiteral("Manglende svar: 0")), "Mangler",
                    QStringLiteral("Manglende svar"));

    FTileArea = new QWidget;
    FTileGrid = new QGridLayout(FTileArea);
    // Tiles keep their height and fill the window from the top.
    FTileGrid->setAlignment(Qt::AlignTop);
    auto* Scroll = Named(new QScrollArea, "Moduler", QStringLiteral("Moduler"));
    Scroll->setWidget(FTileArea);
    Scroll->setWidgetResizable(true);

    // The switch above the round's figures, so the window can stand
    // narrow beside the main window.
    auto* Figures = new QHBoxLayout;
    Figures->addWidget(Runde);
    Figures->addSpacing(12);
    Figures->addWidget(Rundetid);
    Figures->addSpacing(12);
    Figures->addWidget(Mangler);
    Figures->addStretch(1);
    auto* Top = new QVBoxLayout;
    Top->addWidget(MedtagUdgange);
    Top->addLayout(Figures);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(Start);
    Buttons->addWidget(Stop);
    Buttons->addStretch(1);
    Buttons->addWidget(Luk);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Top);
    Layout->addWidget(Scroll, 1);
    Layout->addLayout(Buttons);
    resize(760, 420);

    setTabOrder(MedtagUdgange, Start);
    setTabOrder(Start, Stop);
    setTabOrder(Stop, Luk);

    connect(Start, &QPushButton::clicked, this, &TLineTestView::StartClick);
    connect(Stop, &QPushButton::clicked, this, &TLineTestView::StopClick);
    connect(Luk, &QPushButton::clicked, this, &QWidget::close);
    // Esc stops a run, as STOP does; with none running it closes the window.
    auto* Esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    Esc->setObjectName(QStringLiteral("EscCloses"));
    connect(Esc, &QShortcut::activated, this, [this] {
        if (FRunning)
            StopClick();
        else
            close();
    });
    if (FLink)
        connect(FLink, &TComUnit::BusyChanged, this,
                [this](bool Busy) { Start->setEnabled(!Busy && !FRunning); });
}

TLineTestView::~TLineTestView() = default;

void TLineTestView::SetPlan(const TPlan& Plan) {
    if (FRunning) {
        // The tiles belong to the run until its round is over.
        FStop = true;
        // A later plan replaces one already waiting, so only the last one is shown when the run
        // ends.
        FPendingPlan = Plan;
        return;
    }
    FPlan = Plan;
    // Only the part after the last slash goes in the title: "plans/a.txt" gives "Linjetest -
    // a.txt".
    setWindowTitle(Caption + QStringLiteral(" - ") + FPlan.File.section(QLatin1Char('/'), -1));
    BuildTiles();
}

void TLineTestView::BuildTiles() {
    for (const TTile& Tile : FTiles)
        delete Tile.Frame;
    FTiles.clear();
    for (int I = 0; I < FPlan.Rows.size(); ++I) {
        const TPlanRow& Row = FPlan.Rows[I];
        TTile Tile;
        auto* Frame = new QFrame;
        Frame->setFrameShape(QFrame::StyledPanel);
        Frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        Tile.Frame = Frame;
        Tile.Place = TextLabel(Row.Place);
        QFont Bold = Tile.Place->font();
        Bold.setBold(true);
        Tile.Place->setFont(Bold);
        Tile.Address = TextLabel(FromAnsi(Row.Address()));
        Tile.State = TextLabel(QStringLiteral("-"));
        Tile.Values = TextLabel();
        Tile.Missing = TextLabel();
        Tile.Lamp = new TLedAuto;
        Tile.Lamp->SetLedType(ltIn);
        Tile.Lamp->setFixedSize(15, 15);
        // Read out as one: what the tile says is what a screen reader says.
        Frame->setAccessibleName(Tile.Place->text());
        auto* Head = new QHBoxLayout;
        Head->addWidget(Tile.Lamp);
        Head->addWidget(Tile.Place, 1);
        Head->addWidget(Tile.Address);
        auto* Box = new QVBoxLayout(Frame);
        Box->addLayout(Head);
        Box->addWidget(Tile.State);
        Box->addWidget(Tile.Values);
        Box->addWidget(Tile.Missing);
        FTileGrid->addWidget(Frame, I / TileColumns, I % TileColumns);
        FTiles << Tile;
    }
}

void TLineTestView::ShowModule(const TLineTest& Test, const TLineModuleResult& Result) {
    const TTile& Tile = FTiles[Result.Index];
    const TPlanRow& Row = FPlan.Rows[Result.Index];
    // Lit in the colour of the answer, as the test window's lamps are lit
    // while their module works; a module left alone stays dark.
    switch (Result.Answer) {
    case laAnswers:
        Tile.Lamp->SetLedOnColor(Result.Error.isEmpty() ? lcLime : lcYellow);
        break;
    case laSilent:
        Tile.Lamp->SetLedOnColor(lcRed);
        break;
    case laOtherType:
        Tile.Lamp->SetLedOnColor(lcYellow);
        break;
    case laLeftAlone:
    case laLost:
        Tile.Lamp->SetLedOnColor(lcSilver);
        break;
    }
    // Dark where nothing was seen: a module left alone, or one the lost
    // device kept from its turn.
    Tile.Lamp->SetLedStatus(Result.Answer == laLeftAlone || Result.Answer == laLost ? lsOff : lsOn);
    Tile.State->setText(LineAnswerText(Result.Answer));
    Tile.Values->setText(ShownText(LineValueText(Row, Result, Test.IncludeOutputs())));
    const int Missing = Test.MissingCount(Result.Index);
    Tile.Missing->setText(
        Missing == 0 ? QString()
                     : QStringLiteral("Mangler: %1 af %2").arg(Missing).arg(Test.Rounds()));
    Tile.Frame->setAccessibleDescription(Tile.State->text() + QStringLiteral(", ") +
                                         Tile.Values->text());
}

void TLineTestView::ShowRound(const TLineTest& Test, const TLineRound& Round) {
    Runde->setText(QStringLiteral("Runde: %1").arg(Round.Number));
    Rundetid->setText(QStringLiteral("Rundetid: %1 s").arg(Seconds(Round.Ms)));
    // A round that did not come whole counted no missing answers of the
    // modules it did not reach: it says how far it came instead.
    QString End = LineRoundEndText(Round);
    if (!End.isEmpty()) {
        End[0] = End[0].toUpper();
        Mangler->setText(ShownText(End));
        return;
    }
    Mangler->setText(QStringLiteral("Manglende svar: %1 (i alt %2)")
                         .arg(Round.Missing())
                         .arg(Test.MissingTotal()));
}

void TLineTestView::StartClick() {
    if (FRunning || !FLink || FLink->Busy() || FPlan.Rows.isEmpty())
        return;
    FRunning = true;
    FStop = false;
    Start->setEnabled(false);
    MedtagUdgange->setEnabled(false);
    Stop->show();
    Stop->setFocus();
    Guarded([this] {
        TLineTest Test(FPlan, MedtagUdgange->isChecked());
        Test.ReplyBoundMs = ReplyBoundMs;
        TLineTestRun Run;
        Run.Rounds = RoundLimit;
        Run.Stopped = [this] { return FStop; };
        Run.OnModule = [&](const TLineModuleResult& M) { ShowModule(Test, M); };
        Run.OnRound = [&](const TLineRound& Round, const TModuleRecord& Record) {
            ShowRound(Test, Round);
            emit RoundDone(Round, Record);
        };
        // A round the device's loss ended is shown and logged as such; the
        // failure that ended it goes on to its box after that, with the
        // tiles behind it telling what was seen.
        LineTestJob(TJobLink{*FLink, PortSource ? PortSource() : FLink->PortName}, Test, Run)
            .ThrowFailure();
    });
    FRunning = false;
    Stop->hide();
    MedtagUdgange->setEnabled(true);
    Start->setEnabled(!FLink->Busy());
    Start->setFocus();
    if (FPendingPlan) {
        SetPlan(*FPendingPlan);
        FPendingPlan.reset();
    }
}

void TLineTestView::StopClick() {
    FStop = true;
}

void TLineTestView::closeEvent(QCloseEvent* Event) {
    // The window closes at once, but a run in progress still finishes its current round before
    // StartClick returns.
    FStop = true;
    QWidget::closeEvent(Event);
}
