#include "link/DataCom.h"
#include "link/NoReply.h"

#include "platform/NetworkPort.h"

#include "platform/AppServices.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

TComUnit::TComUnit(QObject* Owner) : QObject(Owner), Comm1(new TComm(this)) {
    Configure();
}

TComUnit::TComUnit(QObject* Owner, std::shared_ptr<TSerialDevice> Device)
    : QObject(Owner), Comm1(new TComm(this, std::move(Device))) {
    Configure();
}

TComUnit::~TComUnit() = default;

void TComUnit::Configure() {
    Comm1->SetDeviceName(QStringLiteral("Com1"));
    Comm1->SetWriteTimeout(100);
    Comm1->SetMonitorEvents({evRlsd, evRxChar, evRxFlag, evTxEmpty});
    Comm1->SetOptions({});
    Comm1->OnRxChar = [this](TCustomComm* Sender, int32_t Count) { Comm1RxChar(Sender, Count); };
    Comm1->OnDeviceLost = [this](TCustomComm*) {
        // Between exchanges nobody else tells the line's watchers: under an
        // exchange the runner does, as the exchange ends.
        if (!Busy() && LineWatch.Watched()) {
            TLineEvent Event;
            Event.Kind = leDeviceLost;
            Event.TimeMs = QDateTime::currentMSecsSinceEpoch();
            Event.Port = PortName;
            LineWatch.Report(Event);
        }
        emit PortChanged();
    };
}

void TComUnit::OpenPort(const QString& DeviceName, int BaudRate, uint8_t StopBits, uint8_t DataBits,
                        char Parity) {
    PortName = DeviceName;
    Comm1->SetDeviceName(DeviceName);

    // 128000 and 256000 are never chosen: old drivers refused them.
    static const struct {
        int Rate;
        TBaudrate Value;
    } Rates[] = {{110, br110},      {300, br300},     {600, br600},     {1200, br1200},
                 {2400, br2400},    {4800, br4800},   {9600, br9600},   {14400, br14400},
                 {19200, br19200},  {38400, br38400}, {56000, br56000}, {57600, br57600},
                 {115200, br115200}};
    for (const auto& R : Rates)
        if (R.Rate == BaudRate)
            Comm1->SetBaudRate(R.Value);

    if (StopBits == 1)
        Comm1->SetStopbits(sb10);
    else if (StopBits == 2)
        Comm1->SetStopbits(sb20);

    if (DataBits == 7)
        Comm1->SetDatabits(da7);
    else if (DataBits == 8)
        Comm1->SetDatabits(da8);

    switch (Parity) {
    case 'E':
        Comm1->SetParity(paEven);
        break;
    case 'M':
        Comm1->SetParity(paMark);
        break;
    case 'N':
        Comm1->SetParity(paNone);
        break;
    case 'O':
        Comm1->SetParity(paOdd);
        break;
    case 'S':
        Comm1->SetParity(paSpace);
        break;
    default:
        break;
    }

    Comm1->Open();
    // The port component dropped what the device held at the open. A device
    // server greets a new connection (a banner, "Port already in use") a
    // moment after it is made, so that has to end first.
    if (IsNetworkPortName(DeviceName))
        FSettleGapMs = SettleGapMs;
    emit PortChanged();
}

bool TComUnit::PortOpen() const {
    return Comm1->Enabled();
}

void TComUnit::ClosePort() {
    if (PortOpen()) {
        Comm1->Close();
        emit PortChanged();
    }
}

void TComUnit::ClearRx() {
    // What the device holds is dropped just before the next request's first
    // byte (SendRequest), which every exchange sequence sends next: dropped
    // here as well, it would cost a system call more an exchange for nothing.
    RxIn = RxOut = RxCount = 0;
    Comm1->ReceiveCleared();
}

void TComUnit::DiscardInput() {
    // The unread bytes are passed over, the positions kept: only ClearRx
    // starts the ring afresh.
    RxOut = RxIn;
    RxCount = 0;
    Comm1->DiscardReceived();
}

bool TComUnit::RingHolds(uint8_t Byte) const {
    uint16_t Position = RxOut;
    for (uint16_t I = 0; I < RxCount; ++I) {
        if (RxBuffer[Position] == Byte)
            return true;
        Position = Advance(Position);
    }
    return false;
}

void TComUnit::StoreReceived(const uint8_t* Bytes, int32_t Count) {
    for (int32_t I = 0; I < Count; ++I) {
        if (RxCount >= RxLast)
            continue; // full: dropped, RxIn stays
        RxBuffer[RxIn] = Bytes[I];
        RxIn = Advance(RxIn);
        ++RxCount;
    }
}

void TComUnit::Comm1RxChar(TCustomComm*, int32_t Count) {
    // Local, so the receive path allocates nothing; the driver's queue may hold
    // more than a piece, so read until the reported count is in.
    uint8_t Piece[PieceSize];
    int32_t Left = Count;
    while (Left > 0) {
        const int32_t Want = std::min(Left, PieceSize);
        const int32_t Got = Comm1->Read(Piece, Want);
        if (Got <= 0) // nothing there after all, or a time-out: the next event brings the rest
            break;
        StoreReceived(Piece, std::min(Got, Want));
        Left -= Got;
    }
}

uint8_t TComUnit::GetRxByte() {
    const uint8_t Byte = RxBuffer[RxOut];
    RxOut = Advance(RxOut);
    --RxCount;
    return Byte;
}

void TComUnit::ServeEvents() {
    ServeEventsAt(Application().GetCoarseTickCount());
}

void TComUnit::ServeEventsAt(uint32_t Now) {
    // Unsigned difference: right across a wrap of the counter.
    if (!FLastServed || Now - *FLastServed >= ServeIntervalMs)
        ServeAll();
    else
        Application().ProcessPostedMessages();
}

void TComUnit::ServeAll() {
    TApplicationServices& App = Application();
    App.ProcessMessages();
    FLastServed = App.GetCoarseTickCount();
}

uint32_t TComUnit::WaitEvents(uint32_t Milliseconds) {
    TApplicationServices& App = Application();
    App.WaitMessages(Milliseconds);
    const uint32_t Now = App.GetCoarseTickCount();
    FLastServed = Now;
    return Now;
}

void TComUnit::ReadLine(QByteArray& Line, uint8_t Terminator) {
    TApplicationServices& App = Application();
    Line.clear();
    // The bytes taken are handed to Line a piece at a time, and what is left
    // on every way out, a throw included: appending them one by one cost as
    // much as the rest of a pass.
    struct TPiece {
        explicit TPiece(QByteArray& To) : Line(To) {}
        QByteArray& Line;
        char Bytes[64];
        int Count = 0;
        void Add(char Byte) {
            Bytes[Count++] = Byte;
            if (Count == int(sizeof Bytes))
                HandOn();
        }
        void HandOn() {
            Line.append(Bytes, Count);
            Count = 0;
        }
        ~TPiece() { HandOn(); }
    } Piece(Line);
    const bool WasOpen = PortOpen();
    // The clock is read once a pass, after serving (the tick for the bound)
    // and that reading tells the next pass whether the whole loop is due.
    // The coarse one: the bound of two seconds and the serve interval need
    // no better than the system's timer tick, and a pass costs less than a
    // precise reading.
    const uint32_t Start = App.GetCoarseTickCount();
    uint32_t Now = Start;
    for (;;) {
        uint8_t Byte = 0;
        if (RxCount > 0)
            Byte = GetRxByte();
        if (Byte != 0)
            Piece.Add(char(Byte));
        ServeEventsAt(Now);
        if (Byte == Terminator)
            return;
        if (App.Terminated())
            return;
        // The device went away and the port component, having reported it,
        // closed the port: nothing more can come than what the ring holds.
        if (WasOpen && RxCount == 0 && !PortOpen())
            throw EAbort();
        Now = App.GetCoarseTickCount();
        const uint32_t Elapsed = Now - Start;
        if (Elapsed >= ReplyTimeoutMs) {
            // The bound is for the module, not for this thread: a stall
            // (blocking work on the window's thread, a stopped process) may
            // have kept a reply that came in time from reaching the ring.
            if (!RingHolds(Terminator))
                Comm1->TakeWaiting();
            if (WasOpen && !PortOpen() && RxCount == 0)
                throw EAbort();
            if (!RingHolds(Terminator)) {
                // What trickled in so far tells how slowly the rest may
                // come: the line must stay quiet longer than its spacing
                // before the next request, or that rest starts its reply.
                const qsizetype Got = Line.size() + Piece.Count + RxCount;
                const uint32_t Spacing = Got > 0 ? ReplyTimeoutMs / uint32_t(Got) : 0;
                FSettleGapMs = std::max(SettleGapMs, std::min(2 * Spacing, ReplyTimeoutMs / 2));
                throw ENoReply();
            }
            // The whole line is there: take it without waiting again.
            while (RxCount > 0) {
                const uint8_t Next = GetRxByte();
                if (Next != 0)
                    Piece.Add(char(Next));
                if (Next == Terminator)
                    return;
            }
        }
        // Only an event can bring the next byte, so sleep until one comes.
        if (RxCount == 0)
            Now = WaitEvents(ReplyTimeoutMs - Elapsed);
    }
}

void TComUnit::SendText(const QByteArray& Text) {
    Send(Text, false);
}

void TComUnit::SendRequest(const QByteArray& Text) {
    Send(Text, true);
}

void TComUnit::Send(const QByteArray& Text, bool Request) {
    TApplicationServices& App = Application();
    bool First = true;
    for (const char C : Text) {
        ServeEvents();
        if (App.Terminated())
            return;
        if (Request && First) {
            if (FSettleGapMs > 0)
                Settle();
            if (App.Terminated())
                return;
            DiscardInput();
        }
        First = false;
        try {
            Comm1->Write(&C, 1);
            ++FBytesSent;
        } catch (const ECommError& Error) {
            // The device has gone. Closed now, the port is opened afresh by
            // the next exchange instead of meeting the dead device again, and
            // the watcher's report of the same loss is dropped: the caller
            // reports this failure.
            if (Error.Kind == ceDeviceGone)
                ClosePort();
            throw;
        }
    }
}

void TComUnit::Settle() {
    TApplicationServices& App = Application();
    const bool WasOpen = PortOpen();
    const uint32_t Gap = FSettleGapMs;
    const uint32_t Start = App.GetTickCount();
    uint32_t Quiet = Start; // since when nothing has come
    DiscardInput();
    for (;;) {
        const uint32_t Now = App.GetTickCount();
        if (Now - Quiet >= Gap)
            break;
        if (Now - Start >= ReplyTimeoutMs)
            throw ENoReply(); // the line never went quiet: nothing can be told apart on it
        WaitEvents(std::min(Gap - (Now - Quiet), ReplyTimeoutMs - (Now - Start)));
        ServeAll();
        if (App.Terminated())
            return;
        if (WasOpen && !PortOpen())
            throw EAbort(); // the device went away, and the component has said so
        Comm1->TakeWaiting();
        if (RxCount > 0) {
            DiscardInput();
            Quiet = App.GetTickCount();
        }
    }
    FSettleGapMs = 0;
}

void TComUnit::Pause(double Seconds) {
    TApplicationServices& App = Application();
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    const double Ms = std::nearbyint(Seconds * 1000.0);
    const uint32_t Duration = Ms <= 0 ? 0u : Ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(Ms);
    const uint32_t Start = App.GetTickCount();
    for (;;) {
        ServeAll();
        // Unsigned difference: right across a wrap of the counter.
        const uint32_t Elapsed = App.GetTickCount() - Start;
        if (Elapsed >= Duration || App.Terminated())
            return;
        WaitEvents(Duration - Elapsed);
    }
}

TExchange::TExchange(TComUnit& Link) : FLink(Link) {
    if (FLink.FBusyDepth++ == 0)
        emit FLink.BusyChanged(true);
}

TExchange::~TExchange() {
    if (--FLink.FBusyDepth == 0)
        emit FLink.BusyChanged(false);
}
