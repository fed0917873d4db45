/*
 * Puts together the log window, turns its filter fields into log searches and shows what they
 * find. An edited filter goes through ApplyFilter to FSearch, whose result comes back to Show;
 * Show writes the notes above the table and keeps the records in FShown, and ShowRows fills the
 * table from them. Table row N is FShown[N], and both the CSV file and the choice of a module for
 * a test report rest on that match. The report runs its own search on FReportSearch, so an edited
 * filter does not cut it, and its file is written when that search ends.
 */
#include "views/ModuleLogView.h"

#include "controls/FormLook.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/ShownText.h"
#include "platform/Win1252.h"
#include "records/BackgroundSearch.h"
#include "views/TestReport.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("Modullog");

// Without a Text the object name also serves as the accessible name, so a screen reader has
// something to read for a control that shows no caption of its own.
template <class T> T* Named(T* Control, const char* Name, const QString& Text = {}) {
    Control->setObjectName(QString::fromLatin1(Name));
    Control->setAccessibleName(Text.isEmpty() ? QString::fromLatin1(Name) : Text);
    return Control;
}

QString Documents() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

TModuleLogView::TModuleLogView(QWidget* Parent)
    : QWidget(Parent, Qt::Window), FSearch(new TBackgroundSearch(this)),
      FReportSearch(new TBackgroundSearch(this)) {
    // The lambda reads the window's Busy each time it is asked, so Busy may be set, or changed,
    // after construction. While it is empty the answer is false, and the empty function is never
    // called.
    for (TBackgroundSearch* Search : {FSearch, FReportSearch})
        Search->Busy = [this] { return Busy && Busy(); };
    setObjectName(QStringLiteral("ModuleLogView"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    LblId = Named(new QLabel(QStringLiteral("&ID:")), "LblId", QStringLiteral("ID:"));
    FilterId = Named(new QLineEdit, "FilterId", QStringLiteral("ID:"));
    LblId->setBuddy(FilterId);
    LblDato = Named(new QLabel(QStringLiteral("&Dato:")), "LblDato", QStringLiteral("Dato:"));
    FilterDato = Named(new QLineEdit, "FilterDato", QStringLiteral("Dato:"));
    FilterDato->setPlaceholderText(QString::fromUtf8("åååå-mm-dd"));
    LblDato->setBuddy(FilterDato);
    LblResultat =
        Named(new QLabel(QStringLiteral("&Resultat:")), "LblResultat", QStringLiteral("Resultat:"));
    FilterResultat = Named(new QComboBox, "FilterResultat", QStringLiteral("Resultat:"));
    // "alle" has to stay the first entry: ApplyFilter takes index 0 as no choice of result. The
    // entries after it carry their TRecordResult as item data, so their order may follow
    // RecordResults() freely.
    FilterResultat->addItem(QStringLiteral("alle"));
    for (TRecordResult R : RecordResults())
        FilterResultat->addItem(ResultText(R), int(R));
    LblResultat->setBuddy(FilterResultat);
    LblStation =
        Named(new QLabel(QStringLiteral("&Station:")), "LblStation", QStringLiteral("Station:"));
    FilterStation = Named(new QLineEdit, "FilterStation", QStringLiteral("Station:"));
    LblStation->setBuddy(FilterStation);
    Skipped = Named(new QLabel, "Skipped", QStringLiteral("Sprunget over"));
    Skipped->setTextFormat(Qt::PlainText); // a server's message is never markup
    Skipped->setWordWrap(true);

    Rows = Named(new QTableWidget, "Rows", Caption);
    const QStringList Heads = {
        QStringLiteral("Tid"),   QStringLiteral("Handling"),   QStringLiteral("Resultat"),
        QStringLiteral("Port"),  QStringLiteral("Modul"),      QStringLiteral("Type"),
        QStringLiteral("ID"),    QStringLiteral("Nr."),        QStringLiteral("Ud-ID"),
        QStringLiteral("Setup"), QString::fromUtf8("Værdier"), QStringLiteral("Station")};
    // The column count comes from Heads, while ShowRows writes as many cells as its own array
    // holds. A new column needs an entry at the same place in both.
    Rows->setColumnCount(int(Heads.size()));
    Rows->setHorizontalHeaderLabels(Heads);
    Rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    Rows->setSelectionMode(QAbstractItemView::SingleSelection);
    Rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Rows->verticalHeader()->hide();
    Rows->horizontalHeader()->setStretchLastSection(true);
    TabLeavesTable(Rows);

    Opdater =
        Named(new QPushButton(QStringLiteral("&Opdater")), "Opdater", QStringLiteral("Opdater"));
    EksporterCsv = Named(new QPushButton(QStringLiteral("&Eksporter CSV")), "EksporterCsv",
                         QStringLiteral("Eksporter CSV"));
    GemTestrapport = Named(new QPushButton(QStringLiteral("&Gem testrapport")), "GemTestrapport",
                           QStringLiteral("Gem testrapport"));
    Luk = Named(new QPushButton(QStringLiteral("&Luk")), "Luk", QStringLiteral("Luk"));

    auto* Filters = new QHBoxLayout;
    Filters->addWidget(LblId);
    Filters->addWidget(FilterId);
    Filters->addWidget(LblDato);
    Filters->addWidget(FilterDato);
    Filters->addWidget(LblResultat);
    Filters->addWidget(FilterResultat);
    Filters->addWidget(LblStation);
    Filters->addWidget(FilterStation);
    Filters->addStretch(1);
    auto* Buttons = new QHBoxLayout;
    for (QPushButton* B : {Opdater, EksporterCsv, GemTestrapport})
        Buttons->addWidget(B);
    Buttons->addStretch(1);
    Buttons->addWidget(Luk);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Filters);
    Layout->addWidget(Skipped);
    Layout->addWidget(Rows, 1);
    Layout->addLayout(Buttons);
    resize(900, 420);

    // Each call puts its second control right after its first, so the calls follow the chain from
    // the ID field to "Luk". A new control needs the pair around it split in two.
    setTabOrder(FilterId, FilterDato);
    setTabOrder(FilterDato, FilterResultat);
    setTabOrder(FilterResultat, FilterStation);
    setTabOrder(FilterStation, Rows);
    setTabOrder(Rows, Opdater);
    setTabOrder(Opdater, EksporterCsv);
    setTabOrder(EksporterCsv, GemTestrapport);
    setTabOrder(GemTestrapport, Luk);

    // Connected only now, when the controls are filled: the first addItem moves the combo box from
    // index -1 to 0, which would otherwise start a search in the middle of construction. The
    // signals also come when code sets a filter, not only when someone types.
    connect(FilterId, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(FilterDato, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(FilterResultat, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(FilterStation, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(Opdater, &QPushButton::clicked, this, [this] { Guarded([this] { Reload(); }); });
    connect(EksporterCsv, &QPushButton::clicked, this, &TModuleLogView::ExportCsvClick);
    connect(GemTestrapport, &QPushButton::clicked, this, &TModuleLogView::SaveReportClick);
    connect(Luk, &QPushButton::clicked, this, &QWidget::close);
    CloseOnEscape(this);
}

TModuleLogView::~TModuleLogView() = default;

void TModuleLogView::Reload() {
    ApplyFilter();
}

bool TModuleLogView::Searching() const {
    return FSearch->Running();
}

bool TModuleLogView::Reporting() const {
    return FReportSearch->Running();
}

// Runs at each change of a filter, so it must cope with half-typed text. The ID and the station
// are matched by how they begin, and blanks around them do not count.
void TModuleLogView::ApplyFilter() {
    // Cut before the date is looked at. On the early return below no new search is started that
    // would replace the old one, and the old one's rows could then appear under the message about
    // the date.
    FSearch->Cut();
    TLogQuery Query;
    Query.Id = FilterId->text().trimmed();
    Query.IdPrefix = true;
    Query.Station = FilterStation->text().trimmed();
    Query.StationPrefix = true;
    // At index 0, "alle", Query.Result is left as the query was made. From index 1 on, the number
    // stored with the entry is turned back into the enum.
    if (FilterResultat->currentIndex() > 0)
        Query.Result = TRecordResult(FilterResultat->currentData().toInt());
    Query.Limit = RowLimit;
    // A date, or the start of one: "2026-12" is the month. A text that is no
    // date (yet) shows nothing rather than everything.
    const QString Date = FilterDato->text().trimmed();
    // An empty field is no error: it gives a query without Since and Until. Only text that is
    // there but yields no span leads to the message.
    const auto Span = DateSpan(Date);
    if (!Date.isEmpty() && !Span) {
        // Show comes first because it sets both the text and the visibility of the Skipped label.
        // Called after the message, it would find no notes in the empty log and hide the label
        // again.
        Show({});
        Skipped->setText(ShownText(
            QString::fromUtf8("Datoen kan ikke læses: %1 (skriv fx 15-03-2026, 15/3 eller 2026-03)")
                .arg(Date)));
        Skipped->setVisible(true);
        return;
    }
    if (Span) {
        Query.Since = Span->first;
        Query.Until = Span->second;
    }
    // The table keeps its former rows until the callback runs; nothing is cleared when the search
    // starts.
    FSearch->Start(Query, [this](const TModuleLogContents& Log) { Show(Log); });
}

// To be called by whoever supplies Busy when the exchange is over. Both searches are told, since
// rows for the window and records for a report may each be waiting.
void TModuleLogView::ExchangeEnded() {
    FSearch->ExchangeEnded();
    FReportSearch->ExchangeEnded();
}

// The notes are independent of each other and may stand together: with 2 unreadable lines and a
// cut-off result the label reads "2 linjer i loggen kunne ikke læses og er sprunget over; Viser de
// nyeste 5000 linjer". With no notes the label is hidden and takes no room. A failure to reach a
// log does not stop the records that were found from being shown.
void TModuleLogView::Show(const TModuleLogContents& Log) {
    FLog = Log;
    QStringList Notes;
    if (FLog.Skipped > 0)
        Notes << QString::fromUtf8("%1 linjer i loggen kunne ikke læses og er sprunget over")
                     .arg(FLog.Skipped);
    if (FLog.Truncated)
        Notes << QString::fromUtf8("Viser de nyeste %1 linjer").arg(RowLimit);
    if (!FLog.SharedFailure.isEmpty())
        Notes << QString::fromUtf8("Den fælles modullog kan ikke nås; viser denne stations: %1")
                     .arg(FLog.SharedFailure);
    if (!FLog.LocalFailure.isEmpty())
        Notes << QString::fromUtf8("Modulloggen kunne ikke læses helt: %1").arg(FLog.LocalFailure);
    Skipped->setText(ShownText(Notes.join(QStringLiteral("; "))));
    Skipped->setVisible(!Notes.isEmpty());
    // Set before ShowRows, which takes no argument and reads FShown.
    FShown = FLog.Records;
    ShowRows();
}

void TModuleLogView::ShowRows() {
    // Down to no rows first, which drops the old items and the chosen row with them. Otherwise a
    // row chosen among the former records would stay chosen and point to another record at the
    // same index, and a report could be made for the wrong module.
    Rows->setRowCount(0);
    Rows->setRowCount(int(FShown.size()));
    for (int Row = 0; Row < FShown.size(); ++Row) {
        const TModuleRecord& R = FShown[Row];
        // In the order of Heads in the constructor. A record without a type gets an empty cell, as
        // R.Type may hold nothing, and Setup is turned from Windows-1252 bytes into text before it
        // is shown.
        const QString Cells[] = {RecordTime(R),
                                 OperationText(R.Operation),
                                 ResultText(R.Result),
                                 R.Port,
                                 R.ModuleName,
                                 R.Type ? QString::fromLatin1(ModuleName(*R.Type)) : QString(),
                                 R.Id,
                                 R.Number,
                                 R.OutputId,
                                 FromAnsi(R.Setup),
                                 RecordValues(R),
                                 R.Station};
        for (int Column = 0; Column < int(std::size(Cells)); ++Column)
            Rows->setItem(Row, Column, new QTableWidgetItem(ShownText(Cells[Column])));
    }
    // Measured once, after the last row is in, so the widths fit all the rows and the measuring is
    // not repeated for each.
    Rows->resizeColumnsToContents();
}

// Writes FShown and not the log, so the filters and RowLimit decide what is in the file. A
// cancelled dialog ends it without a file and without Saved.
void TModuleLogView::ExportCsvClick() {
    Guarded([this] {
        TFileDialogOptions Options;
        Options.InitialDir = Documents();
        Options.FileName = QStringLiteral("modullog.csv");
        Options.DefaultExt = QStringLiteral("csv");
        Options.FilterDescription = QStringLiteral("CSV");
        Options.FilterPattern = QStringLiteral("*.csv");
        Options.OverwritePrompt = true;
        const std::optional<QString> FileName = Dialogs().SaveFileName(Options);
        if (!FileName)
            return;
        SaveTextFile(*FileName, ModuleLogCsv(FShown));
        emit Saved(QStringLiteral("Modullog gemt: ") + *FileName);
    });
}

void TModuleLogView::SaveReportClick() {
    Guarded([this] {
        const int Row = Rows->currentRow();
        // currentRow is -1 when no row is chosen. A record without an ID is turned away as well,
        // since the ID is what the report's search looks for.
        if (Row < 0 || Row >= FShown.size() || FShown[Row].Id.isEmpty()) {
            Dialogs().MessageBox(QString::fromUtf8("Vælg en linje med modulets ID"), Caption,
                                 TMsgDlgType::mtInformation);
            return;
        }
        const TModuleRecord& One = FShown[Row];
        TFileDialogOptions Options;
        Options.InitialDir = Documents();
        Options.FileName = TestReportFileName(One);
        Options.DefaultExt = QStringLiteral("pdf");
        Options.FilterDescription = QStringLiteral("PDF");
        Options.FilterPattern = QStringLiteral("*.pdf");
        Options.OverwritePrompt = true;
        const std::optional<QString> FileName = Dialogs().SaveFileName(Options);
        if (!FileName)
            return;
        // From the whole log, not only the rows the filter lets through: the
        // record covers every test of the module. The search runs off the
        // window's thread; the file is written when it has ended.
        TLogQuery OfModule;
        // Only the ID is set. The prefix match, the row limit and the filters that ApplyFilter
        // puts in its query are left out, as another module whose ID merely begins the same does
        // not belong in the report.
        OfModule.Id = One.Id;
        // The file name and the record are captured by value: this method has returned by the time
        // the search ends, and its locals are gone.
        FReportSearch->Start(OfModule,
                             [this, FileName = *FileName, One](const TModuleLogContents& Log) {
                                 // The Guarded around the click has ended long before this runs,
                                 // so the writing needs one of its own.
                                 Guarded([&] { WriteReport(FileName, One, Log); });
                             });
    });
}

// The records found by ID are narrowed by RecordsOfModule to those of One's module. If the shared
// log could not be reached, the report is still written from what was found, and the note says so.
// Saved is emitted last, so an exception from the writing leaves no message about a saved file.
void TModuleLogView::WriteReport(const QString& FileName, const TModuleRecord& One,
                                 const TModuleLogContents& Log) {
    WriteTestReport(FileName, RecordsOfModule(Log.Records, One));
    QString Note = QStringLiteral("Testrapport gemt: ") + FileName;
    if (!Log.SharedFailure.isEmpty())
        Note += SharedShortfallNote(Log.SharedFailure);
    emit Saved(Note);
}
