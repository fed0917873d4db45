/*
 * Completes the menu bar of the main window: it adds items to the simulated modules' submenu and
 * appends the view, settings and plan menus. Pointers to most items and menus go into the window,
 * the program or the plan's work, so that other code can reach them later, as TPlanWork does when
 * it enables its items. Clicks run either a small lambda here or a slot of TPlanWork. The lambdas
 * that need the program hold it by reference, with the window as context object, so these
 * connections end with the window.
 */
#include "app/MainMenu.h"

#include "app/Program.h"
#include "controls/ScreenFit.h"
#include "platform/ErrorReport.h"
#include "records/Settings.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>

namespace {

// Menu owns the action. The object name is a lookup key: the demo finds "SimVindue" with findChild
// and triggers the result unchecked, so a renamed item must be renamed there too.
QAction* AddItem(QMenu* Menu, const char* Caption, const char* Name) {
    QAction* Item = Menu->addAction(QString::fromUtf8(Caption));
    Item->setObjectName(QString::fromLatin1(Name));
    return Item;
}

QMenu* AddMenu(QMenu* Menu, const QFont& Font, const char* Caption, const char* Name) {
    QMenu* Sub = Menu->addMenu(QString::fromUtf8(Caption));
    Sub->setObjectName(QString::fromLatin1(Name));
    Sub->setFont(Font); // a popup does not inherit the window's font
    return Sub;
}

QMenu* AddMenu(QMenuBar* Bar, const QFont& Font, const char* Caption, const char* Name) {
    QMenu* Menu = Bar->addMenu(QString::fromUtf8(Caption));
    Menu->setObjectName(QString::fromLatin1(Name));
    Menu->setFont(Font);
    return Menu;
}

// "Simuleret modul", after the simulated modules.
void AddToSimulatedModules(TDinProgram& P) {
    TPDin& PDin = P.PDin;
    PDin.SimuleretModul->addSeparator();
    QAction* SimVindue = AddItem(PDin.SimuleretModul, "Ind- og udgange...", "SimVindue");
    QObject::connect(SimVindue, &QAction::triggered, &PDin,
                     [&P] { Guarded([&] { P.SimModule().ShowBeside(&P.PDin); }); });

    // PlanWork is dereferenced unchecked, so it must be set before the menus are built.
    TPlanWork& Work = *P.PlanWork;
    PDin.SimuleretModul->addSeparator();
    Work.SimuleretAnlaeg = AddItem(PDin.SimuleretModul, "Simuleret anlæg...", "SimuleretAnlaeg");
    QObject::connect(Work.SimuleretAnlaeg, &QAction::triggered, &Work,
                     &TPlanWork::SimulatedPlantClick);
}

void AddViewMenu(TDinProgram& P) {
    TPDin& PDin = P.PDin;
    PDin.Vis = AddMenu(PDin.menuBar(), PDin.font(), "&Vis", "Vis");
    P.Trafik = AddItem(PDin.Vis, "&Trafik", "Trafik");
    QObject::connect(P.Trafik, &QAction::triggered, &PDin,
                     [&P] { Guarded([&] { ShowBeside(&P.Traffic(), &P.PDin); }); });
    P.Modullog = AddItem(PDin.Vis, "&Modullog", "Modullog");
    // Reload runs on each click, before the window is shown, so an already built log window does
    // not come up with old rows.
    QObject::connect(P.Modullog, &QAction::triggered, &PDin, [&P] {
        Guarded([&] {
            P.ModuleLog().Reload();
            ShowBeside(P.ModuleLogView.get(), &P.PDin);
        });
    });
    // The mnemonic is L because "&Modullog" in the same menu already has M.
    P.Maalevaerdier = AddItem(PDin.Vis, "Må&leværdier", "Maalevaerdier");
    QObject::connect(P.Maalevaerdier, &QAction::triggered, &PDin,
                     [&P] { Guarded([&] { ShowBeside(&P.Live(), &P.PDin); }); });
}

void AddSettingsMenu(TDinProgram& P) {
    TPDin& PDin = P.PDin;
    PDin.Indstillinger = AddMenu(PDin.menuBar(), PDin.font(), "&Indstillinger", "Indstillinger");

    QAction* Verify =
        AddItem(PDin.Indstillinger, "&Kontrollér efter programmering", "KontrolEfterProg");
    PDin.KontrolEfterProg = Verify;
    Verify->setCheckable(true);
    Verify->setChecked(Settings().VerifyAfterProgramming());
    // Connected after setChecked, so showing the stored value does not write it back to the
    // settings.
    QObject::connect(Verify, &QAction::toggled, &PDin,
                     [](bool Checked) { Settings().SetVerifyAfterProgramming(Checked); });
    // The command line may have changed it since the window was built.
    QObject::connect(PDin.Indstillinger, &QMenu::aboutToShow, &PDin, [Verify] {
        // Without the blocker, a changed value would fire toggled and be stored again. If the item
        // shows off and the setting is now on, opening the menu ticks it and stores nothing.
        const QSignalBlocker Quiet(Verify);
        Verify->setChecked(Settings().VerifyAfterProgramming());
    });

    PDin.SlukUdgange = AddItem(PDin.Indstillinger, "&Sluk udgange ved EXIT TEST", "SlukUdgange");
    PDin.SlukUdgange->setCheckable(true);
    PDin.SlukUdgange->setChecked(Settings().OutputsOffAtExit());
    QObject::connect(PDin.SlukUdgange, &QAction::toggled, &PDin,
                     [](bool On) { Guarded([&] { Settings().SetOutputsOffAtExit(On); }); });

    P.FaellesModullog = AddItem(PDin.Indstillinger, "&Fælles modullog...", "FaellesModullog");
    QObject::connect(P.FaellesModullog, &QAction::triggered, &PDin, [&P] {
        TSharedLogWindow& Window = P.SharedLog();
        Window.Reload();
        Window.show();
        // show does nothing for a window already open, so raise and activateWindow bring it
        // forward from behind others.
        Window.raise();
        Window.activateWindow();
    });

    P.Tekniker = AddItem(PDin.Indstillinger, "&Tekniker...", "Tekniker");
    QObject::connect(P.Tekniker, &QAction::triggered, &PDin, [&P] {
        TTechnicianDialog& Box = P.Technician();
        Box.Reload();
        Box.show();
        Box.raise();
        Box.activateWindow();
    });
}

void AddPlanMenu(TDinProgram& P) {
    TPDin& PDin = P.PDin;
    TPlanWork& Work = *P.PlanWork;
    Work.Anlaeg = AddMenu(PDin.menuBar(), PDin.font(), "&Anlæg", "Anlaeg");
    Work.AabnAnlaeg = AddItem(Work.Anlaeg, "&Åbn anlæg...", "AabnAnlaeg");
    Work.SenesteAnlaeg = AddMenu(Work.Anlaeg, PDin.font(), "&Seneste anlæg", "SenesteAnlaeg");
    Work.Anlaeg->addSeparator();
    Work.VisAnlaeg = AddItem(Work.Anlaeg, "&Vis anlæg", "VisAnlaeg");
    Work.Linjetest = AddItem(Work.Anlaeg, "&Linjetest", "Linjetest");
    // T, since S belongs to "&Seneste anlæg" and L to "&Linjetest".
    Work.Sloejfetest = AddItem(Work.Anlaeg, "Sløjfe&test...", "Sloejfetest");
    // Until a plan is open.
    for (QAction* Item : {Work.VisAnlaeg, Work.Linjetest, Work.Sloejfetest})
        Item->setEnabled(false);

    QObject::connect(Work.AabnAnlaeg, &QAction::triggered, &Work, &TPlanWork::OpenPlanClick);
    QObject::connect(Work.VisAnlaeg, &QAction::triggered, &Work, &TPlanWork::ShowPlanClick);
    QObject::connect(Work.Linjetest, &QAction::triggered, &Work, &TPlanWork::LineTestClick);
    QObject::connect(Work.Sloejfetest, &QAction::triggered, &Work, &TPlanWork::LoopCheckClick);
    QObject::connect(Work.SenesteAnlaeg, &QMenu::aboutToShow, &Work, &TPlanWork::FillRecentMenu);
    // Needed besides aboutToShow: this call sets whether the submenu is enabled. With no recent
    // plans it is greyed out and cannot open, so aboutToShow would not come; OpenPlan fills it
    // again and so enables it.
    Work.FillRecentMenu();
}

} // namespace

// Menus are appended, so the order of the last three calls is their order on the bar. A second
// call would add everything twice.
void BuildMainMenu(TDinProgram& Program) {
    // "COM port" is the window's, built with it.
    AddToSimulatedModules(Program);
    AddViewMenu(Program);
    AddSettingsMenu(Program);
    AddPlanMenu(Program);
}
