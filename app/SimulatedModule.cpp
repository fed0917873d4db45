#include "app/SimulatedModule.h"

#include "editor/PrDin.h"
#include "sim/ModuleSimulator.h"

TSimulatedModule::TSimulatedModule() = default;
TSimulatedModule::~TSimulatedModule() = default;

QString TSimulatedModule::Start(TModuleType Type) {
    auto Next = std::make_unique<TModuleSimulator>(Type);
    FSimulator = std::move(Next);
    return QString::fromStdString(FSimulator->SlavePath());
}

void AttachSimulatedModule(TPDin& PDin, TSimulatedModule& Module) {
    PDin.StartSimulatedModule = [&Module](TModuleType Type) { return Module.Start(Type); };
}
