#pragma once
// The program's parts wired together in start-up's fixed order: the main
// window first, so it becomes the application's main window, then the module
// link and the test window. One wiring for the program itself, the demos,
// the test rigs and the benchmark.

#include "app/PlanWork.h"
#include "app/SimModuleWindow.h"
#include "app/SimulatedModule.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "testwin/ModTest.h"
#include "views/LiveValues.h"
#include "views/ModuleLogView.h"
#include "views/TrafficView.h"

#include <memory>

class TSerialDevice;

class TDinProgram {
public:
    // Device: tests put a scripted device under the link; without one the
    // link talks to real serial ports.
    explicit TDinProgram(std::shared_ptr<TSerialDevice> Device = nullptr);
    ~TDinProgram();
    TDinProgram(const TDinProgram&) = delete;
    TDinProgram& operator=(const TDinProgram&) = delete;

    // Declared in the order of construction; the simulated module outlives
    // the windows and the link, so no port is left on a vanished simulator
    // while the program ends.
    TSimulatedModule SimulatedModule;
    TPDin PDin;
    std::unique_ptr<TComUnit> ComUnit;     // the port stays closed until the first exchange
    std::unique_ptr<TModulTest> ModulTest; // hidden until the main window's test button
    // Made when first asked for in the "Simuleret modul" menu; goes first.
    std::unique_ptr<TSimModuleWindow> SimModuleWindow;

    // Beside the main window, from its "Vis" menu: the module log and the
    // live values of the tests; hidden until asked for.
    std::unique_ptr<TModuleLogView> ModuleLogView;
    std::unique_ptr<TLiveValues> LiveValues;
    QAction *Modullog = nullptr, *Maalevaerdier = nullptr;

    // The windows whose places are remembered, in the order they are built.
    QList<QWidget*> RememberedWindows() const;

    // "Vis" > "Trafik": the line's traffic, a window of its own that may stay
    // open beside both windows; it listens only while shown.
    std::unique_ptr<TTrafficView> TrafficView;

    // "Anlæg": a cabinet's plan, its window and the whole-line test.
    std::unique_ptr<TPlanWork> PlanWork;
    QAction* Trafik = nullptr;

private:
    void AddTrafficView();
    void WireRecords();
    // What the last run chose comes back: the port, the folder, the windows'
    // places. Kept when the program ends.
    void RestoreSettings();
    void RememberSettings();

    QString FStartDir; // the last folder as the program started
};

// Start-up's choices from the command line: the port the program starts on
// (COM1..COM4, a device listed in the port menu, or any device path) and a
// simulated module of a type started and chosen as the port.
void StartOnPort(TPDin& PDin, const QString& Port);
void StartSimulated(TPDin& PDin, TModuleType Type);
