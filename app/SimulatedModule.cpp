#include "app/SimulatedModule.h"

#include "editor/PrDin.h"
#include "sim/ModuleSimulator.h"

TSimulatedModule::TSimulatedModule() = default;
TSimulatedModule::~TSimulatedModule() = default;

QString TSimulatedModule::Start(TModuleType Type) {
    auto Next = std::make_unique<TModuleSimulator>(Type);
    // A test to another module's address stays unanswered, as on a real line.
    Next->SetAddressRule(true);
    FSimulator = std::move(Next);
    return QString::fromStdString(FSimulator->SlavePath());
}

void AttachSimulatedModule(TPDin& PDin, TSimulatedModule& Module) {
    PDin.StartSimulatedModule = [&Module](TModuleType Type) { return Module.Start(Type); };
}
