#include "app/Program.h"

#include "app/MainMenu.h"
#include "controls/FormLook.h"
#include "controls/ScreenFit.h"
#include "editor/StatusLine.h"
#include "link/ChosenPort.h"
#include "link/ExchangeRunner.h"
#include "platform/ErrorReport.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "records/SharedLog.h"
#include "sim/ModuleSimulator.h"
#include "views/LineTestView.h"
#include "views/LoopCheckView.h"
#include "views/PlanView.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

TDinProgram::TDinProgram(std::shared_ptr<TSerialDevice> Device) : PDin(&ChosenPort) {
    AttachSimulatedModule(PDin, SimulatedModule);
    ComUnit = Device ? std::make_unique<TComUnit>(nullptr, std::move(Device))
                     : std::make_unique<TComUnit>();
    PDin.SetComUnit(ComUnit.get()); // the main window's buttons follow the link's busy state
    ModulTest = std::make_unique<TModulTest>(ComUnit.get());
    ModulTest->TargetSource = [this] { return PDin.TestTarget(); };
    ModulTest->PortSource = [this] { return ChosenPort.Name(); };
    ModulTest->OnExit = [this] { PDin.show(); };
    ModulTest->OutputsOffAtExit = [] { return Settings().OutputsOffAtExit(); };
    PDin.ModulTest = ModulTest.get();
    QObject::connect(ModulTest.get(), &TModulTest::OutputsSwitchedOff, &PDin, [this](bool Off) {
        PDin.StatusLine->ShowNote(Off ? QStringLiteral("Udgange slukket ved EXIT TEST")
                                      : QStringLiteral("Udgange ikke slukket ved EXIT TEST"));
    });
    WireRecords();
    BuildMainMenu(*this);
    CloseWithMainWindow();
    StartSharedLogSender();
    RestoreSettings();
}

TSimModuleWindow& TDinProgram::SimModule() {
    if (!SimModuleWindow)
        SimModuleWindow = std::make_unique<TSimModuleWindow>(SimulatedModule);
    RestoreWindowPlace(SimModuleWindow.get(), false);
    return *SimModuleWindow;
}

TTrafficView& TDinProgram::Traffic() {
    if (!TrafficView)
        TrafficView = std::make_unique<TTrafficView>(ComUnit.get());
    RestoreWindowPlace(TrafficView.get(), true);
    return *TrafficView;
}

TModuleLogView& TDinProgram::ModuleLog() {
    if (!ModuleLogView) {
        ModuleLogView = std::make_unique<TModuleLogView>();
        // Rows found during an exchange are shown after it.
        ModuleLogView->Busy = [this] { return ComUnit->Busy(); };
        QObject::connect(ComUnit.get(), &TComUnit::BusyChanged, ModuleLogView.get(),
                         [this](bool Busy) {
                             if (!Busy)
                                 ModuleLogView->ExchangeEnded();
                         });
        QObject::connect(ModuleLogView.get(), &TModuleLogView::Saved, PDin.StatusLine,
                         &TStatusLine::ShowNote);
        RestoreWindowPlace(ModuleLogView.get(), true);
    }
    return *ModuleLogView;
}

TLiveValues& TDinProgram::Live() {
    if (!LiveValues) {
        LiveValues = std::make_unique<TLiveValues>();
        QObject::connect(LiveValues.get(), &TLiveValues::Saved, PDin.StatusLine,
                         &TStatusLine::ShowNote);
        // What the tests read before the window was first opened is on its curves.
        LiveValues->Data = FLiveData;
        FLiveData.Clear();
        LiveValues->Redraw();
        RestoreWindowPlace(LiveValues.get(), true);
    }
    return *LiveValues;
}

void TDinProgram::WireRecords() {
    // A log that cannot be written costs the record, never the operation:
    // AppendModuleRecord says so once and keeps its failing flag.
    const auto Keep = [this](const TModuleRecord& Record) {
        (void)AppendModuleRecord(Record);
        ShowLogState();
        if (ModuleLogView && ModuleLogView->isVisible())
            ModuleLogView->Reload();
    };
    QObject::connect(&PDin, &TPDin::OperationDone, &PDin, Keep);
    QObject::connect(ModulTest.get(), &TModulTest::TestDone, &PDin, Keep);
    PlanWork = std::make_unique<TPlanWork>(PDin, *ComUnit);
    QObject::connect(PlanWork.get(), &TPlanWork::RecordDone, &PDin, Keep);
    // The status line tells of the tests and the plan's steps as of the main
    // window's own operations: what was done last, when, and how it ended.
    QObject::connect(ModulTest.get(), &TModulTest::TestDone, PDin.StatusLine,
                     &TStatusLine::ShowRecord);
    QObject::connect(PlanWork.get(), &TPlanWork::RecordDone, PDin.StatusLine,
                     &TStatusLine::ShowRecord);
    QObject::connect(ModulTest.get(), &TModulTest::ValueRead, &PDin,
                     [this](TModuleType Type, qint32 Value) {
                         if (LiveValues)
                             LiveValues->AddValue(Type, Value);
                         else
                             FLiveData.Add(Type, Value, QDateTime::currentMSecsSinceEpoch());
                     });
}

void TDinProgram::CloseWithMainWindow() {
    // Any window of the program, those to come included: one left open
    // would keep the process running with the port closed under it.
    QObject::connect(&PDin, &TPDin::Closing, &PDin, [this] {
        for (QWidget* Window : QApplication::topLevelWidgets())
            if (Window != &PDin && Window->isVisible())
                Window->close();
    });
}

TSharedLogWindow& TDinProgram::SharedLog() {
    // Built when first opened, as the other windows beside the main window.
    if (!SharedLogWindow) {
        // Modal to the main window, whose child it is: the address and the
        // station's name change while no record is being made.
        SharedLogWindow = std::make_unique<TSharedLogWindow>(&PDin);
        SharedLogWindow->setWindowModality(Qt::WindowModal);
        CloseOnEscape(SharedLogWindow.get());
        SharedLogWindow->OnChanged = [this] { StartSharedLogSender(); };
    }
    return *SharedLogWindow;
}

TTechnicianDialog& TDinProgram::Technician() {
    if (!TechnicianDialog)
        TechnicianDialog = std::make_unique<TTechnicianDialog>(&PDin);
    return *TechnicianDialog;
}

void TDinProgram::StartSharedLogSender() {
    TSharedLogSender* Sender = StartSharedLog();
    ShowLogState();
    if (!Sender)
        return;
    // A field of its own, so the result of the operation just done stays
    // in view; from the sender's thread, shown on the window's.
    QObject::connect(Sender, &TSharedLogSender::StateChanged, &PDin, [this] { ShowLogState(); });
}

void TDinProgram::ShowLogState() {
    // Records kept in the spool are written as soon as the log takes them,
    // an operation or not: tried again every few seconds till then.
    if (!FLogRetry) {
        FLogRetry = new QTimer(&PDin);
        FLogRetry->setInterval(5000);
        QObject::connect(FLogRetry, &QTimer::timeout, &PDin, [this] {
            (void)RetryModuleLog();
            ShowLogState();
        });
    }
    if (SpooledModuleRecords() > 0 && !FLogRetry->isActive())
        FLogRetry->start();
    else if (SpooledModuleRecords() == 0)
        FLogRetry->stop();
    QString Text;
    if (SpooledModuleRecords() > 0)
        Text = ModuleLogProblemText();
    else if (const TSharedLogSender* Sender = SharedLogSender(); Sender && Sender->Waiting() >= 0)
        Text = SharedLogStateText(Sender->Waiting(), Sender->Reason());
    PDin.StatusLine->ShowLogState(Text);
}

QList<QWidget*> TDinProgram::RememberedWindows() const {
    QList<QWidget*> Windows = {const_cast<TPDin*>(&PDin), ModulTest.get()};
    for (QWidget* Window : BesideWindows())
        if (PlacedByHand(Window))
            Windows << Window;
    return Windows;
}

QList<QWidget*> TDinProgram::BesideWindows() const {
    QList<QWidget*> Windows = {SimModuleWindow.get(), TrafficView.get(), ModuleLogView.get(),
                               LiveValues.get()};
    if (PlanWork)
        Windows << PlanWork->PlanView.get() << PlanWork->LineTestView.get()
                << PlanWork->LoopCheckView.get();
    Windows.removeAll(nullptr);
    return Windows;
}

void TDinProgram::RestoreSettings() {
    const QString Port = Settings().PortName();
    // A pseudo-terminal remembered is no port to start on: its number is
    // another terminal's by now, and a read would write into that. It is
    // dropped, so the program starts as on a new machine.
    if (IsPseudoTerminal(Port))
        Settings().SetPortName(QString());
    else if (!Port.isEmpty())
        ChosenPort.Choose(Port, pcRemembered);
    const QString Dir = Settings().LastDir();
    if (!Dir.isEmpty() && QDir(Dir).exists())
        PDin.LastDir = Dir;
    FStartDir = PDin.LastDir;
    // The original windows keep their fixed sizes.
    RestoreWindowPlace(&PDin, false);
    RestoreWindowPlace(ModulTest.get(), false);
}

void RestoreWindowPlace(QWidget* Window, bool Sized) {
    // The client area, as it was kept: a window that is not shown yet is
    // placed by its client area, whatever frame the window manager puts
    // round it, so kept and restored in those terms it comes back where it
    // was. (Kept as its frame, it crept up by the height of the title bar
    // on every start.)
    const std::optional<QRect> Rect = Settings().WindowRect(Window->objectName());
    if (!Rect)
        return;
    // Only onto a screen there is now: a window left on a second monitor
    // that has gone would open where nobody can reach it. Its title bar,
    // just above the client area, must be on a screen.
    const QRect TitleBar(Rect->topLeft() - QPoint(0, 24), QSize(Rect->width(), 48));
    bool Visible = false;
    for (const QScreen* Screen : QGuiApplication::screens())
        Visible = Visible || Screen->availableGeometry().intersects(TitleBar);
    if (!Visible)
        return;
    Window->setGeometry(QRect(Rect->topLeft(), Sized ? Rect->size() : Window->size()));
    SetPlacedByHand(Window);
}

void TDinProgram::RememberSettings() {
    // A simulated module's or installation's pseudo-terminal is gone with
    // the program; the real port chosen before it is what the technician
    // will want tomorrow.
    Settings().SetPortName(ChosenPort.Remembered());
    // The folder the program merely started in is no choice of the technician's.
    if (PDin.LastDir != FStartDir)
        Settings().SetLastDir(PDin.LastDir);
    const QList<QWidget*> Kept = RememberedWindows();
    for (QWidget* Window : Kept)
        // Only a window that was ever shown has a place of its own. Closing
        // destroys the native window (EXIT did, so the main window's place
        // was lost); the window's handle stays.
        if (Window->windowHandle())
            Settings().SetWindowRect(Window->objectName(), Window->geometry());
    // One only where the program put it opens beside the main window again,
    // wherever that is then.
    for (QWidget* Window : BesideWindows())
        if (!Kept.contains(Window))
            Settings().ForgetWindowRect(Window->objectName());
}

TDinProgram::~TDinProgram() {
    RememberSettings();
    StopSharedLog();
    SharedLogWindow.reset();
    TechnicianDialog.reset();
    SimModuleWindow.reset();
    LiveValues.reset();
    ModuleLogView.reset();
    PlanWork.reset();    // its simulated line and bench go with it
    TrafficView.reset(); // it listens to the link
    PDin.ModulTest = nullptr;
    ModulTest.reset();
    PDin.SetComUnit(nullptr);
    ComUnit.reset();
}

void StartOnPort(TPDin& PDin, const QString& Port) {
    // "com3" is the menu's COM3; the window ticks the item of the port, if
    // the menu has one, and names it.
    const bool Com =
        QRegularExpression(QStringLiteral("^com[1-4]$"), QRegularExpression::CaseInsensitiveOption)
            .match(Port)
            .hasMatch();
    PDin.ChosenPort().Choose(Com ? Port.toUpper() : Port);
}

void StartSimulated(TPDin& PDin, TModuleType Type) {
    PDin.SimulatedItem(Type)->trigger();
}
