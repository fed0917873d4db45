#include "editor/StatusLine.h"

#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "platform/NetworkPort.h"
#include "platform/ShownText.h"

#include <QLabel>
#include <QStatusBar>
#include <QTextDocument>
#include <QTime>
#include <QVBoxLayout>

namespace {

const QString Dot = QStringLiteral("  ·  ");

int LineWidth(const TPDin& Window) {
    return Window.centralWidget()->width() - 8;
}

// "COM1" is a name the technician chose; the device behind it is said too.
QString Described(const QString& PortName, const QString& SimulatedPath) {
    QString Text = PortName;
    if (!PortName.startsWith(QLatin1Char('/')) && !IsNetworkPortName(PortName))
        Text += QStringLiteral(" (") + PortDevice(PortName) + QLatin1Char(')');
    if (!SimulatedPath.isEmpty() && SamePortDevice(PortName, SimulatedPath))
        Text += QStringLiteral(" (simuleret)");
    return Text;
}

} // namespace

QString PortStatusText(const TPortState& S) {
    QString Text = S.Open ? QStringLiteral("Port åben: ") + Described(S.OpenPort, S.SimulatedPath)
                          : QStringLiteral("Port lukket");
    if (!S.Chosen.isEmpty() && !(S.Open && SamePortDevice(S.OpenPort, S.Chosen)))
        Text += Dot + QStringLiteral("valgt: ") + Described(S.Chosen, S.SimulatedPath);
    return Text;
}

QString OperationStatusText(const TModuleRecord& Record) {
    QString Text = Record.Time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") +
                   OperationText(Record.Operation) + QStringLiteral(": ") +
                   ResultText(Record.Result);
    // "intet svar" says it all; other failures say what went wrong in their box.
    if (Record.Result != rrOk && Record.Result != rrNoReply && !Record.Message.trimmed().isEmpty())
        Text += QStringLiteral(" (") + Record.Message.trimmed() + QLatin1Char(')');
    return Text;
}

QString FileStatusText(const QString& File) {
    return QStringLiteral("Fil: ") + (File.isEmpty() ? QStringLiteral("ingen") : File);
}

TStatusLine::TStatusLine(TPDin& Window) : QObject(&Window), FWindow(Window) {
    setObjectName(QStringLiteral("StatusLine"));
    QStatusBar* Bar = Window.statusBar();
    Bar->setObjectName(QStringLiteral("StatusBar"));
    // The window keeps its fixed size; a grip would offer a resize that never happens.
    Bar->setSizeGripEnabled(false);
    auto* Lines = new QWidget(Bar);
    Lines->setObjectName(QStringLiteral("StatusLines"));
    auto* Layout = new QVBoxLayout(Lines);
    Layout->setContentsMargins(2, 0, 2, 2);
    Layout->setSpacing(0);
    const auto Line = [&](const char* Name) {
        auto* L = new QLabel(Lines);
        L->setObjectName(QString::fromLatin1(Name));
        L->setTextFormat(Qt::PlainText); // a file name or a module's text is never markup
        // One line of text as wide as the controls above, sized now, so the
        // lines measure right before the window is first laid out.
        L->setFixedSize(LineWidth(Window), L->fontMetrics().height());
        Layout->addWidget(L);
        return L;
    };
    StatusPort = Line("StatusPort");
    StatusLast = Line("StatusLast");
    StatusFile = Line("StatusFile");
    StatusLog = Line("StatusLog");
    StatusLog->hide();
    Bar->addWidget(Lines, 1);

    SetLine(StatusLast, QStringLiteral("Intet udført endnu"));
    SetLine(StatusFile, FileStatusText({}));
    connect(&Window, &TPDin::OperationDone, this, &TStatusLine::ShowRecord);
    connect(&Window.ChosenPort(), &TChosenPort::Changed, this, &TStatusLine::RefreshPort);
    RefreshPort();
}

void TStatusLine::SetComUnit(TComUnit* Link) {
    disconnect(FPortConnection);
    disconnect(FBusyConnection);
    FLink = Link;
    if (Link) {
        FPortConnection = connect(Link, &TComUnit::PortChanged, this, &TStatusLine::RefreshPort);
        // A device lost under an exchange closes the port inside the
        // component; the exchange's end is when that shows.
        FBusyConnection =
            connect(Link, &TComUnit::BusyChanged, this, [this](bool) { RefreshPort(); });
    }
    RefreshPort();
}

void TStatusLine::RefreshPort() {
    TPortState State;
    State.Open = FLink && FLink->PortOpen();
    if (State.Open)
        State.OpenPort = FLink->PortName;
    State.Chosen = FWindow.ChosenPort().Name();
    State.SimulatedPath = FWindow.ChosenPort().SimulatedPath();
    SetLine(StatusPort, PortStatusText(State));
}

void TStatusLine::ShowRecord(const TModuleRecord& Record) {
    SetLine(StatusLast, OperationStatusText(Record));
    if ((Record.Operation == roFileLoad || Record.Operation == roFileSave) && Record.Result == rrOk)
        SetLine(StatusFile, FileStatusText(Record.File));
    RefreshPort();
}

void TStatusLine::ShowNote(const QString& Text) {
    SetLine(StatusLast, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                            QStringLiteral("  ") + Text);
}

void TStatusLine::ShowLogState(const QString& Text) {
    SetLine(StatusLog, Text);
    StatusLog->setVisible(!Text.isEmpty());
}

void TStatusLine::SetLine(QLabel* Line, const QString& Text) {
    // A long device or file name is cut in the middle, where its least
    // telling part is; the whole text is in the tooltip.
    Line->setText(
        Line->fontMetrics().elidedText(ShownText(Text), Qt::ElideMiddle, LineWidth(FWindow)));
    // A tooltip that looks like markup is drawn as markup: such a one is
    // escaped, so the whole text shows as it is.
    const QString Shown = ShownText(Text);
    Line->setToolTip(
        Qt::mightBeRichText(Shown)
            ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(Shown.toHtmlEscaped())
            : Shown);
    Line->setAccessibleName(Shown);
}
