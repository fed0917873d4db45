#pragma once
// "Anlæg": a cabinet's plan, one row per module with its place, address and
// state, and how far the work has come. Choosing a row hands its setup to
// the main window; "Programmér næste" asks for the next row not yet done to
// be programmed; "Linjetest" and "Anlægsrapport" act on the whole plan. A
// separate, non-modal window beside the main window; it shows, the program
// does the work (it knows the link, the log and the main window).

#include "module/PlanProgress.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

class TPlanView : public QWidget {
    Q_OBJECT
public:
    explicit TPlanView(QWidget* Parent = nullptr);

    QLabel* Fremdrift; // "12 af 40 programmeret"
    QTableWidget* Rows;
    QPushButton *ProgrammerNaeste, *Linjetest, *Anlaegsrapport, *Luk;

    void SetPlan(const TPlan& Plan);
    const TPlan& Plan() const { return FPlan; }
    // Shows each row's state, one per row of the plan.
    void SetStates(const QList<TPlanRowState>& States);
    const QList<TPlanRowState>& States() const { return FStates; }

    // The chosen row, -1 for none; choosing one sends RowChosen.
    int CurrentRow() const;
    void SelectRow(int Row);

    // "Programmér næste" is off while an exchange runs.
    void SetBusy(bool Busy);

signals:
    void RowChosen(int Row);
    void ProgramNextClicked();
    void LineTestClicked();
    void ReportClicked();

private:
    TPlan FPlan;
    QList<TPlanRowState> FStates;
    bool FBusy = false;
};

// Column captions of the rows, in order.
QStringList PlanColumnCaptions();
// A row's address, an in/out module's two: "B01D1 / S01D1".
QString PlanAddressText(const TPlanRow& Row);
// When the row's state was set, "2026-12-16 14:05"; empty before any step.
QString PlanStateTime(const TPlanRowState& State);
