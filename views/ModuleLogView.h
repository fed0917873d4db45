#pragma once
// "Modullog": the module log's whole history - every station's, when the
// shared log is set - searched by ID, date, result and station, newest first;
// the rows shown go out as CSV, and the test record of the module of the
// chosen row as a PDF. A separate, non-modal window beside the main window.

#include "records/ModuleLog.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TModuleLogView : public QWidget {
    Q_OBJECT
public:
    explicit TModuleLogView(QWidget* Parent = nullptr);

    QLabel *LblId, *LblDato, *LblResultat, *LblStation, *Skipped;
    QLineEdit *FilterId, *FilterDato, *FilterStation;
    QComboBox* FilterResultat;
    QTableWidget* Rows;
    QPushButton *Opdater, *EksporterCsv, *GemTestrapport, *Luk;

    // Searches the log again and shows what the filters let through.
    void Reload();

    // The most rows the window shows: the newest of a search that finds more.
    static constexpr int RowLimit = 5000;
    // The records shown, in the order shown.
    const QList<TModuleRecord>& Shown() const { return FShown; }

    void ExportCsvClick();
    void SaveReportClick();

signals:
    // A file was saved: "Modullog gemt: FILE", "Testrapport gemt: FILE",
    // for the main window's status line.
    void Saved(const QString& Note);

private:
    void ApplyFilter();
    void ShowRows();

    TModuleLogContents FLog;
    QList<TModuleRecord> FShown;
};
