#pragma once
// The traffic view: every request and reply on the module line as it
// happens, with its time, direction, bytes and reply time, the counters of
// the session, and after each time-out a line on what the line did. A window
// of its own beside the main window and the test window, never modal.
//
// It listens to the link's line watch only while it is shown: closed or
// hidden it is no listener, so the exchanges build no event for it.
// Everything runs on the GUI thread.

#include "views/TrafficLog.h"

#include <QWidget>
#include <deque>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class TComUnit;
class TTrafficModel;

class TTrafficView : public QWidget {
    Q_OBJECT
public:
    // Capacity: the rows kept (tests choose a small one).
    explicit TTrafficView(TComUnit* Link, QWidget* Parent = nullptr,
                          int Capacity = TTrafficLog::DefaultCapacity);
    ~TTrafficView() override;

    QPushButton *Pause, *Ryd, *Kopier, *Gem;
    QCheckBox* Hex;
    QTableView* Rows;
    QLabel* Taellere;

    const TTrafficLog& Log() const;
    // Whether the view listens to the line now.
    bool Listening() const { return FWatchId != 0; }

    // Shows the counters and follows the newest row now; otherwise done at
    // most every RefreshMs while rows come.
    void Refresh();
    static constexpr int RefreshMs = 100;

    void PauseClick(bool Paused);
    void RydClick();
    void KopierClick(); // the selected rows, all when none is selected
    void GemClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void LineEvent(const TLineEvent& Event);
    void Show(const TLineEvent& Event);
    void Listen(bool On);

    TComUnit* FLink;
    TTrafficModel* FModel;
    QTimer* FRefresh;
    bool FFollow = true; // the newest row was in view when rows began to come
    int FWatchId = 0;
    // What came while paused, shown on resuming; bounded like the log.
    std::deque<TLineEvent> FPending;
};
