#include "app/Program.h"

#include "editor/StatusLine.h"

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
