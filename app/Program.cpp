#include "app/Program.h"

#include "editor/StatusLine.h"
#include "link/ExchangeRunner.h"
#include "platform/ErrorReport.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "sim/ModuleSimulator.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>

TDinProgram::TDinProgram(std::shared_ptr<TSerialDevice> Device) {
    AttachSimulatedModule(PDin, SimulatedModule);
    ComUnit = Device ? std::make_unique<TComUnit>(nullptr, std::move(Device))
                     : std::make_unique<TComUnit>();
    PDin.SetComUnit(ComUnit.get()); // the main window's buttons follow the link's busy state
    ModulTest = std::make_unique<TModulTest>(ComUnit.get());
    ModulTest->TargetSource = [this] { return PDin.TestTarget(); };
    ModulTest->PortSource = [this] { return PDin.PortName; };
    ModulTest->OnExit = [this] { PDin.show(); };
    PDin.ModulTest = ModulTest.get();
    QObject::connect(ModulTest.get(), &TModulTest::OutputsSwitchedOff, &PDin, [this](bool Off) {
        PDin.StatusLine->ShowNote(Off ? QStringLiteral("Udgange slukket ved EXIT TEST")
                                      : QStringLiteral("Udgange ikke slukket ved EXIT TEST"));
    });
    AttachSimModuleWindow(PDin, SimulatedModule, SimModuleWindow);
    AddTrafficView();
    WireRecords();
    RestoreSettings();
}

void TDinProgram::AddTrafficView() {
    TrafficView = std::make_unique<TTrafficView>(ComUnit.get());
    Trafik = PDin.Vis->addAction(QStringLiteral("Trafik"));
    Trafik->setObjectName(QStringLiteral("Trafik"));
    QObject::connect(Trafik, &QAction::triggered, &PDin, [this] {
        TrafficView->show();
        TrafficView->raise();
        TrafficView->activateWindow();
    });
}

void TDinProgram::WireRecords() {
    ModuleLogView = std::make_unique<TModuleLogView>();
    LiveValues = std::make_unique<TLiveValues>();
    // A log that cannot be written costs the record, never the operation:
    // AppendModuleRecord says so once and keeps its failing flag.
    const auto Keep = [this](const TModuleRecord& Record) {
        (void)AppendModuleRecord(Record);
        if (ModuleLogView->isVisible())
            ModuleLogView->Reload();
    };
    QObject::connect(&PDin, &TPDin::OperationDone, ModuleLogView.get(), Keep);
    QObject::connect(ModulTest.get(), &TModulTest::TestDone, ModuleLogView.get(), Keep);
    PlanWork = std::make_unique<TPlanWork>(PDin, *ComUnit);
    QObject::connect(PlanWork.get(), &TPlanWork::RecordDone, ModuleLogView.get(), Keep);
    QObject::connect(ModulTest.get(), &TModulTest::ValueRead, LiveValues.get(),
                     &TLiveValues::AddValue);

    const auto Show = [](QWidget* Window) {
        Window->show();
        Window->raise();
        Window->activateWindow();
    };
    Modullog = PDin.Vis->addAction(QStringLiteral("Modullog"));
    Modullog->setObjectName(QStringLiteral("Modullog"));
    QObject::connect(Modullog, &QAction::triggered, ModuleLogView.get(), [this, Show] {
        Guarded([&] {
            ModuleLogView->Reload();
            Show(ModuleLogView.get());
        });
    });
    Maalevaerdier = PDin.Vis->addAction(QString::fromUtf8("Måleværdier"));
    Maalevaerdier->setObjectName(QStringLiteral("Maalevaerdier"));
    QObject::connect(Maalevaerdier, &QAction::triggered, LiveValues.get(),
                     [this, Show] { Show(LiveValues.get()); });
}

QList<QWidget*> TDinProgram::RememberedWindows() const {
    return {const_cast<TPDin*>(&PDin), ModulTest.get(), ModuleLogView.get(), LiveValues.get()};
}

void TDinProgram::RestoreSettings() {
    const QString Port = Settings().PortName();
    if (!Port.isEmpty())
        PDin.ChoosePort(Port);
    const QString Dir = Settings().LastDir();
    if (!Dir.isEmpty() && QDir(Dir).exists())
        PDin.LastDir = Dir;
    FStartDir = PDin.LastDir;
    for (QWidget* Window : RememberedWindows()) {
        const std::optional<QRect> Rect = Settings().WindowRect(Window->objectName());
        if (!Rect)
            continue;
        // Only onto a screen there is now: a window left on a second monitor
        // that has gone would open where nobody can reach it. Its title bar
        // must be on a screen.
        const QRect TitleBar(Rect->topLeft(), QSize(Rect->width(), 24));
        bool Visible = false;
        for (const QScreen* Screen : QGuiApplication::screens())
            Visible = Visible || Screen->availableGeometry().intersects(TitleBar);
        if (!Visible)
            continue;
        Window->move(Rect->topLeft());
        // The original windows keep their fixed sizes.
        if (Window == ModuleLogView.get() || Window == LiveValues.get())
            Window->resize(Rect->size());
    }
}

void TDinProgram::RememberSettings() {
    // A simulated module's pseudo-terminal is gone with the program; the
    // port before it is what the technician will want tomorrow.
    const TModuleSimulator* Sim = SimulatedModule.Simulator();
    if (!(Sim && PDin.PortName == QString::fromStdString(Sim->SlavePath())))
        Settings().SetPortName(PDin.PortName);
    // The folder the program merely started in is no choice of the technician's.
    if (PDin.LastDir != FStartDir)
        Settings().SetLastDir(PDin.LastDir);
    for (QWidget* Window : RememberedWindows())
        // Only a window that was ever shown has a place of its own.
        if (Window->testAttribute(Qt::WA_WState_Created))
            Settings().SetWindowRect(Window->objectName(), QRect(Window->pos(), Window->size()));
}

TDinProgram::~TDinProgram() {
    RememberSettings();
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
    for (QAction* Item : {PDin.COM1, PDin.COM2, PDin.COM3, PDin.COM4})
        if (Item->text().compare(Port, Qt::CaseInsensitive) == 0)
            return Item->trigger();
    PDin.RefreshPortMenu();
    for (QAction* Item : PDin.DeviceItems())
        if (SamePortDevice(Item->data().toString(), Port))
            return Item->trigger();
    // A device the scan does not list (a pseudo-terminal, a link of one's
    // own): used as it stands, with no menu item claiming to be the choice.
    // An exclusive group keeps its checked item checked.
    QActionGroup* Group = PDin.COM1->actionGroup();
    Group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (QAction* Item : Group->actions())
        Item->setChecked(false);
    Group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    PDin.PortName = Port;
    PDin.ModulNavn->setText(Port);
}

void StartSimulated(TPDin& PDin, TModuleType Type) {
    QAction* Items[] = {PDin.SimDigInp, PDin.SimDigOut,   PDin.SimAnaIn,
                        PDin.SimAnaOut, PDin.SimDigInOut, PDin.SimCountIn};
    Items[Type - 1]->trigger();
}
