#pragma once
// "Modullog": the module log, newest first, filtered by ID or date; the rows
// shown go out as CSV, and the test record of the module of the chosen row
// as a PDF. A separate, non-modal window beside the main window.

#include "records/ModuleLog.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TModuleLogView : public QWidget {
    Q_OBJECT
public:
    explicit TModuleLogView(QWidget* Parent = nullptr);

    QLabel *LblId, *LblDato, *Skipped;
    QLineEdit *FilterId, *FilterDato;
    QTableWidget* Rows;
    QPushButton *Opdater, *EksporterCsv, *GemTestrapport, *Luk;

    // Reads the log again and shows what the filters let through.
    void Reload();
    // The records shown, in the order shown.
    const QList<TModuleRecord>& Shown() const { return FShown; }

    void ExportCsvClick();
    void SaveReportClick();

private:
    void ApplyFilter();

    TModuleLogContents FLog;
    QList<TModuleRecord> FShown;
};
