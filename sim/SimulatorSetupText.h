#pragma once
// What the system refused the simulator, in Danish: dinmodsim's words and the
// window's box when a simulated module or installation cannot start.

#include "sim/ModuleSimulator.h"

#include <QString>

QString SimulatorSetupText(const ESimulatorSetup& Failure);
