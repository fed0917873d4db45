// The link's ring and waits, on the GUI thread alone: the clock and the event
// service are scripted, and bytes "arrive" through the receive step.

#include "link/DataCom.h"
#include "link/ScriptedApplication.h"

#include "comm/SerialFake.h"

#include "platform/Exception.h"

#include <deque>
#include <gtest/gtest.h>

namespace {

// Enters below Comm1RxChar, so no port or device is needed. The size is passed on, so NUL bytes
// inside Bytes reach the ring too.
void Receive(TComUnit& Link, const QByteArray& Bytes) {
    Link.StoreReceived(reinterpret_cast<const uint8_t*>(Bytes.constData()), int32_t(Bytes.size()));
}

} // namespace

// Each step starts from the state the one before it left, so the order of the rows matters.
TEST(Ring, PositionsCountAndDropsFollowTheAdvanceRule) {
    enum TOp { Store, Take, Clear };
    struct Step {
        const char* Name;
        TOp Op;
        int N;
        // The positions and count expected after the step. RxIn equals RxOut both when the ring is
        // full (1, 1, 32768) and when it is empty (1, 1, 0), so only RxCount tells the two apart.
        uint16_t In, Out, Count;
    } Steps[] = {
        {"fills positions 0..32767", Store, 32768, 32768, 0, 32768},
        {"a byte that finds it full is dropped", Store, 1, 32768, 0, 32768},
        {"take gives position 0", Take, 1, 32768, 1, 32767},
        {"next byte goes to 32768", Store, 1, 1, 1, 32768},
        {"and the one after is dropped", Store, 1, 1, 1, 32768},
        {"taking everything wraps 32768 to 1", Take, 32768, 1, 1, 0},
        {"a second cycle uses 1..32768, never 0", Store, 32768, 1, 1, 32768},
        {"take half", Take, 16384, 1, 16385, 16384},
        {"empty again", Clear, 0, 0, 0, 0},
        {"after clearing position 0 is used again", Store, 3, 3, 0, 3},
    };

    TComUnit Link;
    std::deque<uint8_t> Unread; // what the ring should give, in order
    // Counts dropped bytes too, so a byte that was wrongly kept or lost shows up as a break in the
    // sequence.
    uint32_t Next = 0;
    for (const auto& S : Steps) {
        switch (S.Op) {
        case Store:
            for (int I = 0; I < S.N; ++I, ++Next) {
                // A byte read from one cycle too early or too late differs, because 32768 % 251 is
                // 138 and not 0.
                const uint8_t Byte = uint8_t(Next % 251); // never repeats with the ring's period
                // Taken before the store, which changes RxCount; afterwards a byte that took the
                // last place would look like a dropped one.
                const bool Fits = Link.RxCount < 32768;
                Link.StoreReceived(&Byte, 1);
                if (Fits)
                    Unread.push_back(Byte);
            }
            break;
        case Take:
            for (int I = 0; I < S.N; ++I) {
                // GetRxByte does not check for an empty ring, so no row may take more than is
                // unread. ASSERT ends the test at the first wrong byte instead of reporting
                // thousands.
                ASSERT_EQ(Link.GetRxByte(), Unread.front()) << S.Name << " byte " << I;
                Unread.pop_front();
            }
            break;
        case Clear:
            Link.ClearRx();
            Unread.clear();
            break;
        }
        EXPECT_EQ(Link.RxIn, S.In) << S.Name;
        EXPECT_EQ(Link.RxOut, S.Out) << S.Name;
        EXPECT_EQ(Link.RxCount, S.Count) << S.Name;
    }
}

// 32768 bytes fill positions 0 to 32767 and leave RxIn at 32768, the one place not yet written. A
// store that skipped the check for a full ring would hit exactly that place.
TEST(Ring, DroppedByteLeavesStorageAlone) {
    TComUnit Link;
    const QByteArray Full(32768, 'a');
    Receive(Link, Full);
    Link.RxBuffer[32768] = 'z';
    Receive(Link, "b");
    EXPECT_EQ(Link.RxBuffer[32768], 'z');
    EXPECT_EQ(Link.RxBuffer[0], 'a');
}

TEST(ReadLine, StopsAfterTheTerminatorAndLeavesTheRest) {
    TScriptedApplication App;
    TComUnit Link;
    Receive(Link, "OK\r\nX");
    // Old content shows that ReadLine clears the line before it collects.
    QByteArray Line = "old";
    Link.ReadLine(Line, 10);
    EXPECT_EQ(Line, QByteArray("OK\r\n"));
    EXPECT_EQ(Link.RxCount, 1);
    EXPECT_EQ(Link.GetRxByte(), 'X');
    // One byte per pass, events served every pass: the whole loop on the
    // first, then (the clock standing still) what is posted.
    EXPECT_EQ(App.Processed + App.Posted, 4);
    EXPECT_EQ(App.Processed, 1);
}

// ReadLine uses 0 for "no byte this pass", so a real NUL takes its place in the ring and a pass,
// but adds nothing to the line.
TEST(ReadLine, TakesNulBytesButLeavesThemOut) {
    TScriptedApplication App;
    TComUnit Link;
    // Six bytes are written out; the seventh is the literal's own closing NUL, which lands behind
    // the LF.
    Receive(Link, QByteArray("\0A\0\r\0\n", 7));
    QByteArray Line;
    Link.ReadLine(Line, 10);
    EXPECT_EQ(Line, QByteArray("A\r\n"));
    EXPECT_EQ(Link.RxCount, 1); // the NUL after the LF stays
}

// The empty second arrival stands for an event that brought no bytes: ReadLine must go back to
// sleep with the time that is left, not give up or start the bound again.
TEST(ReadLine, SleepsOnAnEmptyRingAndTakesWhatArrivesNextPass) {
    TScriptedApplication App;
    TComUnit Link;
    QByteArray Script[] = {"12", "", "3\n"};
    int Arrival = 0;
    App.OnWait = [&](uint32_t) {
        App.Tick += 10; // the event comes before the deadline
        Receive(Link, Script[Arrival++]);
    };
    QByteArray Line;
    Link.ReadLine(Line, 10);
    EXPECT_EQ(Line, QByteArray("123\n"));
    // It only waits when there is nothing to take: once per arrival.
    EXPECT_EQ(App.Waits.size(), 3u);
    EXPECT_EQ(App.Waits[0], 2000u);
    // The first wait moved the clock by 10, and "12" was taken without sleeping, so 2000 - 10 is
    // left.
    EXPECT_EQ(App.Waits[1], 1990u);
}

TEST(ReadLine, AByteServedInDuringAPassIsTakenInTheNextWithoutSleeping) {
    // Received bytes come by the whole loop (the port's descriptor watched
    // there) or by a hand-over posted by the port's watcher.
    struct Case {
        const char* Name;
        bool ByPosted;
    } Cases[] = {
        {"served by the whole loop", false},
        // The loop was served just before, so the first pass serves only
        // what is posted.
        {"handed over by a posted event", true},
    };
    for (const auto& C : Cases) {
        TScriptedApplication App;
        TComUnit Link;
        if (C.ByPosted) {
            // Pause serves the whole loop once even for 0 seconds, which records the time of that
            // serve. With the clock standing still, ReadLine's passes are then within
            // ServeIntervalMs and serve only posted events.
            Link.Pause(0);
            App.Processed = 0;
        }
        const auto Arrive = [&] {
            // True in the first pass only; without this the second pass would put another line end
            // into the ring.
            if (App.Processed + App.Posted == 1)
                Receive(Link, "\n");
        };
        (C.ByPosted ? App.OnPosted : App.OnProcess) = Arrive;
        QByteArray Line;
        Link.ReadLine(Line, 10);
        EXPECT_EQ(Line, QByteArray("\n")) << C.Name;
        EXPECT_EQ(App.Processed + App.Posted, 2) << C.Name;
        // By the whole loop: one whole pass brings the byte and one posted pass takes it. By
        // hand-over: both passes are posted ones.
        EXPECT_EQ(App.Posted, C.ByPosted ? 2 : 1) << C.Name;
        EXPECT_TRUE(App.Waits.empty()) << C.Name;
    }
}

// The four bytes of "part" are taken first, without sleeping; after that the waits alone move the
// clock up to the bound.
TEST(ReadLine, GivesUpWithTheWarningAfterTheBound) {
    struct Case {
        const char* Name;
        uint32_t Start;
        uint32_t Step; // how far the clock moves in each wait
    } Cases[] = {
        {"one long wait", 1000, 0},
        {"many short waits", 0, 7},
        {"across a wrap of the tick counter", 0xFFFFFF00u, 50},
    };
    for (const auto& C : Cases) {
        TScriptedApplication App;
        App.Tick = C.Start;
        // With Step 0 no handler is set, and the case counts on the scripted wait moving the clock
        // by the whole time asked for.
        if (C.Step)
            App.OnWait = [&](uint32_t) { App.Tick += C.Step; };
        TComUnit Link;
        Receive(Link, "part");
        QByteArray Line;
        // ReadLine throws ENoReply; catching it as EWarning also checks that handlers which know
        // only EWarning will get it.
        try {
            Link.ReadLine(Line, 10);
            ADD_FAILURE() << C.Name << ": no warning";
        } catch (const EWarning& W) {
            EXPECT_EQ(W.Message, QString::fromUtf8("Kan ikke læse modul")) << C.Name;
            EXPECT_EQ(W.Caption, QString::fromUtf8("     MODUL FEJL")) << C.Name;
        }
        EXPECT_EQ(Line, QByteArray("part")) << C.Name;
        // Not a moment earlier than the bound and not a step later.
        const uint32_t Elapsed = App.Tick - C.Start;
        // Steps of 7 first reach the bound at 286 * 7 = 2002, below the limit of 2007. Steps of 50
        // meet it exactly after 40 waits, having wrapped the counter on the way.
        EXPECT_GE(Elapsed, 2000u) << C.Name;
        EXPECT_LT(Elapsed, 2000u + std::max<uint32_t>(C.Step, 1)) << C.Name;
    }
}

TEST(ReadLine, ShutdownEndsItWithTheLineSoFar) {
    TScriptedApplication App;
    TComUnit Link;
    Receive(Link, "AB");
    // The wait begins once "AB" is taken. The next pass finds the shutdown before it looks at the
    // clock, so ReadLine returns normally and the caller gets no exception.
    App.OnWait = [&](uint32_t) { App.SetTerminated(true); };
    QByteArray Line;
    Link.ReadLine(Line, 10);
    EXPECT_EQ(Line, QByteArray("AB"));
}

// Halves go to the even neighbour: 1.5 ms and 2.5 ms both become 2. A negative time is clamped to
// 0 before the conversion to unsigned, where it would have no valid value.
TEST(Pause, RoundsToEvenMillisecondsAndServesAtLeastOnce) {
    struct Case {
        const char* Name;
        double Seconds;
        uint32_t Ms;
    } Cases[] = {
        {"zero", 0.0, 0},
        {"half down to even 0", 0.0005, 0},
        {"half up to even 2", 0.0015, 2},
        {"half down to even 2", 0.0025, 2},
        {"below half", 0.0104, 10},
        {"after an exchange", 0.5, 500},
        {"before a continuous test", 0.3, 300},
        {"negative", -1.0, 0},
    };
    for (const auto& C : Cases) {
        TScriptedApplication App;
        TComUnit Link;
        Link.Pause(C.Seconds);
        EXPECT_EQ(App.Tick, C.Ms) << C.Name;
        // Pause serves before it compares the time, so a pause of no length still lets events
        // through.
        EXPECT_GE(App.Processed, 1) << C.Name;
        if (C.Ms == 0)
            EXPECT_TRUE(App.Waits.empty()) << C.Name;
        else
            EXPECT_EQ(App.Waits.front(), C.Ms) << C.Name;
    }
}

// The starts lie 1, 256 and 500 ticks before the wrap, so the counter wraps in the first wait, in
// the third, and exactly at the end of the pause.
TEST(Pause, AWrapOfTheTickCounterNeitherShortensNorLengthensIt) {
    for (const uint32_t Start : {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFE0Cu}) {
        TScriptedApplication App;
        App.Tick = Start;
        App.OnWait = [&](uint32_t) { App.Tick += 100; };
        TComUnit Link;
        Link.Pause(0.5);
        EXPECT_EQ(uint32_t(App.Tick - Start), 500u) << Start;
    }
}

TEST(Pause, ShutdownEndsIt) {
    TScriptedApplication App;
    App.OnProcess = [&] { App.SetTerminated(true); };
    TComUnit Link;
    // Shutdown is set while the first pass is served and is checked before the wait, so none of
    // the ten seconds is slept.
    Link.Pause(10);
    EXPECT_EQ(App.Processed, 1);
    EXPECT_TRUE(App.Waits.empty());
}

// The depth goes 0, 1, 2, 1, 0, and only the steps from 0 to 1 and from 1 to 0 signal. The inner
// end must not tell the windows that the link is free.
TEST(Exchange, BusyIsCountedAndSignalledOnFirstBeginAndLastEnd) {
    TComUnit Link;
    std::vector<bool> Signalled;
    QObject::connect(&Link, &TComUnit::BusyChanged, [&](bool Busy) { Signalled.push_back(Busy); });
    EXPECT_FALSE(Link.Busy());
    {
        TExchange Outer(Link);
        EXPECT_TRUE(Link.Busy());
        {
            TExchange Inner(Link); // a second exchange started inside a wait
            EXPECT_TRUE(Link.Busy());
        }
        EXPECT_TRUE(Link.Busy());
    }
    EXPECT_FALSE(Link.Busy());
    EXPECT_EQ(Signalled, (std::vector<bool>{true, false}));
}

// The destructor of TExchange runs while the exception unwinds. A depth left above 0 would keep
// the link busy for good.
TEST(Exchange, EndsBusyWhenTheExchangeFails) {
    TComUnit Link;
    try {
        TExchange Busy(Link);
        throw EWarning("x", "y");
    } catch (const EWarning&) {
    }
    EXPECT_FALSE(Link.Busy());
}

namespace {

// The fake device, also telling how much each read asked for.
class TCountingFake : public TSerialFake {
public:
    int Read(void* Buffer, int32_t Count, int32_t& Done) override {
        // Noted before the read itself, so a read that gives nothing is in the list as well.
        Asked.push_back(Count);
        return TSerialFake::Read(Buffer, Count, Done);
    }
    std::vector<int32_t> Asked;
};

// A link on the fake device, opened with the module line settings.
struct TFakeLink {
    // Must stay declared before Link: members are initialised in the order of declaration, and
    // Link is built from Device.
    std::shared_ptr<TCountingFake> Device = std::make_shared<TCountingFake>();
    TComUnit Link{nullptr, Device};
    TFakeLink() {
        Link.OpenPort("/dev/ttyFAKE", 9600, 1, 8, 'N');
        // Leaves out the calls made by opening, so the tests count only what they cause
        // themselves.
        Device->ClearCalls();
    }
};

} // namespace

TEST(ComUnit, StoredSettingsOfComm1) {
    TComUnit Link;
    // The parent is what deletes Comm1; the destructor of TComUnit does nothing about it.
    EXPECT_EQ(Link.Comm1->parent(), &Link);
    EXPECT_EQ(Link.Comm1->DeviceName(), "Com1");
    EXPECT_EQ(Link.Comm1->WriteTimeout(), 100);
    // Configure does not set the read time-out, so this is the port component's own default.
    EXPECT_EQ(Link.Comm1->ReadTimeout(), 1000);
    EXPECT_EQ(Link.Comm1->MonitorEvents(),
              (TCommEventTypes{evRlsd, evRxChar, evRxFlag, evTxEmpty}));
    EXPECT_TRUE(Link.Comm1->Options().Empty());
    EXPECT_TRUE(bool(Link.Comm1->OnRxChar));
    EXPECT_EQ(Link.RxIn, 0);
    EXPECT_EQ(Link.RxOut, 0);
    EXPECT_EQ(Link.RxCount, 0);
    EXPECT_TRUE(Link.PortName.isEmpty());
    EXPECT_FALSE(Link.PortOpen());
}

TEST(ComUnit, OpenPortMapsKnownValuesAndKeepsTheRest) {
    struct Case {
        const char* Name;
        int Baud;
        uint8_t Stop, Data;
        char Parity;
        TBaudrate WantBaud;
        TStopbits WantStop;
        TDatabits WantData;
        TParity WantParity;
    } Cases[] = {
        {"module line", 9600, 1, 8, 'N', br9600, sb10, da8, paNone},
        {"two stop bits, seven data bits, even", 115200, 2, 7, 'E', br115200, sb20, da7, paEven},
        {"mark", 110, 1, 8, 'M', br110, sb10, da8, paMark},
        {"odd", 56000, 1, 8, 'O', br56000, sb10, da8, paOdd},
        {"space", 57600, 1, 8, 'S', br57600, sb10, da8, paSpace},
        // Not in the table: everything keeps what it had before.
        {"128000 is never chosen", 128000, 3, 6, 'X', br2400, sb15, da5, paOdd},
        {"lower-case parity letter", 4800, 1, 8, 'n', br4800, sb10, da8, paOdd},
        {"zero everything", 0, 0, 0, '\0', br2400, sb15, da5, paOdd},
    };
    for (const auto& C : Cases) {
        auto Device = std::make_shared<TSerialFake>();
        TComUnit Link(nullptr, Device);
        // Set beforehand so that an untouched setting can be recognised: OpenPort has no way to
        // choose sb15 or da5, and no row asks for 2400 baud.
        Link.Comm1->SetBaudRate(br2400);
        Link.Comm1->SetStopbits(sb15);
        Link.Comm1->SetDatabits(da5);
        Link.Comm1->SetParity(paOdd);
        Link.OpenPort("/dev/ttyS1", C.Baud, C.Stop, C.Data, C.Parity);
        EXPECT_EQ(Link.Comm1->BaudRate(), C.WantBaud) << C.Name;
        EXPECT_EQ(Link.Comm1->Stopbits(), C.WantStop) << C.Name;
        EXPECT_EQ(Link.Comm1->Databits(), C.WantData) << C.Name;
        EXPECT_EQ(Link.Comm1->Parity(), C.WantParity) << C.Name;
        EXPECT_EQ(Link.PortName, "/dev/ttyS1") << C.Name;
        EXPECT_EQ(Device->OpenedPath(), QByteArray("/dev/ttyS1")) << C.Name;
        EXPECT_TRUE(Link.PortOpen()) << C.Name;
    }
}

// OpenPort stores the name before it calls Open, so the name stays when Open throws. ClosePort
// looks at PortOpen first and therefore never reaches the device.
TEST(ComUnit, FailedOpenKeepsNameAndLeavesPortClosed) {
    auto Device = std::make_shared<TSerialFake>();
    Device->FailWith("Open", ENOENT);
    TComUnit Link(nullptr, Device);
    EXPECT_THROW(Link.OpenPort("COM3", 9600, 1, 8, 'N'), ECommError);
    EXPECT_EQ(Link.PortName, "COM3");
    EXPECT_EQ(Link.Comm1->DeviceName(), "COM3");
    EXPECT_FALSE(Link.PortOpen());
    Link.ClosePort(); // closed: nothing to do
    EXPECT_EQ(Device->CallCount("Close"), 0);
}

TEST(ComUnit, ClosePortClosesOnlyAnOpenPort) {
    TFakeLink F;
    F.Link.ClosePort();
    EXPECT_FALSE(F.Link.PortOpen());
    F.Link.ClosePort();
    EXPECT_EQ(F.Device->CallCount("Close"), 1);
}

TEST(ReadLine, APortClosedUnderTheWaitEndsItQuietlyOnceTheRingIsEmpty) {
    struct Case {
        const char* Name;
        QByteArray InRing;
        QByteArray Line; // what the line holds when it ends
        bool Aborted;
    } Cases[] = {
        {"nothing came", "", "", true},
        {"part of a reply came", "par", "par", true},
        // Bytes that arrived before the device went are still the reply.
        {"the whole reply is in the ring", "OK\n", "OK\n", false},
    };
    for (const auto& C : Cases) {
        TScriptedApplication App;
        // The port must be open when ReadLine starts, since it notes that at the beginning. On a
        // link that was never opened a silent wait runs to the bound instead.
        TFakeLink F;
        // The first pass takes one byte and then closes the port. With "par" two bytes are still
        // unread, so the abort comes only after the last; with "OK\n" the terminator returns
        // before the port is looked at.
        Receive(F.Link, C.InRing);
        // The component closes the port from an event served in the wait.
        App.OnProcess = [&] { F.Link.ClosePort(); };
        QByteArray Line;
        bool Aborted = false;
        try {
            F.Link.ReadLine(Line, 10);
        } catch (const EAbort&) {
            Aborted = true;
        }
        EXPECT_EQ(Aborted, C.Aborted) << C.Name;
        EXPECT_EQ(Line, C.Line) << C.Name;
        EXPECT_EQ(App.Tick, 0u) << C.Name << ": the bound was waited out";
    }
}

// Each read asks for what is left, at most 1028: 4096 is three full pieces and 1012. With 10
// reported and 4 there, the second read asks for 6, gets nothing and ends the loop.
TEST(ComUnit, RxCharReadsInPiecesUntilTheCountIsIn) {
    struct Case {
        const char* Name;
        int32_t Reported;
        int Waiting;
        std::vector<int32_t> Asked;
        uint16_t Stored;
    } Cases[] = {
        {"one piece", 5, 5, {5}, 5},
        {"exactly a piece", 1028, 1028, {1028}, 1028},
        {"a full driver queue takes several pieces", 4096, 4096, {1028, 1028, 1028, 1012}, 4096},
        // Fewer bytes than reported: the read that gives nothing ends it.
        {"count larger than what is there", 10, 4, {10, 6}, 4},
        {"nothing there at all", 3, 0, {3}, 0},
    };
    for (const auto& C : Cases) {
        TFakeLink F;
        QByteArray Input(C.Waiting, '\0');
        // A lost or doubled piece shows, because it shifts the pattern by 1028 % 256 = 4.
        for (int I = 0; I < C.Waiting; ++I)
            Input[I] = char(I % 256);
        F.Device->SetInput(Input);
        F.Link.Comm1RxChar(F.Link.Comm1, C.Reported);
        EXPECT_EQ(F.Device->Asked, C.Asked) << C.Name;
        EXPECT_EQ(F.Link.RxCount, C.Stored) << C.Name;
        // The ring is fresh, so the bytes lie in one run from position 0 and can be compared as a
        // block.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(F.Link.RxBuffer), C.Stored),
                  Input.left(C.Stored))
            << C.Name;
    }
}

// Goes through the callback that Configure installed, where the test above calls the method
// directly.
TEST(ComUnit, RxCharHandlerIsComm1RxChar) {
    TFakeLink F;
    F.Device->SetInput("OK\r\n");
    F.Link.Comm1->OnRxChar(F.Link.Comm1, 4);
    EXPECT_EQ(F.Link.RxCount, 4);
}

TEST(SendText, OneByteAWriteWithEventsServedBeforeEach) {
    TScriptedApplication App;
    TFakeLink F;
    F.Link.SendText("***0");
    EXPECT_EQ(F.Device->Written(), QByteArray("***0"));
    EXPECT_EQ(F.Device->CallCount("Write"), 4);
    EXPECT_EQ(App.Processed + App.Posted, 4);
    EXPECT_EQ(App.Processed, 1); // the clock stood still: the rest were posted events
}

TEST(SendText, EmptyTextSendsNothingAndServesNothing) {
    TScriptedApplication App;
    TFakeLink F;
    F.Link.SendText("");
    EXPECT_EQ(F.Device->CallCount("Write"), 0);
    EXPECT_EQ(App.Processed, 0);
}

// Events are served before each write and the shutdown is checked in between, so a shutdown in the
// third pass leaves two bytes sent.
TEST(SendText, ShutdownStopsTheRest) {
    TScriptedApplication App;
    TFakeLink F;
    const auto Pass = [&] {
        if (App.Processed + App.Posted == 3)
            App.SetTerminated(true);
    };
    // Both handlers are needed: the first pass serves the whole loop, the later ones only posted
    // events, as the clock stands still.
    App.OnProcess = Pass;
    App.OnPosted = Pass;
    F.Link.SendText("***0");
    EXPECT_EQ(F.Device->Written(), QByteArray("**"));
}

TEST(SendText, WriteTimeOutsAreIgnoredAndErrorsStopTheRest) {
    TScriptedApplication App;
    {
        TFakeLink F;
        F.Device->SetWriteTimesOut(true);
        F.Link.SendText("***0");
        EXPECT_EQ(F.Device->CallCount("Write"), 4);
    }
    {
        TFakeLink F;
        F.Device->FailWith("Write", EINVAL);
        EXPECT_THROW(F.Link.SendText("***0"), ECommError);
        EXPECT_EQ(F.Device->CallCount("Write"), 1);
        // EINVAL does not mean the device has gone, so SendText passes the error on and leaves the
        // port open.
        EXPECT_TRUE(F.Link.PortOpen());
    }
}

TEST(SendText, AWriteThatFindsTheDeviceGoneClosesThePort) {
    // So the next exchange opens the device afresh instead of meeting it dead.
    TScriptedApplication App;
    // These errors are reported as ceDeviceGone, for which SendText closes the port before it
    // throws the error on.
    for (const int Gone : {EIO, ENXIO, ENODEV}) {
        TFakeLink F;
        F.Device->FailWith("Write", Gone);
        EXPECT_THROW(F.Link.SendText("***0"), ECommError) << Gone;
        EXPECT_EQ(F.Device->CallCount("Write"), 1) << Gone;
        EXPECT_FALSE(F.Link.PortOpen()) << Gone;
    }
}

TEST(Waits, ATenMillisecondTimerIsNeverLateByMoreThanAFrame) {
    // Each pass of a wait costs Step ms on the clock (a slow machine); a
    // timer of 10 ms fires in the first whole pass or wait at or after its
    // time. Whatever the wait, it must not be late by more than a frame
    // (20 ms), nor by more than the serve interval and one pass.
    enum TWaitKind { Send, TakeFromRing, Trickle };
    struct Case {
        const char* Name;
        TWaitKind Kind;
        uint32_t Step;
    } Cases[] = {
        {"a long request, passes of 1 ms", Send, 1},
        {"a long reply from the ring, passes of 1 ms", TakeFromRing, 1},
        {"a long reply from the ring, passes of 3 ms", TakeFromRing, 3},
        {"passes longer than the serve interval", TakeFromRing, 7},
        {"a reply that trickles in, a byte a wait of 4 ms", Trickle, 1},
    };
    for (const auto& C : Cases) {
        TScriptedApplication App;
        TFakeLink F;
        uint32_t Due = 10, WorstLate = 0;
        int Fired = 0;
        const auto Serve = [&] {
            if (App.Tick >= Due) {
                WorstLate = std::max(WorstLate, App.Tick - Due);
                ++Fired;
                // The next time counts from this firing, so each lateness is measured alone and
                // does not add up.
                Due = App.Tick + 10;
            }
        };
        App.OnProcess = [&] {
            App.Tick += C.Step;
            Serve();
        };
        // A posted pass takes time but does not fire the timer; this is what makes the timer late.
        App.OnPosted = [&] { App.Tick += C.Step; };
        int Left = 200;
        App.OnWait = [&](uint32_t) {
            App.Tick += 4;
            Serve();
            // Gives 199 times "x" and then the line end. Each byte costs a pass of 1 ms and a wait
            // of 4 ms, about 1000 ms in all, inside the reply bound of 2000.
            if (Left-- > 0)
                Receive(F.Link, Left > 0 ? "x" : "\n");
        };
        QByteArray Line;
        switch (C.Kind) {
        case Send:
            F.Link.SendText(QByteArray(200, '*'));
            break;
        case TakeFromRing:
            // At 7 ms a pass the 201 bytes take 1407 ms, still inside the reply bound; a much
            // longer reply would end in ENoReply.
            Receive(F.Link, QByteArray(200, 'x') + "\n");
            F.Link.ReadLine(Line, 10);
            break;
        case Trickle:
            F.Link.ReadLine(Line, 10);
            break;
        }
        // Makes sure the timer really ran; without firings WorstLate would stay 0 and the limits
        // below would prove nothing.
        EXPECT_GT(Fired, 10) << C.Name;
        EXPECT_LE(WorstLate, 20u) << C.Name;
        // The 5 is the default ServeIntervalMs. With passes of 7 ms the whole loop is served at 7
        // and then at 21, so the timer due at 10 is 11 late, within 5 + 7 = 12.
        EXPECT_LE(WorstLate, 5u + C.Step) << C.Name;
    }
}
