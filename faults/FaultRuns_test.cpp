// The module line under faults, as the technician meets them: the real main
// window (offscreen, boxes recorded), the real module link and serial port
// component, and the module simulator on a real pseudo-terminal. The port name
// is a symbolic link to the simulator's terminal, like a USB adapter's stable
// name, so a module that vanishes can come back under the same name.
//
// One table, one row per fault. Each row checks the box the technician sees,
// that events were served all through the exchange (the window stayed
// responsive) with the exchange buttons off, that the buttons come back, that
// the module received exactly what it should (nothing after a failed step),
// and that the next exchange, with the fault gone, reads the module.

#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "link/Protocol.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto Bound = 5000ms; // for waits on the simulator's thread; only hit when broken

const QString Report = QStringLiteral("DinProg");
const QString ModuleRead = QString::fromUtf8("Modul er læst ");
const QString DeviceError = QStringLiteral("Error accessing specified device (Error: ");

enum TFault {
    fSilent,
    fNoLf,
    fGarbageRead,
    fGarbageProgram,
    fNul,
    fLong,
    fTrickle,
    fVanishedBefore,
    fVanishesMidRequest,
    fVanishesAwaitingReply,
    fVanishesAfterReply,
    fPortHeld,
    fWrongType,
};

// The Qt services with a hook in every serving of events, so a fault can be
// set off at an exact point of an exchange (between two bytes of a request).
class THookedApplication : public TApplicationServices {
public:
    THookedApplication() : FQt(Application()) { SetApplicationServices(this); }
    ~THookedApplication() override { SetApplicationServices(nullptr); }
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
    void WaitMessages(uint32_t Ms) override { FQt.WaitMessages(Ms); }
    bool Terminated() const override { return FQt.Terminated(); }
    void SetTerminated(bool Value) override { FQt.SetTerminated(Value); }
    uint32_t GetTickCount() const override { return FQt.GetTickCount(); }

private:
    TApplicationServices& FQt;
};

// Watches the window while an exchange runs: how long events went unserved at
// most, and whether the exchange buttons were ever on while the link was busy.
class TProbe : public QObject {
public:
    TProbe(TPDin& W, TComUnit& Link) : FW(W), FLink(Link) {
        connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
        FTimer.start(10);
        FSince.start();
    }
    qint64 LongestGapMs() const { return FLongest; }
    int BusyTicks() const { return FBusyTicks; }
    bool ButtonsOnWhileBusy() const { return FOnWhileBusy; }
    int Ticks() const { return FTicks; }

private:
    void Tick() {
        ++FTicks;
        FLongest = std::max(FLongest, FSince.restart());
        if (FLink.Busy()) {
            ++FBusyTicks;
            for (QPushButton* B : {FW.ReadMOD, FW.ProgMOD, FW.ReadFile, FW.WriteFile, FW.Test})
                FOnWhileBusy |= B->isEnabled();
        }
    }
    TPDin& FW;
    TComUnit& FLink;
    QTimer FTimer;
    QElapsedTimer FSince;
    qint64 FLongest = 0;
    int FTicks = 0, FBusyTicks = 0;
    bool FOnWhileBusy = false;
};

// Another program holding the port: flock(1) takes the device's lock and keeps
// it until told to let go. Started with posix_spawn rather than fork, which
// ThreadSanitizer does not allow in a process with threads.
class TPortHolder {
public:
    ~TPortHolder() { Release(); }
    // Gives once the lock is held.
    bool Hold(const QString& Port) {
        int In[2], Out[2];
        if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
        posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
        const QByteArray Path = QFile::encodeName(Port);
        char* Argv[] = {const_cast<char*>("flock"),
                        const_cast<char*>("-x"),
                        const_cast<char*>(Path.constData()),
                        const_cast<char*>("-c"),
                        const_cast<char*>("echo held; read _"),
                        nullptr};
        const int Spawned = posix_spawnp(&FPid, "flock", &Actions, nullptr, Argv, environ);
        posix_spawn_file_actions_destroy(&Actions);
        close(In[0]);
        close(Out[1]);
        FToChild = In[1];
        FFromChild = Out[0];
        if (Spawned != 0) {
            FPid = -1;
            return false;
        }
        pollfd Ready{FFromChild, POLLIN, 0};
        char Line[8] = {};
        return poll(&Ready, 1, 10000) == 1 && read(FFromChild, Line, sizeof Line) > 0 &&
               QByteArray(Line).startsWith("held");
    }
    void Release() {
        if (FToChild >= 0)
            (void)!write(FToChild, "\n", 1);
        if (FPid > 0)
            waitpid(FPid, nullptr, 0);
        for (int Fd : {FToChild, FFromChild})
            if (Fd >= 0)
                close(Fd);
        FPid = FToChild = FFromChild = -1;
    }

private:
    pid_t FPid = -1;
    int FToChild = -1, FFromChild = -1;
};

} // namespace

Q_DECLARE_METATYPE(TFault)

class TFaultRunsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TScopedRecordingDialogs> Boxes;
    std::unique_ptr<TPDin> W;
    std::unique_ptr<TComUnit> Link;
    std::unique_ptr<TModuleSimulator> Sim;
    std::unique_ptr<QTemporaryDir> Dir;
    QString Port;         // the stable name the program opens
    QByteArray LastHeard; // what a vanished module had received

    void Plug(TModuleType Type) {
        Sim = std::make_unique<TModuleSimulator>(Type);
        Sim->SetSetup("ABC5C805DC0");
        QFile::remove(Port);
        QVERIFY(QFile::link(QString::fromStdString(Sim->SlavePath()), Port));
    }
    void Unplug() {
        LastHeard = Sim->Received();
        Sim.reset(); // the terminal's master side closes: the device is gone
    }
    QByteArray HeardByModule() const { return Sim ? Sim->Received() : LastHeard; }
    bool ButtonsOn() const {
        for (QPushButton* B : {W->ReadMOD, W->ProgMOD, W->ReadFile, W->WriteFile, W->Test})
            if (!B->isEnabled())
                return false;
        return true;
    }
    // Serves events until Done holds or the bound passes.
    static bool ServeUntil(const std::function<bool()>& Done) {
        QElapsedTimer T;
        T.start();
        while (!Done() && T.elapsed() < 5000)
            Application().WaitMessages(50);
        return Done();
    }

private slots:
    void init() {
        Application().SetTerminated(false);
        Boxes = std::make_unique<TScopedRecordingDialogs>();
        W = std::make_unique<TPDin>();
        Link = std::make_unique<TComUnit>();
        W->SetComUnit(Link.get());
        Dir = std::make_unique<QTemporaryDir>();
        Port = Dir->filePath("ttyMODULE");
        W->ChosenPort().Choose(Port);
        W->modID->setText("ABC");
    }
    void cleanup() {
        W.reset();
        Link.reset();
        Sim.reset();
        Boxes.reset();
        Dir.reset();
        Application().SetTerminated(false);
    }

    void Faults_data() {
        QTest::addColumn<TFault>("Fault");
        // Every box, in order; "..." ends a prefix, "|" parts alternatives.
        QTest::addColumn<QStringList>("Texts");
        // The rest: "|" parts alternatives too.
        QTest::addColumn<QString>("Caption");
        QTest::addColumn<QByteArray>("Heard"); // what the module received
        QTest::addColumn<QString>("Selected"); // the type option checked afterwards
        QTest::addColumn<QByteArray>("Shows"); // start of the reply shown, empty: as before
        const QString Warning = QString::fromUtf8("Kan ikke læse modul");
        const QString Refused = QStringLiteral("Anden type modul tilsluttet ");
        const QString Fail = QStringLiteral("     MODUL FEJL");
        const QString Ok = QStringLiteral(" Setup OK");
        const QString Choice = QStringLiteral(" MODULVALG FEJL");
        const QByteArray Name("diginput ver 1\r\n");
        QTest::newRow("silent module") << fSilent << QStringList{Warning} << Fail
                                       << QByteArray("***0") << "AnaIn" << QByteArray();
        QTest::newRow("reply without its line feed")
            << fNoLf << QStringList{Warning} << Fail << QByteArray("***0") << "AnaIn"
            << QByteArray();
        // A reply with control characters names no module: no answer, and
        // nothing more goes to whatever answered.
        QTest::newRow("garbage, reading") << fGarbageRead << QStringList{Warning} << Fail
                                          << QByteArray("***0") << "AnaIn" << QByteArray();
        QTest::newRow("garbage, programming") << fGarbageProgram << QStringList{Warning} << Fail
                                              << QByteArray("***0") << "AnaIn" << QByteArray();
        QTest::newRow("NUL after every byte")
            << fNul << QStringList{ModuleRead} << Ok << QByteArray("***0***1") << "DigInp" << Name;
        // More than the ring holds: whether a line end survives depends on how
        // fast the reply is taken, so the identification may or may not pass,
        // and a setup reply this long may or may not be taken within the
        // bound. Every outcome is a clear one, and nothing wrong is shown.
        QTest::newRow("reply of 40000 bytes")
            << fLong << QStringList{Warning + "|" + ModuleRead} << Fail + "|" + Ok
            << QByteArray("***0|***0***1") << "AnaIn|DigInp" << QByteArray("|diginput ver 1");
        QTest::newRow("reply trickled a byte every 50 ms")
            << fTrickle << QStringList{ModuleRead} << Ok << QByteArray("***0***1") << "DigInp"
            << Name;
        // Noticed while idle and reported then; the click finds no device.
        // The module was read before it went.
        QTest::newRow("device vanished before the request")
            << fVanishedBefore << QStringList{DeviceError + "5) ", DeviceError + "2) ..."} << Report
            << QByteArray() << "DigInp" << QByteArray();
        // Whichever notices first tells: the next write, or the watcher.
        QTest::newRow("device vanishes in the middle of the request")
            << fVanishesMidRequest << QStringList{"Write error (Error: 5) |" + DeviceError + "5) "}
            << Report << QByteArray("*") << "AnaIn" << QByteArray();
        QTest::newRow("device vanishes while the reply is awaited")
            << fVanishesAwaitingReply << QStringList{DeviceError + "5) "} << Report
            << QByteArray("***0") << "AnaIn" << QByteArray();
        // The type was found before the module went; the setup was not read.
        QTest::newRow("device vanishes after the reply")
            << fVanishesAfterReply << QStringList{"Write error (Error: 5) |" + DeviceError + "5) "}
            << Report << QByteArray("***0") << "DigInp" << Name;
        QTest::newRow("port held by another process")
            << fPortHeld
            << QStringList{DeviceError + "16) \nPorten er optaget af et andet program..."} << Report
            << QByteArray() << "AnaIn" << QByteArray();
        QTest::newRow("wrong module type") << fWrongType << QStringList{Refused} << Choice
                                           << QByteArray("***0") << "AnaIn" << Name;
    }
    void Faults() {
        QFETCH(TFault, Fault);
        QFETCH(QStringList, Texts);
        QFETCH(QString, Caption);
        QFETCH(QByteArray, Heard);
        QFETCH(QString, Selected);
        QFETCH(QByteArray, Shows);

        Plug(mdDigInp);
        QPushButton* Button = W->ReadMOD;
        THookedApplication Hooked;
        TPortHolder Holder;
        int Served = 0;
        switch (Fault) {
        case fSilent:
            Sim->SetFault(sfSilent);
            break;
        case fNoLf:
            Sim->SetFault(sfNoLf);
            break;
        case fGarbageRead:
            Sim->SetFault(sfGarbage);
            break;
        case fGarbageProgram:
            Sim->SetFault(sfGarbage);
            Button = W->ProgMOD;
            break;
        case fNul:
            Sim->SetFault(sfNul);
            break;
        case fLong:
            Sim->SetFault(sfLong);
            break;
        case fTrickle:
            Sim->SetTrickleMs(50);
            break;
        case fVanishedBefore:
            // The port is open from an earlier read when the module goes.
            W->ReadMOD->click();
            QCOMPARE(Boxes->Boxes.size(), size_t(1));
            Boxes->Clear();
            Unplug();
            QVERIFY(ServeUntil([&] { return !Link->PortOpen(); }));
            LastHeard.clear();
            break;
        case fVanishesMidRequest:
            // Serving before each byte of the request: the second serving
            // comes after the first byte went out.
            Hooked.OnProcess = [&] {
                if (++Served == 2 && Sim) {
                    QVERIFY(Sim->WaitReceived(1, Bound));
                    Unplug();
                }
            };
            break;
        case fVanishesAwaitingReply:
            Sim->SetFault(sfSilent);
            Hooked.OnProcess = [&] {
                if (Sim && Sim->Received().size() >= 4)
                    Unplug();
            };
            break;
        case fVanishesAfterReply:
            // In the pause after the identification, the name already shown.
            Hooked.OnProcess = [&] {
                if (Sim && W->ModulNavn->text().startsWith("diginput"))
                    Unplug();
            };
            break;
        case fPortHeld:
            QVERIFY(Holder.Hold(Port));
            break;
        case fWrongType:
            Button = W->ProgMOD; // analog input is selected, a digital input module answers
            break;
        }
        if (Sim)
            Sim->ClearReceived();
        const QString Shown = W->ModulNavn->text();

        {
            TProbe Probe(*W, *Link);
            Button->click();
            Hooked.OnProcess = nullptr;
            qInfo("longest time without serving events: %lld ms over %d ticks",
                  Probe.LongestGapMs(), Probe.Ticks());
            QVERIFY2(Probe.LongestGapMs() < 1000, "the window went unserved for a second");
            QVERIFY(!Probe.ButtonsOnWhileBusy());
            // These end before the first wait, or (a device lost under the
            // reply wait) as soon as the port closes, or (an identification
            // that names nothing readable) as soon as its line is in, each of
            // which can be quicker than the probe's first tick: there is
            // nothing to watch.
            if (Fault != fPortHeld && Fault != fVanishedBefore && Fault != fVanishesMidRequest &&
                Fault != fVanishesAwaitingReply && Fault != fGarbageRead &&
                Fault != fGarbageProgram)
                QVERIFY2(Probe.BusyTicks() > 0, "events were served during the exchange");
        }

        QCOMPARE(int(Boxes->Boxes.size()), Texts.size());
        for (int I = 0; I < Texts.size(); ++I) {
            const TRecordedBox& Box = Boxes->Boxes[size_t(I)];
            qInfo("the technician sees: \"%s\" / \"%s\"", qPrintable(Box.Text),
                  qPrintable(Box.Caption));
            if (Texts[I].endsWith("..."))
                QVERIFY2(Box.Text.startsWith(Texts[I].chopped(3)), qPrintable(Box.Text));
            else
                QVERIFY2(Texts[I].split('|').contains(Box.Text), qPrintable(Box.Text));
        }
        QVERIFY2(Caption.split('|').contains(Boxes->Boxes.back().Caption),
                 qPrintable(Boxes->Boxes.back().Caption));
        QVERIFY2(Heard.split('|').contains(HeardByModule()), HeardByModule().constData());
        QVERIFY(ButtonsOn());
        QVERIFY(!Link->Busy());

        bool Checked = false;
        for (const QString& Option : Selected.split('|'))
            Checked |= W->findChild<QRadioButton*>(Option)->isChecked();
        QVERIFY2(Checked, qPrintable(Selected));
        bool AsShown = false;
        for (const QByteArray& Start : Shows.split('|'))
            AsShown |= Start.isEmpty()
                           ? W->ModulNavn->text() == Shown
                           : W->ModulNavn->text().startsWith(QString::fromLatin1(Start));
        QVERIFY2(AsShown, qPrintable(W->ModulNavn->text()));
        // A read that failed shows none of the module's setup.
        if (Boxes->Boxes[0].Text != ModuleRead && Fault != fVanishedBefore)
            QCOMPARE(W->MODnr->currentText(), QStringLiteral("1"));
        else if (Fault != fGarbageRead && Fault != fVanishedBefore)
            QCOMPARE(W->MODnr->currentText(), QStringLiteral("5"));

        // The fault goes (the module comes back, the holder lets go) and the
        // next exchange reads the module.
        Holder.Release();
        if (!Sim)
            Plug(mdDigOut);
        Sim->SetFault(sfNone);
        Sim->SetTrickleMs(0);
        Sim->ClearReceived();
        Boxes->Clear();
        W->ReadMOD->click();
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Text, ModuleRead);
        QCOMPARE(Sim->Received(), QByteArray("***0***1"));
        QVERIFY(W->DigInp->isChecked() || W->DigOut->isChecked());
        QCOMPARE(W->ModulNavn->text(),
                 QString::fromLatin1(ModuleNames[Sim->Type() - 1]) + QStringLiteral("\r\n"));
        QVERIFY(ButtonsOn());
    }

    // The test window keeps the same rules: one box for one lost device, and
    // nothing at all when the program closes under a test.
    void TestWindowFaults_data() {
        QTest::addColumn<bool>("Vanish"); // else: leave the test and close the program
        QTest::addColumn<QStringList>("Texts");
        QTest::newRow("device vanishes in the middle of a test request")
            << true << QStringList{"Write error (Error: 5) |" + DeviceError + "5) "};
        QTest::newRow("EXIT TEST and EXIT while a test reply is awaited")
            << false << QStringList{};
    }
    void TestWindowFaults() {
        QFETCH(bool, Vanish);
        QFETCH(QStringList, Texts);
        Plug(mdDigInp);
        TModulTest T(Link.get());
        T.TargetSource = [] {
            TModuleTarget Target;
            Target.Type = mdDigInp;
            Target.Id = "ABC";
            Target.Number = "1";
            return std::optional<TModuleTarget>(Target);
        };
        T.PortSource = [this] { return Port; };
        T.OnExit = [this] { W->show(); };
        W->hide();
        T.show();
        THookedApplication Hooked;
        int Served = 0;
        if (Vanish) {
            Hooked.OnProcess = [&] {
                if (++Served == 2 && Sim) {
                    QVERIFY(Sim->WaitReceived(1, Bound));
                    Unplug();
                }
            };
            T.Single->click();
        } else {
            Sim->SetFault(sfSilent);
            Hooked.OnProcess = [&] {
                if (Sim && Sim->Received().size() >= 7 && T.isVisible()) {
                    T.Exit_test->click();
                    W->close();
                }
            };
            T.Cont->click();
        }
        Hooked.OnProcess = nullptr;
        QCOMPARE(int(Boxes->Boxes.size()), Texts.size());
        for (int I = 0; I < Texts.size(); ++I)
            QVERIFY2(Texts[I].split('|').contains(Boxes->Boxes[size_t(I)].Text),
                     qPrintable(Boxes->Boxes[size_t(I)].Text));
        QVERIFY(!Link->Busy());
        QVERIFY(!T.Running());
    }
};

QTEST_MAIN(TFaultRunsTest)
#include "FaultRuns_test.moc"
