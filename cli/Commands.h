#pragma once
// dinctl's commands, one file each; each reads what it needs from the run,
// does its work on the module and gives the exit status.

class TDinctlRun;

int PortsCommand(TDinctlRun& Run);    // cli/PortsCommand.cpp
int IdentifyCommand(TDinctlRun& Run); // cli/IdentifyCommand.cpp
int ReadCommand(TDinctlRun& Run);     // cli/ReadCommand.cpp
int ProgramCommand(TDinctlRun& Run);  // cli/ProgramCommand.cpp
int TestCommand(TDinctlRun& Run);     // cli/TestCommand.cpp
int PlanCommand(TDinctlRun& Run);     // cli/PlanCommand.cpp
int LogCommand(TDinctlRun& Run);      // cli/LogCommand.cpp
// cli/LoopCheckCommand.cpp
int LoopCheckCommand(TDinctlRun& Run);
