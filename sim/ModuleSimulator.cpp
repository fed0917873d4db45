#include "sim/ModuleSimulator.h"

#include "link/Protocol.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray DefaultSetup(TModuleType Type) {
    QByteArray Setup = QByteArray("ABC1000000") + TypeFacts(Type).TypeDigit;
    if (TypeFacts(Type).OutputId)
        Setup += "XYZ";
    return Setup;
}

QByteArray Hex(uint32_t Value) {
    return QByteArray::number(Value, 16).toUpper();
}

} // namespace

ESimulatorSetup::ESimulatorSetup(TNeed Need, int Errno)
    : std::system_error(Errno, std::generic_category(),
                        Need == snPseudoTerminal ? "openpty" : "eventfd"),
      Need(Need) {}

TModuleSimulator::TModuleSimulator(TModuleType Type) {
    TSimModule First;
    First.Type = Type;
    First.Setup = DefaultSetup(Type);
    FModules.push_back(First);
    char Name[256] = {};
    if (openpty(&FMaster, &FSlave, Name, nullptr, nullptr) != 0)
        throw ESimulatorSetup(ESimulatorSetup::snPseudoTerminal, errno);
    FSlavePath = Name;
    // Raw both ways: no echo of what the program sends, no CR/LF translation
    // of what the module answers. The program sets its own line settings on
    // the slave side; this only matters until it does.
    termios Settings{};
    tcgetattr(FMaster, &Settings);
    cfmakeraw(&Settings);
    tcsetattr(FMaster, TCSANOW, &Settings);
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    // The slave side is not kept open here: a program that sets exclusive
    // use on it could otherwise never open it a second time, since the
    // terminal would never be fully closed in between.
    close(FSlave);
    FSlave = -1;
    FStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStop < 0) {
        const int Errno = errno;
        close(FMaster);
        throw ESimulatorSetup(ESimulatorSetup::snStopEvent, Errno);
    }
    FThread = std::thread([this] { Run(); });
}

TModuleSimulator::~TModuleSimulator() {
    const uint64_t One = 1;
    (void)!write(FStop, &One, sizeof One);
    FThread.join();
    close(FStop);
    close(FMaster);
}

void TModuleSimulator::Run() {
    for (;;) {
        const int64_t TimeoutUs = FlushDue();
        const int Timeout = TimeoutUs < 0 ? -1 : int((TimeoutUs + 999) / 1000);
        // To the microsecond: a reply paced like the wire must not be late by
        // a rounded-up millisecond each.
        const timespec Due{time_t(TimeoutUs / 1000000), long(TimeoutUs % 1000000) * 1000};
        pollfd Fds[2] = {{FMaster, POLLIN, 0}, {FStop, POLLIN, 0}};
        if (ppoll(Fds, 2, TimeoutUs < 0 ? nullptr : &Due, nullptr) < 0 && errno != EINTR)
            return;
        if (Fds[1].revents & POLLIN)
            return;
        if (Fds[0].revents & POLLIN) {
            char Buffer[4096];
            const ssize_t Got = read(FMaster, Buffer, sizeof Buffer);
            if (Got > 0) {
                Take(Buffer, int(Got));
                continue;
            }
        }
        if (Fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody has the slave side open: nothing can come until someone
            // does, and poll cannot tell when, so look again a little later.
            pollfd Stop{FStop, POLLIN, 0};
            const int Wait = Timeout < 0 ? 20 : std::min(Timeout, 20);
            if (poll(&Stop, 1, Wait) > 0)
                return;
        }
    }
}

int64_t TModuleSimulator::FlushDue() {
    std::lock_guard Guard(FLock);
    while (!FOut.empty()) {
        TChunk& Front = FOut.front();
        const auto Now = Clock::now();
        if (Front.Due > Now) {
            const auto Left = std::chrono::ceil<std::chrono::microseconds>(Front.Due - Now);
            return int64_t(Left.count());
        }
        const qsizetype Want = FTrickleMs > 0 ? 1 : Front.Bytes.size();
        const ssize_t Put = write(FMaster, Front.Bytes.constData(), size_t(Want));
        if (Put < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return 5000; // the program is not reading; try again shortly
            FOut.clear();    // EIO: nobody listens, the reply is lost like on a dead line
            return -1;
        }
        Front.Bytes.remove(0, Put);
        if (Front.Bytes.isEmpty())
            FOut.pop_front();
        else if (FTrickleMs > 0)
            Front.Due = Now + std::chrono::milliseconds(FTrickleMs);
    }
    return -1;
}

void TModuleSimulator::Take(const char* Bytes, int Count) {
    std::vector<QByteArray> Requests;
    {
        std::lock_guard Guard(FLock);
        FPending.append(Bytes, Count);
        // "***0" and "***1" carry no line ending: they end with their fourth
        // byte (what stood before them is dropped). Everything else ends with
        // LF. Several requests may come in one piece; each is taken in turn.
        for (;;) {
            const qsizetype Lf = FPending.indexOf('\n');
            qsizetype Short = -1;
            if (!FPending.startsWith("***2")) {
                for (const char* Tag : {"***0", "***1"}) {
                    const qsizetype At = FPending.indexOf(Tag);
                    if (At >= 0 && (Short < 0 || At < Short))
                        Short = At;
                }
            }
            if (Short >= 0 && (Lf < 0 || Short < Lf)) {
                Requests.push_back(FPending.mid(Short, 4));
                FPending.remove(0, Short + 4);
                continue;
            }
            if (Lf < 0)
                break;
            Requests.push_back(FPending.left(Lf + 1));
            FPending.remove(0, Lf + 1);
        }
    }
    for (const QByteArray& Request : Requests) {
        {
            std::lock_guard Guard(FLock);
            if (!FOut.empty())
                ++FOverlaps;
        }
        HandleRequest(Request);
    }
    // Counted as received only once acted upon, so a test that waits for the
    // bytes finds a programmed setup stored. The replies go out after this.
    std::lock_guard Guard(FLock);
    FReceived.append(Bytes, Count);
    FReceivedChanged.notify_all();
}

QByteArray Collided(const std::vector<QByteArray>& Answers) {
    QByteArray Line;
    for (const QByteArray& Answer : Answers) {
        for (qsizetype I = 0; I < Answer.size(); ++I) {
            if (I < Line.size())
                Line[I] = char(Line[I] & Answer[I]);
            else
                Line.append(Answer[I]);
        }
    }
    return Line;
}

std::chrono::microseconds TModuleSimulator::WireTime(qsizetype Bytes) const {
    // A start bit, eight data bits and a stop bit for every byte.
    return FBaud > 0 ? std::chrono::microseconds(Bytes * 10 * 1000000 / FBaud)
                     : std::chrono::microseconds(0);
}

QByteArray TModuleSimulator::WithFault(QByteArray Reply) const {
    if (Reply.isEmpty())
        return Reply;
    switch (FFault) {
    case sfNone:
    case sfStoresOther:
    case sfSilentAfterProgram:
        break;
    case sfSilent:
        Reply.clear();
        break;
    case sfGarbage:
        // No name, no hexadecimal number after the address cut.
        Reply = QByteArray("?#\x01\xFE!gq\r\n");
        break;
    case sfNoLf:
        Reply.chop(1);
        break;
    case sfLong:
        Reply.chop(2); // CR LF
        Reply = Reply.leftJustified(LongReply - 2, ' ') + "\r\n";
        break;
    case sfNul: {
        QByteArray WithNul;
        for (const char C : Reply)
            WithNul.append(C).append('\0');
        Reply = WithNul;
        break;
    }
    }
    return Reply;
}

void TModuleSimulator::HandleRequest(const QByteArray& Request) {
    QByteArray Reply;
    std::function<void(const QByteArray&, const QByteArray&)> OnTraffic;
    {
        std::lock_guard Guard(FLock);
        // Every module hears every request; each decides whether it is meant.
        std::vector<QByteArray> Answers;
        int DelayMs = 0;
        const bool Test = !Request.startsWith("***");
        for (size_t I = 0; I < FModules.size(); ++I) {
            TSimModule& Module = FModules[I];
            if (Test && FFieldSide)
                FFieldSide(int(I), Module, Request);
            const bool Silenced = FFault == sfSilentAfterProgram && Module.Programmed;
            QByteArray Answer = this->Answer(Module, Request);
            if (!Answer.isEmpty() && !Silenced) {
                Answers.push_back(Answer);
                DelayMs = std::max(DelayMs, Module.DelayMs);
            }
        }
        // With the address rule off, the first module takes a test request
        // that no module of the line owns.
        if (Answers.empty() && !FAddressRule && Test) {
            TSimModule& First = FModules.front();
            const QByteArray Answer = TestReply(First, Request, true);
            if (!(FFault == sfSilentAfterProgram && First.Programmed)) {
                Answers.push_back(Answer);
                DelayMs = First.DelayMs;
            }
        }
        Reply = WithFault(Collided(Answers));
        if (!Reply.isEmpty())
            FOut.push_back({Clock::now() + std::chrono::milliseconds(FDelayMs + DelayMs) +
                                WireTime(Request.size() + Reply.size()),
                            Reply});
        OnTraffic = FOnTraffic;
    }
    if (OnTraffic)
        OnTraffic(Request, Reply);
}

QByteArray TModuleSimulator::Answer(TSimModule& Module, const QByteArray& Request) {
    if (Request == "***0")
        return QByteArray(ModuleName(Module.Type)) + "\r\n";
    if (Request == "***1")
        return SetupLead + Module.Setup + "\r\n";
    if (Request.startsWith("***2=")) {
        QByteArray Setup = Request.mid(5);
        while (Setup.endsWith('\n') || Setup.endsWith('\r'))
            Setup.chop(1);
        Module.Setup = Setup.left(14);
        // A module that took the request but kept something else: the number
        // digit (position 4) is where a flipped bit would be seen.
        if (FFault == sfStoresOther && Module.Setup.size() > 3)
            Module.Setup[3] = Module.Setup[3] == '1' ? '2' : '1';
        Module.Programmed = true;
        return {};
    }
    return TestReply(Module, Request, false);
}

QByteArray TModuleSimulator::TestReply(TSimModule& Module, const QByteArray& Line,
                                       bool AnyAddress) {
    QByteArray Body = Line;
    while (Body.endsWith('\n') || Body.endsWith('\r'))
        Body.chop(1);
    // The address of a module with a three-character ID; what follows it is
    // the value to output.
    const QByteArray Address = Body.left(5);
    const QByteArray Value = Body.mid(5);
    if (!AnyAddress && !OwnAddress(Module, Address, !Value.isEmpty()))
        return {};
    if (!Value.isEmpty()) {
        if (Value.startsWith('$')) {
            if (const std::optional<uint32_t> Counts = HexNumber(QByteArrayView(Value).sliced(1)))
                Module.AnalogOut = int(*Counts);
        } else if (const int Digit = HexDigitValue(Value[0]); Digit >= 0) {
            Module.Outputs = Digit;
        }
        return Address + Value + "\r\n";
    }
    uint32_t Number = 0;
    const TModuleTypeFacts& Facts = TypeFacts(Module.Type);
    switch (Facts.TestFamily) {
    case tfDigitalIn:
    case tfDigitalInOut:
        Number = Module.Inputs & ((1u << Facts.Inputs) - 1);
        break;
    case tfAnalogIn:
        Number = Module.AnalogIn;
        break;
    case tfCounter:
        Number = Module.CountsReads ? Module.Counter++ : Module.Counter;
        break;
    case tfDigitalOut:
        Number = uint32_t(std::max(Module.Outputs, 0));
        break;
    case tfAnalogOut:
        Number = uint32_t(std::max(Module.AnalogOut, 0));
        break;
    }
    return Address + Hex(Number) + "\r\n";
}

bool TModuleSimulator::OwnAddress(const TSimModule& Module, const QByteArray& Address,
                                  bool OutputRequest) {
    const TModuleTypeFacts& Facts = TypeFacts(Module.Type);
    const QByteArray Id =
        Facts.OutputId && OutputRequest ? Module.Setup.mid(11, 3) : Module.Setup.left(3);
    return Address == Id + Facts.Family + Module.Setup.mid(3, 1);
}

QByteArray TModuleSimulator::Received() const {
    std::lock_guard Guard(FLock);
    return FReceived;
}

void TModuleSimulator::ClearReceived() {
    std::lock_guard Guard(FLock);
    FReceived.clear();
}

bool TModuleSimulator::WaitReceived(int Count, std::chrono::milliseconds Timeout) const {
    std::unique_lock Guard(FLock);
    return FReceivedChanged.wait_for(Guard, Timeout, [&] { return FReceived.size() >= Count; });
}

int TModuleSimulator::AddModule(TModuleType Type, const QByteArray& Setup) {
    std::lock_guard Guard(FLock);
    TSimModule Module;
    Module.Type = Type;
    Module.Setup = Setup.isEmpty() ? DefaultSetup(Type) : Setup;
    Module.Inputs = FModules.front().Inputs;
    Module.AnalogIn = FModules.front().AnalogIn;
    Module.Counter = FModules.front().Counter;
    FModules.push_back(Module);
    return int(FModules.size()) - 1;
}

int TModuleSimulator::ModuleCount() const {
    std::lock_guard Guard(FLock);
    return int(FModules.size());
}

TSimModule TModuleSimulator::Module(int Index) const {
    std::lock_guard Guard(FLock);
    return FModules.at(size_t(Index));
}

void TModuleSimulator::SetModuleDelayMs(int Index, int Ms) {
    std::lock_guard Guard(FLock);
    FModules.at(size_t(Index)).DelayMs = Ms;
}

void TModuleSimulator::ChangeModule(int Index,
                                    const std::function<void(TSimModule& Module)>& Change) {
    std::lock_guard Guard(FLock);
    Change(FModules.at(size_t(Index)));
}

#define SIM_PROPERTY(Type, Name, Field)                                                            \
    Type TModuleSimulator::Name() const {                                                          \
        std::lock_guard Guard(FLock);                                                              \
        return Field;                                                                              \
    }
SIM_PROPERTY(TModuleType, Type, FModules.front().Type)
SIM_PROPERTY(TSimFault, Fault, FFault)
SIM_PROPERTY(uint32_t, Counter, FModules.front().Counter)
SIM_PROPERTY(int, Outputs, FModules.front().Outputs)
SIM_PROPERTY(int, AnalogOut, FModules.front().AnalogOut)
SIM_PROPERTY(QByteArray, Setup, FModules.front().Setup)
SIM_PROPERTY(int, Overlaps, FOverlaps)
SIM_PROPERTY(uint32_t, Inputs, FModules.front().Inputs)
SIM_PROPERTY(uint32_t, AnalogIn, FModules.front().AnalogIn)
SIM_PROPERTY(bool, AddressRule, FAddressRule)
#undef SIM_PROPERTY

#define SIM_SETTER(Type, Name, Field)                                                              \
    void TModuleSimulator::Name(Type Value) {                                                      \
        std::lock_guard Guard(FLock);                                                              \
        Field = Value;                                                                             \
    }
SIM_SETTER(TModuleType, SetType, FModules.front().Type)
SIM_SETTER(TSimFault, SetFault, FFault)
SIM_SETTER(int, SetTrickleMs, FTrickleMs)
SIM_SETTER(int, SetDelayMs, FDelayMs)
SIM_SETTER(int, SetLineSpeed, FBaud)
SIM_SETTER(uint32_t, SetInputs, FModules.front().Inputs)
SIM_SETTER(uint32_t, SetAnalogIn, FModules.front().AnalogIn)
SIM_SETTER(uint32_t, SetCounter, FModules.front().Counter)
SIM_SETTER(const QByteArray&, SetSetup, FModules.front().Setup)
SIM_SETTER(bool, SetAddressRule, FAddressRule)
#undef SIM_SETTER

void TModuleSimulator::SetFieldSide(TFieldSide F) {
    std::lock_guard Guard(FLock);
    FFieldSide = std::move(F);
}

void TModuleSimulator::SetOnTraffic(
    std::function<void(const QByteArray& Request, const QByteArray& Reply)> F) {
    std::lock_guard Guard(FLock);
    FOnTraffic = std::move(F);
}
