/*
 * Makes the simulated module behind the port menu: the callback set here calls Start, which builds
 * a simulator and returns the path to open.
 */
#include "app/SimulatedModule.h"

#include "editor/PrDin.h"
#include "platform/Exception.h"
#include "sim/ModuleSimulator.h"
#include "sim/SimulatorSetupText.h"

// Defined here, where TModuleSimulator is complete, as unique_ptr needs to delete it.
TSimulatedModule::TSimulatedModule() = default;
TSimulatedModule::~TSimulatedModule() = default;

std::unique_ptr<TModuleSimulator> NewSimulator(TModuleType Type) {
    try {
        return std::make_unique<TModuleSimulator>(Type);
    } catch (const ESimulatorSetup& E) {
        throw Exception(SimulatorSetupText(E));
    }
}

QString TSimulatedModule::Start(TModuleType Type) {
    // Built before the old one is replaced, so a throw leaves that running.
    std::unique_ptr<TModuleSimulator> Next = NewSimulator(Type);
    // A test to another module's address stays unanswered, as on a real line.
    Next->SetAddressRule(true);
    FSimulator = std::move(Next);
    return QString::fromStdString(FSimulator->SlavePath());
}

void AttachSimulatedModule(TPDin& PDin, TSimulatedModule& Module) {
    PDin.StartSimulatedModule = [&Module](TModuleType Type) { return Module.Start(Type); };
}
