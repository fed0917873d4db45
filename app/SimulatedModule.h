#pragma once
// The module simulator inside the program, for trying every function without
// a module: one simulated module at a time, of the type chosen last in the
// main window's port menu.

#include "link/Protocol.h"

#include <QString>
#include <memory>

class TModuleSimulator;
class TPDin;

class TSimulatedModule {
public:
    TSimulatedModule();
    ~TSimulatedModule();
    TSimulatedModule(const TSimulatedModule&) = delete;
    TSimulatedModule& operator=(const TSimulatedModule&) = delete;

    // Replaces the running module, if any, by a new one of Type with its
    // factory setup; gives the pseudo-terminal to open. Throws Exception,
    // with the system's reason in Danish, when no pseudo-terminal can be had.
    QString Start(TModuleType Type);
    // The running module, nullptr before the first Start.
    TModuleSimulator* Simulator() const { return FSimulator.get(); }

private:
    std::unique_ptr<TModuleSimulator> FSimulator;
};

// A new simulated module of Type (a line of them when more are added). Throws
// Exception, with the system's reason in Danish, when the system refuses it
// (no pseudo-terminal to be had).
std::unique_ptr<TModuleSimulator> NewSimulator(TModuleType Type);

// Offers Module in PDin's port menu. Module must outlive PDin's use of it.
void AttachSimulatedModule(TPDin& PDin, TSimulatedModule& Module);
