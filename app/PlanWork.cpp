#include "app/PlanWork.h"

#include "app/Program.h"
#include "app/SimPlantWindow.h"
#include "app/SimulatedModule.h"
#include "controls/ScreenFit.h"
#include "editor/PrDin.h"
#include "editor/StatusLine.h"
#include "link/DataCom.h"
#include "module/Jobs.h"
#include "module/LineTest.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/ShownText.h"
#include "records/BackgroundSearch.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "sim/ModuleSimulator.h"
#include "views/LineTestView.h"
#include "views/LoopCheckView.h"
#include "views/PlanReport.h"
#include "views/PlanView.h"
#include "views/TestReport.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>

namespace {

const QString RecentKey = QStringLiteral("plans/recent");
constexpr int RecentCount = 6;

} // namespace

TPlanWork::TPlanWork(TPDin& PDin, TComUnit& Link)
    : FPDin(PDin), FLink(Link), FPlanSearch(new TBackgroundSearch(this)),
      FLoopSearch(new TBackgroundSearch(this)), FReportSearch(new TBackgroundSearch(this)) {
    // What a search finds waits for the end of an exchange: the plan's job
    // goes by the states it was given, and nothing is shown in its waits.
    for (TBackgroundSearch* Search : {FPlanSearch, FLoopSearch, FReportSearch}) {
        Search->Busy = [this] { return FLink.Busy(); };
        connect(&FLink, &TComUnit::BusyChanged, Search, [Search](bool Busy) {
            if (!Busy)
                Search->ExchangeEnded();
        });
    }
}

void TPlanWork::AddProgramNextKey(QWidget* Window) {
    auto* Key = new QShortcut(QKeySequence(Qt::Key_F12), Window);
    Key->setObjectName(QStringLiteral("ProgrammerNaesteKey"));
    connect(Key, &QShortcut::activated, this, [this] {
        // As the button: not while it is off (an exchange runs).
        if (PlanView && PlanView->ProgrammerNaeste->isEnabled())
            ProgramNextClick();
    });
}

void TPlanWork::ShowPlanClick() {
    if (PlanView) {
        Guarded([this] { Refresh(); });
        ShowBeside(PlanView.get(), &FPDin);
    }
}

TPlanWork::~TPlanWork() {
    SimPlantWindow.reset(); // before the line it looks at
    LineTestView.reset();
    PlanView.reset();
}

QStringList TPlanWork::RecentPlans() {
    return Settings().Value(RecentKey).toStringList();
}

// Removing the name before putting it in front keeps it in the list once. With six plans
// remembered, opening the third again moves it to the front and the count stays six; a seventh
// name drops the oldest. Names are compared exactly, so two spellings of a path count as two
// plans.
void TPlanWork::RememberPlan(const QString& FileName) {
    QStringList Recent = RecentPlans();
    Recent.removeAll(FileName);
    Recent.prepend(FileName);
    while (Recent.size() > RecentCount)
        Recent.removeLast();
    Settings().SetValue(RecentKey, Recent);
}

void TPlanWork::FillRecentMenu() {
    SenesteAnlaeg->clear();
    const QStringList Recent = RecentPlans();
    for (int I = 0; I < Recent.size(); ++I) {
        // The number is the item's keyboard shortcut and only the bare file name is shown: the
        // first entry for "/plans/skab.csv" reads "&1 skab.csv". The full path travels in the
        // item's data.
        QAction* Item = SenesteAnlaeg->addAction(
            QStringLiteral("&%1 %2").arg(I + 1).arg(QFileInfo(Recent[I]).fileName()));
        Item->setToolTip(Recent[I]);
        Item->setData(Recent[I]);
        connect(Item, &QAction::triggered, this,
                [this, Item] { Guarded([&] { OpenPlan(Item->data().toString()); }); });
    }
    SenesteAnlaeg->setEnabled(!Recent.isEmpty());
}

void TPlanWork::OpenPlanClick() {
    Guarded([this] {
        TFileDialogOptions Options;
        Options.InitialDir = FPlan ? QFileInfo(FPlan->File).absolutePath() : FPDin.LastDir;
        Options.DefaultExt = QStringLiteral("csv");
        Options.FilterDescription = QString::fromUtf8("Anlæg");
        Options.FilterPattern = QStringLiteral("*.csv");
        Options.FileMustExist = true;
        const std::optional<QString> FileName = Dialogs().OpenFileName(Options);
        if (FileName)
            OpenPlan(*FileName);
    });
}

void TPlanWork::OpenPlan(const QString& FileName) {
    // A plan that cannot be read throws before anything changes: the plan
    // before stays, rows and all.
    TPlan Plan = ReadPlan(FileName);
    FPlan = std::move(Plan);
    // Reached only after a successful read, so an unreadable file does not enter the list.
    RememberPlan(FPlan->File);
    FillRecentMenu();
    ShowPlan();
}

void TPlanWork::ShowPlan() {
    if (!PlanView) {
        PlanView = std::make_unique<TPlanView>();
        RestoreWindowPlace(PlanView.get(), true);
        connect(PlanView.get(), &TPlanView::RowChosen, this, &TPlanWork::ChooseRow);
        connect(PlanView.get(), &TPlanView::ProgramNextClicked, this, &TPlanWork::ProgramNextClick);
        connect(PlanView.get(), &TPlanView::LineTestClicked, this, &TPlanWork::LineTestClick);
        connect(PlanView.get(), &TPlanView::ReportClicked, this, &TPlanWork::ReportClick);
        connect(&FLink, &TComUnit::BusyChanged, PlanView.get(), &TPlanView::SetBusy);
        // The plan's windows close with the main window.
        connect(&FPDin, &QObject::destroyed, PlanView.get(), &QWidget::close);
        // F12 programs the next row wherever the plan is at hand: in the
        // main window, where the row's setup shows, as in the plan window.
        AddProgramNextKey(&FPDin);
    }
    PlanView->SetPlan(*FPlan);
    Refresh();
    if (LineTestView)
        LineTestView->SetPlan(*FPlan);
    for (QAction* Item : {VisAnlaeg, Linjetest, Sloejfetest})
        Item->setEnabled(true);
    ShowBeside(PlanView.get(), &FPDin);
    const int Next = NextToProgram(PlanView->States(), 0);
    PlanView->SelectRow(Next >= 0 ? Next : 0);
}

void TPlanWork::Refresh() {
    if (!FPlan || !PlanView)
        return;
    const TModuleLogContents Now = FPlanSearch->Fresh({}, [this](const TModuleLogContents& Log) {
        if (FPlan && PlanView)
            PlanView->SetStates(PlanStates(*FPlan, Log.Records));
    });
    PlanView->SetStates(PlanStates(*FPlan, Now.Records));
}

bool TPlanWork::Searching() const {
    return FPlanSearch->Running() || FLoopSearch->Running() || FReportSearch->Running();
}

void TPlanWork::ChooseRow(int Row) {
    if (!FPlan || Row < 0 || Row >= FPlan->Rows.size())
        return;
    const TPlanRow& R = FPlan->Rows[Row];
    FPDin.ShowSetup(R.Type, R.Setup);
    FPDin.StatusLine->ShowNote(QStringLiteral("%1: %2").arg(R.Place, PlanTypeCaption(R.Type)));
    if (FBench && !FLink.Busy())
        OfferModule(Row);
}

// Row must be valid and both FPlan and FBench set; the callers see to that.
void TPlanWork::OfferModule(int Row) {
    // A module fresh from the box: the type's factory setup, nothing of the
    // plan's.
    const TModuleType Type = FPlan->Rows[Row].Type;
    FBench->SetType(Type);
    // The ten fixed characters and the type's digit make eleven; a type with an output ID gets
    // three more, fourteen in all.
    QByteArray Setup = QByteArray("ABC1000000") + TypeFacts(Type).TypeDigit;
    if (TypeFacts(Type).OutputId)
        Setup += "XYZ";
    FBench->SetSetup(Setup);
}

void TPlanWork::ProgramNextClick() {
    if (!FPlan || !PlanView || FLink.Busy())
        return;
    Guarded([this] {
        Refresh();
        const int Chosen = PlanView->CurrentRow();
        // The states as they are now: the window's may change when a search
        // ends at the exchange's end, while the job still holds these.
        const QList<TPlanRowState> States = PlanView->States();
        // The window sees no module come or go: the module on the adapter
        // may be any row's programmed before, left in place.
        const TPlanStepResult Step = ProgramNextJob(
            TJobLink{FLink, FPDin.PortName(), QStringLiteral("dinprog"), StationName()}, *FPlan,
            States, Chosen,
            [this, Chosen](int Row) {
                if (Row != Chosen)
                    PlanView->SelectRow(Row); // shows the row in the main window
            },
            [this](const TIdentity& Identity) { FPDin.ShowIdentity(Identity); });
        const int Row = Step.Row;
        if (Row < 0) {
            Dialogs().MessageBox(QString::fromUtf8("Alle moduler i anlægget er programmeret"),
                                 QStringLiteral(" Setup OK"), TMsgDlgType::mtInformation);
            return;
        }
        const TJobResult& Done = Step.Done;
        const TModuleRecord& Record = Done.Record;
        if (Done.InPlace) {
            // Nothing was done to it: the row waits for its own module.
            Dialogs().MessageBox(Record.Message, QStringLiteral(" MODULVALG FEJL"),
                                 TMsgDlgType::mtWarning);
            return;
        }
        emit RecordDone(Record);
        Refresh();
        if (Record.Result == rrWrongType) {
            Dialogs().MessageBox(QStringLiteral("Anden type modul tilsluttet "),
                                 QStringLiteral(" MODULVALG FEJL"), TMsgDlgType::mtWarning);
            return;
        }
        // The main window's box for it: which fields were sent and read.
        if (Record.Result == rrVerifyMismatch) {
            Dialogs().MessageBox(Record.Message, QStringLiteral(" KONTROL FEJL"),
                                 TMsgDlgType::mtWarning);
            return;
        }
        Done.ThrowFailure();
        if (!Done.Ok())
            return;
        const int Next = NextToProgram(PlanView->States(), Row + 1);
        if (Next >= 0) {
            PlanView->SelectRow(Next);
            if (FBench)
                OfferModule(Next);
        }
    });
}

void TPlanWork::LineTestClick() {
    if (!FPlan)
        return;
    if (!LineTestView) {
        LineTestView = std::make_unique<TLineTestView>(&FLink);
        RestoreWindowPlace(LineTestView.get(), true);
        LineTestView->PortSource = [this] {
            // The simulated line is where the simulated plant's modules hang.
            return FLine ? QString::fromStdString(FLine->SlavePath()) : FPDin.PortName();
        };
        connect(LineTestView.get(), &TLineTestView::RoundDone, this, &TPlanWork::KeepRound);
        connect(&FPDin, &QObject::destroyed, LineTestView.get(), &QWidget::close);
        AddProgramNextKey(LineTestView.get());
        LineTestView->SetPlan(*FPlan);
    }
    ShowBeside(LineTestView.get(), &FPDin);
}

void TPlanWork::LoopCheckClick() {
    if (!FPlan)
        return;
    Guarded([this] {
        TFileDialogOptions Options;
        Options.InitialDir = QFileInfo(FPlan->File).absolutePath();
        Options.DefaultExt = QStringLiteral("csv");
        Options.FilterDescription = QStringLiteral("Signalliste");
        Options.FilterPattern = QStringLiteral("*.csv");
        Options.FileMustExist = true;
        const std::optional<QString> FileName = Dialogs().OpenFileName(Options);
        if (FileName)
            OpenSignalList(*FileName);
    });
}

void TPlanWork::OpenSignalList(const QString& FileName) {
    // A list that cannot be used throws before the window changes.
    const TSignalList List = ReadSignalList(FileName, *FPlan);
    if (!LoopCheckView) {
        LoopCheckView = std::make_unique<TLoopCheckView>(&FLink);
        RestoreWindowPlace(LoopCheckView.get(), true);
        LoopCheckView->PortSource = [this] {
            return FLine ? QString::fromStdString(FLine->SlavePath()) : FPDin.PortName();
        };
        connect(LoopCheckView.get(), &TLoopCheckView::RecordDone, this, &TPlanWork::RecordDone);
        connect(&FPDin, &QObject::destroyed, LoopCheckView.get(), &QWidget::close);
        AddProgramNextKey(LoopCheckView.get());
    }
    // The name set under Indstillinger > Tekniker..., else the one logged in.
    LoopCheckView->Technician = Settings().TechnicianName();
    if (LoopCheckView->Technician.isEmpty())
        LoopCheckView->Technician = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    // This station's records at once, every station's when the shared log
    // has answered.
    const TModuleLogContents Now = FLoopSearch->Fresh({}, [this](const TModuleLogContents& Log) {
        if (LoopCheckView)
            LoopCheckView->SetRecords(Log.Records);
    });
    LoopCheckView->SetList(*FPlan, List, Now.Records);
    ShowBeside(LoopCheckView.get(), &FPDin);
}

void TPlanWork::KeepRound(const TLineRound& Round, const TModuleRecord& Record) {
    // Only a round that answers otherwise than the one logged before: a line
    // tested for an hour would otherwise push the plan's programming out of
    // the log's rotation.
    const QString Answers = LineRoundAnswers(Round);
    if (Answers == FLoggedAnswers && Round.Number > 1)
        return;
    FLoggedAnswers = Answers;
    emit RecordDone(Record);
    Refresh();
}

void TPlanWork::ReportClick() {
    if (!FPlan)
        return;
    Guarded([this] {
        Refresh();
        TFileDialogOptions Options;
        Options.InitialDir = QFileInfo(FPlan->File).absolutePath();
        Options.FileName = QFileInfo(FPlan->File).completeBaseName() + QStringLiteral(".pdf");
        Options.DefaultExt = QStringLiteral("pdf");
        Options.FilterDescription = QString::fromUtf8("Anlægsrapport");
        Options.FilterPattern = QStringLiteral("*.pdf");
        Options.OverwritePrompt = true;
        const std::optional<QString> FileName = Dialogs().SaveFileName(Options);
        if (!FileName)
            return;
        // Every station's records, searched off the window's thread; the file
        // is written when the search has ended, of the plan chosen now.
        FReportSearch->Start(
            {}, [this, FileName = *FileName, Plan = *FPlan](const TModuleLogContents& Log) {
                Guarded([&] { WriteReport(FileName, Plan, Log); });
            });
    });
}

void TPlanWork::WriteReport(const QString& FileName, const TPlan& Plan,
                            const TModuleLogContents& Log) {
    WritePlanReport(FileName, Plan, PlanStates(Plan, Log.Records), ProgramVersion(),
                    Settings().TechnicianName());
    QString Note = QString::fromUtf8("Anlægsrapport gemt: ") + FileName;
    if (!Log.SharedFailure.isEmpty())
        Note += SharedShortfallNote(Log.SharedFailure);
    FPDin.StatusLine->ShowNote(Note);
}

void TPlanWork::SimulatedPlantClick() {
    Guarded([this] {
        if (!FPlan) {
            OpenPlanClick();
            if (!FPlan)
                return;
        }
        if (FLink.Busy())
            return;
        // The bench: one module on the adapter, a new one for each row.
        FBench = NewSimulator(FPlan->Rows[0].Type);
        FBench->SetAddressRule(true);
        // The line: every module of the plan mounted, as planned.
        if (SimPlantWindow)
            SimPlantWindow->SetLine(TPlan{}, nullptr); // the line before goes now
        FLine = NewSimulator(FPlan->Rows[0].Type);
        FLine->SetAddressRule(true);
        FLine->SetAnalogIn(2400);
        for (int I = 0; I < FPlan->Rows.size(); ++I) {
            const TPlanRow& R = FPlan->Rows[I];
            const QByteArray Setup(R.Setup.data(), TypeFacts(R.Type).SetupLength);
            if (I == 0)
                FLine->SetSetup(Setup);
            else
                FLine->AddModule(R.Type, Setup);
            // A counter counts the pulses the field side gives, nothing of its own.
            FLine->ChangeModule(I, [](TSimModule& M) { M.CountsReads = false; });
        }
        if (FLink.PortOpen())
            FLink.ClosePort();
        StartOnPort(FPDin, QString::fromStdString(FBench->SlavePath()));
        ShowPlan();
        OfferModule(std::max(0, PlanView->CurrentRow()));
        FPDin.StatusLine->ShowNote(
            QString::fromUtf8("Simuleret anlæg: %1 moduler på linjen").arg(FPlan->Rows.size()));
        if (!SimPlantWindow) {
            SimPlantWindow = std::make_unique<TSimPlantWindow>();
            RestoreWindowPlace(SimPlantWindow.get(), true);
            connect(&FPDin, &QObject::destroyed, SimPlantWindow.get(), &QWidget::close);
        }
        SimPlantWindow->SetLine(*FPlan, FLine.get());
        if (AnlaegIndUd)
            AnlaegIndUd->setEnabled(true);
        SimulatedFieldClick();
    });
}

void TPlanWork::SimulatedFieldClick() {
    if (SimPlantWindow)
        SimPlantWindow->ShowBeside(&FPDin);
}
