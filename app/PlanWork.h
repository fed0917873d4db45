#pragma once
// A cabinet's plan in the program: what the "Anlæg" menu does (open a plan,
// the plans opened lately, the plan window, the whole-line test), the plan
// window's work (a row's setup into the main window, programming the next
// row with verify, the cabinet's report) and what "Simuleret anlæg..." in
// the simulated module's menu does, a simulated bench and line to try it all
// without hardware. The items are made with the rest of the menu bar
// (app/MainMenu.h).
//
// Every step of a plan goes into the module log naming the plan and the row,
// and the rows' states are read back from there, so a restart goes on where
// the work stopped.

#include "module/ModuleRecord.h"
#include "module/Plan.h"
#include "module/PlanProgress.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class TBackgroundSearch;
class TComUnit;
class TLineTestView;
class TLoopCheckView;
class TModuleSimulator;
class TPDin;
class TPlanView;
class TSimPlantWindow;
struct TLineRound;
struct TModuleLogContents;

class TPlanWork : public QObject {
    Q_OBJECT
public:
    TPlanWork(TPDin& PDin, TComUnit& Link);
    ~TPlanWork() override;

    QMenu *Anlaeg = nullptr, *SenesteAnlaeg = nullptr;
    QAction *AabnAnlaeg = nullptr, *VisAnlaeg = nullptr, *Linjetest = nullptr,
            *Sloejfetest = nullptr, *SimuleretAnlaeg = nullptr, *AnlaegIndUd = nullptr;

    // Made with the first plan opened.
    std::unique_ptr<TPlanView> PlanView;
    std::unique_ptr<TLineTestView> LineTestView;
    // Made with the first signal list chosen.
    std::unique_ptr<TLoopCheckView> LoopCheckView;
    // The simulated installation's field side ("Simuleret anlæg"), made
    // with the first simulated installation.
    std::unique_ptr<TSimPlantWindow> SimPlantWindow;

    // Opens the plan and shows it with its rows' states; a plan that cannot
    // be read is told in a warning box and the plan before stays.
    void OpenPlan(const QString& FileName);
    void OpenPlanClick();
    // "Vis anlæg": the plan window again, its rows' states read anew.
    void ShowPlanClick();
    // "Seneste anlæg" lists the plans opened lately, as it opens.
    void FillRecentMenu();
    // The plan in force; nothing before one is opened.
    const std::optional<TPlan>& Plan() const { return FPlan; }

    // The rows' states again from the module log: this station's at once
    // (with what the shared log said last), every station's when the shared
    // log's search has ended; it runs off the window's thread, and a new
    // refresh cuts the one before.
    void Refresh();
    // Whether a search runs whose states are not shown yet (the plan's, the
    // loop check's points', the cabinet's report).
    bool Searching() const;

    // Programs the chosen row, or the next one not done, with verify into
    // the module on the adapter; marks it and chooses the next. It goes by
    // the states known at once (this station's log as it is, the shared
    // log's last word), never waiting for the shared log: a row another
    // station has done since is the one case it cannot know, and the job
    // reads the module before writing and never writes one programmed
    // already as another row.
    void ProgramNextClick();
    void LineTestClick();
    // "Sløjfetest...": a signal list of the plan chosen and walked point by
    // point; its points' states from the module log.
    void LoopCheckClick();
    void OpenSignalList(const QString& FileName);
    void ReportClick();
    // A simulated bench that offers a new module of the next row's type for
    // each programming, and a simulated line of the plan's modules for the
    // whole-line test.
    void SimulatedPlantClick();
    // "Anlæggets ind- og udgange...": the field side of the simulated
    // installation's line beside the main window again.
    void SimulatedFieldClick();

    // The simulated bench and line, while they run.
    TModuleSimulator* SimulatedBench() const { return FBench.get(); }
    TModuleSimulator* SimulatedLine() const { return FLine.get(); }

    // Plans opened lately, newest first.
    static QStringList RecentPlans();

signals:
    // A step of the plan was done; for the module log and its window.
    void RecordDone(const TModuleRecord& Record);

private:
    void ShowPlan();
    void ChooseRow(int Row);
    void RememberPlan(const QString& FileName);
    // A round of the line test, its record made against the plan it ran on,
    // which need not be the one in force by now.
    void KeepRound(const TLineRound& Round, const TModuleRecord& Record);
    void WriteReport(const QString& FileName, const TPlan& Plan, const TModuleLogContents& Log);
    // The bench offers a new, unprogrammed module of the type of Row.
    void OfferModule(int Row);
    // F12 in Window does what "Programmér næste" does.
    void AddProgramNextKey(QWidget* Window);

    TPDin& FPDin;
    TComUnit& FLink;
    // The plan's states, the loop check's points', the cabinet's report:
    // each search cuts only its own kind's before it.
    TBackgroundSearch *FPlanSearch, *FLoopSearch, *FReportSearch;
    std::optional<TPlan> FPlan;
    std::unique_ptr<TModuleSimulator> FBench, FLine;
    QString FLoggedAnswers; // the answers of the last round logged
};
