/*
 * Shows the events of the module line in a table as they come, and lets the user pause, clear,
 * copy and save them. While the window is shown, Listen has the link call LineEvent, which passes
 * each event to Show, or to FPending while paused. Show puts it in the model, whose log holds both
 * rows and counters, and starts a timer; Refresh then updates the counters and the scrolling once
 * for the whole burst. Copying and saving take their text from the same log, in the form the Hex
 * box has chosen.
 */
#include "views/TrafficView.h"

#include "controls/FormLook.h"
#include "link/DataCom.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/Exception.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

// Puts the log behind Qt's table interface. The log is changed through Add and Clear here, because
// each change has to stand between the matching begin and end calls; a change made directly on Log
// would leave the view with a wrong row count.
class TTrafficModel : public QAbstractTableModel {
public:
    // The order is that of the columns on screen and of Titles in headerData; ctCount is their
    // number.
    enum { ctTime, ctDirection, ctReplyTime, ctData, ctCount };

    TTrafficModel(QObject* Owner, int Capacity) : QAbstractTableModel(Owner), Log(Capacity) {}

    TTrafficLog Log;
    bool Hex = false;

    int rowCount(const QModelIndex& Parent = {}) const override {
        // A valid parent is a cell, and in a flat table cells have no children.
        return Parent.isValid() ? 0 : int(Log.Rows().size());
    }
    int columnCount(const QModelIndex& Parent = {}) const override {
        return Parent.isValid() ? 0 : ctCount;
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        // A row shows one line; the whole of a long one (a diagnosis, a flood)
        // is its tool tip.
        if ((Role != Qt::DisplayRole && Role != Qt::ToolTipRole) || !Index.isValid())
            return {};
        const TTrafficRow& Row = Log.Rows()[size_t(Index.row())];
        switch (Index.column()) {
        case ctTime:
            return TTrafficLog::TimeText(Row);
        case ctDirection:
            return TTrafficLog::DirectionText(Row);
        case ctData:
            return TTrafficLog::DataText(Row, Hex);
        default:
            return TTrafficLog::ReplyTimeText(Row);
        }
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
            return {};
        static const char* const Titles[] = {"Tid", "Retning", "Svartid", "Data"};
        return QString::fromUtf8(Titles[Section]);
    }

    // Each step told to the view, so a flood moves only the rows it changes.
    void Add(const TLineEvent& Event) {
        // The range is announced before the rows exist, so RowsOf must give exactly the number
        // that Log.Add appends. With 10 rows and an event of two, rows 10 to 11 are announced.
        const int First = rowCount();
        beginInsertRows({}, First, First + TTrafficLog::RowsOf(Event) - 1);
        Log.Add(Event);
        endInsertRows();
        // Asked after the insertion, so the log is over its capacity for a moment. An Excess of 2
        // removes rows 0 to 1, the oldest.
        if (const int Excess = Log.Excess()) {
            beginRemoveRows({}, 0, Excess - 1);
            Log.Trim();
            endRemoveRows();
        }
    }
    void Clear() {
        beginResetModel();
        Log.Clear();
        endResetModel();
    }
    void SetHex(bool Value) {
        Hex = Value;
        // Only the data column depends on Hex. An empty table is skipped, since it has no last row
        // to name.
        if (rowCount() > 0)
            emit dataChanged(index(0, ctData), index(rowCount() - 1, ctData));
    }
};

namespace {

// Named for tests and tools, and for a screen reader by its caption.
template <class T> T* Named(T* Control, const char* Name) {
    Control->setObjectName(QString::fromLatin1(Name));
    // A control without a "text" property, such as the table, gets an empty name here and must be
    // given one separately.
    Control->setAccessibleName(Control->property("text").toString());
    return Control;
}

} // namespace

// Link may be null; the view then opens but receives nothing. The model is a child of the view and
// is deleted with it.
TTrafficView::TTrafficView(TComUnit* Link, QWidget* Parent, int Capacity)
    : QWidget(Parent, Qt::Window), FLink(Link), FModel(new TTrafficModel(this, Capacity)) {
    setObjectName(QStringLiteral("TrafficView"));
    // A window beside the main window: closing the main window ends the
    // program also while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Trafik"));
    setAccessibleName(windowTitle());
    setFont(WindowFont());

    Pause = Named(new QPushButton(QStringLiteral("Pause"), this), "Pause");
    Pause->setCheckable(true);
    Ryd = Named(new QPushButton(QStringLiteral("Ryd"), this), "Ryd");
    Kopier = Named(new QPushButton(QString::fromUtf8("Kopiér"), this), "Kopier");
    Kopier->setShortcut(QKeySequence::Copy);
    Gem = Named(new QPushButton(QStringLiteral("Gem..."), this), "Gem");
    Hex = Named(new QCheckBox(QStringLiteral("Hex"), this), "Hex");
    Rows = Named(new QTableView(this), "Rows");
    Rows->setAccessibleName(windowTitle());
    Rows->setModel(FModel);
    // Whole rows, since KopierClick asks for selectedRows(), which leaves out rows that are only
    // partly selected.
    Rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    Rows->setWordWrap(false);
    Rows->setShowGrid(false);
    Rows->setAlternatingRowColors(true);
    Rows->verticalHeader()->hide();
    // Rows of one height: a long history scrolls without measuring each row.
    Rows->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Rows->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    Rows->horizontalHeader()->setStretchLastSection(true);
    TabLeavesTable(Rows);
    CloseOnEscape(this);
    Rows->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Rows->setColumnWidth(TTrafficModel::ctTime, 90);
    Rows->setColumnWidth(TTrafficModel::ctDirection, 70);
    Rows->setColumnWidth(TTrafficModel::ctReplyTime, 60);
    Taellere = Named(new QLabel(TTrafficLog::CountersText({}), this), "Taellere");
    Taellere->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* Buttons = new QHBoxLayout;
    for (QWidget* W : std::initializer_list<QWidget*>{Pause, Ryd, Kopier, Gem, Hex})
        Buttons->addWidget(W);
    Buttons->addStretch();
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Buttons);
    Layout->addWidget(Rows);
    Layout->addWidget(Taellere);
    resize(900, 420);

    // The counters and the scrolling follow the rows on a timer: a line that
    // chatters would otherwise lay the window out again for every row.
    FRefresh = new QTimer(this);
    // One shot for each burst: Show starts it again at the first row after it has fired, so an
    // idle line costs no timer.
    FRefresh->setSingleShot(true);
    FRefresh->setInterval(RefreshMs);
    connect(FRefresh, &QTimer::timeout, this, &TTrafficView::Refresh);
    connect(Pause, &QPushButton::toggled, this, &TTrafficView::PauseClick);
    connect(Ryd, &QPushButton::clicked, this, &TTrafficView::RydClick);
    connect(Kopier, &QPushButton::clicked, this, &TTrafficView::KopierClick);
    connect(Gem, &QPushButton::clicked, this, &TTrafficView::GemClick);
    connect(Hex, &QCheckBox::toggled, this, [this](bool On) { FModel->SetHex(On); });
}

TTrafficView::~TTrafficView() {
    // The listener holds this, so it must be removed before the view is gone. A link that is still
    // being listened to must therefore outlive the view.
    Listen(false);
}

const TTrafficLog& TTrafficView::Log() const {
    return FModel->Log;
}

void TTrafficView::Listen(bool On) {
    // Repeated calls do nothing, which matters because Qt also sends show and hide events when the
    // window is restored or minimized. Without this check a second Add would overwrite the first
    // listener's number, and that one could no longer be removed.
    if (!FLink || On == Listening())
        return;
    if (On) {
        FWatchId = FLink->LineWatch.Add([this](const TLineEvent& Event) { LineEvent(Event); });
    } else {
        FLink->LineWatch.Remove(FWatchId);
        // Zero means not listening, which is what Listening() tests.
        FWatchId = 0;
    }
}

void TTrafficView::showEvent(QShowEvent* Event) {
    Listen(true);
    QWidget::showEvent(Event);
}

void TTrafficView::hideEvent(QHideEvent* Event) {
    // Closed is hidden: a listener nobody looks at would cost every exchange.
    Listen(false);
    QWidget::hideEvent(Event);
}

void TTrafficView::LineEvent(const TLineEvent& Event) {
    // Paused events stay out of the model, so the rows and the counters both stand still.
    if (Pause->isChecked()) {
        FPending.push_back(Event);
        // Counts events, not rows. An event may give more than one row, and the log trims those
        // itself on resuming.
        while (int(FPending.size()) > FModel->Log.Capacity())
            FPending.pop_front();
        return;
    }
    Show(Event);
}

void TTrafficView::Show(const TLineEvent& Event) {
    // Taken only at the first row of a burst and before the row is added. At value 40 of maximum
    // 40 the view is at the end; once rows are in, the maximum grows and the same test would say
    // that the user had scrolled back.
    if (!FRefresh->isActive()) {
        const QScrollBar* Bar = Rows->verticalScrollBar();
        FFollow = Bar->value() == Bar->maximum();
        FRefresh->start();
    }
    FModel->Add(Event);
}

void TTrafficView::Refresh() {
    // For a direct call, as from RydClick: a timer still running would only repeat the work.
    FRefresh->stop();
    Taellere->setText(TTrafficLog::CountersText(FModel->Log.Counters()));
    Taellere->setAccessibleName(Taellere->text());
    // Following the line unless the technician scrolled back to read.
    if (FFollow)
        Rows->scrollToBottom();
}

void TTrafficView::PauseClick(bool Paused) {
    if (Paused)
        return;
    // Oldest first, so the rows keep the order in which they came.
    while (!FPending.empty()) {
        Show(FPending.front());
        FPending.pop_front();
    }
}

void TTrafficView::RydClick() {
    // Events held back by a pause go too, or they would turn up in the cleared table on resuming.
    // The pause itself stays on.
    FPending.clear();
    FModel->Clear();
    Refresh();
}

void TTrafficView::KopierClick() {
    Guarded([&] {
        QModelIndexList Selected = Rows->selectionModel()->selectedRows();
        if (Selected.isEmpty()) {
            QGuiApplication::clipboard()->setText(FModel->Log.Text(FModel->Hex));
            return;
        }
        // The selection may come in the order of the clicks; model indexes sort by row first,
        // which restores the order of time.
        std::sort(Selected.begin(), Selected.end());
        QString Text;
        for (const QModelIndex& Index : Selected)
            Text += TTrafficLog::RowLine(FModel->Log.Rows()[size_t(Index.row())], FModel->Hex) +
                    QLatin1Char('\n');
        QGuiApplication::clipboard()->setText(Text);
    });
}

void TTrafficView::GemClick() {
    Guarded([&] {
        TFileDialogOptions Options;
        Options.InitialDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        Options.FileName = QStringLiteral("trafik.txt");
        Options.DefaultExt = QStringLiteral("txt");
        Options.FilterDescription = QStringLiteral("Tekstfil");
        Options.FilterPattern = QStringLiteral("*.txt");
        Options.OverwritePrompt = true;
        Options.PathMustExist = true;
        const std::optional<QString> FileName = Dialogs().SaveFileName(Options);
        // No name means that the box was cancelled, so nothing is written and no error is shown.
        if (!FileName)
            return;
        QSaveFile File(*FileName);
        if (!File.open(QIODevice::WriteOnly | QIODevice::Text))
            throw EInOutError(File.errorString());
        // The text is taken after the box has closed, so it is the log as it stands then. The
        // result needs no test here: after a failed write commit() returns false.
        File.write(FModel->Log.Text(FModel->Hex).toUtf8());
        if (!File.commit())
            throw EInOutError(File.errorString());
    });
}
