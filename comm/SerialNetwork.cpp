#include "comm/SerialNetwork.h"

#include "comm/SerialPosix.h"
#include "comm/Telnet.h"
#include "platform/AppServices.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace telnet;

namespace {

enum TWaitResult { wrReady, wrTimedOut, wrCancelled };

// Waits until Fd is ready for Events or the tick Deadline has come. On a
// thread with an event loop the wait serves its events, so the windows stay
// responsive through a lookup or a connect; a notifier on Fd wakes it.
TWaitResult WaitReady(int Fd, short Events, uint32_t Deadline) {
    std::unique_ptr<QSocketNotifier> Notifier;
    const bool Served = QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr;
    if (Served)
        Notifier = std::make_unique<QSocketNotifier>(
            qintptr(Fd), (Events & POLLIN) ? QSocketNotifier::Read : QSocketNotifier::Write);
    for (;;) {
        pollfd P{Fd, Events, 0};
        if (poll(&P, 1, 0) > 0)
            return wrReady;
        if (Application().Terminated())
            return wrCancelled;
        const int32_t Left = int32_t(Deadline - Application().GetTickCount());
        if (Left <= 0)
            return wrTimedOut;
        if (Served)
            Application().WaitMessages(uint32_t(Left));
        else
            (void)poll(&P, 1, Left);
    }
}

// A host name looked up on a thread of its own, since the system's lookup
// cannot be bounded or interrupted: the opener waits for it with a bound and
// leaves it behind when the bound passes. The thread holds its own reference,
// so what it writes outlives an opener that gave up.
struct TLookup {
    int Wake = -1; // an eventfd the thread signals when done
    std::string Host, Service;
    std::atomic<bool> Done = false;
    int Result = EAI_FAIL;
    addrinfo* List = nullptr;
    ~TLookup() {
        if (List)
            freeaddrinfo(List);
        if (Wake >= 0)
            close(Wake);
    }
};

struct TAddresses {
    std::shared_ptr<TLookup> Lookup; // keeps List alive when it came from a thread
    addrinfo* Numeric = nullptr;
    ~TAddresses() {
        if (Numeric)
            freeaddrinfo(Numeric);
    }
    const addrinfo* First() const { return Numeric ? Numeric : Lookup ? Lookup->List : nullptr; }
};

// The addresses of Host: a numeric address at once, a name on a thread.
int LookUp(const TNetworkPort& Port, uint32_t BoundMs, TAddresses& Out) {
    const std::string Host = Port.Host.toStdString();
    const std::string Service = std::to_string(Port.Port);
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &Out.Numeric) == 0)
        return 0;
    Out.Numeric = nullptr;
    auto Lookup = std::make_shared<TLookup>();
    Lookup->Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Lookup->Wake < 0)
        return errno;
    Lookup->Host = Host;
    Lookup->Service = Service;
    const uint32_t Deadline = Application().GetTickCount() + BoundMs;
    std::thread([Lookup] {
        addrinfo Hints{};
        Hints.ai_family = AF_UNSPEC;
        Hints.ai_socktype = SOCK_STREAM;
        Hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
        Lookup->Result =
            getaddrinfo(Lookup->Host.c_str(), Lookup->Service.c_str(), &Hints, &Lookup->List);
        Lookup->Done.store(true, std::memory_order_release);
        const uint64_t One = 1;
        (void)!write(Lookup->Wake, &One, sizeof One);
    }).detach();
    switch (WaitReady(Lookup->Wake, POLLIN, Deadline)) {
    case wrTimedOut:
        return ETIMEDOUT;
    case wrCancelled:
        return ECANCELED;
    case wrReady:
        break;
    }
    if (!Lookup->Done.load(std::memory_order_acquire))
        return ETIMEDOUT;
    // Whatever the resolver says (no such name, no answer from the name
    // server), the technician hears that the host is not known.
    if (Lookup->Result != 0 || !Lookup->List)
        return ENOENT;
    Out.Lookup = std::move(Lookup);
    return 0;
}

// Connects to each address in turn until one takes the connection, all in
// one bound. Gives the socket, or -1 and Error.
int Connect(const addrinfo* Addresses, uint32_t BoundMs, int& Error) {
    const uint32_t Deadline = Application().GetTickCount() + BoundMs;
    Error = ECONNREFUSED;
    for (const addrinfo* A = Addresses; A; A = A->ai_next) {
        const int Fd =
            socket(A->ai_family, A->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, A->ai_protocol);
        if (Fd < 0) {
            Error = errno;
            continue;
        }
        int Result = connect(Fd, A->ai_addr, A->ai_addrlen) == 0 ? 0 : errno;
        if (Result == EINPROGRESS) {
            switch (WaitReady(Fd, POLLOUT, Deadline)) {
            case wrTimedOut:
                Result = ETIMEDOUT;
                break;
            case wrCancelled:
                Result = ECANCELED;
                break;
            case wrReady: {
                socklen_t Size = sizeof Result;
                if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Result, &Size) != 0)
                    Result = errno;
                break;
            }
            }
        }
        if (Result == 0)
            return Fd;
        close(Fd);
        Error = Result;
        if (Result == ETIMEDOUT || Result == ECANCELED)
            return -1;
    }
    return -1;
}

// Errors that mean the connection has ended, whoever ended it.
int AsLoss(int Error) {
    switch (Error) {
    case ETIMEDOUT:    // the keep-alive probes went unanswered
    case EHOSTUNREACH: // the server dropped off the network
    case ENETUNREACH:
        return ECONNRESET;
    default:
        return Error;
    }
}

class TSerialNetwork : public TSerialDevice {
public:
    explicit TSerialNetwork(TNetworkBounds Bounds) : FBounds(Bounds) {
        FStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~TSerialNetwork() override {
        Close();
        if (FStop >= 0)
            close(FStop);
    }

    int Open(const QByteArray& Path) override {
        Close();
        FProblem.clear();
        const std::optional<TNetworkPort> Port =
            ParseNetworkPort(QString::fromLocal8Bit(Path), &FProblem);
        if (!Port)
            return EINVAL;
        FPort = *Port;
        TAddresses Addresses;
        if (const int Error = LookUp(FPort, FBounds.LookupMs, Addresses); Error != 0)
            return Error;
        int Error = 0;
        const int Fd = Connect(Addresses.First(), FBounds.ConnectMs, Error);
        if (Fd < 0)
            return Error;
        // Requests are a few bytes each and wait for their reply: sent at
        // once, never held back for more. Keep-alive probes tell a server
        // that has vanished from a quiet line within a minute.
        const int On = 1, Idle = 20, Interval = 5, Count = 4;
        setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
        setsockopt(Fd, SOL_SOCKET, SO_KEEPALIVE, &On, sizeof On);
        setsockopt(Fd, IPPROTO_TCP, TCP_KEEPIDLE, &Idle, sizeof Idle);
        setsockopt(Fd, IPPROTO_TCP, TCP_KEEPINTVL, &Interval, sizeof Interval);
        setsockopt(Fd, IPPROTO_TCP, TCP_KEEPCNT, &Count, sizeof Count);
        std::lock_guard Sending(FSendLock);
        std::lock_guard Lock(FLock);
        FFd = Fd;
        FQueue.clear();
        FEvents = FErrors = 0;
        FModem.reset();
        FWatched = false;
        FDecoder.Reset();
        FComPortRefused = false;
        FPurgeDue = false;
        FApplied.reset();
        FRefused.reset();
        FReplies.clear();
        FStalled = false;
        uint64_t Drained = 0;
        (void)!read(FStop, &Drained, sizeof Drained);
        if (FPort.Kind == nkRfc2217)
            SendAll(TelnetNegotiation(WILL, BINARY) + TelnetNegotiation(DO, BINARY) +
                    TelnetNegotiation(WILL, SGA) + TelnetNegotiation(DO, SGA) +
                    TelnetNegotiation(WILL, COMPORT));
        return 0;
    }

    bool IsOpen() const override { return FFd >= 0; }
    bool IsCharDevice() const override { return true; }

    void Close() override {
        std::lock_guard Sending(FSendLock);
        std::lock_guard Lock(FLock);
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
        FQueue.clear();
    }

    int GetState(TDCB& Dcb) override {
        Dcb = FDcb;
        return 0;
    }

    int SetState(const TDCB& Dcb) override {
        if (FPort.Kind == nkRaw || (FApplied && *FApplied == Dcb)) {
            FDcb = Dcb;
            return 0;
        }
        // What the server is asked for, by COM port code: the answer to each
        // comes back under its code plus ServerOffset with the value in force.
        QByteArray Rate(4, 0);
        for (int I = 0; I < 4; ++I)
            Rate[I] = char(Dcb.BaudRate >> (24 - 8 * I));
        const uint8_t StopSize = Dcb.StopBits == TWOSTOPBITS    ? 2
                                 : Dcb.StopBits == ONE5STOPBITS ? 3
                                                                : STOPSIZE_1;
        const uint8_t Control = (Dcb.Flags & fOutX)          ? 2
                                : (Dcb.Flags & fOutxCtsFlow) ? 3
                                                             : CONTROL_NONE;
        const std::pair<uint8_t, QByteArray> Asked[] = {
            {SET_BAUDRATE, Rate},
            {SET_DATASIZE, QByteArray(1, char(Dcb.ByteSize))},
            {SET_PARITY, QByteArray(1, char(Dcb.Parity + PARITY_NONE))},
            {SET_STOPSIZE, QByteArray(1, char(StopSize))},
            {SET_CONTROL, QByteArray(1, char(Control))}};
        {
            std::lock_guard Sending(FSendLock);
            QByteArray Out;
            {
                std::lock_guard Lock(FLock);
                for (const auto& [Code, Value] : Asked) {
                    FAnswers.erase(Code);
                    Out += ComPortCommand(Code, Value);
                }
            }
            if (const int Error = SendAll(Out); Error != 0)
                return Error;
        }
        // Waits for every answer. A server that refuses the option, or
        // answers a setting with another value, refuses the line. One that
        // has not answered them all within the bound does not speak RFC 2217
        // (a plain Telnet or raw server): what it passes on would carry our
        // Telnet bytes onto the module's line, so nothing more is sent.
        const uint32_t Deadline = Application().GetTickCount() + FBounds.ConfirmMs;
        for (;;) {
            {
                std::lock_guard Lock(FLock);
                if (const int Error = PumpLocked(); Error != 0)
                    return Error;
                // What the line said before it was set is dropped at the
                // port's open anyway; a server that streams it cannot keep
                // this wait from waiting.
                if (FQueue.size() >= MaxQueue)
                    FQueue.clear();
                if (FComPortRefused)
                    return EINVAL;
                bool All = true;
                for (const auto& [Code, Value] : Asked) {
                    const auto It = FAnswers.find(Code);
                    if (It == FAnswers.end())
                        All = false;
                    else if (It->second != Value)
                        return EINVAL;
                }
                if (All)
                    break;
            }
            if (FFd < 0)
                return ECONNRESET;
            const TWaitResult Result =
                FWatched ? WaitServed(Deadline) : WaitReady(FFd, POLLIN, Deadline);
            if (Result == wrCancelled)
                return ECANCELED;
            if (Result == wrTimedOut)
                return EPROTONOSUPPORT;
        }
        FDcb = Dcb;
        FApplied = Dcb;
        return 0;
    }

    int SetTimeouts(const TCommTimeouts&) override { return 0; }
    int SetupQueues(uint32_t, uint32_t) override { return 0; }
    int SetEventMask(uint32_t Mask) override {
        FMask = Mask;
        return 0;
    }

    int WaitEvent(uint32_t& Word) override {
        // Everything the server tells comes with the received bytes, read on
        // the component's thread; the watcher only waits to be stopped.
        Word = 0;
        pollfd P{FStop, POLLIN, 0};
        while (poll(&P, 1, -1) < 0 && errno == EINTR) {
        }
        return ECANCELED;
    }

    void StopWait() override {
        const uint64_t One = 1;
        (void)!write(FStop, &One, sizeof One);
    }

    int ClearError(uint32_t& Errors, uint32_t& InQueue) override {
        std::lock_guard Lock(FLock);
        const int Error = FWatched ? 0 : PumpLocked();
        Errors = FErrors;
        FErrors = 0;
        InQueue = uint32_t(FQueue.size());
        return FQueue.isEmpty() ? Error : 0;
    }

    int Purge(uint32_t Flags) override {
        std::lock_guard Lock(FLock);
        if (Flags & (PURGE_RXCLEAR | PURGE_RXABORT)) {
            // What the socket holds is as old as what the queue holds. An
            // end of the connection found here stays for the notifier, which
            // finds the socket readable at its end and reports the loss.
            (void)PumpLocked();
            FQueue.clear();
        }
        return 0;
    }

    void ReceiveSideCleared() override {
        // Goes out with the request that follows, in the same segment: one
        // send and one wake-up of the server less per exchange, and the
        // server still drops what it holds before the request reaches it.
        std::lock_guard Lock(FLock);
        if (FFd >= 0 && FPort.Kind == nkRfc2217)
            FPurgeDue = true;
    }

    int Read(void* Buffer, int32_t Count, int32_t& Done) override {
        std::lock_guard Lock(FLock);
        Done = 0;
        const int Error = FWatched ? 0 : PumpLocked();
        if (FQueue.isEmpty() && Error != 0)
            return Error;
        if (FFd < 0)
            return EBADF;
        Done = int32_t(std::min<qsizetype>(Count, FQueue.size()));
        memcpy(Buffer, FQueue.constData(), size_t(Done));
        FQueue.remove(0, Done);
        return 0;
    }

    int Write(const void* Buffer, int32_t Count, int32_t TimeoutMs, int32_t& Done) override {
        // The wait for room is made without the device's lock: a server that
        // stops reading holds up this write only, never the receive side.
        // It is a wait on the window's thread that serves no events, so it
        // is made once: a server that has let the write's bound pass is not
        // waited for again until it takes what is sent (a request is a few
        // bytes; a full socket means a server that reads nothing).
        std::lock_guard Sending(FSendLock);
        // The link writes a byte at a time: what goes as it is, as nearly
        // every byte does, is sent from the caller's buffer without a copy.
        const char* Data = static_cast<const char*>(Buffer);
        qsizetype Size = Count;
        QByteArray Out;
        {
            std::lock_guard Lock(FLock);
            Done = 0;
            if (FFd < 0)
                return EBADF;
            const bool Escaped =
                FPort.Kind == nkRfc2217 && memchr(Data, IAC, size_t(Count)) != nullptr;
            if (Escaped || FPurgeDue || !FReplies.isEmpty()) {
                const QByteArray Raw(Data, Count);
                Out = Escaped ? TelnetEscaped(Raw) : Raw;
                if (FPurgeDue)
                    Out.prepend(ComPortCommand(PURGE_DATA, QByteArray(1, char(PURGE_RECEIVE))));
                FPurgeDue = false;
                Out.prepend(FReplies);
                FReplies.clear();
                Data = Out.constData();
                Size = Out.size();
            }
        }
        int32_t Wait = TimeoutMs;
        if (FStalled) {
            // Room again, as the socket counts it (a third of its buffer),
            // not a byte that squeezed in.
            pollfd P{FFd, POLLOUT, 0};
            if (poll(&P, 1, 0) > 0)
                FStalled = false;
            else
                Wait = 0;
        }
        const int Error = SendAll(Data, Size, Wait);
        if (Error == ETIMEDOUT) {
            FStalled = true;
            Done = -1;
            return 0;
        }
        if (Error == 0)
            Done = Count;
        return Error;
    }

    int WatchReceiveOnOwnThread() override {
        FWatched = true;
        return FFd;
    }

    int TakeArrived(uint32_t& Word) override {
        std::lock_guard Lock(FLock);
        const int Error = PumpLocked();
        Word = (FQueue.isEmpty() ? 0 : EV_RXCHAR) | (FEvents & FMask);
        FEvents = 0;
        return Error;
    }

    uint32_t Held() const override {
        std::lock_guard Lock(FLock);
        return uint32_t(FQueue.size());
    }

    int GetModemStatus(uint32_t& Status) override {
        std::lock_guard Lock(FLock);
        Status = FModem.value_or(0);
        return FModem ? 0 : ENOTSUP;
    }

    QString FailureText(int Code) const override {
        if (!FProblem.isEmpty())
            return FProblem;
        const QString Where = FPort.Where();
        switch (Code) {
        case ENOENT:
            return QStringLiteral("Værten kendes ikke: ") + Where;
        case ECONNREFUSED:
            return QStringLiteral("Serveren afviste forbindelsen: ") + Where;
        case ETIMEDOUT:
            return QStringLiteral("Serveren svarer ikke: ") + Where;
        case EHOSTUNREACH:
        case ENETUNREACH:
            return QStringLiteral("Serveren kan ikke nås: ") + Where;
        case EINVAL:
            return QStringLiteral("Serveren afviste linjens indstillinger: ") + Where;
        case EPROTONOSUPPORT:
            return QStringLiteral("Serveren taler ikke RFC 2217: ") + Where;
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
        case ENOTCONN:
        case EBADF:
            return QStringLiteral("Forbindelsen til serveren blev afbrudt: ") + Where;
        default:
            return QStringLiteral("Netværksfejl (%1): ")
                       .arg(QString::fromLocal8Bit(strerror(Code))) +
                   Where;
        }
    }

private:
    // Serves events until the deadline or one served event: the component's
    // notifier on the socket is what wakes it when the server answers.
    static TWaitResult WaitServed(uint32_t Deadline) {
        if (Application().Terminated())
            return wrCancelled;
        const int32_t Left = int32_t(Deadline - Application().GetTickCount());
        if (Left <= 0)
            return wrTimedOut;
        Application().WaitMessages(uint32_t(Left));
        return wrReady;
    }

    // Sends all of Out, waiting at most TimeoutMs for room; ETIMEDOUT when
    // the time ran out first. The caller holds FSendLock. The device's own
    // sends (the negotiation, the line's settings) are a few dozen bytes and
    // wait as briefly as the link's writes do.
    int SendAll(const QByteArray& Out, int32_t TimeoutMs = 100) {
        return SendAll(Out.constData(), Out.size(), TimeoutMs);
    }
    int SendAll(const char* Out, qsizetype Size, int32_t TimeoutMs) {
        if (FFd < 0)
            return EBADF;
        qsizetype Sent = 0;
        while (Sent < Size) {
            const ssize_t N = send(FFd, Out + Sent, size_t(Size - Sent), MSG_NOSIGNAL);
            if (N >= 0) {
                Sent += N;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return AsLoss(errno);
            pollfd P{FFd, POLLOUT, 0};
            const int Ready = poll(&P, 1, TimeoutMs);
            if (Ready == 0)
                return ETIMEDOUT;
        }
        return 0;
    }

    // Sends what fits of the answers to the server's negotiation, never
    // waiting: the rest goes with the next write or pump. A write under way
    // (it holds FSendLock) takes them with its own bytes.
    void FlushRepliesLocked() {
        if (FReplies.isEmpty() || FFd < 0 || !FSendLock.try_lock())
            return;
        const ssize_t N =
            send(FFd, FReplies.constData(), size_t(FReplies.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N > 0)
            FReplies.remove(0, N);
        FSendLock.unlock();
    }

    // Takes in what the server has sent: data into the queue, the Telnet
    // commands answered or noted. ECONNRESET once the server has ended the
    // connection.
    int PumpLocked() {
        const int Error = PumpOnceLocked();
        FlushRepliesLocked();
        return Error;
    }

    int PumpOnceLocked() {
        if (FFd < 0)
            return 0;
        char Buffer[4096];
        // A server that streams without pause would keep one pump going for
        // ever; what is left after a few pieces wakes the next wait. A queue
        // nobody reads stops taking more: the rest waits in the socket, and
        // the server is held back by the connection's own flow control.
        for (int Pieces = 0; Pieces < 16 && FQueue.size() < MaxQueue; ++Pieces) {
            const ssize_t N = recv(FFd, Buffer, sizeof Buffer, MSG_DONTWAIT);
            if (N == 0)
                return ECONNRESET;
            if (N < 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN ? 0 : AsLoss(errno);
            }
            // Acknowledged at once, not up to 40 ms later, while more is to
            // come: a server that sends its answer to our purge, or the
            // first part of a reply, holds the rest back (Nagle) until what
            // it sent is acknowledged. The kernel drops back to delayed
            // acknowledgements on its own, so this is asked again after
            // every such read. A piece that ends a line ends a reply: its
            // acknowledgement rides on the next request, and the segment
            // and the system call of one of its own are saved.
            if (Buffer[N - 1] != '\n') {
                const int On = 1;
                setsockopt(FFd, IPPROTO_TCP, TCP_QUICKACK, &On, sizeof On);
            }
            if (FPort.Kind == nkRaw) {
                FQueue.append(Buffer, N);
            } else {
                std::vector<TTelnetCommand> Commands;
                FDecoder.Feed(reinterpret_cast<const uint8_t*>(Buffer), size_t(N), FQueue,
                              Commands);
                for (const TTelnetCommand& C : Commands)
                    Heard(C);
            }
            // A read that did not fill the buffer took all there was: asking
            // again would only hear EAGAIN, a system call per reply for
            // nothing. What comes later (data or the end of the connection)
            // wakes the next wait, which watches the socket for it.
            if (size_t(N) < sizeof Buffer)
                return 0;
        }
        return 0;
    }

    void Heard(const TTelnetCommand& C) {
        const auto Ours = [](uint8_t Option) {
            return Option == BINARY || Option == SGA || Option == COMPORT;
        };
        // Each option is refused once, whatever the server asks again: a
        // server that repeats a request cannot make us answer without end.
        switch (C.Verb) {
        case DO:
            // Ours were offered at the start: a DO agrees. Others we refuse.
            if (!Ours(C.Option) && !FRefused[C.Option]) {
                FRefused[C.Option] = true;
                FReplies += TelnetNegotiation(WONT, C.Option);
            }
            break;
        case WILL:
            if (C.Option != BINARY && C.Option != SGA && !FRefused[256 + C.Option]) {
                FRefused[256 + C.Option] = true;
                FReplies += TelnetNegotiation(DONT, C.Option);
            }
            break;
        case DONT:
            if (C.Option == COMPORT)
                FComPortRefused = true;
            break;
        case SB:
            if (C.Option == COMPORT && !C.Data.isEmpty())
                HeardComPort(uint8_t(C.Data[0]), C.Data.mid(1));
            break;
        default:
            break;
        }
    }

    void HeardComPort(uint8_t Code, const QByteArray& Value) {
        if (Code > ServerOffset && Code <= ServerOffset + SET_CONTROL) {
            FAnswers[uint8_t(Code - ServerOffset)] = Value;
            return;
        }
        if (Value.isEmpty())
            return;
        const uint8_t V = uint8_t(Value[0]);
        if (Code == ServerOffset + NOTIFY_MODEMSTATE) {
            // The high nibble is the lines as the MS_ bits have them; the low
            // one says which changed (bit 2: a ring has ended).
            FModem = uint32_t(V & 0xF0);
            FEvents |= ((V & 0x01) ? EV_CTS : 0) | ((V & 0x02) ? EV_DSR : 0) |
                       ((V & 0x04) ? EV_RING : 0) | ((V & 0x08) ? EV_RLSD : 0);
        } else if (Code == ServerOffset + NOTIFY_LINESTATE) {
            const uint32_t Errors = ((V & 0x02) ? CE_OVERRUN : 0) | ((V & 0x04) ? CE_RXPARITY : 0) |
                                    ((V & 0x08) ? CE_FRAME : 0) | ((V & 0x10) ? CE_BREAK : 0);
            FErrors |= Errors;
            FEvents |= ((Errors & ~CE_BREAK) ? EV_ERR : 0) | ((V & 0x10) ? EV_BREAK : 0);
        }
    }

    TNetworkBounds FBounds;
    TNetworkPort FPort;
    QString FProblem; // what is wrong with the name last given to Open
    int FStop = -1;   // ends the watcher's wait
    std::atomic<int> FFd = -1;
    std::atomic<bool> FWatched = false;
    uint32_t FMask = 0;
    TDCB FDcb;
    std::optional<TDCB> FApplied; // the line settings the server confirmed last

    // The most data held for a Read: more than any reply, as much as a
    // pump takes in one call.
    static constexpr qsizetype MaxQueue = 16 * 4096;

    std::mutex FSendLock;     // one sender on the socket at a time; before FLock
    bool FStalled = false;    // the last write found no room within its bound (FSendLock)
    mutable std::mutex FLock; // everything below
    QByteArray FQueue;        // data received, not yet read
    uint32_t FEvents = 0;     // EV_ bits heard from the server, not yet reported
    uint32_t FErrors = 0;     // CE_ bits heard from the server, not yet read
    std::optional<uint32_t> FModem;
    TTelnetDecoder FDecoder;
    bool FComPortRefused = false;
    bool FPurgeDue = false; // the receive side was cleared since the last write
    std::map<uint8_t, QByteArray> FAnswers;
    std::bitset<512> FRefused; // options refused: DO's, then WILL's
    QByteArray FReplies;       // answers to the server's negotiation, not yet sent
};

// The device of the program: a network port name goes to the network, any
// other name to the system's serial devices. Which one is settled at each
// Open; everything else goes to the one that was opened last.
class TSerialAnyDevice : public TSerialDevice {
public:
    TSerialAnyDevice() : FPosix(CreatePosixSerialDevice()), FActive(FPosix.get()) {}

    int Open(const QByteArray& Path) override {
        if (IsNetworkPortName(QString::fromLocal8Bit(Path))) {
            if (!FNetwork)
                FNetwork = CreateNetworkSerialDevice();
            FActive = FNetwork.get();
        } else {
            FActive = FPosix.get();
        }
        return FActive->Open(Path);
    }
    bool IsOpen() const override { return FActive->IsOpen(); }
    bool IsCharDevice() const override { return FActive->IsCharDevice(); }
    void Close() override { FActive->Close(); }
    int GetState(TDCB& Dcb) override { return FActive->GetState(Dcb); }
    int SetState(const TDCB& Dcb) override { return FActive->SetState(Dcb); }
    int SetTimeouts(const TCommTimeouts& T) override { return FActive->SetTimeouts(T); }
    int SetupQueues(uint32_t In, uint32_t Out) override { return FActive->SetupQueues(In, Out); }
    int SetEventMask(uint32_t Mask) override { return FActive->SetEventMask(Mask); }
    int WaitEvent(uint32_t& Word) override { return FActive->WaitEvent(Word); }
    void StopWait() override { FActive->StopWait(); }
    int ClearError(uint32_t& Errors, uint32_t& InQueue) override {
        return FActive->ClearError(Errors, InQueue);
    }
    int Purge(uint32_t Flags) override { return FActive->Purge(Flags); }
    int Read(void* Buffer, int32_t Count, int32_t& Done) override {
        return FActive->Read(Buffer, Count, Done);
    }
    int Write(const void* Buffer, int32_t Count, int32_t TimeoutMs, int32_t& Done) override {
        return FActive->Write(Buffer, Count, TimeoutMs, Done);
    }
    void SetTxEmptyWanted(bool Wanted) override { FActive->SetTxEmptyWanted(Wanted); }
    int WatchReceiveOnOwnThread() override { return FActive->WatchReceiveOnOwnThread(); }
    int TakeArrived(uint32_t& Word) override { return FActive->TakeArrived(Word); }
    uint32_t Held() const override { return FActive->Held(); }
    int GetModemStatus(uint32_t& Status) override { return FActive->GetModemStatus(Status); }
    QString FailureText(int Code) const override { return FActive->FailureText(Code); }
    void ReceiveSideCleared() override { FActive->ReceiveSideCleared(); }

private:
    std::shared_ptr<TSerialDevice> FPosix, FNetwork;
    TSerialDevice* FActive; // changes only in Open, which no watcher waits through
};

} // namespace

std::shared_ptr<TSerialDevice> CreateNetworkSerialDevice(TNetworkBounds Bounds) {
    return std::make_shared<TSerialNetwork>(Bounds);
}

std::shared_ptr<TSerialDevice> CreateSerialDevice() {
    return std::make_shared<TSerialAnyDevice>();
}
