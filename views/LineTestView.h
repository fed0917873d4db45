#pragma once
// "Linjetest": the whole-line test of a plan's modules, live. One tile per
// module (place, address, whether and how it answers, its values, a lamp),
// the time a round takes and the missing answers, round after round until
// "STOP". A separate, non-modal window beside the main window.

#include "module/LineTest.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class TComUnit;
class TLedAuto;

class TLineTestView : public QWidget {
    Q_OBJECT
public:
    explicit TLineTestView(TComUnit* Link, QWidget* Parent = nullptr);
    ~TLineTestView() override;

    // The plan whose line is tested; ends a run of another plan first.
    void SetPlan(const TPlan& Plan);
    // The port the line hangs on, asked at each start.
    std::function<QString()> PortSource;

    QCheckBox* MedtagUdgange;
    QPushButton *Start, *Stop, *Luk;
    QLabel *Runde, *Rundetid, *Mangler;

    // One module's tile.
    struct TTile {
        QWidget* Frame;
        QLabel *Place, *Address, *State, *Values, *Missing;
        TLedAuto* Lamp;
    };
    const QList<TTile>& Tiles() const { return FTiles; }

    // Runs rounds until "STOP", the window closes or a round fails. "STOP"
    // ends the round after the module being asked; a round cut short or
    // ended by a lost device says so and is handed on as such.
    void StartClick();
    void StopClick();
    bool Running() const { return FRunning; }
    // Tests: ends the run after this many rounds (0: until stopped).
    int RoundLimit = 0;
    // How long a module's reply is waited for.
    uint32_t ReplyBoundMs = 1000;

signals:
    // After every round, also one cut short or lost, with its record (of the
    // plan it ran on), for the module log.
    void RoundDone(const TLineRound& Round, const TModuleRecord& Record);

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildTiles();
    void ShowModule(const TLineTest& Test, const TLineModuleResult& Result);
    void ShowRound(const TLineTest& Test, const TLineRound& Round);

    TComUnit* FLink;
    TPlan FPlan;
    std::optional<TPlan> FPendingPlan;
    QWidget* FTileArea;
    QGridLayout* FTileGrid;
    QList<TTile> FTiles;
    bool FRunning = false, FStop = false;
};
