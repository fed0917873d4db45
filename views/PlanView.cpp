/*
 * Shows a plan as a table with one line for each row and passes the user's choices on as signals;
 * the work behind the buttons is done by whoever listens. SetPlan builds the table and must come
 * before SetStates, which only rewrites the state, time and station cells of rows that are there.
 * Table row N is Plan.Rows[N] and States[N] throughout. The text helpers at the top are also used
 * by the PDF report, so window and paper read the same.
 */
#include "views/PlanView.h"

#include "controls/FormLook.h"
#include "platform/ShownText.h"
#include "platform/Win1252.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString Caption = QString::fromUtf8("Anlæg");

// The order of the columns. PlanColumnCaptions and the cells in SetPlan are plain lists that must
// follow it; ciCount stays last, as it gives their number.
enum { ciPlace, ciType, ciAddress, ciState, ciTime, ciStation, ciNote, ciCount };

template <class T> T* Named(T* Control, const char* Name, const QString& Text) {
    Control->setObjectName(QString::fromLatin1(Name));
    Control->setAccessibleName(Text);
    return Control;
}

// The accessible name is the caption without its mnemonic sign: "Lu&k" is read as "Luk".
QPushButton* Button(const QString& Text, const char* Name) {
    QString Plain = Text;
    Plain.remove(QLatin1Char('&'));
    return Named(new QPushButton(Text), Name, Plain);
}

QString Time(const QDateTime& At) {
    return At.isValid() ? At.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

} // namespace

// A type with an output ID has two addresses, and both are shown with " / " between them; other
// types show one.
QString PlanAddressText(const TPlanRow& Row) {
    QString Text = FromAnsi(Row.Address());
    if (TypeFacts(Row.Type).OutputId)
        Text += QStringLiteral(" / ") + FromAnsi(OutputAddress(Row.Target()));
    return Text;
}

// The state's own time goes first. Without it the later of the two others is taken: programmed
// 09:10 and tested 10:25 the same day shows 10:25. With none of the three set the text is empty.
QString PlanStateTime(const TPlanRowState& State) {
    return Time(State.At.isValid() ? State.At : std::max(State.ProgrammedAt, State.TestedAt));
}

QStringList PlanColumnCaptions() {
    return {QStringLiteral("Placering"), QStringLiteral("Modultype"), QStringLiteral("Adresse"),
            QStringLiteral("Tilstand"),  QStringLiteral("Tid"),       QStringLiteral("Station"),
            QStringLiteral("Note")};
}

TPlanView::TPlanView(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName(QStringLiteral("PlanView"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    Fremdrift = Named(new QLabel, "Fremdrift", QStringLiteral("Fremdrift"));
    QFont Bold = Fremdrift->font();
    Bold.setBold(true);
    Fremdrift->setFont(Bold);

    Rows = Named(new QTableWidget, "Rows", Caption);
    Rows->setColumnCount(ciCount);
    Rows->setHorizontalHeaderLabels(PlanColumnCaptions());
    Rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    Rows->setSelectionMode(QAbstractItemView::SingleSelection);
    Rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Rows->verticalHeader()->hide();
    Rows->horizontalHeader()->setStretchLastSection(true);
    TabLeavesTable(Rows);
    // The chosen row reads the same while the technician works in the main
    // window: the selection keeps its colours when the table has no focus.
    QPalette Selection = Rows->palette();
    for (const QPalette::ColorRole Role : {QPalette::Highlight, QPalette::HighlightedText})
        Selection.setColor(QPalette::Inactive, Role, Selection.color(QPalette::Active, Role));
    Rows->setPalette(Selection);

    ProgrammerNaeste = Button(QString::fromUtf8("&Programmér næste"), "ProgrammerNaeste");
    // Replaces the Alt shortcut that the & in the caption had set. A later setText on this button
    // would set a shortcut from the caption again, and F12 would be lost.
    ProgrammerNaeste->setShortcut(QKeySequence(Qt::Key_F12));
    // Comes after setShortcut, because the tip takes the key from the button.
    ProgrammerNaeste->setToolTip(TipWithKey(
        QString::fromUtf8("Programmerer den valgte række, eller den næste der ikke er "
                          "programmeret, i modulet på adapteren, kontrollerer og vælger den næste"),
        ProgrammerNaeste->shortcut()));
    Linjetest = Button(QStringLiteral("&Linjetest"), "Linjetest");
    Linjetest->setToolTip(
        QStringLiteral("Tester alle anlæggets moduler på linjen, hvert på sin adresse"));
    Anlaegsrapport = Button(QString::fromUtf8("&Anlægsrapport"), "Anlaegsrapport");
    Anlaegsrapport->setToolTip(
        QStringLiteral("Gemmer en PDF med hver række, dens tilstand, tid og station"));
    Luk = Button(QStringLiteral("Lu&k"), "Luk");

    auto* Buttons = new QHBoxLayout;
    for (QPushButton* B : {ProgrammerNaeste, Linjetest, Anlaegsrapport})
        Buttons->addWidget(B);
    Buttons->addStretch(1);
    Buttons->addWidget(Luk);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Fremdrift);
    Layout->addWidget(Rows, 1);
    Layout->addLayout(Buttons);
    resize(820, 460);

    setTabOrder(Rows, ProgrammerNaeste);
    setTabOrder(ProgrammerNaeste, Linjetest);
    setTabOrder(Linjetest, Anlaegsrapport);
    setTabOrder(Anlaegsrapport, Luk);

    // Moving between cells of the same row is not reported, nor is the loss of the current row,
    // which arrives as -1. A row chosen by SelectRow is reported just like one chosen by hand, so
    // a listener that calls SelectRow must expect to hear of it.
    connect(Rows, &QTableWidget::currentCellChanged, this, [this](int Row, int, int Before, int) {
        if (Row >= 0 && Row != Before)
            emit RowChosen(Row);
    });
    connect(ProgrammerNaeste, &QPushButton::clicked, this, &TPlanView::ProgramNextClicked);
    connect(Linjetest, &QPushButton::clicked, this, &TPlanView::LineTestClicked);
    connect(Anlaegsrapport, &QPushButton::clicked, this, &TPlanView::ReportClicked);
    connect(Luk, &QPushButton::clicked, this, &QWidget::close);
    CloseOnEscape(this);
}

void TPlanView::SetPlan(const TPlan& Plan) {
    FPlan = Plan;
    setWindowTitle(Caption + QStringLiteral(" - ") + Plan.File.section(QLatin1Char('/'), -1));
    // Holds to the end of the method: rebuilding the rows can move the current cell, and RowChosen
    // must not go out for a table that is half filled.
    const QSignalBlocker Quiet(Rows);
    Rows->clearContents();
    Rows->setRowCount(int(Plan.Rows.size()));
    for (int I = 0; I < Plan.Rows.size(); ++I) {
        const TPlanRow& Row = Plan.Rows[I];
        // State, time and station start out empty but still get items, as SetStates uses
        // Rows->item() without asking whether there is one. A note of several lines is drawn
        // together into one.
        const QString Cells[ciCount] = {
            Row.Place, PlanTypeCaption(Row.Type), PlanAddressText(Row), {}, {},
            {},        Row.Note.simplified()};
        for (int C = 0; C < ciCount; ++C)
            Rows->setItem(I, C, new QTableWidgetItem(ShownText(Cells[C])));
    }
    // One default state for each row, so nothing from the former plan stays in FStates or in the
    // progress line. The caller sets the real states afterwards.
    QList<TPlanRowState> None;
    None.resize(Plan.Rows.size());
    SetStates(None);
    Rows->resizeColumnsToContents();
    // The same rule as in SetBusy: a plan loaded during a job must not open the button before the
    // job is over.
    ProgrammerNaeste->setEnabled(!FBusy && !Plan.Rows.isEmpty());
}

// Lists of different length are allowed; the cells are written up to the shorter of the two. The
// progress text is made from the whole of States.
void TPlanView::SetStates(const QList<TPlanRowState>& States) {
    FStates = States;
    for (int I = 0; I < States.size() && I < Rows->rowCount(); ++I) {
        const TPlanRowState& S = States[I];
        Rows->item(I, ciState)->setText(PlanStateText(S));
        // When and where the state was set: a failure's time too.
        Rows->item(I, ciTime)->setText(PlanStateTime(S));
        Rows->item(I, ciStation)->setText(ShownText(S.Station));
        // A failure stands out in the program's red; done rows in green.
        const QColor Colour = S.State == psFailed          ? QColor(Qt::darkRed)
                              : S.State == psNotProgrammed ? palette().color(QPalette::Text)
                                                           : QColor(Qt::darkGreen);
        // Colour and weight are set at every call, for ordinary rows too, so a row that failed and
        // has since been done loses its red and its bold type.
        Rows->item(I, ciState)->setForeground(Colour);
        // Chosen, a row's text is the selection's, colour or not; a failure
        // still stands out by its weight.
        QFont Font = Rows->font();
        Font.setBold(S.State == psFailed);
        Rows->item(I, ciState)->setFont(Font);
    }
    Fremdrift->setText(ProgressText(States));
    // Only the columns written here are fitted again; the widths of the others stay as they were.
    Rows->resizeColumnToContents(ciState);
    Rows->resizeColumnToContents(ciTime);
    Rows->resizeColumnToContents(ciStation);
}

int TPlanView::CurrentRow() const {
    return Rows->currentRow();
}

// Row is -1 for no choice or the index of a row in the table. At -1 there is no item to scroll to,
// hence the test.
void TPlanView::SelectRow(int Row) {
    Rows->setCurrentCell(Row, 0);
    if (Row >= 0)
        Rows->scrollToItem(Rows->item(Row, 0));
}

// Kept in FBusy so that SetPlan can take it into account. The report and "Luk" stay open during a
// job, and the line test does not depend on the plan having rows.
void TPlanView::SetBusy(bool Busy) {
    FBusy = Busy;
    ProgrammerNaeste->setEnabled(!Busy && !FPlan.Rows.isEmpty());
    Linjetest->setEnabled(!Busy);
}
