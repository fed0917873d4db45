/*
 * Leads a technician through a list of signal points, one test at a time, and shows and exports
 * the results. A run is a blocking call to LoopPointJob on the window's own thread; the job calls
 * back to prompt, to show live readings and to fetch answers. Buttons and the measuring field
 * leave their answer in FPending, and a prompt without one waits in a nested event loop that
 * FWaiting points to. FRunning keeps a second run from starting meanwhile. When a run ends, its
 * record goes first in FRecords, and the states on screen are worked out anew from the records.
 */
#include "views/LoopCheckView.h"

#include "controls/FormLook.h"
#include "link/DataCom.h"
#include "module/Jobs.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "views/TestReport.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The column order, shared by LoopColumnCaptions and by the cells built in SetList; the three must
// change together.
enum { ciTag, ciPlace, ciChannel, ciDescription, ciState, ciCount };

template <class T> T* Named(T* Control, const char* Name, const QString& Text) {
    Control->setObjectName(QString::fromLatin1(Name));
    Control->setAccessibleName(Text);
    return Control;
}

QString Plain(QString Text) {
    return Text.remove(QLatin1Char('&'));
}

// Made without a parent: the button gets its owner when the row it is put in joins the view's
// layout, so each one must be added to a row.
QPushButton* Button(const QString& Text, const char* Name) {
    return Named(new QPushButton(Text), Name, Plain(Text));
}

} // namespace

QStringList LoopColumnCaptions() {
    return {QStringLiteral("Tag"), QStringLiteral("Placering"), QStringLiteral("Kanal"),
            QStringLiteral("Beskrivelse"), QStringLiteral("Tilstand")};
}

TLoopCheckView::TLoopCheckView(TComUnit* Link, QWidget* Parent) : QWidget(Parent), FLink(Link) {
    setObjectName(QStringLiteral("LoopCheckView"));
    const QString Caption = QString::fromUtf8("Sløjfetest");
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    Fremdrift = Named(new QLabel, "Fremdrift", QString::fromUtf8("Fremdrift"));
    Punkter = Named(new QTableWidget(0, ciCount), "Punkter", QStringLiteral("Punkter"));
    Punkter->setHorizontalHeaderLabels(LoopColumnCaptions());
    Punkter->setSelectionBehavior(QAbstractItemView::SelectRows);
    Punkter->setSelectionMode(QAbstractItemView::SingleSelection);
    Punkter->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Punkter->horizontalHeader()->setStretchLastSection(true);
    Punkter->verticalHeader()->hide();
    KunMangler = Named(new QCheckBox(QStringLiteral("&Kun mangelliste")), "KunMangler",
                       QStringLiteral("Kun mangelliste"));
    EksporterMangelliste = Button(QStringLiteral("&Eksporter mangelliste"), "EksporterMangelliste");
    Sloejfetestrapport = Button(QString::fromUtf8("Sløjfetest&rapport"), "Sloejfetestrapport");
    MangellistePdf = Button(QStringLiteral("Mangelliste som &PDF"), "MangellistePdf");

    Instruktion = Named(new QLabel, "Instruktion", QStringLiteral("Instruktion"));
    QFont Large = Instruktion->font();
    Large.setPointSizeF(Large.pointSizeF() * 2.5);
    Large.setBold(true);
    Instruktion->setFont(Large);
    Instruktion->setWordWrap(true);
    Vaerdi = Named(new QLabel, "Vaerdi", QString::fromUtf8("Værdi"));
    QFont Medium = Vaerdi->font();
    Medium.setPointSizeF(Medium.pointSizeF() * 1.6);
    Vaerdi->setFont(Medium);

    Note = Named(new QLineEdit, "Note", QStringLiteral("Note"));
    auto* NoteLabel = new QLabel(QStringLiteral("N&ote:"));
    NoteLabel->setBuddy(Note);
    Maalt = Named(new QLineEdit, "Maalt", QString::fromUtf8("Målt (mA)"));
    Maalt->setMaximumWidth(Maalt->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10);
    auto* MaaltLabel = new QLabel(QString::fromUtf8("&Målt (mA):"));
    MaaltLabel->setBuddy(Maalt);

    Godkend = Button(QStringLiteral("&Godkend"), "Godkend");
    Fejl = Button(QStringLiteral("&Fejl"), "Fejl");
    SpringOver = Button(QStringLiteral("&Spring over"), "SpringOver");
    Naeste = Button(QString::fromUtf8("&Næste"), "Naeste");
    Stop = Button(QStringLiteral("S&top"), "Stop");

    auto* NoteRow = new QHBoxLayout;
    NoteRow->addWidget(NoteLabel);
    NoteRow->addWidget(Note, 1);
    NoteRow->addWidget(MaaltLabel);
    NoteRow->addWidget(Maalt);
    auto* Keys = new QHBoxLayout;
    for (QPushButton* B : {Godkend, Fejl, SpringOver, Naeste, Stop})
        Keys->addWidget(B);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Fremdrift);
    Layout->addWidget(Punkter, 1);
    auto* PunchRow = new QHBoxLayout;
    PunchRow->addWidget(KunMangler);
    PunchRow->addStretch(1);
    PunchRow->addWidget(EksporterMangelliste);
    PunchRow->addWidget(MangellistePdf);
    PunchRow->addWidget(Sloejfetestrapport);
    Layout->addLayout(PunchRow);
    Layout->addWidget(Instruktion);
    Layout->addWidget(Vaerdi);
    Layout->addLayout(NoteRow);
    Layout->addLayout(Keys);

    connect(Godkend, &QPushButton::clicked, this, [this] { Answer(lkPass); });
    connect(Fejl, &QPushButton::clicked, this, [this] { Answer(lkFail); });
    connect(SpringOver, &QPushButton::clicked, this, [this] { Answer(lkSkip); });
    connect(Stop, &QPushButton::clicked, this, [this] { Answer(lkStop); });
    // Starts the point with no answer given, so its first prompt waits for the technician. The
    // answer buttons instead start it with their own answer already pending. The button stays
    // enabled during a run, hence the test.
    connect(Naeste, &QPushButton::clicked, this, [this] {
        if (!FRunning)
            RunPoint(std::nullopt);
    });
    connect(KunMangler, &QCheckBox::toggled, this, [this] { ApplyFilter(); });
    connect(EksporterMangelliste, &QPushButton::clicked, this,
            [this] { Guarded([this] { ExportPunchList(); }); });
    connect(Sloejfetestrapport, &QPushButton::clicked, this,
            [this] { Guarded([this] { SavePaper(lpaReport); }); });
    connect(MangellistePdf, &QPushButton::clicked, this,
            [this] { Guarded([this] { SavePaper(lpaPunchList); }); });
    // Enter in the field answers the set point with the value typed.
    connect(Maalt, &QLineEdit::returnPressed, this, [this] { Answer(lkPass); });
    connect(Punkter, &QTableWidget::cellClicked, this, [this](int Row, int) {
        if (!FRunning && Row >= 0 && Row < FList.Points.size()) {
            FCurrent = Row;
            ShowCurrent();
        }
    });
    TabLeavesTable(Punkter);
    CloseOnEscape(this);
    resize(720, 560);
}

TLoopCheckView::~TLoopCheckView() {
    // A point waiting on an answer when the window goes is stopped: its
    // output off at once.
    if (FWaiting) {
        FPending = TLoopAnswer{lkStop};
        FWaiting->quit();
    }
}

// The table's items must be in place before ShowStates, which writes into the state column. Row
// numbers equal indexes into FList.Points, and FCurrent, clicks and the filter all rely on that.
void TLoopCheckView::SetList(const TPlan& Plan, const TSignalList& List,
                             const QList<TModuleRecord>& NewestFirst) {
    FPlan = Plan;
    FList = List;
    FRecords = NewestFirst;
    Punkter->setRowCount(int(FList.Points.size()));
    for (int I = 0; I < FList.Points.size(); ++I) {
        const TSignalPoint& P = FList.Points[I];
        const QStringList Cells = {P.Tag, P.Place, ChannelText(P.Channel), P.Description,
                                   QString()};
        for (int C = 0; C < ciCount; ++C)
            Punkter->setItem(I, C, new QTableWidgetItem(Cells[C]));
    }
    Punkter->resizeColumnsToContents();
    ShowStates();
    FCurrent = NextLoopPoint(FStates);
    ShowCurrent();
}

void TLoopCheckView::SetRecords(const QList<TModuleRecord>& NewestFirst) {
    FRecords = NewestFirst;
    ShowStates();
    // Moves on only when the current point has got a result, so a point the technician picked
    // stays picked while it is untested. During a run the choice of the next point is left to
    // RunPoint.
    if (!FRunning && FCurrent >= 0 && FCurrent < FStates.size() &&
        FStates[FCurrent] != lpNotTested) {
        FCurrent = NextLoopPoint(FStates, FCurrent);
        ShowCurrent();
    }
}

void TLoopCheckView::ShowStates() {
    // States are not kept apart from the records but derived from them each time. They must be
    // renewed before ApplyFilter, which reads FStates.
    FStates = LoopPointStates(FList, FRecords);
    for (int I = 0; I < FStates.size(); ++I)
        Punkter->item(I, ciState)->setText(LoopPointStateText(FStates[I]));
    Fremdrift->setText(LoopProgressText(FStates));
    ApplyFilter();
}

void TLoopCheckView::ApplyFilter() {
    const bool PunchOnly = KunMangler->isChecked();
    // Rows are hidden, not removed, so row numbers still match the list. With the box checked,
    // passed and untested points both disappear; only failed and skipped ones stay.
    for (int I = 0; I < FStates.size(); ++I)
        Punkter->setRowHidden(I, PunchOnly && FStates[I] != lpFailed && FStates[I] != lpSkipped);
}

void TLoopCheckView::ShowCurrent() {
    const bool Any = FCurrent >= 0 && FCurrent < FList.Points.size();
    // During a run the instruction and the value belong to the run's callbacks; writing them here
    // would wipe the prompt, since Ask calls this method too.
    if (!FRunning) {
        // What the point asks first: an output waits on the technician's
        // go-ahead, an input is worked while it is watched.
        QString Text;
        if (Any) {
            const TSignalPoint& P = FList.Points[FCurrent];
            const bool Output = P.Channel.Kind == ckDigitalOut || P.Channel.Kind == ckAnalogOut;
            Text = LoopPromptText(P, Output ? lpkSwitch : lpkWork);
        }
        Instruktion->setText(Text);
        Vaerdi->clear();
    }
    if (Any)
        Punkter->selectRow(FCurrent);
    for (QPushButton* B : {Godkend, Fejl, SpringOver, Naeste})
        B->setEnabled(Any);
    Stop->setEnabled(FRunning);
    Maalt->setEnabled(FMeasuring);
}

void TLoopCheckView::Answer(TLoopKey Key) {
    TLoopAnswer A{Key, 0, Note->text().trimmed()};
    // "Godkend" at a set point with a value typed: what was measured, for
    // the check to compare with its tolerance; none typed confirms it.
    if (FMeasuring && Key == lkPass && !Maalt->text().trimmed().isEmpty()) {
        bool Ok = false;
        A.Value = Maalt->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&Ok);
        if (!Ok) {
            Vaerdi->setText(QString::fromUtf8("Skriv den målte værdi i mA, fx 12,05"));
            Maalt->setFocus();
            return;
        }
        A.Key = lkValue;
    }
    // With no run going, an answer starts the current point and serves as its first answer: the
    // prompt already on screen need not be confirmed twice. Stop has nothing to stop then.
    if (!FRunning) {
        if (Key != lkStop)
            RunPoint(A);
        return;
    }
    // Stored before the loop is ended, as Ask reads it right after. If nothing is waiting, it
    // stays for the next Ask or Watch; a second answer before that replaces the first.
    FPending = A;
    if (FWaiting)
        FWaiting->quit();
}

void TLoopCheckView::closeEvent(QCloseEvent* Event) {
    if (FRunning)
        Answer(lkStop);
    QWidget::closeEvent(Event);
}

void TLoopCheckView::RunPoint(std::optional<TLoopAnswer> First) {
    if (FRunning || !FLink || FLink->Busy() || FCurrent < 0 || FCurrent >= FList.Points.size())
        return;
    FRunning = true;
    FPending = First;
    ShowCurrent();
    const int Index = FCurrent;
    Guarded([&] {
        TLoopCheckRun Run;
        Run.MaxReadings = MaxReadings;
        Run.ReadingPause = ReadingPause;
        Run.Technician = Technician;
        Run.Ask = [this](const TLoopPrompt& P) {
            Instruktion->setText(P.Text);
            // Set before ShowCurrent, which enables the field from it: a disabled field would not
            // take the focus below.
            FMeasuring = P.Kind == lpkMeasure;
            ShowCurrent();
            if (FMeasuring) {
                Maalt->clear();
                Maalt->setFocus();
            }
            // An answer given before the prompt is used at once. Otherwise the nested loop keeps
            // the window responding while the job waits inside this call. FWaiting must be cleared
            // before Wait goes out of scope, or a later answer would call quit on a loop that no
            // longer exists.
            if (!FPending) {
                QEventLoop Wait;
                FWaiting = &Wait;
                Wait.exec();
                FWaiting = nullptr;
            }
            FMeasuring = false;
            Maalt->clear();
            ShowCurrent();
            // A loop ended without an answer, as when the application quits, counts as a stop. The
            // reset below keeps one answer from serving two prompts.
            const TLoopAnswer A = FPending.value_or(TLoopAnswer{lkStop});
            FPending.reset();
            return A;
        };
        // Told at the reading that passed it, while the module's pause runs:
        // the technician sees it and may go to the next field device.
        Run.Passed = [this, Index](const TLoopPrompt&, const QString& Seen) {
            // Only the cell is changed, not FStates: ShowStates overwrites it from the records
            // once the run ends, so a run that ends otherwise does not stay marked as passed.
            Vaerdi->setText(Seen);
            Punkter->item(Index, ciState)->setText(LoopPointStateText(lpPassed));
        };
        Run.Watch = [this](const TLoopPrompt& P,
                           const QString& Live) -> std::optional<TLoopAnswer> {
            Instruktion->setText(P.Text);
            Vaerdi->setText(Live);
            // Never waits: an empty result means no answer has come yet. An answer is handed over
            // once.
            std::optional<TLoopAnswer> A = FPending;
            FPending.reset();
            return A;
        };
        const TLoopPointResult R =
            LoopPointJob(TJobLink{*FLink, PortSource ? PortSource() : FLink->PortName}, FPlan,
                         FList, Index, Run);
        // Put first to keep the list newest first, and done before ThrowFailure so that a failed
        // job's record is kept too. FRunning is still true at the signal, so a SetRecords called
        // from it leaves FCurrent alone.
        FRecords.prepend(R.Job.Record);
        emit RecordDone(R.Job.Record);
        ShowStates();
        FRunning = false;
        Note->clear();
        // A stopped point, or one without a result, stays current and can be run again. Otherwise
        // the search begins at the next row, and after the last row at 0.
        if (R.Outcome != loStopped && R.Outcome != loNoResult)
            FCurrent = NextLoopPoint(FStates, Index + 1 < FStates.size() ? Index + 1 : 0);
        ShowCurrent();
        // Last, so that a throw finds the record stored and the window already showing the next
        // point.
        R.Job.ThrowFailure();
    });
    // An exception from the job leaves the lambda before its own reset; without this one the view
    // would refuse every later run.
    FRunning = false;
    ShowCurrent();
}

void TLoopCheckView::ExportPunchList() {
    TFileDialogOptions Options;
    const QFileInfo List(FList.File);
    if (!FList.File.isEmpty()) {
        Options.InitialDir = List.absolutePath();
        // A list "anlaeg.csv" suggests "anlaeg-mangelliste.csv". Without a list file both folder
        // and name are left unset.
        Options.FileName = List.completeBaseName() + QStringLiteral("-mangelliste.csv");
    }
    Options.DefaultExt = QStringLiteral("csv");
    Options.FilterDescription = QStringLiteral("Mangelliste");
    Options.FilterPattern = QStringLiteral("*.csv");
    Options.OverwritePrompt = true;
    const std::optional<QString> FileName = Dialogs().SaveFileName(Options);
    // The whole list and all records are passed on; whether the table is filtered makes no
    // difference. A cancelled dialog writes nothing.
    if (FileName)
        SaveTextFile(*FileName, LoopPunchListCsv(FList, FRecords));
}

void TLoopCheckView::SavePaper(TLoopPaper Paper) {
    TFileDialogOptions Options;
    const QFileInfo List(FList.File);
    if (!FList.File.isEmpty())
        Options.InitialDir = List.absolutePath();
    // Unlike the CSV export, a name is suggested even when the list has no file; only the folder
    // depends on it.
    Options.FileName = LoopPaperFileName(Paper, FList);
    Options.DefaultExt = QStringLiteral("pdf");
    Options.FilterDescription = LoopPaperTitle(Paper);
    Options.FilterPattern = QStringLiteral("*.pdf");
    Options.OverwritePrompt = true;
    const std::optional<QString> FileName = Dialogs().SaveFileName(Options);
    if (FileName)
        WriteLoopPaper(*FileName, LoopPaperPdf(Paper, FPlan, FList, FRecords, ProgramVersion()));
}
