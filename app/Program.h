#pragma once
// The program's parts wired together in start-up's fixed order: the main
// window first, so it becomes the application's main window, then the module
// link and the test window. One wiring for the program itself, the demos,
// the test rigs and the benchmark.

#include "app/PlanWork.h"
#include "app/SimModuleWindow.h"
#include "app/SimulatedModule.h"
#include "editor/PrDin.h"
#include "link/ChosenPort.h"
#include "link/DataCom.h"
#include "testwin/ModTest.h"
#include "views/LiveValues.h"
#include "views/ModuleLogView.h"
#include "views/SharedLogWindow.h"
#include "views/TechnicianDialog.h"
#include "views/TrafficView.h"

#include <memory>

class TSerialDevice;

class QTimer;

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
    // The port every exchange goes to, whoever chose it; the main window's
    // menu and status line, the runner and the test window follow it.
    TChosenPort ChosenPort;
    TPDin PDin;
    std::unique_ptr<TComUnit> ComUnit;     // the port stays closed until the first exchange
    std::unique_ptr<TModulTest> ModulTest; // hidden until the main window's test button

    // The windows beside the main window, each built the first time it is
    // opened from its menu item (start-up builds none of them) and closed
    // with the main window: the simulated module's inputs and outputs
    // ("Simuleret modul" > "Ind- og udgange..."), and from "Vis" the line's
    // traffic, the module log and the live values of the tests.
    std::unique_ptr<TSimModuleWindow> SimModuleWindow;
    std::unique_ptr<TTrafficView> TrafficView;
    std::unique_ptr<TModuleLogView> ModuleLogView;
    std::unique_ptr<TLiveValues> LiveValues;
    // Each opens beside the main window (controls/ScreenFit.h) until the
    // technician moves it; from then on where it was left, also after a
    // restart.
    // "Vis"'s items, made with the rest of the menu bar (app/MainMenu.h).
    QAction *Trafik = nullptr, *Modullog = nullptr, *Maalevaerdier = nullptr;

    // Each window built now if it is not yet, as its menu item builds it.
    TSimModuleWindow& SimModule();
    TTrafficView& Traffic();
    TModuleLogView& ModuleLog();
    TLiveValues& Live();
    TSharedLogWindow& SharedLog();

    // "Indstillinger" > "Fælles modullog...": where the workshop's shared
    // log is; the records are sent there while the program runs.
    std::unique_ptr<TSharedLogWindow> SharedLogWindow;
    QAction* FaellesModullog = nullptr;
    // "Indstillinger" > "Tekniker...": the technician's name, built when
    // first opened.
    std::unique_ptr<TTechnicianDialog> TechnicianDialog;
    QAction* Tekniker = nullptr;
    TTechnicianDialog& Technician();

    // The windows whose places are remembered, those built so far: the main
    // and the test window always, a window beside the main window once it
    // was moved by hand.
    QList<QWidget*> RememberedWindows() const;
    // The windows beside the main window built so far.
    QList<QWidget*> BesideWindows() const;

    // "Anlæg": a cabinet's plan, its window and the whole-line test.
    std::unique_ptr<TPlanWork> PlanWork;

private:
    void WireRecords();
    // Every window beside the main window goes when it closes: the program
    // ends with the main window, whatever is open.
    void CloseWithMainWindow();
    // Sends to the shared log as set now (none: stops sending).
    void StartSharedLogSender();
    // The status line's field of the module log: a record not written yet,
    // else the shared log's state.
    void ShowLogState();
    QTimer* FLogRetry = nullptr;
    // What the last run chose comes back: the port, the folder, the windows'
    // places. Kept when the program ends.
    void RestoreSettings();
    void RememberSettings();

    QString FStartDir; // the last folder as the program started
    // The values the tests read before "Måleværdier" was first opened.
    TLiveData FLiveData;
};

// Start-up's choices from the command line: the port the program starts on
// (COM1..COM4, a device listed in the port menu, or any device path) and a
// simulated module of a type started and chosen as the port.
void StartOnPort(TPDin& PDin, const QString& Port);
// Puts a window just built where it was when the program last ended (by its
// objectName), with its size where Sized; only onto a screen there is now. A
// window beside the main window put back so stays there (PlacedByHand).
void RestoreWindowPlace(QWidget* Window, bool Sized);
void StartSimulated(TPDin& PDin, TModuleType Type);
