// The measured clients. Each runs as a process of its own, started by the
// driver with a pseudo-terminal whose peer is already there, and prints its
// samples as lines on stdout:
//   S <latency ns> <processor ns>           one exchange
//   W <wall ns> <processor ns>              a reply wait on a silent module
//   C <wall ns> <processor ns> <exchanges>  a continuous test
//   P <ring position> <latency ns> <processor ns>
//   M <exchanges> <resident KiB>
//   F <ns> <taken> <delivered> <dropped> <peak ring fill>
//   T <ns>                                 how late a tick of a 10 ms timer came
//   V <wall ns> <processor ns> <passes>    whole event-loop passes, nothing pending
//   Q <wall ns> <processor ns> <passes>    passes over posted events, nothing pending
// "ready" on a line of its own tells the driver that a flood may start, or
// that an exchange client given --turns has warmed up and waits for its first
// turn; "done" ends each of its turns.

#include "bench/Bench.h"

#include "comm/SerialPosix.h"
#include "link/Exchanges.h"
#include "platform/AppServices.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int WarmUp = 20;
const char Identify[] = "***0";

[[noreturn]] void Fail(const char* What) {
    fprintf(stderr, "client: %s\n", What);
    exit(2);
}

// Exchanges per turn when the driver hands out turns (0: one run of Count).
int TurnSize = 0;

void Measure(int Count, const std::function<void()>& Exchange) {
    // Kept until the turn is over: a write to the pipe in the middle of the
    // measured exchanges would count for whichever one filled the buffer.
    std::vector<std::pair<int64_t, int64_t>> Got;
    Got.reserve(size_t(Count));
    for (int I = 0; I < Count; ++I) {
        const int64_t T0 = MonotonicNs(), C0 = ProcessCpuNs();
        Exchange();
        const int64_t C1 = ProcessCpuNs(), T1 = MonotonicNs();
        Got.emplace_back(T1 - T0, C1 - C0);
    }
    for (const auto& [Wall, Cpu] : Got)
        printf("S %lld %lld\n", (long long)Wall, (long long)Cpu);
}

// Runs Exchange WarmUp times unmeasured, then Count times measured. In turns
// (TurnSize > 0) it says "ready" after the warm-up and then, for every line
// the driver writes to stdin, runs one exchange unmeasured (the other
// clients' turns have had the processor's caches meanwhile) and as many
// measured as the line says (TurnSize if it says none), and says "done";
// until stdin ends.
void Sample(int Count, const std::function<void()>& Exchange) {
    for (int I = 0; I < WarmUp; ++I)
        Exchange();
    if (TurnSize <= 0) {
        Measure(Count, Exchange);
        return;
    }
    printf("ready\n");
    fflush(stdout);
    char Go[16];
    while (fgets(Go, sizeof Go, stdin)) {
        const int Asked = atoi(Go);
        Exchange();
        Measure(Asked > 0 ? Asked : TurnSize, Exchange);
        printf("done\n");
        fflush(stdout);
    }
}

// --- the floor: termios, poll, read, write ----------------------------------

int OpenRaw(const char* Path) {
    const int Fd = open(Path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0)
        Fail("open");
    termios S{};
    tcgetattr(Fd, &S);
    cfmakeraw(&S);
    cfsetspeed(&S, B9600);
    tcsetattr(Fd, TCSANOW, &S);
    return Fd;
}

int PlainClient(const char* Path, int Count) {
    const int Fd = OpenRaw(Path);
    Sample(Count, [Fd] {
        // One byte per write, as the program sends.
        for (int I = 0; I < 4; ++I)
            if (write(Fd, &Identify[I], 1) != 1)
                Fail("write");
        char Line[256];
        int Have = 0;
        while (Have == 0 || Line[Have - 1] != '\n') {
            pollfd P{Fd, POLLIN, 0};
            if (poll(&P, 1, 2000) <= 0)
                Fail("no reply");
            const ssize_t Got = read(Fd, Line + Have, sizeof Line - size_t(Have));
            if (Got > 0)
                Have += int(Got);
        }
    });
    close(Fd);
    return 0;
}

// --- the program's link ------------------------------------------------------

void OpenLink(TComUnit& Unit, const char* Path) {
    OpenIfClosed(Unit, QString::fromLocal8Bit(Path));
    Unit.ClearRx();
}

int LinkClient(const char* Path, int Count) {
    TComUnit Unit;
    OpenLink(Unit, Path);
    Sample(Count, [&] {
        Unit.ClearRx();
        if (!IdentifyModule(Unit).endsWith('\n'))
            Fail("bad reply");
    });
    return 0;
}

// --- Qt Serial Port ----------------------------------------------------------

void OpenSerialPort(QSerialPort& Port, const char* Path) {
    Port.setPortName(QString::fromLocal8Bit(Path));
    if (!Port.open(QIODevice::ReadWrite))
        Fail(qPrintable(QStringLiteral("QSerialPort open: ") + Port.errorString()));
    Port.setBaudRate(9600);
    Port.setDataBits(QSerialPort::Data8);
    Port.setParity(QSerialPort::NoParity);
    Port.setStopBits(QSerialPort::OneStop);
    Port.setFlowControl(QSerialPort::NoFlowControl);
}

int SerialPortBlocking(const char* Path, int Count) {
    QSerialPort Port;
    OpenSerialPort(Port, Path);
    Sample(Count, [&] {
        for (int I = 0; I < 4; ++I) {
            Port.write(&Identify[I], 1);
            Port.waitForBytesWritten(100);
        }
        QByteArray Line;
        while (!Line.endsWith('\n')) {
            if (Port.bytesAvailable() == 0 && !Port.waitForReadyRead(2000))
                Fail("no reply");
            Line += Port.readAll();
        }
    });
    return 0;
}

int SerialPortEvents(const char* Path, int Count) {
    QSerialPort Port;
    OpenSerialPort(Port, Path);
    QEventLoop Loop;
    QByteArray Line;
    QObject::connect(&Port, &QSerialPort::readyRead, [&] {
        Line += Port.readAll();
        if (Line.endsWith('\n'))
            Loop.quit();
    });
    QTimer Guard;
    Guard.setSingleShot(true);
    QObject::connect(&Guard, &QTimer::timeout, [&] { Fail("no reply"); });
    Sample(Count, [&] {
        Line.clear();
        for (int I = 0; I < 4; ++I) {
            Port.write(&Identify[I], 1);
            Port.flush(); // each byte goes out by a write of its own
        }
        Guard.start(2000);
        Loop.exec();
        Guard.stop();
    });
    return 0;
}

// --- a window's timer during exchanges ---------------------------------------

int TimerDuringExchanges(const char* Path, double Seconds) {
    TComUnit Unit;
    OpenLink(Unit, Path);
    QTimer Tick;
    Tick.setTimerType(Qt::PreciseTimer);
    int64_t Last = 0;
    QObject::connect(&Tick, &QTimer::timeout, [&] {
        const int64_t Now = MonotonicNs();
        if (Last != 0)
            printf("T %lld\n", (long long)std::max<int64_t>(Now - Last - 10000000, 0));
        Last = Now;
    });
    Tick.start(10);
    const int64_t T0 = MonotonicNs();
    while (MonotonicNs() - T0 < int64_t(Seconds * 1e9)) {
        Unit.ClearRx();
        if (!IdentifyModule(Unit).endsWith('\n'))
            Fail("bad reply");
    }
    return 0;
}

// --- processor time while waiting --------------------------------------------

int SilentWait(const char* Path) {
    TComUnit Unit;
    OpenLink(Unit, Path);
    const int64_t T0 = MonotonicNs(), C0 = ProcessCpuNs();
    try {
        IdentifyModule(Unit);
        Fail("a silent module answered");
    } catch (const EWarning&) {
    }
    printf("W %lld %lld\n", (long long)(MonotonicNs() - T0), (long long)(ProcessCpuNs() - C0));
    return 0;
}

// One test of a module type as the test window runs it (ModuleNames index).
void TestOnce(TComUnit& Unit, int Type) {
    const char Family = (Type == 1 || Type == 2 || Type == 5) ? 'D' : 'A';
    const QByteArray Address = ModuleAddress("ABC", Family, "1");
    Unit.ClearRx();
    switch (Type) {
    case 1: // digital input
    case 6: // counter input
        ReplyNumber(TestExchange(Unit, Address, false));
        break;
    case 3: // analog input
        ReplyNumber(TestExchange(Unit, Address, true));
        break;
    case 2: // digital output
        TestExchange(Unit, Address + HexDigitChar(5), false);
        break;
    case 4: // analog output
        TestExchange(Unit, Address + AnalogCodes[1], false);
        break;
    case 5: // digital in/out: the output side first
        TestExchange(Unit, ModuleAddress("XYZ", 'D', "1") + HexDigitChar(2), false);
        Unit.Pause(0.5);
        ReplyNumber(TestExchange(Unit, Address, false));
        break;
    }
}

int Continuous(const char* Path, int Type, double Seconds) {
    TComUnit Unit;
    OpenLink(Unit, Path);
    TestOnce(Unit, Type);
    const int64_t T0 = MonotonicNs(), C0 = ProcessCpuNs();
    int Exchanges = 0;
    while (MonotonicNs() - T0 < int64_t(Seconds * 1e9)) {
        Unit.Pause(0.3);
        TestOnce(Unit, Type);
        Unit.Pause(0.5);
        Application().ProcessMessages();
        ++Exchanges;
    }
    printf("C %lld %lld %d\n", (long long)(MonotonicNs() - T0), (long long)(ProcessCpuNs() - C0),
           Exchanges);
    return 0;
}

// --- scaling -----------------------------------------------------------------

// The exchange with the ring's positions at Position (0, 16 K, 32 K: the last
// one wraps to 1 during the reply), the ring empty.
int RingScale(const char* Path, int Count) {
    TComUnit Unit;
    OpenLink(Unit, Path);
    for (const uint16_t Position : {uint16_t(0), uint16_t(16384), uint16_t(32768)}) {
        const auto Exchange = [&] {
            Unit.ClearRx();
            Unit.RxIn = Unit.RxOut = Position;
            if (!IdentifyModule(Unit).endsWith('\n'))
                Fail("bad reply");
        };
        for (int I = 0; I < WarmUp; ++I)
            Exchange();
        for (int I = 0; I < Count; ++I) {
            const int64_t T0 = MonotonicNs(), C0 = ProcessCpuNs();
            Exchange();
            const int64_t C1 = ProcessCpuNs(), T1 = MonotonicNs();
            printf("P %d %lld %lld\n", Position, (long long)(T1 - T0), (long long)(C1 - C0));
        }
    }
    return 0;
}

// Resident memory over a long run of test exchanges (without the pauses).
int Memory(const char* Path) {
    TComUnit Unit;
    OpenLink(Unit, Path);
    TestOnce(Unit, 1);
    printf("M 0 %ld\n", ResidentKiB());
    for (int I = 1; I <= 10000; ++I) {
        TestOnce(Unit, 1);
        Application().ProcessMessages();
        if (I == 1000 || I == 10000)
            printf("M %d %ld\n", I, ResidentKiB());
    }
    return 0;
}

// --- receive throughput ------------------------------------------------------

int PlainFlood(const char* Path, int Bytes) {
    const int Fd = OpenRaw(Path);
    printf("ready\n");
    fflush(stdout);
    const int64_t T0 = MonotonicNs();
    static char Buffer[65536];
    int Taken = 0, Lines = 0;
    while (Taken < Bytes) {
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, 2000) <= 0)
            break;
        const ssize_t Got = read(Fd, Buffer, sizeof Buffer);
        if (Got <= 0)
            break;
        Lines += int(std::count(Buffer, Buffer + Got, '\n'));
        Taken += int(Got);
    }
    printf("F %lld %d %d 0 0\n", (long long)(MonotonicNs() - T0), Taken, Taken);
    close(Fd);
    return Lines > 0 ? 0 : 2;
}

// The program's device with a count of the bytes it hands to the link.
class TCountingDevice final : public TSerialDevice {
public:
    std::shared_ptr<TSerialDevice> Inner = CreatePosixSerialDevice();
    int64_t Delivered = 0;

    int Open(const QByteArray& Path) override { return Inner->Open(Path); }
    bool IsOpen() const override { return Inner->IsOpen(); }
    bool IsCharDevice() const override { return Inner->IsCharDevice(); }
    void Close() override { Inner->Close(); }
    int GetState(TDCB& Dcb) override { return Inner->GetState(Dcb); }
    int SetState(const TDCB& Dcb) override { return Inner->SetState(Dcb); }
    int SetTimeouts(const TCommTimeouts& T) override { return Inner->SetTimeouts(T); }
    int SetupQueues(uint32_t In, uint32_t Out) override { return Inner->SetupQueues(In, Out); }
    int SetEventMask(uint32_t Mask) override { return Inner->SetEventMask(Mask); }
    int WaitEvent(uint32_t& Word) override { return Inner->WaitEvent(Word); }
    void StopWait() override { Inner->StopWait(); }
    int ClearError(uint32_t& E, uint32_t& Q) override { return Inner->ClearError(E, Q); }
    int Purge(uint32_t Flags) override { return Inner->Purge(Flags); }
    int Read(void* Buffer, int32_t Count, int32_t& Done) override {
        const int R = Inner->Read(Buffer, Count, Done);
        if (R == 0 && Done > 0)
            Delivered += Done;
        return R;
    }
    int Write(const void* Buffer, int32_t Count, int32_t TimeoutMs, int32_t& Done) override {
        return Inner->Write(Buffer, Count, TimeoutMs, Done);
    }
    void SetTxEmptyWanted(bool Wanted) override { Inner->SetTxEmptyWanted(Wanted); }
    int WatchReceiveOnOwnThread() override { return Inner->WatchReceiveOnOwnThread(); }
    int TakeArrived(uint32_t& Word) override { return Inner->TakeArrived(Word); }
    uint32_t Held() const override { return Inner->Held(); }
};

int LinkFlood(const char* Path, int Bytes) {
    auto Device = std::make_shared<TCountingDevice>();
    TComUnit Unit(nullptr, Device);
    int64_t Stored = 0;
    int Peak = 0;
    Unit.Comm1->OnRxChar = [&](TCustomComm* Sender, int32_t Count) {
        const int Before = Unit.RxCount;
        Unit.Comm1RxChar(Sender, Count);
        Stored += Unit.RxCount - Before;
        Peak = std::max<int>(Peak, Unit.RxCount);
    };
    OpenLink(Unit, Path);
    printf("ready\n");
    fflush(stdout);
    const int64_t T0 = MonotonicNs();
    int64_t Taken = 0, LastTake = T0;
    QByteArray Line;
    // Bytes dropped on a full ring never come: stop when every byte sent is
    // either taken or dropped, or when nothing more comes.
    while (Taken + (Device->Delivered - Stored) < Bytes) {
        try {
            Unit.ReadLine(Line, 10);
        } catch (const EWarning&) {
            // The tail after the last LF that a full ring let through: taken
            // from the ring all the same, and what is left there too.
            Taken += Line.size() + Unit.RxCount;
            break;
        }
        Taken += Line.size();
        LastTake = MonotonicNs();
    }
    printf("F %lld %lld %lld %lld %d\n", (long long)(LastTake - T0), (long long)Taken,
           (long long)Device->Delivered, (long long)(Device->Delivered - Stored), Peak);
    return 0;
}

// The cost of one event-serving pass with nothing pending, of each kind the
// link's waits make: the whole event loop, and the posted events alone.
int ServePass(int Count) {
    for (int I = 0; I < 1000; ++I)
        Application().ProcessMessages();
    const auto Measure = [Count](char Tag, void (TApplicationServices::*Pass)()) {
        TApplicationServices& App = Application();
        const int64_t T0 = MonotonicNs(), C0 = ProcessCpuNs();
        for (int I = 0; I < Count; ++I)
            (App.*Pass)();
        printf("%c %lld %lld %d\n", Tag, (long long)(MonotonicNs() - T0),
               (long long)(ProcessCpuNs() - C0), Count);
    };
    Measure('V', &TApplicationServices::ProcessMessages);
    Measure('Q', &TApplicationServices::ProcessPostedMessages);
    return 0;
}

} // namespace

int RunClient(int argc, char** argv) {
    // argv: dinbench <mode> [kind] <path> [number]
    if (argc < 3)
        Fail("usage");
    const std::string Mode = argv[1];
    // Every client on the event loop the program runs on, the Qt Serial
    // Port ones included.
    TQtEventDispatcherChoice Dispatcher;
    QCoreApplication App(argc, argv);
    Dispatcher.Release();
    int Result = 2;
    if (Mode == "client" && (argc == 5 || (argc == 6 && strcmp(argv[5], "--turns") == 0))) {
        const std::string Kind = argv[2];
        const int Count = atoi(argv[4]);
        if (argc == 6)
            TurnSize = Count;
        if (Kind == "plain")
            Result = PlainClient(argv[3], Count);
        else if (Kind == "link")
            Result = LinkClient(argv[3], Count);
        else if (Kind == "qsp-blocking")
            Result = SerialPortBlocking(argv[3], Count);
        else if (Kind == "qsp-event")
            Result = SerialPortEvents(argv[3], Count);
    } else if (Mode == "wait") {
        Result = SilentWait(argv[2]);
    } else if (Mode == "cont" && argc == 5) {
        Result = Continuous(argv[2], atoi(argv[3]), atof(argv[4]));
    } else if (Mode == "scale" && argc == 4) {
        Result = RingScale(argv[2], atoi(argv[3]));
    } else if (Mode == "timer" && argc == 4) {
        Result = TimerDuringExchanges(argv[2], atof(argv[3]));
    } else if (Mode == "serve") {
        Result = ServePass(atoi(argv[2]));
    } else if (Mode == "mem") {
        Result = Memory(argv[2]);
    } else if (Mode == "flood" && argc == 5) {
        const std::string Kind = argv[2];
        Result = Kind == "plain" ? PlainFlood(argv[3], atoi(argv[4]))
                                 : LinkFlood(argv[3], atoi(argv[4]));
    } else {
        Fail("unknown mode");
    }
    fflush(stdout);
    return Result;
}
