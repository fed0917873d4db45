#pragma once
// "Modullog": the module log's whole history - every station's, when the
// shared log is set - searched by ID, date, result and station, newest first;
// the rows shown go out as CSV, and the test record of the module of the
// chosen row as a PDF. A separate, non-modal window beside the main window.

#include "records/ModuleLog.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TBackgroundSearch;

class TModuleLogView : public QWidget {
    Q_OBJECT
public:
    explicit TModuleLogView(QWidget* Parent = nullptr);
    ~TModuleLogView() override;

    QLabel *LblId, *LblDato, *LblResultat, *LblStation, *Skipped;
    QLineEdit *FilterId, *FilterDato, *FilterStation;
    QComboBox* FilterResultat;
    QTableWidget* Rows;
    QPushButton *Opdater, *EksporterCsv, *GemTestrapport, *Luk;

    // Searches the log again and shows what the filters let through, when
    // the search has ended: it runs off the window's thread, and a newer
    // one (a key typed) cuts the one before.
    void Reload();
    // Whether a search runs whose rows are not shown yet.
    bool Searching() const;
    // Whether a test report waits for its search to end.
    bool Reporting() const;

    // Whether an exchange with a module is under way: rows found meanwhile
    // wait for its end (ExchangeEnded), so showing them never holds up a
    // reply. Empty: never.
    std::function<bool()> Busy;
    void ExchangeEnded();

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
    void Show(const TModuleLogContents& Log);
    void ShowRows();
    void WriteReport(const QString& FileName, const TModuleRecord& One,
                     const TModuleLogContents& Log);

    // The rows shown; the records of a test report's module. Both are cut
    // when the window goes.
    TBackgroundSearch *FSearch, *FReportSearch;
    TModuleLogContents FLog;
    QList<TModuleRecord> FShown;
};
