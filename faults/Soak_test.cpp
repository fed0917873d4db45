// The soak run: continuous tests of every module type against the simulator
// over a real pseudo-terminal, the simulator changing its values after every
// reply. DINPROG_SOAK_EXCHANGES sets the number of exchanges in all (300 by
// default, the short form scripts/test runs; faults/soak runs 10,000).
//
// Checked: every value the window shows is the one the simulator sent, in
// order and none skipped; every request carries what the window's output
// controls said at the time; no exchange overlaps another (at the
// simulator); no box; and from the first 500 exchanges (a sixth of a shorter
// run) to the end the resident memory grows by less than 1 MiB and the open
// descriptors and threads stay as they were.
//
// The link's pauses (0.3 s and 0.5 s a test) would make 10,000 exchanges take
// hours, so the application services run their tick counter Factor times
// faster than the wall clock; the reply bound is raised by the same factor, so
// it stays two seconds of real time.

#include "app/Program.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "link/Protocol.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t Factor = 100;

// The Qt services on a clock that runs Factor times faster, with a hook in
// every serving of events.
class TFastApplication : public TApplicationServices {
public:
    TFastApplication() : FQt(Application()) { SetApplicationServices(this); }
    ~TFastApplication() override { SetApplicationServices(nullptr); }
    std::function<void()> OnProcess;
    void ProcessMessages() override {
        if (OnProcess)
            OnProcess();
        FQt.ProcessMessages();
    }
    void ProcessPostedMessages() override {
        if (OnProcess)
            OnProcess();
        FQt.ProcessPostedMessages();
    }
    void WaitMessages(uint32_t Ms) override { FQt.WaitMessages((Ms + Factor - 1) / Factor); }
    bool Terminated() const override { return FQt.Terminated(); }
    void SetTerminated(bool Value) override { FQt.SetTerminated(Value); }
    uint32_t GetTickCount() const override { return FQt.GetTickCount() * Factor; }

private:
    TApplicationServices& FQt;
};

struct TUsage {
    long RssKiB = 0;
    int Fds = 0, Threads = 0;
};

int Entries(const char* Dir) {
    return int(QDir(Dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

TUsage UsageNow() {
    TUsage U;
    QFile Statm("/proc/self/statm");
    if (Statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> Fields = Statm.readAll().split(' ');
        if (Fields.size() > 1)
            U.RssKiB = Fields[1].toLong() * sysconf(_SC_PAGESIZE) / 1024;
    }
    U.Fds = Entries("/proc/self/fd");
    U.Threads = Entries("/proc/self/task");
    return U;
}

constexpr bool Sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// One run a type, from the type table.
struct TTypeRun {
    const char* Name;
    TModuleType Sim;
    TTestFamily Family;
    char Letter; // the family letter of its address
    bool Reads;  // shows a value read from the module
    bool Writes; // sends a value from the window's controls
};

std::vector<TTypeRun> TypeRuns() {
    std::vector<TTypeRun> Runs;
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        Runs.push_back(
            {F.CliName, F.Type, F.TestFamily, F.Family, F.ReadsValue(), F.SetsOutputs()});
    return Runs;
}

// What the simulator sends as the n-th input value: consecutive values always
// differ, in the low two bits too, so every new value shows as a change.
uint32_t InputsAt(uint32_t N) {
    return (N * 5 + 1) % 16;
}
uint32_t AnalogAt(uint32_t N) {
    return (N * 37 + 11) % 4001;
}
// What the window's outputs are set to for the n-th output request.
int OutputsAt(int N, int Span) {
    return (N * 7 + 3) % Span;
}

} // namespace

class TSoakTest : public QObject {
    Q_OBJECT

private slots:
    void ContinuousTestsOfEveryType() {
        const int Total = qEnvironmentVariableIsSet("DINPROG_SOAK_EXCHANGES")
                              ? qEnvironmentVariableIntValue("DINPROG_SOAK_EXCHANGES")
                              : 300;
        QVERIFY(Total >= 60);
        // At least Total in all, even per type: an in/out test is two exchanges.
        const int PerType = (Total + 2 * ModuleTypeCount - 1) / (2 * ModuleTypeCount) * 2;
        const int BaselineAt = std::min(500, Total / 6);

        TScopedRecordingDialogs Dialogs;
        TFastApplication App;
        TModuleSimulator Sim(mdDigInp);
        TDinProgram Program;
        TPDin& PDin = Program.PDin;
        TComUnit& Link = *Program.ComUnit;
        TModulTest& Window = *Program.ModulTest;
        Link.ReplyTimeoutMs = 2000 * Factor;
        PDin.ChosenPort().Choose(QString::fromStdString(Sim.SlavePath()));
        PDin.modID->setText("12B");
        PDin.ModIDout->setText("34C");
        PDin.MODnr->setCurrentText("3");

        // The simulator's side, kept as plain strings and numbers under a
        // lock: its thread reports every request, and a new input value is
        // set right after each value read, before the reply goes out.
        std::mutex Lock;
        std::vector<std::string> Requests;
        std::vector<uint32_t> Sent; // values of the replies to reads, in order
        Sim.SetOnTraffic([&](const QByteArray& Request, const QByteArray& Reply) {
            std::lock_guard Guard(Lock);
            Requests.emplace_back(Request.constData(), size_t(Request.size()));
            const QByteArray Body = Request.trimmed();
            if (Body.size() == 5) { // an address alone: a read
                Sent.push_back(Reply.mid(5, Reply.size() - 7).toUInt(nullptr, 16));
                const uint32_t N = uint32_t(Sent.size());
                Sim.SetInputs(InputsAt(N));
                Sim.SetAnalogIn(AnalogAt(N));
            }
        });
        // Room for a whole run up front, so the bookkeeping does not grow the
        // memory that is measured.
        Requests.reserve(size_t(PerType) + 2);
        Sent.reserve(size_t(PerType) + 2);
        const auto RequestCount = [&] {
            std::lock_guard Guard(Lock);
            return int(Requests.size());
        };

        int Done = 0; // exchanges of the runs before this one
        TUsage Baseline, Final;
        bool HaveBaseline = false;
        qint64 ValuesChecked = 0;

        for (const TTypeRun& Run : TypeRuns()) {
            {
                std::lock_guard Guard(Lock);
                Requests.clear();
                Sent.clear();
            }
            Sim.SetType(Run.Sim);
            Sim.SetInputs(InputsAt(0));
            Sim.SetAnalogIn(AnalogAt(0));
            Sim.SetCounter(1);
            PDin.TypeOption(Run.Sim)->setChecked(true);

            // What the window shows of the value read, as text.
            const auto Shown = [&]() -> QString {
                switch (Run.Family) {
                case tfDigitalIn:
                    return QString("%1%2%3%4")
                        .arg(Window.CDigIn1->isChecked())
                        .arg(Window.CDigIn2->isChecked())
                        .arg(Window.CDigIn3->isChecked())
                        .arg(Window.CDigIn4->isChecked());
                case tfDigitalInOut:
                    return QString("%1%2")
                        .arg(Window.CDigIO1->isChecked())
                        .arg(Window.CDigIO2->isChecked());
                case tfAnalogIn:
                    return Window.VAnaIn->text();
                case tfCounter:
                    return Window.CountVal->text();
                case tfDigitalOut:
                case tfAnalogOut:
                    break;
                }
                return {};
            };
            const auto ShownFor = [&](uint32_t V) -> QString {
                switch (Run.Family) {
                case tfDigitalIn:
                    return QString("%1%2%3%4")
                        .arg(V & 1)
                        .arg(V >> 1 & 1)
                        .arg(V >> 2 & 1)
                        .arg(V >> 3 & 1);
                case tfDigitalInOut:
                    return QString("%1%2").arg(V & 1).arg(V >> 1 & 1);
                case tfAnalogIn:
                    return QString::number(V * 0.005, 'f', 3);
                case tfCounter:
                    return QString::number(V).rightJustified(5, '0');
                case tfDigitalOut:
                case tfAnalogOut:
                    break;
                }
                return {};
            };
            // The window's outputs for the n-th output request.
            const auto SetOutputs = [&](int N) {
                switch (Run.Family) {
                case tfDigitalOut: {
                    const int Bits = OutputsAt(N, 16);
                    QCheckBox* Boxes[] = {Window.CDigOut1, Window.CDigOut2, Window.CDigOut3,
                                          Window.CDigOut4};
                    for (int B = 0; B < 4; ++B)
                        Boxes[B]->setChecked(Bits >> B & 1);
                    break;
                }
                case tfAnalogOut: {
                    QRadioButton* Currents[] = {Window.V35ma, Window.V40ma, Window.V12ma,
                                                Window.V195ma, Window.V200ma};
                    Currents[OutputsAt(N, 5)]->setChecked(true);
                    break;
                }
                case tfDigitalInOut:
                    Window.CDigOI1->setChecked(OutputsAt(N, 4) & 1);
                    Window.CDigOI2->setChecked(OutputsAt(N, 4) >> 1 & 1);
                    break;
                case tfDigitalIn:
                case tfAnalogIn:
                case tfCounter:
                    break;
                }
            };

            // Each change of what the window shows is the next value sent.
            int SeenCount = 0;
            QString Mismatch;
            QString Last = Shown();
            int OutputsSet = 0;
            SetOutputs(0);
            App.OnProcess = [&] {
                const int Count = RequestCount();
                if (Run.Reads && Shown() != Last) {
                    Last = Shown();
                    std::lock_guard Guard(Lock);
                    const QString Want = size_t(SeenCount) < Sent.size()
                                             ? ShownFor(Sent[size_t(SeenCount)])
                                             : QStringLiteral("<nothing sent>");
                    if (Last != Want && Mismatch.isEmpty())
                        Mismatch = QString("value %1 shows \"%2\", the module sent \"%3\"")
                                       .arg(SeenCount)
                                       .arg(Last, Want);
                    ++SeenCount;
                }
                // The next output request carries the next pattern.
                const int Outputs = Run.Family == tfDigitalInOut ? (Count + 1) / 2 : Count;
                if (Run.Writes && Outputs != OutputsSet) {
                    OutputsSet = Outputs;
                    SetOutputs(OutputsSet);
                }
                if (!HaveBaseline && Done + Count >= BaselineAt) {
                    HaveBaseline = true;
                    Baseline = UsageNow();
                }
                if (Count >= PerType)
                    Window.StopClick();
            };
            bool Overran = false;
            QTimer Bound;
            Bound.setSingleShot(true);
            connect(&Bound, &QTimer::timeout, &Window, [&] {
                Overran = true;
                Window.StopClick();
            });
            Bound.start(600000);
            Window.Cont->click();
            App.OnProcess = nullptr;
            QVERIFY2(!Overran, Run.Name);

            std::vector<std::string> Got;
            std::vector<uint32_t> Values;
            {
                std::lock_guard Guard(Lock);
                Got = Requests;
                Values = Sent;
            }
            QVERIFY2(int(Got.size()) >= PerType && int(Got.size()) <= PerType + 1, Run.Name);
            Done += int(Got.size());

            // Every request, byte for byte.
            int Output = 0;
            for (size_t I = 0; I < Got.size(); ++I) {
                // The ID, the family letter, the number.
                const std::string In = std::string("12B") + Run.Letter + "3";
                const std::string Out = std::string("34C") + Run.Letter + "3";
                std::string Want;
                switch (Run.Family) {
                case tfDigitalIn:
                case tfAnalogIn:
                case tfCounter:
                    Want = In;
                    break;
                case tfDigitalOut:
                    Want = In;
                    Want += HexDigitChar(OutputsAt(Output++, 16));
                    break;
                case tfAnalogOut:
                    Want = In + AnalogCodes[OutputsAt(Output++, 5)];
                    break;
                case tfDigitalInOut:
                    if (I % 2 == 0)
                        Want = Out + HexDigitChar(OutputsAt(Output++, 4));
                    else
                        Want = In;
                    break;
                }
                Want += "\r\n";
                if (Got[I] != Want)
                    QFAIL(qPrintable(QString("%1: request %2 is \"%3\", not \"%4\"")
                                         .arg(Run.Name)
                                         .arg(I)
                                         .arg(QString::fromStdString(Got[I]).trimmed())
                                         .arg(QString::fromStdString(Want).trimmed())));
            }
            // Every value read, shown, in order.
            if (Run.Reads) {
                QVERIFY2(Mismatch.isEmpty(), qPrintable(Run.Name + QString(": ") + Mismatch));
                QCOMPARE(size_t(SeenCount), Values.size());
                ValuesChecked += SeenCount;
            }
        }
        Final = UsageNow();

        QCOMPARE(Sim.Overlaps(), 0);
        QVERIFY(Dialogs.Boxes.empty());
        QVERIFY(HaveBaseline);
        const long Growth = Final.RssKiB - Baseline.RssKiB;
        qInfo("soak: %d exchanges, %lld values checked, overlaps %d, RSS %ld KiB -> %ld KiB "
              "(%+ld KiB after %d), descriptors %d -> %d, threads %d -> %d",
              Done, ValuesChecked, Sim.Overlaps(), Baseline.RssKiB, Final.RssKiB, Growth,
              BaselineAt, Baseline.Fds, Final.Fds, Baseline.Threads, Final.Threads);
        QCOMPARE(Final.Fds, Baseline.Fds);
        QCOMPARE(Final.Threads, Baseline.Threads);
        // A sanitizer keeps freed memory in quarantine: the figure means
        // something only in the plain build.
        if (!Sanitized)
            QVERIFY2(Growth < 1024, "resident memory grew by 1 MiB or more");
        Link.ClosePort();
    }
};

QTEST_MAIN(TSoakTest)
#include "Soak_test.moc"
