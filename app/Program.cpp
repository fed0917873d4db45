#include "app/Program.h"

#include <QAction>
#include <QMenu>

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
    AddTrafficView();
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

TDinProgram::~TDinProgram() {
    TrafficView.reset(); // it listens to the link
    PDin.ModulTest = nullptr;
    ModulTest.reset();
    PDin.SetComUnit(nullptr);
    ComUnit.reset();
}
