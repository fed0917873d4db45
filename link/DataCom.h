#pragma once
// The module link: the one object through which the program talks to a
// module. It owns the serial port Comm1, keeps what the port receives in a
// ring, and offers the operations every exchange is made of.
//
// Thread rules: everything here runs on the GUI thread. Received bytes reach
// the ring only through Comm1RxChar, which Comm1 calls on the GUI thread while
// events are served - in the main loop or inside the waits below - so the ring
// needs no lock. SendText, ReadLine and Pause serve events on every pass
// (ServeEvents) and block in Application().WaitMessages when nothing is to do,
// so they cost no processor time and any handler (another exchange included)
// may run inside them.

#include "comm/CommInt.h"
#include "link/LineWatch.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

class TComUnit : public QObject {
    Q_OBJECT
public:
    explicit TComUnit(QObject* Owner = nullptr);
    // Tests: Comm1 talks to the given device backend instead of a real port.
    TComUnit(QObject* Owner, std::shared_ptr<TSerialDevice> Device);
    ~TComUnit() override;

    TComm* Comm1; // owned

    // The receive ring. Both positions advance 0, 1, ..., 32768, then 1 again:
    // position 0 is used only on the first cycle after ClearRx. At most 32768
    // bytes are unread; a byte that finds the ring full is dropped, so a stored
    // byte never overwrites an unread one. Only ClearRx resets the positions;
    // the storage itself is never cleared.
    static constexpr uint16_t RxLast = 32768;
    uint8_t RxBuffer[RxLast + 1] = {};
    uint16_t RxIn = 0, RxOut = 0, RxCount = 0;
    QString PortName; // the device given to the last OpenPort

    // Records the settings on the closed port and opens it. An unknown baud
    // rate (128000 included), stop-bit count, data-bit count or parity letter
    // (lower case included) leaves that setting as it was. ECommError from
    // Open passes to the caller.
    void OpenPort(const QString& DeviceName, int BaudRate, uint8_t StopBits, uint8_t DataBits,
                  char Parity);
    bool PortOpen() const;
    void ClosePort();
    // Empties the ring; what the device has received and not yet handed
    // over is dropped as the next request goes out (SendRequest), and a
    // device server is asked to drop what it holds. What came before an
    // exchange sequence is no reply to it.
    void ClearRx();

    // One pass of a wait: what is posted to this thread (the port's hand-overs,
    // queued calls) every time, and the whole event loop - windows, timers,
    // received bytes - when ServeIntervalMs have passed since it last ran,
    // here or in a WaitMessages of these waits. A whole pass costs a system
    // call and a round of every event source; a wait that takes a reply a
    // byte a pass would make twenty of them per exchange, while a window
    // needs one a frame. So a timer is late by at most ServeIntervalMs plus
    // one pass, and a handler sees the ring fill as before, a serve later.
    // The interval is read on the coarse tick counter (GetCoarseTickCount),
    // which may add one system timer tick to it.
    void ServeEvents();
    uint32_t ServeIntervalMs = 5;

    // Sends one byte per write, serving events before each; stops without
    // sending the rest once the application shuts down. Write time-outs are
    // ignored; ECommError passes to the caller, and when it says the device
    // has gone the port is closed first.
    void SendText(const QByteArray& Text);

    // Sends a request as SendText does, so that its reply is made only of
    // bytes that arrive after its first byte went out: what came before
    // (another station's reply on a shared line, the rest of an earlier
    // line) is dropped just before that byte. After a time-out, and after
    // the port was opened, the request first waits until the line has been
    // quiet for SettleGapMs (or, after a reply that trickled in and timed
    // out, for longer: the spacing of its bytes), so the tail of a late
    // answer, or a device server's greeting, cannot start the next reply.
    // A line that does not go quiet within ReplyTimeoutMs ends the request
    // unsent with ENoReply.
    void SendRequest(const QByteArray& Text);
    // A few character times at 9600 baud, and the 16 ms a USB adapter may
    // hold received bytes before it hands them on.
    uint32_t SettleGapMs = 20;
    // Whether the next request waits for the line to settle first.
    bool SettleDue() const { return FSettleGapMs > 0; }
    // Bytes came that were no reply: the next request waits for quiet first.
    void Unsettled() { FSettleGapMs = std::max(FSettleGapMs, SettleGapMs); }
    // Bytes written to the line since this unit was made: once one has gone,
    // stopping at once could leave a module half told.
    uint64_t BytesSent() const { return FBytesSent; }

    // Collects one line: one byte from the ring per pass, events served every
    // pass (ServeEvents). A 0 byte is taken but left out; the terminator is
    // kept and what follows it stays in the ring. On shutdown the line holds
    // what came so far. Throws EWarning "Kan ikke læse modul" / "     MODUL FEJL" when no
    // terminator has come ReplyTimeoutMs after the start, so a silent module
    // ends the exchange instead of hanging it (the bound is kept on the
    // coarse tick counter, to a system timer tick). The bound counts waiting:
    // before it ends the wait, what the device holds is taken, and a line
    // that is complete there is the reply, however long the thread was held
    // up meanwhile. A port that was open and is
    // closed meanwhile (the device vanished; the component has reported it)
    // ends the wait at once with EAbort, which the handlers' boundary keeps
    // quiet.
    void ReadLine(QByteArray& Line, uint8_t Terminator);

    // The byte at RxOut; callers make sure RxCount is above 0.
    uint8_t GetRxByte();

    // Serves events for Seconds (to the millisecond, a half to the even
    // neighbour), at least once, ending early on shutdown. A wrap of the tick
    // counter neither shortens nor lengthens it.
    void Pause(double Seconds);

    // Comm1's OnRxChar: reads the Count waiting bytes in pieces of at most
    // PieceSize into the ring.
    void Comm1RxChar(TCustomComm* Sender, int32_t Count);
    static constexpr int32_t PieceSize = 1028;

    // The receive step of Comm1RxChar: stores Count bytes, dropping those that
    // find the ring full.
    void StoreReceived(const uint8_t* Bytes, int32_t Count);

    uint32_t ReplyTimeoutMs = 2000;

    // The exchange steps, for whoever watches the line.
    TLineWatch LineWatch;

    // One exchange at a time: windows disable their exchange buttons while
    // Busy(). Set by TExchange.
    bool Busy() const { return FBusyDepth > 0; }

signals:
    void BusyChanged(bool Busy);
    // The port was opened or closed by OpenPort or ClosePort. A device lost
    // during an exchange closes the port inside the component; the end of
    // that exchange (BusyChanged) is the moment to look again.
    void PortChanged();

private:
    friend class TExchange;
    void Configure();
    static uint16_t Advance(uint16_t Position) { return Position < RxLast ? Position + 1 : 1; }
    int FBusyDepth = 0;
    // SendText, and SendRequest with Request.
    void Send(const QByteArray& Text, bool Request);
    // The quiet the line must keep before the next request; 0: none due.
    uint32_t FSettleGapMs = 0;
    uint64_t FBytesSent = 0;
    void Settle();
    // Drops the ring's unread bytes (its positions stay) and the device's.
    void DiscardInput();
    // Whether the ring holds Byte among its unread bytes.
    bool RingHolds(uint8_t Byte) const;
    // When the whole event loop was last served by these waits; none yet
    // makes the first pass a whole one.
    std::optional<uint32_t> FLastServed;
    void ServeEventsAt(uint32_t Now);
    void ServeAll();
    // Blocks until an event or the time is up; gives the tick after it.
    uint32_t WaitEvents(uint32_t Milliseconds);
};

// Marks the link busy for one exchange sequence. Nesting is counted, so an
// exchange started inside the wait of another keeps the link busy until the
// outer one ends; BusyChanged fires only on the first begin and the last end.
class TExchange {
public:
    explicit TExchange(TComUnit& Link);
    ~TExchange();
    TExchange(const TExchange&) = delete;
    TExchange& operator=(const TExchange&) = delete;

private:
    TComUnit& FLink;
};
