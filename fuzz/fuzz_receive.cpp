// The receive path: any bytes, arriving in any pieces with any reported
// count, go through Comm1RxChar into the ring and come out of ReadLine, with
// events served inside ReadLine's passes under a scripted clock.
//
// A model of the driver's queue and of the ring follows every step. Checked
// after each: RxCount never exceeds 32768, both positions stay inside the
// storage, the unread bytes in the storage are exactly the accepted bytes not
// yet taken, in arrival order (none lost, none made up), a line is the taken
// bytes without NULs and ends at the first terminator, and a reply wait that
// sees no terminator ends in the module warning once its bound has passed.
//
// The input is a script of steps, one command byte each:
//   0 arrive  len, bytes        bytes reach the driver; an event is queued
//   1 bulk    hi, lo, len, bytes the bytes, repeated until hi*256+lo bytes
//   2 event   delta             an event reporting queue size + delta - 8
//   3 serve                     every queued event is served now
//   4 line    term              ReadLine; queued events are served inside it
//   5 clear                     ClearRx
//   6 take                      GetRxByte, when a byte is unread

#include "comm/SerialFake.h"
#include "fuzz/FuzzCheck.h"
#include "link/DataCom.h"
#include "link/ScriptedApplication.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <deque>
#include <memory>

namespace {

struct TReader {
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
    bool More() const { return At < Size; }
    uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    QByteArray Bytes(size_t Count) {
        const size_t N = std::min(Count, Size - At);
        QByteArray B(reinterpret_cast<const char*>(Data + At), qsizetype(N));
        At += N;
        return B;
    }
};

class TRig {
public:
    TRig() : Fake(std::make_shared<TSerialFake>()), Link(nullptr, Fake) {
        Link.OpenPort("/dev/ttyFUZZ", 9600, 1, 8, 'N');
        // Every pass of a wait serves at most one queued event, so bytes
        // arrive between the passes of ReadLine. The watcher's hand-overs
        // are posted events, which every pass serves, whole or not.
        App.OnProcess = [this] { ServeOne(); };
        App.OnPosted = [this] { ServeOne(); };
        App.OnWait = [this](uint32_t Ms) {
            // A queued event ends the wait early, as a received byte would.
            if (!Events.empty()) {
                App.Tick += 1;
                ServeOne();
            } else {
                App.Tick += Ms;
            }
        };
    }

    void Reset() {
        Link.ClearRx();
        Ring.clear();
        Driver.clear();
        Events.clear();
        App.Tick = uint32_t(-5000); // a wrap of the counter inside the runs
    }

    // One event as the watcher hands it over: Comm1RxChar with the count
    // reported when it was raised, against the driver's queue as it is now.
    void ServeOne() {
        if (Events.empty())
            return;
        SyncTakes();
        const int32_t Reported = Events.front();
        Events.pop_front();
        QByteArray Queue;
        for (const char C : Driver)
            Queue.append(C);
        Fake->SetInput(Queue);
        Link.Comm1RxChar(Link.Comm1, Reported);
        uint32_t Errors = 0, Left = 0;
        Fake->ClearError(Errors, Left);
        const size_t Read = Driver.size() - Left;
        // Only what was reported is read, and only from the front.
        FUZZ_CHECK(Read == std::min<size_t>(size_t(std::max(Reported, 0)), Driver.size()));
        for (size_t I = 0; I < Read; ++I) {
            if (Ring.size() < TComUnit::RxLast)
                Ring.push_back(uint8_t(Driver.front()));
            Driver.pop_front();
        }
        CheckRing();
    }

    // Bytes that ReadLine took since the last look leave the front of the
    // model into Taken; CheckRing then proves they were the right ones.
    void SyncTakes() {
        FUZZ_CHECK(Link.RxCount <= Ring.size());
        while (Ring.size() > Link.RxCount) {
            Taken.push_back(Ring.front());
            Ring.pop_front();
        }
        CheckRing();
    }

    void CheckRing() {
        FUZZ_CHECK(Link.RxCount <= TComUnit::RxLast);
        FUZZ_CHECK(Link.RxIn <= TComUnit::RxLast && Link.RxOut <= TComUnit::RxLast);
        FUZZ_CHECK(Link.RxCount == Ring.size());
        uint16_t P = Link.RxOut;
        for (const uint8_t B : Ring) {
            FUZZ_CHECK(Link.RxBuffer[P] == B);
            P = P < TComUnit::RxLast ? P + 1 : 1;
        }
        // The next byte goes right behind the last unread one, unless the
        // ring is full and it has nowhere to go.
        FUZZ_CHECK(Ring.size() == TComUnit::RxLast || P == Link.RxIn || Ring.empty());
    }

    void Arrive(const QByteArray& Bytes) {
        Driver.insert(Driver.end(), Bytes.begin(), Bytes.end());
        Events.push_back(int32_t(Driver.size()));
    }

    void Line(uint8_t Terminator) {
        Taken.clear();
        const uint32_t Start = App.Tick;
        QByteArray Got;
        bool TimedOut = false;
        try {
            Link.ReadLine(Got, Terminator);
        } catch (const EWarning& W) {
            TimedOut = true;
            FUZZ_CHECK(W.Message == QString::fromUtf8("Kan ikke læse modul"));
            FUZZ_CHECK(W.Caption == QString::fromUtf8("     MODUL FEJL"));
        }
        SyncTakes();

        QByteArray Want;
        bool SawTerminator = false;
        for (const uint8_t B : Taken) {
            FUZZ_CHECK(!SawTerminator); // nothing is taken after the terminator
            if (B != 0)
                Want.append(char(B));
            SawTerminator = B == Terminator;
        }
        FUZZ_CHECK(Got == Want);
        if (TimedOut) {
            FUZZ_CHECK(!SawTerminator);
            FUZZ_CHECK(App.Tick - Start >= Link.ReplyTimeoutMs);
        } else {
            FUZZ_CHECK(SawTerminator);
        }
    }

    TScriptedApplication App;
    std::shared_ptr<TSerialFake> Fake;
    TComUnit Link;
    std::deque<uint8_t> Ring;   // accepted, not yet taken
    std::deque<char> Driver;    // received by the driver, not yet read
    std::deque<int32_t> Events; // counts reported by queued events
    std::deque<uint8_t> Taken;  // what the ReadLine in progress took, in order
};

TRig* Rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int Argc = 1;
    static char Name[] = "fuzz_receive";
    static char* Argv[] = {Name, nullptr};
    new QCoreApplication(Argc, Argv);
    Rig = new TRig; // the port stays open for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TRig& R = *Rig;
    R.Reset();
    TReader In{Data, Size};
    int Steps = 0;
    while (In.More() && ++Steps < 200) {
        switch (In.Byte() % 7) {
        case 0:
            R.Arrive(In.Bytes(In.Byte()));
            break;
        case 1: {
            const size_t Total = size_t(In.Byte()) << 8 | In.Byte();
            const QByteArray Piece = In.Bytes(size_t(In.Byte()) + 1);
            QByteArray Bulk;
            while (!Piece.isEmpty() && size_t(Bulk.size()) < Total)
                Bulk += Piece;
            R.Arrive(Bulk.left(qsizetype(Total)));
            break;
        }
        case 2:
            // A count that no longer matches the queue: the watcher raised the
            // event before more bytes came, or a read in between took some.
            R.Events.push_back(int32_t(R.Driver.size()) + int32_t(In.Byte()) - 8);
            break;
        case 3:
            while (!R.Events.empty())
                R.ServeOne();
            break;
        case 4: {
            const uint8_t Term = In.Byte();
            R.Line(Term == 0 ? 10 : Term); // a 0 terminator would end every empty pass
            break;
        }
        case 5:
            R.Link.ClearRx();
            R.Ring.clear();
            R.CheckRing();
            break;
        case 6:
            if (R.Link.RxCount > 0) {
                FUZZ_CHECK(R.Link.GetRxByte() == R.Ring.front());
                R.Ring.pop_front();
                R.CheckRing();
            }
            break;
        }
    }
    return 0;
}
