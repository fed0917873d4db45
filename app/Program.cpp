#include "app/Program.h"

#include "editor/StatusLine.h"
#include "link/ExchangeRunner.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>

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
}

TDinProgram::~TDinProgram() {
    SimModuleWindow.reset();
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
