#pragma once
// "Sløjfetest": a cabinet's signal list walked point by point. The list with
// each point's state, how far the check has come, the current point's
// instruction large enough to read from a step away and its live value, and
// one key for each answer, so a technician with one hand on the field device
// needs the other only for a key. Each point runs as its own job
// (LoopPointJob) on the line as mounted; its record goes out by RecordDone
// for the module log, and the states are read back from the log's records.

#include "module/LoopCheck.h"
#include "module/LoopReport.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TComUnit;

class TLoopCheckView : public QWidget {
    Q_OBJECT
public:
    explicit TLoopCheckView(TComUnit* Link, QWidget* Parent = nullptr);
    ~TLoopCheckView() override;

    QLabel *Fremdrift, *Instruktion, *Vaerdi;
    QTableWidget* Punkter;
    QCheckBox* KunMangler; // the punch list only: failed and skipped points
    QLineEdit* Note;
    // What the technician measured at an analog output's set point, in mA;
    // open while a set point waits on its answer, taken by "Godkend".
    QLineEdit* Maalt;
    QPushButton *Godkend, *Fejl, *SpringOver, *Naeste, *Stop;
    QPushButton* EksporterMangelliste; // the punch list as CSV
    QPushButton* Sloejfetestrapport;   // the report as PDF
    QPushButton* MangellistePdf;       // the punch list as PDF

    // Where the points' exchanges go; the link's port without it.
    std::function<QString()> PortSource;
    QString Technician;
    // Bounds of a watched point, for tests.
    int MaxReadings = 75;
    double ReadingPause = 0.3;

    // The plan and its signal list, and the log's records newest first.
    void SetList(const TPlan& Plan, const TSignalList& List,
                 const QList<TModuleRecord>& NewestFirst);
    // The log's records again (newest first), found after the list was set:
    // the states follow; the current point moves on only if it has a state
    // by now and none is running.
    void SetRecords(const QList<TModuleRecord>& NewestFirst);
    const QList<TLoopPointState>& States() const { return FStates; }
    // The point the next key acts on; -1 when every point has a state.
    int CurrentPoint() const { return FCurrent; }
    bool Running() const { return FRunning; }

signals:
    void RecordDone(const TModuleRecord& Record);

protected:
    // Closed while a point runs (Esc, the main window's end): "Stop", so an
    // output switched on is off again before the window goes.
    void closeEvent(QCloseEvent* Event) override;

private:
    void ShowStates();
    void ShowCurrent();
    void ApplyFilter();
    // A key: an answer to the running point, or the current point started
    // with it.
    void Answer(TLoopKey Key);
    void RunPoint(std::optional<TLoopAnswer> First);
    void ExportPunchList();
    void SavePaper(TLoopPaper Paper);

    TComUnit* FLink;
    TPlan FPlan;
    TSignalList FList;
    QList<TModuleRecord> FRecords;
    QList<TLoopPointState> FStates;
    int FCurrent = -1;
    bool FRunning = false;
    bool FMeasuring = false; // a set point waits on what was measured
    std::optional<TLoopAnswer> FPending;
    QEventLoop* FWaiting = nullptr;
};

// Column captions of the points, in order.
QStringList LoopColumnCaptions();
