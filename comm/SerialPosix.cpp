// The POSIX backend of the device layer. Every termios, ioctl and poll call of
// the component is in this file (the termios2 calls in SerialTermios2.cpp).
//
// What Linux can tell of the line events:
// - EV_RXCHAR: the descriptor becomes readable. When the component watches
//   the descriptor on its own thread (WatchReceiveOnOwnThread), the watcher
//   leaves it alone: received bytes then cost no thread hand-over.
// - EV_TXEMPTY: after a write, once the driver's output queue (TIOCOUTQ) is 0.
// - EV_ERR, EV_BREAK: the error and break counters of TIOCGICOUNT grew; looked
//   at whenever the watcher wakes, since line errors come with received data.
// - EV_CTS, EV_DSR, EV_RLSD, EV_RING: a modem-line waiter blocked in
//   TIOCMIWAIT, where the driver has it. A pseudo-terminal has no modem lines
//   and no counters (ENOTTY), so it reports received bytes and an empty
//   transmit queue only.
// - EV_RXFLAG is never reported: telling the event character would mean
//   reading the bytes before the component does.

#include "comm/SerialPosix.h"

#include "comm/SerialTermios2.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t ModemEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;

// The signal that ends a modem-line waiter's TIOCMIWAIT, which has no time-out
// and is not woken by closing the descriptor. Its handler does nothing: the
// interrupted ioctl returns EINTR and the waiter sees its stop request.
int ModemStopSignal() {
    static const int Signal = [] {
        const int S = SIGRTMIN + 3;
        struct sigaction Action {};
        Action.sa_handler = [](int) {};
        sigemptyset(&Action.sa_mask);
        Action.sa_flags = 0; // no SA_RESTART: the ioctl must return
        sigaction(S, &Action, nullptr);
        return S;
    }();
    return Signal;
}

// The B-constant of a standard rate, so that programs that know only those
// read the speed back; any other rate is given as a number (BOTHER).
uint32_t SpeedCode(uint32_t Rate) {
    static constexpr std::pair<uint32_t, uint32_t> Codes[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& [R, Code] : Codes)
        if (R == Rate)
            return Code;
    return LineBaudOther;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TSerialPosix final : public TSerialDevice {
public:
    ~TSerialPosix() override { Close(); }

    int Open(const QByteArray& Path) override {
        const int Fd = ::open(Path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (Fd < 0)
            return errno;
        struct stat St {};
        if (fstat(Fd, &St) != 0) {
            const int E = errno;
            ::close(Fd);
            return E;
        }
        FCharDevice = S_ISCHR(St.st_mode);
        if (FCharDevice) {
            // TIOCEXCL turns away later opens of the tty, but not those of a
            // privileged process, and it says nothing to programs that only
            // take the lock; the flock covers both. The lock comes first, so
            // that no setting is touched on a device that someone else holds.
            if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
                const int E = errno == EWOULDBLOCK ? EBUSY : errno;
                ::close(Fd);
                return E;
            }
            if (ioctl(Fd, TIOCEXCL) != 0 && errno != ENOTTY) {
                const int E = errno;
                ::close(Fd);
                return E;
            }
        }
        const int Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (Wake < 0) {
            const int E = errno;
            ::close(Fd);
            return E;
        }
        if (FCharDevice) {
            // Raw always: no echo, no line editing, no signals, no mapping of
            // CR and LF, bytes as they come. Start without XON/XOFF, as a
            // serial driver does, whatever the terminal defaults say.
            TLineSettings S;
            if (GetLineSettings(Fd, S) == 0) {
                MakeRaw(S);
                S.IFlag &= ~uint32_t(IXON | IXOFF | IXANY);
                SetLineSettings(Fd, S);
            }
        }
        std::lock_guard Lock(FMutex);
        FFd = Fd;
        FWake = Wake;
        FStopped = false;
        FTxPending = false;
        FRxArmed = true;
        FRxOnOwner = false;
        FDrained = false;
        FReads = 0;
        FMask = 0;
        FModemBits = 0;
        FPushback.clear();
        FKept = FreshSettings;
        FHaveCounts = ioctl(Fd, TIOCGICOUNT, &FSeenCounts) == 0;
        FClearedCounts = FSeenCounts;
        return 0;
    }

    bool IsOpen() const override {
        std::lock_guard Lock(FMutex);
        return FFd >= 0;
    }

    bool IsCharDevice() const override { return FCharDevice; }

    void Close() override {
        StopModemWaiter();
        std::lock_guard Lock(FMutex);
        if (FFd < 0)
            return;
        // Exclusive mode belongs to the tty, not to our descriptor: a pseudo-
        // terminal whose other side stays open would keep refusing opens.
        ioctl(FFd, TIOCNXCL);
        ::close(FFd);
        ::close(FWake);
        FFd = FWake = -1;
    }

    int GetState(TDCB& Dcb) override {
        const int Fd = Descriptor();
        TLineSettings S;
        if (const int E = GetLineSettings(Fd, S))
            return E;
        Dcb.BaudRate = S.OSpeed;
        switch (S.CFlag & CSIZE) {
        case CS5:
            Dcb.ByteSize = 5;
            break;
        case CS6:
            Dcb.ByteSize = 6;
            break;
        case CS7:
            Dcb.ByteSize = 7;
            break;
        default:
            Dcb.ByteSize = 8;
            break;
        }
        if (!(S.CFlag & PARENB))
            Dcb.Parity = NOPARITY;
        else if (S.CFlag & CMSPAR)
            Dcb.Parity = (S.CFlag & PARODD) ? MARKPARITY : SPACEPARITY;
        else
            Dcb.Parity = (S.CFlag & PARODD) ? ODDPARITY : EVENPARITY;
        Dcb.StopBits = (S.CFlag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
        // Linux keeps sending after it sent XOFF, hence fTXContinueOnXoff.
        uint32_t Flags = fBinary | fTXContinueOnXoff;
        if (S.IFlag & INPCK)
            Flags |= fParity;
        if (S.IFlag & IXON)
            Flags |= fOutX;
        if (S.IFlag & IXOFF)
            Flags |= fInX;
        std::lock_guard Lock(FMutex);
        int Lines = 0;
        if (ioctl(Fd, TIOCMGET, &Lines) == 0) {
            Flags |= ((Lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE) << 4;
            if (!(S.CFlag & CRTSCTS))
                Flags |= ((Lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE) << 12;
        } else {
            // No modem lines (a pseudo-terminal): the line control last asked for.
            Flags |= FKept.Flags & fDtrControlMask;
            if (!(S.CFlag & CRTSCTS))
                Flags |= FKept.Flags & fRtsControlMask;
        }
        if (S.CFlag & CRTSCTS)
            Flags |= fOutxCtsFlow | (RTS_CONTROL_HANDSHAKE << 12);
        Dcb.Flags = Flags;
        Dcb.XonChar = char(S.Cc[VSTART]);
        Dcb.XoffChar = char(S.Cc[VSTOP]);
        Dcb.XonLim = FKept.XonLim;
        Dcb.XoffLim = FKept.XoffLim;
        Dcb.ErrorChar = FKept.ErrorChar;
        Dcb.EofChar = FKept.EofChar;
        Dcb.EvtChar = FKept.EvtChar;
        return 0;
    }

    int SetState(const TDCB& Dcb) override {
        const int Fd = Descriptor();
        const uint32_t Dtr = (Dcb.Flags & fDtrControlMask) >> 4;
        const uint32_t Rts = (Dcb.Flags & fRtsControlMask) >> 12;
        const bool CtsFlow = Dcb.Flags & fOutxCtsFlow;
        // What termios cannot do is refused, never pretended: DSR flow control
        // and DSR sensitivity, DTR and toggled-RTS handshakes, dropping NUL
        // bytes, aborting on errors, 4 data bits, 1.5 stop bits, a mark for
        // bad bytes other than NUL (Linux gives NUL), and holding back our own
        // output after sending XOFF (Linux keeps sending). CRTSCTS couples
        // the CTS output and RTS input handshakes, so they go together.
        if (!(Dcb.Flags & fBinary) ||
            (Dcb.Flags & (fOutxDsrFlow | fDsrSensitivity | fNull | fAbortOnError)) ||
            Dtr == DTR_CONTROL_HANDSHAKE || Rts == RTS_CONTROL_TOGGLE ||
            CtsFlow != (Rts == RTS_CONTROL_HANDSHAKE) ||
            ((Dcb.Flags & fInX) && !(Dcb.Flags & fTXContinueOnXoff)) ||
            ((Dcb.Flags & fErrorChar) && Dcb.ErrorChar != 0) || Dcb.ByteSize < 5 ||
            Dcb.ByteSize > 8 || (Dcb.StopBits != ONESTOPBIT && Dcb.StopBits != TWOSTOPBITS) ||
            Dcb.Parity > SPACEPARITY || Dcb.BaudRate == 0)
            return EINVAL;

        TLineSettings Previous;
        if (const int E = GetLineSettings(Fd, Previous))
            return E;
        TLineSettings S = Previous;
        MakeRaw(S);
        S.IFlag &= ~uint32_t(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
        if (Dcb.Flags & fParity)
            S.IFlag |= INPCK;
        if (Dcb.Flags & fOutX)
            S.IFlag |= IXON;
        if (Dcb.Flags & fInX)
            S.IFlag |= IXOFF;
        S.CFlag &= ~uint32_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | LineBaudMask |
                             LineInputBaudMask);
        static constexpr uint32_t Sizes[] = {CS5, CS6, CS7, CS8};
        S.CFlag |= Sizes[Dcb.ByteSize - 5] | CREAD | CLOCAL | SpeedCode(Dcb.BaudRate);
        switch (Dcb.Parity) {
        case ODDPARITY:
            S.CFlag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            S.CFlag |= PARENB;
            break;
        case MARKPARITY:
            S.CFlag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            S.CFlag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        if (Dcb.StopBits == TWOSTOPBITS)
            S.CFlag |= CSTOPB;
        if (CtsFlow)
            S.CFlag |= CRTSCTS;
        S.ISpeed = S.OSpeed = Dcb.BaudRate;
        S.Cc[VSTART] = uint8_t(Dcb.XonChar);
        S.Cc[VSTOP] = uint8_t(Dcb.XoffChar);
        if (const int E = SetLineSettings(Fd, S))
            return E;

        // A driver may take the settings and silently keep others (a pseudo-
        // terminal forces 8 data bits and no parity): read them back, and
        // where one did not stick, put the previous ones back and refuse.
        TLineSettings Now;
        if (const int E = GetLineSettings(Fd, Now)) {
            SetLineSettings(Fd, Previous);
            return E;
        }
        constexpr uint32_t CMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
        constexpr uint32_t IMask = INPCK | IXON | IXOFF;
        // The driver may round an odd rate to what its clock divides to; the
        // 2 % a UART tolerates counts as taken.
        const double Rate = Now.OSpeed;
        const bool SpeedStuck = Rate >= Dcb.BaudRate * 0.98 && Rate <= Dcb.BaudRate * 1.02;
        if ((Now.CFlag & CMask) != (S.CFlag & CMask) || (Now.IFlag & IMask) != (S.IFlag & IMask) ||
            !SpeedStuck) {
            SetLineSettings(Fd, Previous);
            return EINVAL;
        }

        // The modem lines, unless the handshake drives them. A device without
        // modem lines (a pseudo-terminal) answers ENOTTY or EINVAL: it has no
        // line to raise or drop, so there is nothing to refuse.
        const int DtrBit = TIOCM_DTR, RtsBit = TIOCM_RTS;
        const auto SetLine = [Fd](bool Raise, const int* Bit) {
            if (ioctl(Fd, Raise ? TIOCMBIS : TIOCMBIC, Bit) != 0 && errno != ENOTTY &&
                errno != EINVAL)
                return errno;
            return 0;
        };
        if (const int E = SetLine(Dtr == DTR_CONTROL_ENABLE, &DtrBit))
            return E;
        if (Rts != RTS_CONTROL_HANDSHAKE)
            if (const int E = SetLine(Rts == RTS_CONTROL_ENABLE, &RtsBit))
                return E;

        std::lock_guard Lock(FMutex);
        FKept = Dcb; // the fields termios has no place for
        return 0;
    }

    int SetTimeouts(const TCommTimeouts& Timeouts) override {
        // Reads never wait here (the descriptor is non-blocking and VMIN and
        // VTIME are 0), which is what the component asks for; a write's limit
        // is the one Write is given. Other time-outs cannot be had.
        if (Timeouts.ReadIntervalTimeout != MAXDWORD || Timeouts.ReadTotalTimeoutMultiplier ||
            Timeouts.ReadTotalTimeoutConstant || Timeouts.WriteTotalTimeoutMultiplier ||
            Timeouts.WriteTotalTimeoutConstant)
            return EINVAL;
        return Descriptor() >= 0 ? 0 : EBADF;
    }

    int SetupQueues(uint32_t, uint32_t) override {
        // The tty layer's buffers have sizes of their own; as with the Win32
        // call, the asked sizes are a recommendation.
        return Descriptor() >= 0 ? 0 : EBADF;
    }

    int SetEventMask(uint32_t Mask) override {
        const int Fd = Descriptor();
        if (Fd < 0)
            return EBADF;
        {
            std::lock_guard Lock(FMutex);
            FMask = Mask;
        }
        if (Mask & ModemEvents)
            StartModemWaiter(Fd);
        return 0;
    }

    int WaitEvent(uint32_t& Word) override {
        Word = 0;
        for (;;) {
            int Fd, Wake;
            uint32_t Mask;
            bool RxArmed, TxPending, RxOnOwner;
            uint32_t Baud;
            {
                std::lock_guard Lock(FMutex);
                if (FStopped)
                    return ECANCELED;
                Fd = FFd;
                Wake = FWake;
                Mask = FMask;
                // Bytes that the last dispatch left unread keep the descriptor
                // readable; waiting for them again would spin. They are looked
                // at again once the component reads.
                if (FLastWord & EV_RXCHAR) {
                    // A read since (the usual case) re-arms anyway: no need
                    // to ask the driver.
                    int Queued = 0;
                    if (FReads == FReadsAtEvent && ioctl(Fd, FIONREAD, &Queued) == 0 && Queued > 0)
                        FRxArmed = false;
                    FLastWord = 0;
                }
                RxOnOwner = FRxOnOwner;
                RxArmed = FRxArmed && !RxOnOwner;
                TxPending = FTxPending;
                Baud = std::max<uint32_t>(FKept.BaudRate, 1);
            }
            int TimeoutMs = -1;
            if (TxPending && (Mask & EV_TXEMPTY)) {
                int Out = 0;
                if (ioctl(Fd, TIOCOUTQ, &Out) != 0 || Out == 0) {
                    std::lock_guard Lock(FMutex);
                    FTxPending = false;
                    Word |= EV_TXEMPTY;
                } else {
                    // No wake-up comes when the last byte has left; wait the
                    // time the bytes still queued take on the line, then look.
                    TimeoutMs = int(std::min<int64_t>(int64_t(Out) * 11 * 1000 / Baud + 1, 60000));
                }
            }
            Word |= CounterEvents(Fd);
            {
                std::lock_guard Lock(FMutex);
                Word |= FModemBits & Mask;
                FModemBits = 0;
            }
            if (Word != 0)
                return Finish(Word, Word);

            // A descriptor the component's thread watches is not looked at
            // here at all (-1 is skipped by poll): its readiness, and its
            // hang-up, would wake both threads.
            pollfd Fds[2] = {
                {RxOnOwner ? -1 : Fd, short((RxArmed && (Mask & EV_RXCHAR)) ? POLLIN : 0), 0},
                {Wake, POLLIN, 0}};
            const int N = ::poll(Fds, 2, TimeoutMs);
            if (N < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (Fds[1].revents & POLLIN) {
                uint64_t Count;
                [[maybe_unused]] auto R = ::read(Wake, &Count, sizeof Count);
                continue; // stop, a write, a read or a modem change: look again
            }
            if (Fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // The other side has gone (a pulled adapter, a closed pseudo-
                // terminal master). Bytes still queued go first.
                int Queued = 0;
                if (RxArmed && (Mask & EV_RXCHAR) && ioctl(Fd, FIONREAD, &Queued) == 0 &&
                    Queued > 0)
                    return Finish(Word, EV_RXCHAR);
                return EIO;
            }
            if (Fds[0].revents & POLLIN) {
                int Queued = 0;
                if (ioctl(Fd, FIONREAD, &Queued) == 0 && Queued > 0)
                    return Finish(Word, EV_RXCHAR);
                // Readable with nothing queued: an end of file, or a byte that
                // came in between, which is kept for the next Read. Under the
                // lock Read holds, so that no byte overtakes another.
                std::unique_lock Lock(FMutex);
                char Byte;
                const ssize_t R = ::read(Fd, &Byte, 1);
                if (R == 1) {
                    FPushback.push_back(Byte);
                    Lock.unlock();
                    return Finish(Word, EV_RXCHAR);
                }
                if (R == 0)
                    return EIO;
                if (errno != EAGAIN && errno != EINTR)
                    return errno;
            }
        }
    }

    void StopWait() override {
        std::lock_guard Lock(FMutex);
        FStopped = true;
        Wake();
    }

    int ClearError(uint32_t& Errors, uint32_t& InQueue) override {
        // Under the lock throughout: the calls below never block.
        std::lock_guard Lock(FMutex);
        const int Fd = FFd;
        int Queued = 0;
        // Right after a take that emptied the driver's queue, asking it again
        // would tell of nothing but bytes that came since, and those make the
        // descriptor readable again: they are counted on their own event.
        if (!std::exchange(FDrained, false) && ioctl(Fd, FIONREAD, &Queued) != 0)
            return errno;
        InQueue = uint32_t(Queued) + uint32_t(FPushback.size());
        Errors = 0;
        serial_icounter_struct Now{};
        if (FHaveCounts && ioctl(Fd, TIOCGICOUNT, &Now) == 0) {
            if (Now.buf_overrun != FClearedCounts.buf_overrun)
                Errors |= CE_RXOVER;
            if (Now.overrun != FClearedCounts.overrun)
                Errors |= CE_OVERRUN;
            if (Now.parity != FClearedCounts.parity)
                Errors |= CE_RXPARITY;
            if (Now.frame != FClearedCounts.frame)
                Errors |= CE_FRAME;
            if (Now.brk != FClearedCounts.brk)
                Errors |= CE_BREAK;
            FClearedCounts = Now;
        }
        return 0;
    }

    int GetModemStatus(uint32_t& Status) override {
        Status = 0;
        int Lines = 0;
        if (ioctl(Descriptor(), TIOCMGET, &Lines) != 0)
            return errno;
        if (Lines & TIOCM_CTS)
            Status |= MS_CTS_ON;
        if (Lines & TIOCM_DSR)
            Status |= MS_DSR_ON;
        if (Lines & TIOCM_RNG)
            Status |= MS_RING_ON;
        if (Lines & TIOCM_CD)
            Status |= MS_RLSD_ON;
        return 0;
    }

    int Purge(uint32_t Flags) override {
        const int Fd = Descriptor();
        const bool Rx = Flags & (PURGE_RXABORT | PURGE_RXCLEAR);
        const bool Tx = Flags & (PURGE_TXABORT | PURGE_TXCLEAR);
        if (!Rx && !Tx)
            return 0;
        if (Rx) {
            std::lock_guard Lock(FMutex);
            FPushback.clear();
        }
        return tcflush(Fd, Rx && Tx ? TCIOFLUSH : Rx ? TCIFLUSH : TCOFLUSH) == 0 ? 0 : errno;
    }

    int Read(void* Buffer, int32_t Count, int32_t& Done) override {
        std::lock_guard Lock(FMutex); // the read never blocks
        const int Fd = FFd;
        if (Fd < 0)
            return EBADF;
        char* Out = static_cast<char*>(Buffer);
        Done = std::min<int32_t>(Count, int32_t(FPushback.size()));
        if (Done > 0) { // an empty vector's data() may be null, which memcpy must not get
            std::memcpy(Out, FPushback.data(), size_t(Done));
            FPushback.erase(FPushback.begin(), FPushback.begin() + Done);
        }
        if (Done < Count) {
            const ssize_t R = ::read(Fd, Out + Done, size_t(Count - Done));
            if (R > 0)
                Done += int32_t(R);
            else if (R < 0 && errno != EAGAIN && errno != EINTR)
                return errno;
        }
        ++FReads;
        FDrained = false;
        if (!FRxArmed && !FRxOnOwner) {
            FRxArmed = true;
            Wake();
        }
        return 0;
    }

    int Write(const void* Buffer, int32_t Count, int32_t TimeoutMs, int32_t& Done) override {
        // Whether the write is to be reported is known before it: one look
        // under the lock for both, since every byte sent is a write of its own.
        int Fd;
        bool Report;
        {
            std::lock_guard Lock(FMutex);
            Fd = FFd;
            Report = (FMask & EV_TXEMPTY) && FTxWanted;
        }
        if (Fd < 0)
            return EBADF;
        const char* In = static_cast<const char*>(Buffer);
        // The clock is read only once the driver refuses bytes: a write that
        // is taken at once (nearly all) needs no deadline.
        int64_t Deadline = -1;
        int32_t Sent = 0;
        while (Sent < Count) {
            const ssize_t W = ::write(Fd, In + Sent, size_t(Count - Sent));
            if (W > 0) {
                Sent += int32_t(W);
                continue;
            }
            if (W < 0 && errno != EAGAIN && errno != EINTR)
                return errno;
            if (Deadline < 0)
                Deadline = NowMs() + std::max(TimeoutMs, 0);
            const int64_t Left = Deadline - NowMs();
            if (Left <= 0) {
                Done = -1; // the bytes the driver did take are gone already
                if (Report)
                    NoteWrite();
                return 0;
            }
            pollfd P{Fd, POLLOUT, 0};
            const int N = ::poll(&P, 1, int(Left));
            if (N < 0 && errno != EINTR)
                return errno;
            if (N > 0 && (P.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return EIO;
        }
        Done = Count;
        if (Report)
            NoteWrite();
        return 0;
    }

    int WatchReceiveOnOwnThread() override {
        std::lock_guard Lock(FMutex);
        if (FFd < 0)
            return -1;
        FRxOnOwner = true;
        return FFd;
    }

    int TakeArrived(uint32_t& Word) override {
        Word = 0;
        int Fd;
        ssize_t R;
        int E;
        {
            std::lock_guard Lock(FMutex); // as in Read: no byte overtakes another
            Fd = FFd;
            if (Fd < 0)
                return EBADF;
            // One read takes what the driver has, up to a piece: the queue of
            // a tty holds 4 KiB, and more waiting keeps the descriptor readable.
            // Read on the stack and appended, so that only the bytes that came
            // are touched, not a piece's worth of the queue each time.
            char Piece[4096];
            R = ::read(Fd, Piece, sizeof Piece);
            E = errno;
            if (R > 0) {
                FPushback.insert(FPushback.end(), Piece, Piece + R);
                FDrained = size_t(R) < sizeof Piece;
            }
            if (!FPushback.empty())
                Word = EV_RXCHAR & FMask;
            // Line errors come with received data; the watcher no longer
            // wakes for data, so they are looked at here.
            Word |= CounterEventsLocked(Fd);
        }
        if (R > 0)
            return 0;
        // Readable with nothing to read: the end of the line (a closed
        // pseudo-terminal master, a pulled adapter). Bytes taken earlier
        // stay for Read; the loss is reported all the same.
        if (R == 0)
            return EIO;
        return (E == EAGAIN || E == EINTR) ? 0 : E;
    }

    uint32_t Held() const override {
        std::lock_guard Lock(FMutex);
        return uint32_t(FPushback.size());
    }

private:
    static void MakeRaw(TLineSettings& S) {
        S.IFlag &= ~uint32_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY |
                             IUCLC | IMAXBEL);
        S.OFlag &= ~uint32_t(OPOST);
        S.LFlag &= ~uint32_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        S.CFlag |= CREAD | CLOCAL;
        S.Cc[VMIN] = 0;
        S.Cc[VTIME] = 0;
    }

    int Descriptor() const {
        std::lock_guard Lock(FMutex);
        return FFd;
    }

    void Wake() { // FMutex held
        if (FWake >= 0) {
            const uint64_t One = 1;
            [[maybe_unused]] auto R = ::write(FWake, &One, sizeof One);
        }
    }

    void SetTxEmptyWanted(bool Wanted) override {
        std::lock_guard Lock(FMutex);
        FTxWanted = Wanted;
    }

    // A write to be reported as EV_TXEMPTY once the driver's queue is empty.
    void NoteWrite() {
        std::lock_guard Lock(FMutex);
        FTxPending = true;
        Wake();
    }

    // Records what WaitEvent hands out, for the read-back of the next pass.
    int Finish(uint32_t& Out, uint32_t Word) {
        Out = Word;
        std::lock_guard Lock(FMutex);
        FLastWord = Word;
        FReadsAtEvent = FReads;
        return 0;
    }

    // EV_ERR and EV_BREAK from the driver's counters, where it keeps them.
    uint32_t CounterEvents(int Fd) {
        std::lock_guard Lock(FMutex);
        return CounterEventsLocked(Fd);
    }

    uint32_t CounterEventsLocked(int Fd) { // FMutex held
        serial_icounter_struct Now{};
        if (!FHaveCounts || ioctl(Fd, TIOCGICOUNT, &Now) != 0)
            return 0;
        uint32_t Word = 0;
        if (Now.brk != FSeenCounts.brk)
            Word |= EV_BREAK;
        if (Now.frame != FSeenCounts.frame || Now.overrun != FSeenCounts.overrun ||
            Now.parity != FSeenCounts.parity || Now.buf_overrun != FSeenCounts.buf_overrun)
            Word |= EV_ERR;
        FSeenCounts = Now;
        return Word & FMask;
    }

    void StartModemWaiter(int Fd) {
        StopModemWaiter();
        ModemStopSignal();
        FModemStop = false;
        FModemEnded = false;
        FModemThread = std::thread([this, Fd] { ModemWaiter(Fd); });
    }

    void ModemWaiter(int Fd) {
        serial_icounter_struct Before{};
        // A driver without modem-line waits (ENOTTY, EINVAL) reports no modem
        // events; trying again would only spin.
        if (ioctl(Fd, TIOCGICOUNT, &Before) == 0) {
            while (!FModemStop.load()) {
                if (ioctl(Fd, TIOCMIWAIT, TIOCM_RNG | TIOCM_DSR | TIOCM_CD | TIOCM_CTS) != 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                serial_icounter_struct After{};
                if (ioctl(Fd, TIOCGICOUNT, &After) != 0)
                    break;
                uint32_t Bits = 0;
                if (After.cts != Before.cts)
                    Bits |= EV_CTS;
                if (After.dsr != Before.dsr)
                    Bits |= EV_DSR;
                if (After.dcd != Before.dcd)
                    Bits |= EV_RLSD;
                if (After.rng != Before.rng)
                    Bits |= EV_RING;
                Before = After;
                std::lock_guard Lock(FMutex);
                FModemBits |= Bits;
                Wake();
            }
        }
        std::lock_guard Lock(FModemMutex);
        FModemEnded = true;
        FModemEndedChanged.notify_all();
    }

    void StopModemWaiter() {
        if (!FModemThread.joinable())
            return;
        FModemStop = true;
        // The signal may land just before the waiter enters TIOCMIWAIT; then
        // it waits on, so the signal is sent again until the waiter has left.
        std::unique_lock Lock(FModemMutex);
        for (int Pause = 1; !FModemEnded; Pause = std::min(Pause * 2, 100)) {
            pthread_kill(FModemThread.native_handle(), ModemStopSignal());
            FModemEndedChanged.wait_for(Lock, std::chrono::milliseconds(Pause),
                                        [this] { return FModemEnded; });
        }
        Lock.unlock();
        FModemThread.join();
    }

    mutable std::mutex FMutex;
    int FFd = -1;
    int FWake = -1;
    bool FCharDevice = false;
    bool FStopped = false;
    uint32_t FMask = 0;
    bool FTxPending = false;
    bool FTxWanted = true;
    bool FRxArmed = true;
    bool FRxOnOwner = false; // received bytes are watched by the component's thread
    bool FDrained = false;   // the last take emptied the driver's queue; no read since
    uint64_t FReads = 0, FReadsAtEvent = 0;
    uint32_t FLastWord = 0;
    uint32_t FModemBits = 0;
    // Bytes received but not yet read: a byte the watcher found while
    // telling an end of file from data, or what TakeArrived took in. Its
    // room is kept, so the receive path allocates nothing after the first.
    std::vector<char> FPushback;
    // Until settings are written, a device's lines count as raised, as Linux
    // raises DTR and RTS on open.
    static constexpr TDCB FreshSettings{
        9600, (DTR_CONTROL_ENABLE << 4) | (RTS_CONTROL_ENABLE << 12), 0, 0, 8, 0, 0, 17, 19, 0, 0,
        0};
    TDCB FKept = FreshSettings;
    bool FHaveCounts = false;
    serial_icounter_struct FSeenCounts{}, FClearedCounts{};

    std::thread FModemThread;
    std::atomic<bool> FModemStop{false};
    std::mutex FModemMutex;
    std::condition_variable FModemEndedChanged;
    bool FModemEnded = false;
};

} // namespace

std::shared_ptr<TSerialDevice> CreatePosixSerialDevice() {
    return std::make_shared<TSerialPosix>();
}
