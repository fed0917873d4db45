#pragma once
// The device operations the serial port component needs, behind one small
// interface: the POSIX backend (SerialPosix.cpp) for the program, a scriptable
// fake (SerialFake.h) for the component's own tests.
//
// Every operation that can fail returns 0 or the error code of the system
// (an errno value); nothing here throws. Thread rules: WaitEvent runs on the
// watcher thread while the GUI thread may call any other operation except
// Open and Close; StopWait may be called from any thread. Open and Close are
// never called while a watcher waits.

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstdint>

// The line settings as a Win32 device control block: the field names and the
// bits of Flags are the Win32 ones, so settings can be reasoned about (and
// tested) as the component writes them; a backend maps them onto its device.
struct TDCB {
    uint32_t BaudRate = 0; // bits per second
    uint32_t Flags = 0;    // the fXxx bits below
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 8;
    uint8_t Parity = 0;   // NOPARITY .. SPACEPARITY
    uint8_t StopBits = 0; // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;

    bool operator==(const TDCB&) const = default;
};

// Flag bits of TDCB::Flags.
inline constexpr uint32_t fBinary = 0x1;
inline constexpr uint32_t fParity = 0x2;
inline constexpr uint32_t fOutxCtsFlow = 0x4;
inline constexpr uint32_t fOutxDsrFlow = 0x8;
inline constexpr uint32_t fDtrControlMask = 0x30; // two bits: DTR_CONTROL_* << 4
inline constexpr uint32_t fDsrSensitivity = 0x40;
inline constexpr uint32_t fTXContinueOnXoff = 0x80;
inline constexpr uint32_t fOutX = 0x100;
inline constexpr uint32_t fInX = 0x200;
inline constexpr uint32_t fErrorChar = 0x400;
inline constexpr uint32_t fNull = 0x800;
inline constexpr uint32_t fRtsControlMask = 0x3000; // two bits: RTS_CONTROL_* << 12
inline constexpr uint32_t fAbortOnError = 0x4000;

inline constexpr uint32_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1,
                          DTR_CONTROL_HANDSHAKE = 2;
inline constexpr uint32_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1,
                          RTS_CONTROL_HANDSHAKE = 2, RTS_CONTROL_TOGGLE = 3;

inline constexpr uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3,
                         SPACEPARITY = 4;
inline constexpr uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;

struct TCommTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

inline constexpr uint32_t MAXDWORD = 0xFFFFFFFFu;

// Line events: bits of the event mask and of an event word.
inline constexpr uint32_t EV_RXCHAR = 0x1;
inline constexpr uint32_t EV_RXFLAG = 0x2;
inline constexpr uint32_t EV_TXEMPTY = 0x4;
inline constexpr uint32_t EV_CTS = 0x8;
inline constexpr uint32_t EV_DSR = 0x10;
inline constexpr uint32_t EV_RLSD = 0x20;
inline constexpr uint32_t EV_BREAK = 0x40;
inline constexpr uint32_t EV_ERR = 0x80;
inline constexpr uint32_t EV_RING = 0x100;

// Bits of the error word that ClearError reads.
inline constexpr uint32_t CE_RXOVER = 0x1;
inline constexpr uint32_t CE_OVERRUN = 0x2;
inline constexpr uint32_t CE_RXPARITY = 0x4;
inline constexpr uint32_t CE_FRAME = 0x8;
inline constexpr uint32_t CE_BREAK = 0x10;

// Bits of the modem status word that GetModemStatus reads.
inline constexpr uint32_t MS_CTS_ON = 0x10;
inline constexpr uint32_t MS_DSR_ON = 0x20;
inline constexpr uint32_t MS_RING_ON = 0x40;
inline constexpr uint32_t MS_RLSD_ON = 0x80;

// Purge bits; the component always passes all four.
inline constexpr uint32_t PURGE_TXABORT = 0x1, PURGE_RXABORT = 0x2, PURGE_TXCLEAR = 0x4,
                          PURGE_RXCLEAR = 0x8;

class TSerialDevice {
public:
    virtual ~TSerialDevice() = default;

    // Opens Path for reading and writing, exclusively (a second opener of the
    // same device fails with EBUSY), without making it the controlling
    // terminal; transfers never block.
    virtual int Open(const QByteArray& Path) = 0;
    virtual bool IsOpen() const = 0;
    // The opened object is a character device.
    virtual bool IsCharDevice() const = 0;
    virtual void Close() = 0;

    virtual int GetState(TDCB& Dcb) = 0;
    // Applies Dcb as a whole; a setting the device cannot take, or one that did
    // not stick, leaves the previous settings in force and fails.
    virtual int SetState(const TDCB& Dcb) = 0;
    virtual int SetTimeouts(const TCommTimeouts& Timeouts) = 0;
    virtual int SetupQueues(uint32_t InQueue, uint32_t OutQueue) = 0;

    // Selects the line events (EV_ bits) that WaitEvent reports.
    virtual int SetEventMask(uint32_t Mask) = 0;
    // Blocks, without a time-out, until at least one selected line event has
    // happened (Word gets its bits, 0 is possible) or StopWait was called
    // (returns ECANCELED). Any other non-zero result means the device has gone.
    virtual int WaitEvent(uint32_t& Word) = 0;
    // Ends the WaitEvent in progress, and every later one until the next Open.
    virtual void StopWait() = 0;

    // Reads and clears the error word (CE_ bits); InQueue gets the number of
    // bytes waiting to be read.
    virtual int ClearError(uint32_t& Errors, uint32_t& InQueue) = 0;
    virtual int Purge(uint32_t Flags) = 0;

    // Reads what has been received, at most Count bytes, without waiting;
    // Done gets the number read (0 when nothing was waiting).
    virtual int Read(void* Buffer, int32_t Count, int32_t& Done) = 0;
    // Writes Count bytes, waiting at most TimeoutMs for the driver to take
    // them; Done gets Count, or -1 when the time ran out first.
    virtual int Write(const void* Buffer, int32_t Count, int32_t TimeoutMs, int32_t& Done) = 0;

    // Whether the writes that follow are to be reported by EV_TXEMPTY (when
    // the event mask selects it). A device that cannot tell leaves it on.
    virtual void SetTxEmptyWanted(bool Wanted) { (void)Wanted; }

    // Received bytes watched by the component's own thread instead of the
    // watcher: gives the descriptor that turns readable when bytes come or
    // the device goes, and from then until Close WaitEvent reports neither.
    // Called before the first WaitEvent. -1: this device cannot be watched
    // so, and WaitEvent goes on reporting both.
    virtual int WatchReceiveOnOwnThread() { return -1; }
    // On the component's thread, once that descriptor is readable: moves what
    // has come into the device's own queue, where ClearError counts it and
    // Read takes it without a system call. Word gets EV_RXCHAR while that
    // queue holds bytes, and the line errors that came with them (EV_ERR,
    // EV_BREAK, as selected). Any non-zero result means the device has gone.
    virtual int TakeArrived(uint32_t& Word) {
        Word = 0;
        return 0;
    }
    // Bytes taken in by TakeArrived that no Read has taken yet.
    virtual uint32_t Held() const { return 0; }

    // A failure this device gave, in the technician's words, where the device
    // can say more than the component's own message (a network device names
    // its server). Empty: the component's message stands.
    virtual QString FailureText(int Code) const {
        (void)Code;
        return {};
    }
    // The program has emptied its receive side: a device with a receive
    // buffer of its own elsewhere (a device server's) empties that too.
    virtual void ReceiveSideCleared() {}

    // Reads the modem input lines (MS_ bits). A device that has none (a
    // pseudo-terminal, many USB adapters) fails with ENOTTY or ENOTSUP.
    virtual int GetModemStatus(uint32_t& Status) {
        Status = 0;
        return ENOTSUP;
    }
};
