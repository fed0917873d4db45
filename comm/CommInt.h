#pragma once
// The serial port component TComm: opens a serial device by name, applies the
// line settings, reads and writes with time-outs, and reports line events that
// its watcher thread hands to the GUI thread.
//
// Threads: everything here runs on the thread the component lives in (the GUI
// thread), which is also the thread that opens it; the handlers run there too,
// inside whatever code serves Qt events at that moment. Received bytes, where
// the device has a descriptor to watch, are noticed by that thread's own event
// loop (a socket notifier) and dispatched there at once. The watcher thread
// waits on the device for every other line event (and for received bytes of a
// device without a descriptor) and hands event words over: it never calls a
// handler and never touches a setting. Read and Write may also be called from
// another thread: they hold the transfer lock for their whole run.

#include "comm/SerialDevice.h"
#include "platform/Exception.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// What a failure means to the caller, so that nobody else has to know which
// errno values a device gives for what.
enum TCommErrorKind {
    ceDeviceGone,   // the device went away under us: a pulled adapter, a closed peer
    ceAccessDenied, // no permission for the device
    ceBusy,         // someone else holds the device
    ceNotFound,     // no such device
    ceOther         // anything else, and failures that are no system call's
};

// The kind of a system error code (an errno value; -1 where no system call
// failed).
TCommErrorKind CommErrorKindOf(int32_t Code);

class ECommError : public Exception {
public:
    ECommError(QString Msg, int32_t Code)
        : Exception(std::move(Msg)), ErrorCode(Code), Kind(CommErrorKindOf(Code)) {}
    int32_t ErrorCode; // the system's error code, or -1 where no system call failed
    TCommErrorKind Kind;
};

// Raises ECommError with Msg followed by " (Error: <Code>) ", ending in a blank.
[[noreturn]] void RaiseCommError(const QString& Msg, int32_t Code);

enum TBaudrate {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum TParity { paNone, paOdd, paEven, paMark, paSpace };
enum TStopbits { sb10, sb15, sb20 };
enum TDatabits { da4, da5, da6, da7, da8 };
enum TFlowControl { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };
enum TCommOption { coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coNullStrip };
enum TCommEventType {
    evBreak,
    evCts,
    evDsr,
    evError,
    evRing,
    evRlsd,
    evRxChar,
    evRxFlag,
    evTxEmpty
};

// A set of a small enumeration: bit n stands for the member of ordinal n.
template <class E, class Word> class TSmallSet {
public:
    constexpr TSmallSet() = default;
    constexpr TSmallSet(std::initializer_list<E> Members) {
        for (E M : Members)
            FBits |= Bit(M);
    }
    static constexpr TSmallSet FromBits(Word Bits) {
        TSmallSet S;
        S.FBits = Bits;
        return S;
    }
    constexpr bool Contains(E M) const { return (FBits & Bit(M)) != 0; }
    constexpr void Include(E M) { FBits |= Bit(M); }
    constexpr void Exclude(E M) { FBits &= Word(~Bit(M)); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr Word Bits() const { return FBits; }
    constexpr bool operator==(const TSmallSet&) const = default;

private:
    static constexpr Word Bit(E M) { return Word(Word(1) << int(M)); }
    Word FBits = 0;
};

using TCommOptions = TSmallSet<TCommOption, uint8_t>;
using TCommEventTypes = TSmallSet<TCommEventType, uint16_t>;

class TCustomComm;
class TCommEventThread;
class QSocketNotifier;

using TNotifyEvent = std::function<void(TCustomComm* Sender)>;
using TCommRxCharEvent = std::function<void(TCustomComm* Sender, int32_t Count)>;
using TCommErrorEvent = std::function<void(TCustomComm* Sender, int32_t Errors)>;

// The five special characters of the line. Every assignment of one writes the
// device settings of the owner (changed or not); Assign copies them without.
class TCommEventChars {
public:
    explicit TCommEventChars(TCustomComm* Owner);

    char XonChar() const { return FXonChar; }
    char XoffChar() const { return FXoffChar; }
    char ErrorChar() const { return FErrorChar; }
    char EofChar() const { return FEofChar; }
    char EvtChar() const { return FEvtChar; }
    void SetXonChar(char Value) { SetEventChar(1, Value); }
    void SetXoffChar(char Value) { SetEventChar(2, Value); }
    void SetErrorChar(char Value) { SetEventChar(3, Value); }
    void SetEofChar(char Value) { SetEventChar(4, Value); }
    void SetEvtChar(char Value) { SetEventChar(5, Value); }

    // Index 1..5: XonChar, XoffChar, ErrorChar, EofChar, EvtChar.
    void SetEventChar(int Index, char Value);
    void Assign(const TCommEventChars& Source);

private:
    TCustomComm* FOwner;
    char FXonChar = 17;
    char FXoffChar = 19;
    char FErrorChar = 0;
    char FEofChar = 0;
    char FEvtChar = 0;
};

// Line errors the device reported since the port was opened, by kind.
struct TLineErrorCounts {
    uint32_t Framing = 0, Parity = 0, Overrun = 0, Break = 0;
    uint32_t Total() const { return Framing + Parity + Overrun + Break; }
};

class TCustomComm : public QObject {
public:
    explicit TCustomComm(QObject* Owner = nullptr);
    TCustomComm(QObject* Owner, std::shared_ptr<TSerialDevice> Device);
    ~TCustomComm() override; // closes an open port

    // Opens the device and starts the watcher; raises ECommError on failure.
    // A failure after the device was opened leaves the port open.
    void Open();
    // Stops the watcher, waits for it to end and releases the device. Never
    // raises and never deadlocks, also when called from inside a handler.
    void Close() noexcept;
    bool Enabled() const;

    // At most Count bytes of what has been received, without waiting: the
    // number read, 0 when nothing was waiting. Raises "Read error".
    int32_t Read(void* Buffer, int32_t Count);
    // Writes Count bytes: the count, or -1 when the driver did not take them
    // within WriteTimeout. Raises "Write error".
    int32_t Write(const void* Buffer, int32_t Count);

    QString DeviceName() const { return FDeviceName; }
    void SetDeviceName(const QString& Value);
    int32_t ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int32_t Value) { FReadTimeout = Value; }
    int32_t WriteTimeout() const { return FWriteTimeout; }
    void SetWriteTimeout(int32_t Value) { FWriteTimeout = Value; }
    int32_t ReadBufSize() const { return FReadBufSize; }
    void SetReadBufSize(int32_t Value);
    int32_t WriteBufSize() const { return FWriteBufSize; }
    void SetWriteBufSize(int32_t Value);
    TCommEventTypes MonitorEvents() const { return FMonitorEvents; }
    void SetMonitorEvents(TCommEventTypes Value);
    TBaudrate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudrate Value);
    TParity Parity() const { return FParity; }
    void SetParity(TParity Value);
    TStopbits Stopbits() const { return FStopbits; }
    void SetStopbits(TStopbits Value);
    TDatabits Databits() const { return FDatabits; }
    void SetDatabits(TDatabits Value);
    TCommOptions Options() const { return FOptions; }
    void SetOptions(TCommOptions Value);
    TFlowControl FlowControl() const { return FFlowControl; }
    void SetFlowControl(TFlowControl Value);
    TCommEventChars* EventChars() { return FEventChars.get(); }

    TNotifyEvent OnBreak, OnCts, OnDsr, OnRing, OnRlsd, OnRxFlag, OnTxEmpty;
    // The device went away and the port was closed (GUI thread); the loss
    // itself is reported as before. For those that follow the port's state.
    TNotifyEvent OnDeviceLost;
    TCommErrorEvent OnError;
    TCommRxCharEvent OnRxChar;

    // The program has emptied its receive side; a device server that keeps
    // a receive buffer of its own is asked to empty it too.
    void ReceiveCleared();

    // Drops what the device has received and not yet handed to OnRxChar:
    // the driver's queue, what was taken in for a Read, what a device server
    // connection holds. A hand-over already on its way then finds nothing.
    // Nothing while closed.
    void DiscardReceived();
    // Hands what the device holds to OnRxChar now, without waiting for the
    // event loop to notice it: a wait that is about to give up looks once
    // more, so that a reply that came while the thread was held up (a stall,
    // a stopped process) is taken instead of reported missing. A device
    // found gone is reported as by the event loop.
    void TakeWaiting();

    // Applies every line setting to the open device; nothing while closed.
    void UpdateDataControlBlock();
    // The device path a name stands for: "COM1".."COM4" (any case) are
    // /dev/ttyS0../dev/ttyS3, a name beginning with "/" is a path; any other
    // name is passed on unchanged (and will not open).
    static QByteArray DevicePath(const QString& Name);
    // Whether a transfer's error code says that the device has gone; the same
    // as testing ECommError::Kind for ceDeviceGone, which new code does.
    static bool DeviceGone(int Error);

    // The line errors the device reported since Open, from the error word
    // read at each hand-over and the break events (GUI thread; counted
    // whether or not OnError and OnBreak are set).
    TLineErrorCounts LineErrors() const { return FLineErrors; }
    // The modem input lines (MS_ bits) of the open device; none where the
    // device does not report them or the port is closed.
    std::optional<uint32_t> ModemStatus() const;

protected:
    // Opens the device named DeviceName and checks that it is a character
    // device; on return the port is open.
    virtual void CreateHandle();
    void DestroyHandle();
    void CheckClosed() const;
    // Raises ECommError for a failure of the device: with the device's own
    // words where it has them (a network device names its server), else
    // as RaiseCommError does.
    [[noreturn]] void RaiseDeviceError(const QString& Msg, int32_t Code) const;
    void UpdateCommTimeouts();
    // Calls the handlers for the bits of one event word, in the fixed order.
    void HandleCommEvent(uint32_t EventWord);
    // Adds the error and break events of one event word to LineErrors.
    void CountLineErrors(uint32_t EventWord, uint32_t Errors);

    void customEvent(QEvent* Event) override;

    std::shared_ptr<TSerialDevice> FDevice; // the device layer; open while Enabled
    TDCB FDataControlBlock;

private:
    friend class TCommEventThread;
    void DeviceLost(int32_t Code);
    // Whether a write is to be followed by an EV_TXEMPTY hand-over.
    bool TxEmptyWanted() const;
    // Received bytes, where the device lets this thread watch its descriptor.
    void ReceiveReady();
    void ResumeReceive();

    QString FDeviceName = QStringLiteral("Com2");
    // Held for the whole of a Read or Write, which may come from any thread.
    std::mutex FTransferLock;
    // What the device was last told by SetTxEmptyWanted since Open (under
    // FTransferLock), and the thread that opened the port: the component's.
    std::optional<bool> FTxEmptyTold;
    std::thread::id FOwnThread;
    int32_t FReadTimeout = 1000;
    int32_t FWriteTimeout = 1000;
    int32_t FReadBufSize = 4096;
    int32_t FWriteBufSize = 2048;
    TCommEventTypes FMonitorEvents{evBreak, evCts,    evDsr,    evError,  evRing,
                                   evRlsd,  evRxChar, evRxFlag, evTxEmpty};
    TBaudrate FBaudRate = br9600;
    TParity FParity = paNone;
    TStopbits FStopbits = sb10;
    TDatabits FDatabits = da8;
    std::unique_ptr<TCommEventThread> FEventThread;
    // Watches the device's descriptor for received bytes on this thread,
    // where the device allows it (WatchReceiveOnOwnThread); null otherwise.
    class TRxNotifier;
    TRxNotifier* FRxNotifier = nullptr;
    // Received bytes a handler left unread: the notifier rests until a Read
    // takes them, since the descriptor would only report them again.
    std::atomic<bool> FRxPaused = false;
    std::unique_ptr<TCommEventChars> FEventChars;
    // A Read or Write has raised the device's loss already; the watcher's
    // report of the same loss then only closes the port.
    std::atomic<bool> FLossRaised = false;
    TCommOptions FOptions;
    TFlowControl FFlowControl = fcDefault;
    TLineErrorCounts FLineErrors;
};

class TComm : public TCustomComm {
public:
    explicit TComm(QObject* Owner = nullptr) : TCustomComm(Owner) {}
    TComm(QObject* Owner, std::shared_ptr<TSerialDevice> Device)
        : TCustomComm(Owner, std::move(Device)) {}
};

// The event mask for a set of line events (EV_ bits).
uint32_t EventMaskOf(TCommEventTypes Events);
