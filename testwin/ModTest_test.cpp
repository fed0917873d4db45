// The test window against the module simulator on a real pseudo-terminal: the
// bytes each section sends, what it shows of the replies, the lamps, and the
// continuous run with "STOP" and "EXIT TEST".
//
// Runs that must be watched while they go on (lamps, clicks during a run) are
// watched from a timer: the link's waits serve events, so the timer fires
// inside the exchange, just as a click of the technician would.
#include "testwin/ModTest.h"

#include "controls/LedAuto.h"
#include "link/DataCom.h"
#include "link/ScriptedLine.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "records/Settings.h"
#include "sim/ModuleSimulator.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using TOption = std::optional<TModuleType>;

// Everything a test needs: a module on a pseudo-terminal, the link, and the
// window wired as start-up wires it, testing module 12B number 3 (output
// side 34C) of the selected type; Main stands in for the main window.
struct TRig {
    explicit TRig(TModuleType Type, TOption Option) : Sim(Type), Selected(Option) {
        Port = QString::fromStdString(Sim.SlavePath());
        Window.TargetSource = [this]() -> std::optional<TModuleTarget> {
            if (!Selected)
                return std::nullopt;
            TModuleTarget Target;
            Target.Type = *Selected;
            Target.Id = "12B";
            Target.Number = "3";
            if (TypeFacts(*Selected).OutputId)
                Target.OutputId = "34C";
            return Target;
        };
        Window.PortSource = [this] { return Port; };
        Window.OnExit = [this] { Main.show(); };
        Sim.SetOnTraffic([this](const QByteArray& Request, const QByteArray&) {
            std::string Line(Request.constData(), size_t(Request.size()));
            while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
                Line.pop_back();
            std::lock_guard Guard(FTrafficLock);
            FRequests.push_back(std::move(Line));
        });
    }

    // As the main window's test button does.
    void ShowTestWindow() {
        Main.hide();
        Window.show();
    }

    // The requests the module has taken, each without its CR LF, in order.
    // Kept as plain strings on the simulator's thread, so nothing implicitly
    // shared crosses between the threads while a run goes on.
    QList<QByteArray> Requests() const {
        std::lock_guard Guard(FTrafficLock);
        QList<QByteArray> Lines;
        for (const std::string& Request : FRequests)
            Lines << QByteArray(Request.data(), qsizetype(Request.size()));
        return Lines;
    }

    QList<TLedAuto*> Lamps() const { return Window.findChildren<TLedAuto*>(); }
    QStringList LitLamps() const {
        QStringList Lit;
        for (TLedAuto* Lamp : Lamps())
            if (Lamp->LedStatus() == lsOn)
                Lit << Lamp->objectName();
        return Lit;
    }

    template <class T> T* Control(const QString& Name) const {
        T* Found = Window.findChild<T*>(Name);
        if (!Found)
            qFatal("no control %s", qPrintable(Name));
        return Found;
    }

    // Clicks "Cont" and calls Watch on every tick of a timer while the run
    // goes on. A run that outlives its bound is stopped, so a fault shows as
    // a failure and not as a hang.
    bool RunContinuous(const std::function<void()>& Watch, int BoundMs = 20000) {
        bool Overran = false;
        QTimer Watcher;
        Watcher.setInterval(5);
        QObject::connect(&Watcher, &QTimer::timeout, Watch);
        QTimer Bound;
        Bound.setSingleShot(true);
        QObject::connect(&Bound, &QTimer::timeout, [&] {
            Overran = true;
            Window.StopClick();
        });
        Watcher.start();
        Bound.start(BoundMs);
        Window.Cont->click();
        return !Overran;
    }

    // Clicks "Single" and calls Watch on every tick of a timer meanwhile.
    void RunSingle(const std::function<void()>& Watch) {
        QTimer Watcher;
        Watcher.setInterval(5);
        QObject::connect(&Watcher, &QTimer::timeout, Watch);
        Watcher.start();
        Window.Single->click();
    }

    TScopedRecordingDialogs Dialogs;

private:
    // Before Sim, so they outlive its thread and the traffic it reports.
    mutable std::mutex FTrafficLock;
    std::vector<std::string> FRequests;

public:
    TModuleSimulator Sim;
    TOption Selected;
    QString Port;
    QWidget Main;
    TComUnit ComUnit;
    TModulTest Window{&ComUnit};
};

// The boxes shown so far, for a failure message.
QString BoxesText(const TRig& Rig) {
    QStringList Texts;
    for (const TRecordedBox& Box : Rig.Dialogs.Boxes)
        Texts << Box.Caption + ": " + Box.Text;
    return Texts.join(" | ");
}

// How a control shows its value: a box "1" or "0", an edit its text.
QString Shown(const TRig& Rig, const QString& Name) {
    QWidget* Control = Rig.Control<QWidget>(Name);
    if (auto* Box = qobject_cast<QAbstractButton*>(Control))
        return Box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto* Edit = qobject_cast<QLineEdit*>(Control))
        return Edit->text();
    if (auto* Lamp = qobject_cast<TLedAuto*>(Control))
        return Lamp->LedStatus() == lsOn ? QStringLiteral("on") : QStringLiteral("off");
    return QStringLiteral("?");
}

// Every value the window shows or holds, by control name.
QStringList Snapshot(const TRig& Rig) {
    QStringList Values;
    for (QWidget* Control : Rig.Window.findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(Control) || qobject_cast<QLineEdit*>(Control) ||
            qobject_cast<TLedAuto*>(Control))
            if (!qobject_cast<QPushButton*>(Control))
                Values << Control->objectName() + '=' + Shown(Rig, Control->objectName());
    return Values;
}

void Tick(TRig& Rig, const QStringList& Names, bool Checked = true) {
    for (const QString& Name : Names)
        Rig.Control<QAbstractButton>(Name)->setChecked(Checked);
}

struct TTypeCase {
    const char* Name;
    TModuleType SimType;
    TModuleType Option;
    const char* Lamp;
};

// The lamp of each test family's section.
const char* FamilyLamp(TTestFamily Family) {
    switch (Family) {
    case tfAnalogIn:
        return "LedAnaIn";
    case tfAnalogOut:
        return "LedAnaOut";
    case tfDigitalIn:
        return "LedDigIn";
    case tfDigitalOut:
        return "LedDigOut";
    case tfDigitalInOut:
        return "LedDigInOut";
    case tfCounter:
        break;
    }
    return "LedCount";
}

// Every type of the table, tested as itself.
std::vector<TTypeCase> TypeCases() {
    std::vector<TTypeCase> Cases;
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        Cases.push_back({F.CliName, F.Type, F.Type, FamilyLamp(F.TestFamily)});
    return Cases;
}

} // namespace

Q_DECLARE_METATYPE(TModuleType)
Q_DECLARE_METATYPE(std::vector<uint32_t>)
Q_DECLARE_METATYPE(TSimFault)
Q_DECLARE_METATYPE(TMsgDlgType)

class TModTestWindowTest : public QObject {
    Q_OBJECT

private slots:
    void analogInText_data();
    void analogInText();
    void counterText_data();
    void counterText();

    void createdHiddenWithTheControlsOfTheWindow();
    void frameRefusesToClose();

    void requestBytes_data();
    void requestBytes();
    void valuesShown_data();
    void valuesShown();
    void analogInputShowsTheLocalesDecimalMark();

    void lampLitDuringItsExchangeOnly_data();
    void lampLitDuringItsExchangeOnly();
    void lampOffAfterAConversionError_data();
    void lampOffAfterAConversionError();

    void stopEndsARunAfterTheExchangeInProgress();
    void exitTestLeavesAtOnceAndEndsTheRun();
    void currentChangedDuringARunIsSentFromTheNextExchange();
    void failureEndsARun_data();
    void failureEndsARun();

    void leavingAndComingBackKeepsEveryValue();
    void noTypeSelectedDoesNothing();
    void continuousRunPacesItsExchanges_data();
    void continuousRunPacesItsExchanges();

    void continuousRunEndsWithItsRecord_data();
    void continuousRunEndsWithItsRecord();
    void exitTestSwitchesOutputsOffOnRecord_data();
    void exitTestSwitchesOutputsOffOnRecord();
};

void TModTestWindowTest::analogInText_data() {
    QTest::addColumn<QLocale>("Locale");
    QTest::addColumn<int>("Value");
    QTest::addColumn<QString>("Text");
    const QLocale C = QLocale::c(), Danish(QLocale::Danish, QLocale::Denmark);
    QTest::newRow("12 mA") << C << 2400 << "12.000";
    QTest::newRow("3.5 mA") << C << 700 << "3.500";
    QTest::newRow("one count") << C << 1 << "0.005";
    QTest::newRow("zero") << C << 0 << "0.000";
    QTest::newRow("comma locale") << Danish << 2400 << "12,000";
    QTest::newRow("comma locale, one count") << Danish << 1 << "0,005";
    // A group separator would make "1.000,000" of it: the value stands alone.
    QTest::newRow("comma locale, no grouping") << Danish << 200000 << "1000,000";
    QTest::newRow("no grouping") << QLocale(QLocale::English, QLocale::UnitedStates) << 200000
                                 << "1000.000";
    // A reply of FFFFFFFF reads as -1; the current is shown as it reads.
    QTest::newRow("negative") << C << -1 << "-0.005";
}

void TModTestWindowTest::analogInText() {
    QFETCH(QLocale, Locale);
    QFETCH(int, Value);
    QFETCH(QString, Text);
    const QLocale Before;
    QLocale::setDefault(Locale);
    const QString Got = AnalogInText(Value);
    QLocale::setDefault(Before);
    QCOMPARE(Got, Text);
}

void TModTestWindowTest::counterText_data() {
    QTest::addColumn<int>("Value");
    QTest::addColumn<QString>("Text");
    QTest::newRow("padded to five") << 42 << "00042";
    QTest::newRow("zero") << 0 << "00000";
    QTest::newRow("five digits stay") << 99999 << "99999";
    QTest::newRow("longer stays whole") << 123456 << "123456";
    // The reply's bits are a count: FFFFFFFF is the largest, not -1.
    QTest::newRow("top bit set") << -1 << "4294967295";
}

void TModTestWindowTest::counterText() {
    QFETCH(int, Value);
    QFETCH(QString, Text);
    QCOMPARE(CounterText(Value), Text);
}

void TModTestWindowTest::createdHiddenWithTheControlsOfTheWindow() {
    TRig Rig(mdDigInp, mdDigInp);
    TModulTest& W = Rig.Window;
    QVERIFY(W.isWindow());
    QVERIFY(W.isHidden());
    QCOMPARE(W.pos(), QPoint(269, 108));
    QCOMPARE(W.size(), QSize(432, 389));
    const Qt::WindowFlags Flags = W.windowFlags();
    QVERIFY(Flags.testFlag(Qt::WindowTitleHint));
    for (Qt::WindowType Button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        QVERIFY(!Flags.testFlag(Button));

    struct TControlCase {
        const char* Name;
        const char* Caption; // nullptr: none to check
        QRect Geometry;
    };
    // Captions with their blanks, exactly as the technician sees them.
    const TControlCase Controls[] = {
        {"LDigIn", "Digitalt inputmodul", {45, 30, 86, 13}},
        {"Label2", " 1      2       3      4   ", {45, 75, 93, 13}},
        {"CDigIn1", "", {45, 55, 15, 17}},
        {"CDigIn4", "", {120, 55, 15, 17}},
        {"LedDigIn", nullptr, {159, 30, 15, 15}},
        {"LDigOut", "Digitalt outputmodul", {250, 30, 93, 13}},
        {"Label1", " 1      2       3      4   ", {255, 75, 93, 13}},
        {"CDigOut1", "", {255, 55, 15, 17}},
        {"CDigOut4", "", {330, 55, 15, 17}},
        {"LedDigOut", nullptr, {355, 30, 15, 15}},
        {"LDinOut", "Digitalt in/outputmodul", {40, 105, 106, 13}},
        {"Label3", "I1     I2      O1     O2   ", {40, 146, 103, 13}},
        {"CDigIO1", "CDigIO1", {45, 125, 15, 17}},
        {"CDigIO2", "CDigIO2", {70, 125, 15, 16}},
        {"CDigOI1", "CDigOI1", {95, 125, 15, 17}},
        {"CDigOI2", "CDigOI2", {120, 125, 15, 17}},
        {"LedDigInOut", nullptr, {160, 105, 15, 15}},
        {"LAnaIn", "Analogt inputmodul", {40, 170, 90, 13}},
        {"VAnaIn", "0.000", {40, 200, 55, 21}},
        {"mAu", "mA", {105, 205, 15, 13}},
        {"LedAnaIn", nullptr, {161, 170, 15, 15}},
        {"LAnaOut", "Analogt outputmodul", {250, 170, 97, 13}},
        {"V35ma", " 3.5 mA", {265, 200, 60, 17}},
        {"V40ma", " 4.0 mA", {265, 225, 60, 17}},
        {"V12ma", "12.0 mA", {265, 250, 60, 17}},
        {"V195ma", "19.5 mA", {265, 275, 60, 17}},
        {"V200ma", "20.0 mA", {265, 300, 60, 17}},
        {"LedAnaOut", nullptr, {360, 170, 15, 15}},
        {"Label4", "Tæller input modul", {40, 248, 87, 13}},
        {"CountVal", "CountVal", {40, 272, 55, 21}},
        {"LedCount", nullptr, {161, 250, 15, 15}},
        {"Single", "Single", {10, 325, 50, 25}},
        {"Cont", "Cont", {70, 325, 50, 25}},
        {"Stop", "STOP", {130, 325, 50, 25}},
        {"Exit_test", "EXIT TEST", {350, 325, 66, 25}},
    };
    for (const TControlCase& Case : Controls) {
        const QString Name = QString::fromLatin1(Case.Name);
        QWidget* Control = Rig.Control<QWidget>(Name);
        QVERIFY2(Control->geometry() == Case.Geometry, Case.Name);
        if (!Case.Caption)
            continue;
        QString Caption;
        if (auto* Label = qobject_cast<QLabel*>(Control))
            Caption = Label->text();
        else if (auto* Button = qobject_cast<QAbstractButton*>(Control))
            Caption = Button->text();
        else if (auto* Edit = qobject_cast<QLineEdit*>(Control))
            Caption = Edit->text();
        QVERIFY2(Caption == QString::fromUtf8(Case.Caption), Case.Name);
    }

    for (TLedAuto* Lamp : Rig.Lamps()) {
        QCOMPARE(Lamp->LedType(), ltIn);
        QCOMPARE(Lamp->LedStatus(), lsOff);
        QCOMPARE(Lamp->Bus(), 128);
        QCOMPARE(Lamp->LedOnColor(), lcRed);
        QCOMPARE(Lamp->LedOffColor(), lcMaroon);
        QCOMPARE(Lamp->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(Rig.Lamps().size(), 6);
    QVERIFY(W.Stop->isHidden());
    QVERIFY(W.V12ma->isChecked());
    QVERIFY(W.VAnaIn->isReadOnly());
    QVERIFY(!W.CountVal->isReadOnly());
    QVERIFY(!W.Target);
    QVERIFY(!W.StopFlag);

    // Tab order: from the first output box through every tab stop in order.
    const QStringList Order = {
        "CDigOut1", "CDigOut2",  "CDigOut3", "CDigOut4", "CDigIn1", "CDigIn2", "CDigIn3", "CDigIn4",
        "VAnaIn",   "V35ma",     "V40ma",    "V12ma",    "V195ma",  "V200ma",  "Single",  "Cont",
        "Stop",     "Exit_test", "CDigIO1",  "CDigIO2",  "CDigOI1", "CDigOI2", "CountVal"};
    QWidget* Current = W.CDigOut1;
    for (int I = 1; I < Order.size(); ++I) {
        Current = Current->nextInFocusChain();
        while (Current->focusPolicy() == Qt::NoFocus)
            Current = Current->nextInFocusChain();
        QCOMPARE(Current->objectName(), Order[I]);
    }
}

void TModTestWindowTest::frameRefusesToClose() {
    TRig Rig(mdDigInp, mdDigInp);
    Rig.Window.show();
    QVERIFY(!Rig.Window.close());
    QVERIFY(Rig.Window.isVisible());
}

void TModTestWindowTest::requestBytes_data() {
    QTest::addColumn<TModuleType>("SimType");
    QTest::addColumn<TModuleType>("Option");
    QTest::addColumn<QStringList>("Ticks");
    QTest::addColumn<QList<QByteArray>>("Requests");
    using L = QList<QByteArray>;
    QTest::newRow("digital output, outputs 1 and 3")
        << mdDigOut << mdDigOut << QStringList{"CDigOut1", "CDigOut3"} << L{"12BD35"};
    QTest::newRow("digital output, all four")
        << mdDigOut << mdDigOut << QStringList{"CDigOut1", "CDigOut2", "CDigOut3", "CDigOut4"}
        << L{"12BD3F"};
    QTest::newRow("digital output, none") << mdDigOut << mdDigOut << QStringList{} << L{"12BD30"};
    // The output side, on its own ID, before the input side is read.
    QTest::newRow("in/out, output 2 only")
        << mdDigInOut << mdDigInOut << QStringList{"CDigOI2"} << L{"34CD32", "12BD3"};
    QTest::newRow("in/out, both outputs")
        << mdDigInOut << mdDigInOut << QStringList{"CDigOI1", "CDigOI2"} << L{"34CD33", "12BD3"};
    QTest::newRow("digital input") << mdDigInp << mdDigInp << QStringList{} << L{"12BD3"};
    QTest::newRow("analog input") << mdAnaIn << mdAnaIn << QStringList{} << L{"12BA3"};
    // A counter module answers on the analog family letter.
    QTest::newRow("counter input") << mdCountIn << mdCountIn << QStringList{} << L{"12BA3"};
    const char* const Currents[][2] = {{"V35ma", "12BA3$2BC"},
                                       {"V40ma", "12BA3$320"},
                                       {"V12ma", "12BA3$960"},
                                       {"V195ma", "12BA3$F3C"},
                                       {"V200ma", "12BA3$FA0"}};
    for (const auto& Current : Currents)
        QTest::addRow("analog output, %s", Current[0])
            << mdAnaOut << mdAnaOut << QStringList{Current[0]} << L{Current[1]};
}

void TModTestWindowTest::requestBytes() {
    QFETCH(TModuleType, SimType);
    QFETCH(TModuleType, Option);
    QFETCH(QStringList, Ticks);
    QFETCH(QList<QByteArray>, Requests);
    TRig Rig(SimType, Option);
    Tick(Rig, Ticks);
    Rig.Window.Single->click();
    QVERIFY2(Rig.Dialogs.Boxes.empty(), qPrintable(BoxesText(Rig)));
    QCOMPARE(Rig.Requests(), Requests);
    // Exactly the requests, each with its CR LF, nothing more.
    QCOMPARE(Rig.Sim.Received(), Requests.join("\r\n") + "\r\n");
}

void TModTestWindowTest::valuesShown_data() {
    QTest::addColumn<TModuleType>("SimType");
    QTest::addColumn<TModuleType>("Option");
    QTest::addColumn<uint>("Value");
    QTest::addColumn<QStringList>("Shown");
    // Every input box starts ticked, so a cleared one shows that the read
    // cleared it.
    QTest::newRow("digital input 10: inputs 2 and 4")
        << mdDigInp << mdDigInp << 10u
        << QStringList{"CDigIn1=0", "CDigIn2=1", "CDigIn3=0", "CDigIn4=1"};
    QTest::newRow("digital input 15: all")
        << mdDigInp << mdDigInp << 15u
        << QStringList{"CDigIn1=1", "CDigIn2=1", "CDigIn3=1", "CDigIn4=1"};
    QTest::newRow("in/out 2: input 2")
        << mdDigInOut << mdDigInOut << 2u << QStringList{"CDigIO1=0", "CDigIO2=1"};
    QTest::newRow("in/out 1: input 1")
        << mdDigInOut << mdDigInOut << 1u << QStringList{"CDigIO1=1", "CDigIO2=0"};
    QTest::newRow("analog input 2400")
        << mdAnaIn << mdAnaIn << 2400u << QStringList{"VAnaIn=12.000"};
    QTest::newRow("analog input 700") << mdAnaIn << mdAnaIn << 700u << QStringList{"VAnaIn=3.500"};
    QTest::newRow("analog input 1") << mdAnaIn << mdAnaIn << 1u << QStringList{"VAnaIn=0.005"};
    QTest::newRow("counter 42") << mdCountIn << mdCountIn << 42u << QStringList{"CountVal=00042"};
    QTest::newRow("counter 0") << mdCountIn << mdCountIn << 0u << QStringList{"CountVal=00000"};
    QTest::newRow("counter 123456")
        << mdCountIn << mdCountIn << 123456u << QStringList{"CountVal=123456"};
}

void TModTestWindowTest::valuesShown() {
    QFETCH(TModuleType, SimType);
    QFETCH(TModuleType, Option);
    QFETCH(uint, Value);
    QFETCH(QStringList, Shown);
    TRig Rig(SimType, Option);
    Tick(Rig, {"CDigIn1", "CDigIn2", "CDigIn3", "CDigIn4", "CDigIO1", "CDigIO2"});
    Rig.Sim.SetInputs(Value);
    Rig.Sim.SetAnalogIn(Value);
    Rig.Sim.SetCounter(Value);
    Rig.Window.Single->click();
    QVERIFY2(Rig.Dialogs.Boxes.empty(), qPrintable(BoxesText(Rig)));
    for (const QString& Expected : Shown) {
        const QString Name = Expected.section('=', 0, 0);
        QCOMPARE(Name + '=' + ::Shown(Rig, Name), Expected);
    }
}

void TModTestWindowTest::analogInputShowsTheLocalesDecimalMark() {
    const QLocale Before;
    QLocale::setDefault(QLocale(QLocale::Danish));
    TRig Rig(mdAnaIn, mdAnaIn);
    Rig.Sim.SetAnalogIn(700);
    Rig.Window.Single->click();
    const QString Got = Rig.Window.VAnaIn->text();
    QLocale::setDefault(Before);
    QCOMPARE(Got, QStringLiteral("3,500"));
}

void TModTestWindowTest::lampLitDuringItsExchangeOnly_data() {
    QTest::addColumn<TModuleType>("SimType");
    QTest::addColumn<TModuleType>("Option");
    QTest::addColumn<QString>("Lamp");
    for (const TTypeCase& Case : TypeCases())
        QTest::newRow(Case.Name) << Case.SimType << Case.Option << QString(Case.Lamp);
}

void TModTestWindowTest::lampLitDuringItsExchangeOnly() {
    QFETCH(TModuleType, SimType);
    QFETCH(TModuleType, Option);
    QFETCH(QString, Lamp);
    TRig Rig(SimType, Option);
    Rig.Sim.SetDelayMs(50); // so the wait for the reply is seen
    QSet<QString> LitWhileWaiting;
    bool RunButtonsFree = false, StopAndExitLive = true;
    Rig.RunSingle([&] {
        if (Rig.Requests().isEmpty())
            return;
        for (const QString& Name : Rig.LitLamps())
            LitWhileWaiting << Name;
        RunButtonsFree |= Rig.Window.Single->isEnabled() || Rig.Window.Cont->isEnabled();
        StopAndExitLive &= Rig.Window.Stop->isEnabled() && Rig.Window.Exit_test->isEnabled();
    });
    QCOMPARE(LitWhileWaiting, QSet<QString>{Lamp});
    QVERIFY(!RunButtonsFree);
    QVERIFY(StopAndExitLive);
    QVERIFY(Rig.LitLamps().isEmpty());
    QVERIFY(!Rig.ComUnit.Busy());
    QVERIFY(Rig.Window.Single->isEnabled());
    QVERIFY(Rig.Window.Cont->isEnabled());
    QVERIFY(Rig.Window.Stop->isHidden());
}

void TModTestWindowTest::lampOffAfterAConversionError_data() {
    QTest::addColumn<TModuleType>("SimType");
    QTest::addColumn<TModuleType>("Option");
    QTest::addColumn<QString>("Lamp");
    // The sections that read a number from the reply.
    for (const TTypeCase& Case : TypeCases())
        if (TypeFacts(Case.SimType).ReadsValue())
            QTest::newRow(Case.Name) << Case.SimType << Case.Option << QString(Case.Lamp);
}

void TModTestWindowTest::lampOffAfterAConversionError() {
    QFETCH(TModuleType, SimType);
    QFETCH(TModuleType, Option);
    QFETCH(QString, Lamp);
    TRig Rig(SimType, Option);
    Rig.Sim.SetFault(sfGarbage);
    Rig.Sim.SetDelayMs(50); // so the wait for the reply is seen
    const QStringList Before = Snapshot(Rig);
    bool SeenLit = false;
    QStringList LitWhenReported;
    Rig.Dialogs.OnMessageBox = [&](const TRecordedBox&) { LitWhenReported = Rig.LitLamps(); };
    Rig.RunSingle([&] { SeenLit |= Rig.LitLamps() == QStringList{Lamp}; });
    QVERIFY(SeenLit);
    QVERIFY(Rig.LitLamps().isEmpty());
    QVERIFY(LitWhenReported.isEmpty()); // off before the report is shown
    QCOMPARE(Rig.Dialogs.Boxes.size(), size_t(1));
    const TRecordedBox& Box = Rig.Dialogs.Boxes[0];
    QCOMPARE(Box.Type, TMsgDlgType::mtError);
    // The garbage line, cut by five in front and two behind, leaves "gq".
    QCOMPARE(Box.Text, QStringLiteral("'$gq' is not a valid integer value."));
    QCOMPARE(Snapshot(Rig), Before); // nothing shown
    QVERIFY(!Rig.ComUnit.Busy());
}

void TModTestWindowTest::stopEndsARunAfterTheExchangeInProgress() {
    TRig Rig(mdDigOut, mdDigOut);
    Rig.Sim.SetDelayMs(50);
    qsizetype RequestsAtStop = -1;
    bool StopShown = false, RunButtonsFree = false;
    QVERIFY(Rig.RunContinuous([&] {
        StopShown |= Rig.Window.Stop->isVisible() || !Rig.Window.Stop->isHidden();
        RunButtonsFree |= Rig.Window.Single->isEnabled() || Rig.Window.Cont->isEnabled();
        // Stop in the middle of the second exchange.
        if (RequestsAtStop < 0 && Rig.Requests().size() == 2 && !Rig.LitLamps().isEmpty()) {
            RequestsAtStop = Rig.Requests().size();
            Rig.Window.Stop->click();
            QVERIFY(Rig.Window.Stop->isHidden());
        }
    }));
    QCOMPARE(RequestsAtStop, 2);
    QCOMPARE(Rig.Requests().size(), 2); // no exchange after the stop
    QVERIFY(StopShown);
    QVERIFY(!RunButtonsFree);
    QVERIFY(Rig.Window.StopFlag);
    QVERIFY(!Rig.Window.Running());
    QVERIFY(Rig.LitLamps().isEmpty());
    QVERIFY(!Rig.ComUnit.Busy());
    QVERIFY(Rig.Window.Single->isEnabled());
    QVERIFY(Rig.Window.Cont->isEnabled());
    QVERIFY2(Rig.Dialogs.Boxes.empty(), qPrintable(BoxesText(Rig)));
}

void TModTestWindowTest::exitTestLeavesAtOnceAndEndsTheRun() {
    TRig Rig(mdCountIn, mdCountIn);
    Rig.Main.show();
    Rig.ShowTestWindow();
    Rig.Sim.SetCounter(7);
    Rig.Sim.SetDelayMs(200); // so the wait for the reply is seen
    bool LeftAtOnce = false;
    QString ShownAtExit;
    qsizetype RequestsAtExit = -1;
    QVERIFY(Rig.RunContinuous([&] {
        // While the first exchange waits for its reply.
        if (RequestsAtExit < 0 && Rig.Requests().size() == 1 &&
            Rig.Window.CountVal->text() == QStringLiteral("CountVal")) {
            RequestsAtExit = Rig.Requests().size();
            ShownAtExit = Rig.Window.CountVal->text();
            Rig.Window.Exit_test->click();
            LeftAtOnce = !Rig.Window.isVisible() && Rig.Main.isVisible() &&
                         Rig.LitLamps() == QStringList{"LedCount"};
        }
    }));
    QVERIFY(LeftAtOnce);
    QCOMPARE(Rig.Requests().size(), RequestsAtExit);
    // The exchange in progress still completed.
    QCOMPARE(ShownAtExit, QStringLiteral("CountVal"));
    QCOMPARE(Rig.Window.CountVal->text(), QStringLiteral("00007"));
    QVERIFY(Rig.LitLamps().isEmpty());
    QVERIFY(Rig.Window.Stop->isHidden());
    QVERIFY(!Rig.ComUnit.Busy());
}

void TModTestWindowTest::currentChangedDuringARunIsSentFromTheNextExchange() {
    TRig Rig(mdAnaOut, mdAnaOut);
    QVERIFY(Rig.RunContinuous([&] {
        const qsizetype Count = Rig.Requests().size();
        if (Count == 1 && !Rig.Window.V200ma->isChecked())
            Rig.Window.V200ma->setChecked(true);
        if (Count == 2 && !Rig.Window.StopFlag)
            Rig.Window.Stop->click();
    }));
    QCOMPARE(Rig.Requests(), (QList<QByteArray>{"12BA3$960", "12BA3$FA0"}));
    QCOMPARE(Rig.Sim.AnalogOut(), 4000);
}

void TModTestWindowTest::failureEndsARun_data() {
    QTest::addColumn<TSimFault>("Fault");
    QTest::addColumn<QString>("Port"); // empty: the simulator's
    QTest::addColumn<int>("Requests");
    QTest::addColumn<TMsgDlgType>("BoxType");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("Text"); // empty: not checked
    QTest::newRow("module silent past the reply bound")
        << sfSilent << QString() << 1 << TMsgDlgType::mtWarning << "     MODUL FEJL"
        << "Kan ikke læse modul";
    QTest::newRow("reply not a number")
        << sfGarbage << QString() << 1 << TMsgDlgType::mtError << ApplicationTitle
        << "'$gq' is not a valid integer value.";
    QTest::newRow("port that cannot be opened")
        << sfNone << "/nonexistent/ttyDIN" << 0 << TMsgDlgType::mtError << ApplicationTitle
        << QString();
}

void TModTestWindowTest::failureEndsARun() {
    QFETCH(TSimFault, Fault);
    QFETCH(QString, Port);
    QFETCH(int, Requests);
    QFETCH(TMsgDlgType, BoxType);
    QFETCH(QString, Caption);
    QFETCH(QString, Text);
    TRig Rig(mdDigInp, mdDigInp);
    Rig.Sim.SetFault(Fault);
    Rig.ComUnit.ReplyTimeoutMs = 300;
    if (!Port.isEmpty())
        Rig.Port = Port;
    QVERIFY(Rig.RunContinuous([] {}));
    QCOMPARE(Rig.Requests().size(), Requests);
    QCOMPARE(Rig.Dialogs.Boxes.size(), size_t(1));
    const TRecordedBox& Box = Rig.Dialogs.Boxes[0];
    QCOMPARE(Box.Type, BoxType);
    QCOMPARE(Box.Caption, Caption);
    if (!Text.isEmpty())
        QCOMPARE(Box.Text, Text);
    QVERIFY(Rig.LitLamps().isEmpty());
    QVERIFY(!Rig.Window.Running());
    QVERIFY(Rig.Window.Stop->isHidden());
    QVERIFY(Rig.Window.Single->isEnabled());
    QVERIFY(Rig.Window.Cont->isEnabled());
    QVERIFY(!Rig.ComUnit.Busy());
}

void TModTestWindowTest::leavingAndComingBackKeepsEveryValue() {
    TRig Rig(mdDigInp, mdDigInp);
    Rig.Sim.SetInputs(10);
    Rig.Main.show();
    Rig.ShowTestWindow();
    Rig.Window.Single->click();
    Tick(Rig, {"CDigOut2", "CDigOut4", "CDigOI1", "V195ma"});
    Rig.Window.CountVal->setText(QStringLiteral("00123"));
    Rig.Window.LedAnaOut->SetLedStatus(lsOn);
    const QStringList Before = Snapshot(Rig);
    QVERIFY(Before.contains("CDigIn2=1"));

    Rig.Window.Exit_test->click();
    QVERIFY(!Rig.Window.isVisible());
    QVERIFY(Rig.Main.isVisible());
    Rig.ShowTestWindow();
    QVERIFY(Rig.Window.isVisible());
    QCOMPARE(Snapshot(Rig), Before);
}

void TModTestWindowTest::noTypeSelectedDoesNothing() {
    TRig Rig(mdDigInp, std::nullopt);
    QStringList Lit;
    const auto Watch = [&] { Lit << Rig.LitLamps(); };
    Rig.RunSingle(Watch);
    QVERIFY(!Rig.Window.Target);
    QVERIFY(Rig.Window.Stop->isHidden());

    // A continuous run pauses and does nothing until it is stopped.
    QTimer::singleShot(700, &Rig.Window, [&] { Rig.Window.Stop->click(); });
    QVERIFY(Rig.RunContinuous(Watch));

    QVERIFY(Lit.isEmpty());
    QVERIFY(!Rig.ComUnit.PortOpen());
    QVERIFY(Rig.Sim.Received().isEmpty());
    QVERIFY2(Rig.Dialogs.Boxes.empty(), qPrintable(BoxesText(Rig)));
}

// On a scripted clock, which moves only in the waits: 0.3 s before every
// test, the module's 0.5 s after each of its requests.
void TModTestWindowTest::continuousRunPacesItsExchanges_data() {
    using Timeline = std::vector<uint32_t>;
    QTest::addColumn<TModuleType>("Type");
    QTest::addColumn<Timeline>("Ticks");
    QTest::newRow("digital input") << mdDigInp << Timeline{300, 1100, 1900};
    QTest::newRow("analog output") << mdAnaOut << Timeline{300, 1100, 1900};
    // Outputs, rest, inputs: two requests a pass.
    QTest::newRow("digital in/out") << mdDigInOut << Timeline{300, 800, 1600, 2100};
}

void TModTestWindowTest::continuousRunPacesItsExchanges() {
    QFETCH(TModuleType, Type);
    QFETCH(std::vector<uint32_t>, Ticks);
    TScopedRecordingDialogs Dialogs;
    TScriptedLine Line([](const QByteArray& Request) { return Request.left(5) + "0\r\n"; });
    TModulTest Window(&Line.Link);
    Window.TargetSource = [Type] {
        TModuleTarget Target;
        Target.Type = Type;
        Target.Id = "12B";
        Target.OutputId = "34C";
        Target.Number = "3";
        return std::optional<TModuleTarget>(Target);
    };
    Window.PortSource = [] { return QStringLiteral("COM1"); };
    Line.OnRequest = [&](const QByteArray&) {
        if (Line.Requests.size() == Ticks.size())
            Window.StopClick();
    };
    Window.ContClick();
    QCOMPARE(Line.Ticks(), Ticks);
    QCOMPARE(Dialogs.Boxes.size(), size_t(0));
}

namespace {

// The window on a scripted line, testing module 12B number 3 of Type; the
// records it hands on are kept.
struct TScriptedRig {
    explicit TScriptedRig(TModuleType Type)
        : Line([](const QByteArray& Request) { return Request.left(5) + "0\r\n"; }) {
        Window.TargetSource = [Type] {
            TModuleTarget Target;
            Target.Type = Type;
            Target.Id = "12B";
            Target.Number = "3";
            return std::optional<TModuleTarget>(Target);
        };
        Window.PortSource = [] { return QStringLiteral("COM1"); };
        Window.OutputsOffAtExit = [] { return Settings().OutputsOffAtExit(); };
        QObject::connect(&Window, &TModulTest::TestDone,
                         [this](const TModuleRecord& Record) { Records.push_back(Record); });
        QObject::connect(&Window, &TModulTest::OutputsSwitchedOff,
                         [this](bool Off) { Switched.push_back(Off); });
    }
    TScopedRecordingDialogs Dialogs;
    TScriptedLine Line;
    TModulTest Window{&Line.Link};
    std::vector<TModuleRecord> Records;
    std::vector<bool> Switched;
    QString FirstBox() const {
        return Dialogs.Boxes.empty() ? QString() : Dialogs.Boxes.front().Text;
    }
};

} // namespace

// A continuous run's end is recorded as what ended it. A device lost in a
// pause was reported by the port component, which closed the port: the run
// ends without opening it again, so no second box follows the first. Closing
// the program is no lost port. "STOP" heard in a pause lets that pass's test
// run, and the run ends after it.
void TModTestWindowTest::continuousRunEndsWithItsRecord_data() {
    QTest::addColumn<QString>("Ending");
    QTest::addColumn<int>("Result");
    QTest::addColumn<int>("Count");
    QTest::addColumn<int>("Requests");
    QTest::newRow("device lost in a pause") << "lost" << int(rrDeviceLost) << 1 << 1;
    QTest::newRow("program closed during a pass") << "closed" << int(rrClosed) << 1 << 2;
    QTest::newRow("stopped") << "stop" << int(rrOk) << 2 << 2;
    QTest::newRow("stopped in the first pause") << "stop in the first pause" << int(rrOk) << 1 << 1;
    QTest::newRow("stopped in the second pause")
        << "stop in the second pause" << int(rrOk) << 2 << 2;
}

void TModTestWindowTest::continuousRunEndsWithItsRecord() {
    QFETCH(QString, Ending);
    QFETCH(int, Result);
    QFETCH(int, Count);
    QFETCH(int, Requests);
    TScriptedRig Rig(mdDigInp);
    Rig.Line.Open();
    // The first pass ends at 800 ms (300 paused, 500 the module's rest); the
    // second pause runs from 800 to 1100.
    if (Ending == "lost") {
        // Where the device is gone, opening it again fails as it does on Linux.
        Rig.Line.Device->FailWith("Open", ENOENT);
        // The loss comes in the pause after the first pass, and the port
        // component, having reported it, closes the port.
        Rig.Line.App.OnWait = [&](uint32_t Ms) {
            Rig.Line.App.Tick += Ms;
            if (Rig.Line.App.Tick > 850 && Rig.Line.Link.PortOpen())
                Rig.Line.Link.ClosePort();
        };
    }
    if (Ending.startsWith("stop in")) {
        const uint32_t From = Ending.endsWith("first pause") ? 0 : 800;
        Rig.Line.App.OnWait = [&, From](uint32_t Ms) {
            if (Rig.Line.App.Tick >= From && Rig.Line.App.Tick < From + 300 &&
                Rig.Window.Running() && !Rig.Window.StopFlag)
                Rig.Window.StopClick();
            Rig.Line.App.Tick += Ms;
        };
    }
    Rig.Line.OnRequest = [&](const QByteArray&) {
        const size_t Passes = Rig.Line.Requests.size();
        if (Ending == "closed" && Passes == 2)
            Rig.Line.App.SetTerminated(true);
        if (Passes >= 2) // a bound: a run the mend does not end stops here
            Rig.Window.StopClick();
    };
    Rig.Window.ContClick();
    QVERIFY2(Rig.Dialogs.Boxes.empty(), qPrintable(Rig.FirstBox()));
    QCOMPARE(Rig.Line.Device->CallCount("Open"), 1);
    QCOMPARE(Rig.Records.size(), size_t(2));
    QCOMPARE(Rig.Records[0].Operation, roTestStart);
    const TModuleRecord& End = Rig.Records[1];
    QCOMPARE(End.Operation, roTestEnd);
    QCOMPARE(int(End.Result), Result);
    QCOMPARE(End.Count, Count);
    QCOMPARE(End.Failures, Result == rrDeviceLost ? 1 : 0);
    QCOMPARE(int(Rig.Line.Requests.size()), Requests);
}

// "EXIT TEST" with "Sluk udgange ved EXIT TEST": the switching off is a test
// the log keeps; where it fails (the device is gone) the status line says so
// and no box comes on top of the one the loss gave.
void TModTestWindowTest::exitTestSwitchesOutputsOffOnRecord_data() {
    QTest::addColumn<bool>("Lost");
    QTest::newRow("module there") << false;
    QTest::newRow("device lost") << true;
}

void TModTestWindowTest::exitTestSwitchesOutputsOffOnRecord() {
    QFETCH(bool, Lost);
    Settings().SetOutputsOffAtExit(true);
    TScriptedRig Rig(mdDigOut);
    if (Lost)
        Rig.Line.Device->FailWith("Open", ENOENT);
    Rig.Window.CDigOut2->setChecked(true);
    Rig.Window.Exit_testClick();
    Settings().SetOutputsOffAtExit(false);
    QVERIFY2(Rig.Dialogs.Boxes.empty(), qPrintable(Rig.FirstBox()));
    QCOMPARE(Rig.Switched, std::vector<bool>{!Lost});
    QCOMPARE(Rig.Records.size(), size_t(1));
    const TModuleRecord& Off = Rig.Records[0];
    QCOMPARE(Off.Operation, roTest);
    QCOMPARE(Off.Result, Lost ? rrError : rrOk);
    // What the module was set to; nothing where the request never went.
    QCOMPARE(Off.Values, (Lost ? QJsonObject() : QJsonObject{{"outputs", 0}}));
    QCOMPARE(Rig.Line.Sent(), Lost ? QList<QByteArray>{} : QList<QByteArray>{"12BD30"});
    QCOMPARE(Rig.Window.CDigOut2->isChecked(), Lost);
}

QTEST_MAIN(TModTestWindowTest)
#include "ModTest_test.moc"
