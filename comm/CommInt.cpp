#include "comm/CommInt.h"

#include "platform/NetworkPort.h"
#include "comm/SerialNetwork.h"
#include "platform/ErrorReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>

TCommErrorKind CommErrorKindOf(int32_t Code) {
    switch (Code) {
    // What a transfer meets when the other side has gone: a pulled USB
    // adapter (ENODEV, EIO), a closed pseudo-terminal master (EIO); an open
    // of a port whose hardware is not there (ENXIO).
    case EIO:
    case ENXIO:
    case ENODEV:
    // A device server that ended the connection or dropped off the network.
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
        return ceDeviceGone;
    // Not in the device's group, or a security module said no.
    case EACCES:
    case EPERM:
        return ceAccessDenied;
    // Our own open turns a held lock into EBUSY; TIOCEXCL gives it as is.
    case EBUSY:
        return ceBusy;
    case ENOENT:
    case ENOTDIR:
        return ceNotFound;
    default:
        return ceOther;
    }
}

void RaiseCommError(const QString& Msg, int32_t Code) {
    throw ECommError(Msg + QStringLiteral(" (Error: %1) ").arg(Code), Code);
}

uint32_t EventMaskOf(TCommEventTypes Events) {
    static constexpr uint32_t Bits[] = {EV_BREAK, EV_CTS,    EV_DSR,    EV_ERR,    EV_RING,
                                        EV_RLSD,  EV_RXCHAR, EV_RXFLAG, EV_TXEMPTY};
    uint32_t Mask = 0;
    for (int I = evBreak; I <= evTxEmpty; ++I)
        if (Events.Contains(TCommEventType(I)))
            Mask |= Bits[I];
    return Mask;
}

// ---------------------------------------------------------------------------
// The watcher. It waits on the device and hands each event word to the thread
// of the component synchronously: it posts an event to the component and waits
// until the component has dispatched the word or the port has been closed.
// Received bytes of a device with a descriptor do not come this way: the
// component's thread watches that descriptor itself (see Open), since a hand-
// over costs two thread switches and a blocked watcher per event, which was
// most of an exchange's cost. What is left here is rare: modem lines, line
// errors, an empty transmit queue, the bytes of a device without a descriptor.
// Everything the two threads share lives in one TWatchState, reference-counted
// so that a posted event that is served late still finds it, and guarded by a
// standard mutex so that ThreadSanitizer sees the hand-over.

namespace {

const QEvent::Type DispatchEventType = QEvent::Type(QEvent::registerEventType());

struct TWatchMessage {
    bool Lost = false;
    uint32_t Word = 0;
    int32_t Code = 0; // of a lost device
};

} // namespace

struct TWatchState {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Stopped = false;                 // set once by Stop; nothing is handed over after it
    std::optional<TWatchMessage> Pending; // posted, not yet taken by the component
    bool Done = false;                    // the last message taken has been dispatched
};

class TCommEventThread {
public:
    TCommEventThread(TCustomComm* Comm, std::shared_ptr<TSerialDevice> Device,
                     TCommEventTypes Events)
        : FComm(Comm), FDevice(std::move(Device)), FState(std::make_shared<TWatchState>()) {
        FDevice->SetEventMask(EventMaskOf(Events)); // its result is not tested
        FThread = std::thread([this] { Execute(); });
    }

    ~TCommEventThread() {
        Stop();
        if (FThread.joinable())
            FThread.join();
    }

    // Ends the watcher's wait, whether on the device or on a hand-over, and
    // makes sure nothing is handed over any more. Does not wait.
    void Stop() {
        {
            std::lock_guard Lock(FState->Mutex);
            FState->Stopped = true;
            FState->Pending.reset();
        }
        FState->Changed.notify_all();
        FDevice->StopWait();
    }

    // Stops and waits for the thread to end. The thread only ever blocks on
    // the device or on a hand-over, and Stop ends both, so this cannot hang,
    // not even inside a handler that a hand-over is waiting for.
    void StopAndWait() {
        Stop();
        if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
            FThread.join();
    }

    const std::shared_ptr<TWatchState>& State() const { return FState; }

private:
    void Execute() {
        for (;;) {
            uint32_t Word = 0;
            const int Result = FDevice->WaitEvent(Word);
            std::unique_lock Lock(FState->Mutex);
            if (FState->Stopped)
                return;
            if (Result != 0) {
                // The device has gone; the component reports it and closes the
                // port, which stops us. Nothing more is waited for here.
                FState->Pending = TWatchMessage{true, 0, Result};
                Post();
                return;
            }
            if (Word == 0)
                continue;
            FState->Pending = TWatchMessage{false, Word, 0};
            FState->Done = false;
            Post();
            FState->Changed.wait(Lock, [this] { return FState->Stopped || FState->Done; });
            if (FState->Stopped)
                return;
        }
    }

    // Called with the state locked and not stopped, so the component still
    // exists: it joins this thread before it goes.
    void Post() { QCoreApplication::postEvent(FComm, new QEvent(DispatchEventType)); }

    TCustomComm* FComm;
    std::shared_ptr<TSerialDevice> FDevice;
    std::shared_ptr<TWatchState> FState;
    std::thread FThread;
};

// ---------------------------------------------------------------------------

TCommEventChars::TCommEventChars(TCustomComm* Owner) : FOwner(Owner) {}

void TCommEventChars::SetEventChar(int Index, char Value) {
    switch (Index) {
    case 1:
        FXonChar = Value;
        break;
    case 2:
        FXoffChar = Value;
        break;
    case 3:
        FErrorChar = Value;
        break;
    case 4:
        FEofChar = Value;
        break;
    case 5:
        FEvtChar = Value;
        break;
    default:
        return;
    }
    if (FOwner)
        FOwner->UpdateDataControlBlock();
}

void TCommEventChars::Assign(const TCommEventChars& Source) {
    FXonChar = Source.FXonChar;
    FXoffChar = Source.FXoffChar;
    FErrorChar = Source.FErrorChar;
    FEofChar = Source.FEofChar;
    FEvtChar = Source.FEvtChar;
}

// ---------------------------------------------------------------------------

TCustomComm::TCustomComm(QObject* Owner) : TCustomComm(Owner, CreateSerialDevice()) {}

TCustomComm::TCustomComm(QObject* Owner, std::shared_ptr<TSerialDevice> Device)
    : QObject(Owner), FDevice(std::move(Device)) {
    FEventChars = std::make_unique<TCommEventChars>(this);
}

TCustomComm::~TCustomComm() {
    Close();
}

bool TCustomComm::Enabled() const {
    return FDevice->IsOpen();
}

void TCustomComm::CheckClosed() const {
    if (Enabled())
        RaiseCommError(QStringLiteral("Port already assigned (open)"), -1);
}

QByteArray TCustomComm::DevicePath(const QString& Name) {
    // A device server: one spelling per server, so that two names of the
    // same one compare equal; a malformed name is refused when it is opened.
    if (IsNetworkPortName(Name)) {
        const std::optional<TNetworkPort> Port = ParseNetworkPort(Name);
        return (Port ? Port->Name() : Name).toUtf8();
    }
    if (Name.startsWith(QLatin1Char('/')))
        return QFile::encodeName(Name);
    const QString Upper = Name.toUpper();
    for (int N = 1; N <= 4; ++N)
        if (Upper == QStringLiteral("COM%1").arg(N))
            return QByteArray("/dev/ttyS") + QByteArray::number(N - 1);
    return Name.toLocal8Bit();
}

void TCustomComm::CreateHandle() {
    const int Error = FDevice->Open(DevicePath(FDeviceName));
    if (Error != 0)
        RaiseDeviceError(QStringLiteral("Error accessing specified device"), Error);
    if (!FDevice->IsCharDevice()) {
        DestroyHandle();
        RaiseCommError(QStringLiteral("Invalid device handle, access denied"), -1);
    }
}

void TCustomComm::RaiseDeviceError(const QString& Msg, int32_t Code) const {
    const QString Text = FDevice->FailureText(Code);
    if (Text.isEmpty())
        RaiseCommError(Msg, Code);
    throw ECommError(Text, Code);
}

void TCustomComm::ReceiveCleared() {
    if (Enabled())
        FDevice->ReceiveSideCleared();
}

void TCustomComm::DestroyHandle() {
    FDevice->Close();
}

// The receive notifier calls the component itself when the descriptor is
// readable. The signal a notifier emits (twice, once for each of its
// signatures, through the connection table) cost as much as taking the whole
// reply once the bytes had come.
class TCustomComm::TRxNotifier final : public QSocketNotifier {
public:
    TRxNotifier(qintptr Fd, TCustomComm* Owner)
        : QSocketNotifier(Fd, QSocketNotifier::Read, Owner), FOwner(Owner) {}
    // Closed: an activation already queued finds nobody to call.
    void Drop() { FOwner = nullptr; }

protected:
    bool event(QEvent* Event) override {
        const QEvent::Type Type = Event->type();
        if (Type != QEvent::SockAct && Type != QEvent::SockClose)
            return QSocketNotifier::event(Event);
        // Nothing of this object is touched after the call: a handler may
        // close the port or destroy the component, and this with it.
        if (TCustomComm* Owner = FOwner)
            Owner->ReceiveReady();
        return true;
    }

private:
    TCustomComm* FOwner;
};

void TCustomComm::DiscardReceived() {
    if (!Enabled())
        return;
    {
        std::lock_guard Lock(FTransferLock);
        (void)FDevice->Purge(PURGE_RXABORT | PURGE_RXCLEAR);
    }
    // A notifier resting until a Read took the held bytes has nothing to
    // wait for now.
    if (FRxPaused && FDevice->Held() == 0)
        ResumeReceive();
}

void TCustomComm::TakeWaiting() {
    if (!Enabled())
        return;
    if (FRxNotifier) {
        // Only a readable descriptor is asked: one with nothing to read may
        // say so as the end of the line does (a tty's read of 0).
        pollfd P{int(FRxNotifier->socket()), POLLIN, 0};
        if (poll(&P, 1, 0) > 0) {
            ReceiveReady();
            return;
        }
        if (FDevice->Held() == 0)
            return;
        // Taken in earlier and left for a Read: handed on below.
    }
    // The watcher hands over received bytes; the count is read afresh, so a
    // hand-over of the same bytes that follows finds them taken.
    try {
        HandleCommEvent(EV_RXCHAR & EventMaskOf(FMonitorEvents));
    } catch (...) {
        ReportCurrentException();
    }
}

void TCustomComm::Open() {
    CheckClosed();
    FLossRaised = false;
    FLineErrors = {};
    CreateHandle();
    if (!Enabled())
        return;
    Q_ASSERT(thread() == QThread::currentThread());
    {
        std::lock_guard Lock(FTransferLock);
        FOwnThread = std::this_thread::get_id();
        FTxEmptyTold.reset();
    }
    // Received bytes are watched by this thread's event loop where the device
    // allows it: the loop wakes on them directly, without the watcher's
    // hand-over (two thread switches and a blocked watcher per event). The
    // watcher keeps everything else. Set up before the watcher's first wait.
    FRxPaused = false;
    if (FMonitorEvents.Contains(evRxChar)) {
        const int Fd = FDevice->WatchReceiveOnOwnThread();
        if (Fd >= 0) {
            FRxNotifier = new TRxNotifier(qintptr(Fd), this);
        }
    }
    FEventThread = std::make_unique<TCommEventThread>(this, FDevice, FMonitorEvents);
    UpdateCommTimeouts();
    UpdateDataControlBlock();
    const int Error = FDevice->SetupQueues(uint32_t(FReadBufSize), uint32_t(FWriteBufSize));
    if (Error != 0)
        RaiseCommError(QStringLiteral("Error initializing Read/Write Buffers"), Error);
    // What came before the port was ours is no answer to anything we ask: a
    // USB adapter hands over what it received while closed, a device server
    // what the line said before we connected (and, for RFC 2217, while the
    // settings were agreed).
    (void)FDevice->Purge(PURGE_RXABORT | PURGE_RXCLEAR);
}

void TCustomComm::Close() noexcept {
    if (!Enabled())
        return;
    if (FEventThread) {
        FEventThread->StopAndWait();
        FEventThread.reset();
    }
    if (FRxNotifier) {
        // Later, not now: Close may run inside the notifier's own signal.
        FRxNotifier->setEnabled(false);
        FRxNotifier->Drop();
        FRxNotifier->deleteLater();
        FRxNotifier = nullptr;
    }
    // The watcher has ended, so nobody waits on the device any more: abort
    // and empty both queues before letting the device go.
    FDevice->Purge(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    DestroyHandle();
}

void TCustomComm::UpdateCommTimeouts() {
    // A read returns at once with what has been received, possibly nothing;
    // a write has no time limit of its own (Write keeps its own).
    TCommTimeouts Timeouts;
    Timeouts.ReadIntervalTimeout = MAXDWORD;
    const int Error = FDevice->SetTimeouts(Timeouts);
    if (Error != 0)
        RaiseCommError(QStringLiteral("Error updating CommTimeouts"), Error);
}

void TCustomComm::UpdateDataControlBlock() {
    if (!Enabled())
        return;
    static constexpr uint32_t Rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                         19200, 38400, 56000, 57600, 115200, 128000, 256000};
    FDevice->GetState(FDataControlBlock); // its result is not tested
    TDCB& Dcb = FDataControlBlock;
    Dcb.BaudRate = Rates[FBaudRate];
    Dcb.Parity = uint8_t(FParity);
    Dcb.StopBits = uint8_t(FStopbits);
    Dcb.ByteSize = uint8_t(4 + int(FDatabits));
    Dcb.XonChar = FEventChars->XonChar();
    Dcb.XoffChar = FEventChars->XoffChar();
    Dcb.ErrorChar = FEventChars->ErrorChar();
    Dcb.EofChar = FEventChars->EofChar();
    Dcb.EvtChar = FEventChars->EvtChar();
    Dcb.XonLim = uint16_t(FReadBufSize / 4);
    Dcb.XoffLim = uint16_t(FReadBufSize / 4);
    switch (FFlowControl) {
    case fcNone:
        Dcb.Flags = fBinary;
        break;
    case fcCTS:
        Dcb.Flags |= fOutxCtsFlow | (RTS_CONTROL_HANDSHAKE << 12);
        break;
    case fcDTR:
        Dcb.Flags |= fOutxDsrFlow | (DTR_CONTROL_HANDSHAKE << 4);
        break;
    case fcSoftware:
        Dcb.Flags |= fOutX | fInX;
        break;
    case fcDefault:
        break;
    }
    static constexpr uint32_t OptionBits[] = {fParity, fDsrSensitivity, fTXContinueOnXoff,
                                              fErrorChar, fNull};
    for (int I = coParityCheck; I <= coNullStrip; ++I) {
        if (FOptions.Contains(TCommOption(I)))
            Dcb.Flags |= OptionBits[I];
        else
            Dcb.Flags &= ~OptionBits[I];
    }
    const int Error = FDevice->SetState(Dcb);
    // A device that waits for its settings to be confirmed (a device server)
    // serves events meanwhile; one that was lost then has been reported and
    // closed already: one loss, one box.
    if (Error != 0 && !Enabled())
        return;
    if (Error != 0)
        RaiseDeviceError(QStringLiteral("Error updating DataControlBlock"), Error);
}

int32_t TCustomComm::Read(void* Buffer, int32_t Count) {
    std::lock_guard Lock(FTransferLock);
    int32_t Done = 0;
    const int Error = FDevice->Read(Buffer, Count, Done);
    if (Error != 0) {
        FLossRaised = FLossRaised || CommErrorKindOf(Error) == ceDeviceGone;
        RaiseDeviceError(QStringLiteral("Read error"), Error);
    }
    if (FRxPaused && FDevice->Held() == 0)
        ResumeReceive();
    return Done;
}

int32_t TCustomComm::Write(const void* Buffer, int32_t Count) {
    std::lock_guard Lock(FTransferLock);
    // Told when it changes (and on the first write after Open), not before
    // every byte.
    const bool Wanted = TxEmptyWanted();
    if (FTxEmptyTold != Wanted) {
        FDevice->SetTxEmptyWanted(Wanted);
        FTxEmptyTold = Wanted;
    }
    int32_t Done = 0;
    const int Error = FDevice->Write(Buffer, Count, FWriteTimeout, Done);
    if (Error != 0) {
        FLossRaised = FLossRaised || CommErrorKindOf(Error) == ceDeviceGone;
        RaiseDeviceError(QStringLiteral("Write error"), Error);
    }
    return Done;
}

bool TCustomComm::TxEmptyWanted() const {
    // A hand-over that finds no handler to call does nothing but read and
    // clear the device's error word, and that word only ever reaches OnError,
    // for an EV_ERR, which gets a dispatch of its own. So with neither
    // OnTxEmpty nor an OnError that could be called, the empty transmit queue
    // after each byte is not worth a round trip through the GUI thread. The
    // handlers belong to the component's thread: from any other, the event is
    // reported as always. (The thread's id, taken at Open, is a cheaper
    // question than QThread::currentThread before every byte.)
    if (std::this_thread::get_id() != FOwnThread)
        return true;
    return OnTxEmpty || (OnError && FMonitorEvents.Contains(evError));
}

void TCustomComm::SetDeviceName(const QString& Value) {
    if (Value == FDeviceName)
        return;
    CheckClosed();
    FDeviceName = Value;
}

void TCustomComm::SetReadBufSize(int32_t Value) {
    if (Value == FReadBufSize)
        return;
    CheckClosed();
    FReadBufSize = Value;
}

void TCustomComm::SetWriteBufSize(int32_t Value) {
    if (Value == FWriteBufSize)
        return;
    CheckClosed();
    FWriteBufSize = Value;
}

void TCustomComm::SetMonitorEvents(TCommEventTypes Value) {
    if (Value == FMonitorEvents)
        return;
    CheckClosed();
    FMonitorEvents = Value;
}

// The line settings store the new value before the device is written, so a
// refused setting leaves the property changed and the device as it was.
template <class T> static bool Store(T& Field, T Value) {
    if (Field == Value)
        return false;
    Field = Value;
    return true;
}

void TCustomComm::SetBaudRate(TBaudrate Value) {
    if (Store(FBaudRate, Value))
        UpdateDataControlBlock();
}

void TCustomComm::SetParity(TParity Value) {
    if (Store(FParity, Value))
        UpdateDataControlBlock();
}

void TCustomComm::SetStopbits(TStopbits Value) {
    if (Store(FStopbits, Value))
        UpdateDataControlBlock();
}

void TCustomComm::SetDatabits(TDatabits Value) {
    if (Store(FDatabits, Value))
        UpdateDataControlBlock();
}

void TCustomComm::SetOptions(TCommOptions Value) {
    if (Store(FOptions, Value))
        UpdateDataControlBlock();
}

void TCustomComm::SetFlowControl(TFlowControl Value) {
    if (Store(FFlowControl, Value))
        UpdateDataControlBlock();
}

void TCustomComm::CountLineErrors(uint32_t EventWord, uint32_t Errors) {
    // The error word is read and cleared at every hand-over, whichever events
    // are monitored, so each error the device reports is counted once, also
    // on a port that watches only for received bytes (line errors come with
    // the bytes they spoilt). A break shows as its own event and as a bit of
    // the error word; it is one break either way. An overflowing input queue
    // is an overrun too.
    FLineErrors.Framing += (Errors & CE_FRAME) ? 1 : 0;
    FLineErrors.Parity += (Errors & CE_RXPARITY) ? 1 : 0;
    FLineErrors.Overrun += (Errors & (CE_OVERRUN | CE_RXOVER)) ? 1 : 0;
    if ((Errors & CE_BREAK) || (EventWord & EV_BREAK))
        ++FLineErrors.Break;
}

std::optional<uint32_t> TCustomComm::ModemStatus() const {
    uint32_t Status = 0;
    if (!Enabled() || FDevice->GetModemStatus(Status) != 0)
        return std::nullopt;
    return Status;
}

void TCustomComm::HandleCommEvent(uint32_t EventWord) {
    uint32_t Errors = 0, Count = 0;
    // Values that could not be read are given to no handler: a failed read
    // calls only the handlers that take no values.
    const bool StatusRead = FDevice->ClearError(Errors, Count) == 0;
    CountLineErrors(EventWord, StatusRead ? Errors : 0);
    if ((EventWord & EV_BREAK) && OnBreak)
        OnBreak(this);
    if ((EventWord & EV_CTS) && OnCts)
        OnCts(this);
    if ((EventWord & EV_DSR) && OnDsr)
        OnDsr(this);
    if ((EventWord & EV_ERR) && StatusRead && OnError)
        OnError(this, int32_t(Errors));
    if ((EventWord & EV_RING) && OnRing)
        OnRing(this);
    if ((EventWord & EV_RLSD) && OnRlsd)
        OnRlsd(this);
    if ((EventWord & EV_RXCHAR) && StatusRead && Count != 0 && OnRxChar)
        OnRxChar(this, int32_t(Count));
    if ((EventWord & EV_RXFLAG) && OnRxFlag)
        OnRxFlag(this);
    if ((EventWord & EV_TXEMPTY) && OnTxEmpty)
        OnTxEmpty(this);
}

void TCustomComm::ReceiveReady() {
    uint32_t Word = 0;
    const int Error = FDevice->TakeArrived(Word);
    // A handler may close the port or destroy the component.
    const QPointer<TCustomComm> Self(this);
    if (Word != 0) {
        try {
            HandleCommEvent(Word);
        } catch (...) {
            ReportCurrentException();
        }
        if (!Self || !FRxNotifier)
            return;
    }
    // Bytes that came before the end of the line are handed on first; a port
    // a handler closed meanwhile has nothing left to lose.
    if (Error != 0) {
        DeviceLost(Error);
        return;
    }
    if (FDevice->Held() != 0) {
        FRxPaused = true;
        FRxNotifier->setEnabled(false);
    }
}

void TCustomComm::ResumeReceive() {
    // The notifier belongs to this component's thread; a Read from another
    // thread has it resumed there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { ResumeReceive(); }, Qt::QueuedConnection);
        return;
    }
    if (FRxPaused.exchange(false) && FRxNotifier)
        FRxNotifier->setEnabled(true);
}

void TCustomComm::customEvent(QEvent* Event) {
    // A post from a watcher that has ended (it was joined) finds none here.
    if (!FEventThread)
        return;
    // A local reference: a handler may close the port (which drops the
    // watcher) or even destroy the component; the state outlives both.
    const std::shared_ptr<TWatchState> State = FEventThread->State();
    TWatchMessage Message;
    {
        // The event itself was made on the watcher thread and came through
        // Qt's queue, which ThreadSanitizer cannot see into: look at it only
        // under the lock the watcher held while posting it.
        std::lock_guard Lock(State->Mutex);
        if (Event->type() != DispatchEventType || State->Stopped || !State->Pending)
            return; // a stale post, or one for a port closed meanwhile
        Message = *State->Pending;
        State->Pending.reset();
    }
    if (Message.Lost) {
        DeviceLost(Message.Code);
        return;
    }
    try {
        HandleCommEvent(Message.Word);
    } catch (...) {
        ReportCurrentException();
    }
    {
        std::lock_guard Lock(State->Mutex);
        State->Done = true;
    }
    State->Changed.notify_all();
}

bool TCustomComm::DeviceGone(int Error) {
    return CommErrorKindOf(Error) == ceDeviceGone;
}

void TCustomComm::DeviceLost(int32_t Code) {
    // Close first, so that the next exchange opens the device again instead
    // of failing on a dead one forever.
    Close();
    if (OnDeviceLost)
        OnDeviceLost(this);
    // A transfer that failed on the vanished device has raised it already,
    // and its caller reported it: one loss, one box.
    if (FLossRaised.exchange(false))
        return;
    try {
        RaiseDeviceError(QStringLiteral("Error accessing specified device"), Code);
    } catch (...) {
        ReportCurrentException();
    }
}
