#include "sim/ModuleSimulator.h"

#include "link/Protocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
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

[[noreturn]] void Fail(const char* What) {
    throw std::runtime_error(std::string(What) + ": " + strerror(errno));
}

} // namespace

std::optional<TModuleType> SimModuleTypeFromText(const std::string& Text) {
    for (const TModuleTypeFacts& F : ModuleTypeTable)
        if (Text == F.CliName || Text == std::to_string(int(F.Type)))
            return F.Type;
    return std::nullopt;
}

TModuleSimulator::TModuleSimulator(TModuleType Type) : FType(Type), FSetup(DefaultSetup(Type)) {
    char Name[256] = {};
    if (openpty(&FMaster, &FSlave, Name, nullptr, nullptr) != 0)
        Fail("openpty");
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
        close(FMaster);
        Fail("eventfd");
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
        const int Timeout = FlushDue();
        pollfd Fds[2] = {{FMaster, POLLIN, 0}, {FStop, POLLIN, 0}};
        if (poll(Fds, 2, Timeout) < 0 && errno != EINTR)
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

int TModuleSimulator::FlushDue() {
    std::lock_guard Guard(FLock);
    while (!FOut.empty()) {
        TChunk& Front = FOut.front();
        const auto Now = Clock::now();
        if (Front.Due > Now) {
            const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Front.Due - Now);
            return int(Left.count());
        }
        const qsizetype Want = FTrickleMs > 0 ? 1 : Front.Bytes.size();
        const ssize_t Put = write(FMaster, Front.Bytes.constData(), size_t(Want));
        if (Put < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return 5; // the program is not reading; try again shortly
            FOut.clear(); // EIO: nobody listens, the reply is lost like on a dead line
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

void TModuleSimulator::HandleRequest(const QByteArray& Request) {
    QByteArray Reply;
    std::function<void(const QByteArray&, const QByteArray&)> OnTraffic;
    {
        std::lock_guard Guard(FLock);
        Reply = Answer(Request);
        if (!Reply.isEmpty()) {
            switch (FFault) {
            case sfNone:
            case sfStoresOther:
                break;
            case sfSilentAfterProgram:
                if (FProgrammed)
                    Reply.clear();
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
        }
        if (!Reply.isEmpty())
            FOut.push_back({Clock::now() + std::chrono::milliseconds(FDelayMs), Reply});
        OnTraffic = FOnTraffic;
    }
    if (OnTraffic)
        OnTraffic(Request, Reply);
}

QByteArray TModuleSimulator::Answer(const QByteArray& Request) {
    if (Request == "***0")
        return QByteArray(ModuleName(FType)) + "\r\n";
    if (Request == "***1")
        return SetupLead + FSetup + "\r\n";
    if (Request.startsWith("***2=")) {
        QByteArray Setup = Request.mid(5);
        while (Setup.endsWith('\n') || Setup.endsWith('\r'))
            Setup.chop(1);
        FSetup = Setup.left(14);
        // A module that took the request but kept something else: the number
        // digit (position 4) is where a flipped bit would be seen.
        if (FFault == sfStoresOther && FSetup.size() > 3)
            FSetup[3] = FSetup[3] == '1' ? '2' : '1';
        FProgrammed = true;
        return {};
    }
    return TestReply(Request);
}

QByteArray TModuleSimulator::TestReply(const QByteArray& Line) {
    QByteArray Body = Line;
    while (Body.endsWith('\n') || Body.endsWith('\r'))
        Body.chop(1);
    // The address of a module with a three-character ID; what follows it is
    // the value to output.
    const QByteArray Address = Body.left(5);
    const QByteArray Value = Body.mid(5);
    if (FAddressRule && !OwnAddress(Address, !Value.isEmpty()))
        return {};
    if (!Value.isEmpty()) {
        bool Ok = false;
        if (Value.startsWith('$')) {
            const uint32_t Counts = Value.mid(1).toUInt(&Ok, 16);
            if (Ok)
                FAnalogOut = int(Counts);
        } else {
            const uint32_t Digit = Value.left(1).toUInt(&Ok, 16);
            if (Ok)
                FOutputs = int(Digit);
        }
        return Address + Value + "\r\n";
    }
    uint32_t Number = 0;
    switch (TypeFacts(FType).TestFamily) {
    case tfDigitalIn:
    case tfDigitalInOut:
        Number = FInputs & ((1u << TypeFacts(FType).Inputs) - 1);
        break;
    case tfAnalogIn:
        Number = FAnalogIn;
        break;
    case tfCounter:
        Number = FCounter++;
        break;
    case tfDigitalOut:
        Number = uint32_t(std::max(FOutputs, 0));
        break;
    case tfAnalogOut:
        Number = uint32_t(std::max(FAnalogOut, 0));
        break;
    }
    return Address + Hex(Number) + "\r\n";
}

bool TModuleSimulator::OwnAddress(const QByteArray& Address, bool OutputRequest) const {
    const TModuleTypeFacts& Facts = TypeFacts(FType);
    const QByteArray Id = Facts.OutputId && OutputRequest ? FSetup.mid(11, 3) : FSetup.left(3);
    return Address == Id + Facts.Family + FSetup.mid(3, 1);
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

#define SIM_PROPERTY(Type, Name, Field)                                                            \
    Type TModuleSimulator::Name() const {                                                          \
        std::lock_guard Guard(FLock);                                                              \
        return Field;                                                                              \
    }
SIM_PROPERTY(TModuleType, Type, FType)
SIM_PROPERTY(TSimFault, Fault, FFault)
SIM_PROPERTY(uint32_t, Counter, FCounter)
SIM_PROPERTY(int, Outputs, FOutputs)
SIM_PROPERTY(int, AnalogOut, FAnalogOut)
SIM_PROPERTY(QByteArray, Setup, FSetup)
SIM_PROPERTY(int, Overlaps, FOverlaps)
SIM_PROPERTY(uint32_t, Inputs, FInputs)
SIM_PROPERTY(uint32_t, AnalogIn, FAnalogIn)
SIM_PROPERTY(bool, AddressRule, FAddressRule)
#undef SIM_PROPERTY

#define SIM_SETTER(Type, Name, Field)                                                              \
    void TModuleSimulator::Name(Type Value) {                                                      \
        std::lock_guard Guard(FLock);                                                              \
        Field = Value;                                                                             \
    }
SIM_SETTER(TModuleType, SetType, FType)
SIM_SETTER(TSimFault, SetFault, FFault)
SIM_SETTER(int, SetTrickleMs, FTrickleMs)
SIM_SETTER(int, SetDelayMs, FDelayMs)
SIM_SETTER(uint32_t, SetInputs, FInputs)
SIM_SETTER(uint32_t, SetAnalogIn, FAnalogIn)
SIM_SETTER(uint32_t, SetCounter, FCounter)
SIM_SETTER(const QByteArray&, SetSetup, FSetup)
SIM_SETTER(bool, SetAddressRule, FAddressRule)
#undef SIM_SETTER

void TModuleSimulator::SetOnTraffic(
    std::function<void(const QByteArray& Request, const QByteArray& Reply)> F) {
    std::lock_guard Guard(FLock);
    FOnTraffic = std::move(F);
}
