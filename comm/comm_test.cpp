// The component's logic against the recording fake device.

#include "comm/CommInt.h"
#include "comm/CommTestSupport.h"
#include "comm/SerialFake.h"
#include "platform/RecordingDialogs.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets the tests hand event words to the dispatch directly.
class TTestComm : public TComm {
public:
    using TComm::HandleCommEvent;
    using TComm::TComm;
};

// Each test gets a closed component wired to a device it can script and inspect. Setters called
// before Open are only stored. After Open a watcher thread waits on the same fake, so call lists
// can contain its entries at unpredictable places.
class CommFake : public ::testing::Test {
protected:
    // The application object has to exist before the component is used, because events are handed
    // over through Qt's event loop. The reported state has to be set before Open, which reads it
    // and builds the written settings on top of it.
    void SetUp() override {
        EnsureApplication();
        Fake = std::make_shared<TSerialFake>();
        TDCB Reported;
        Reported.BaudRate = 9600;
        Reported.Flags = ReportedFlags;
        Fake->SetDeviceState(Reported);
        Comm = std::make_unique<TTestComm>(nullptr, Fake);
    }

    // What the fake device reports as its flags: binary, DTR and RTS raised,
    // and fParity, so that clearing an option shows.
    static constexpr uint32_t ReportedFlags = fBinary | fParity | (1u << 4) | (1u << 12);

    // The test keeps its own reference so that it can still query the device after the component
    // is destroyed. Members are destroyed in reverse order, so the component goes first.
    std::shared_ptr<TSerialFake> Fake;
    std::unique_ptr<TTestComm> Comm;
};

// Runs Action and turns an ECommError into its text, so that raising and not raising can both be
// compared as strings. Code is written only when something was raised, which is why callers preset
// it to 0. Exceptions of other types pass through and fail the test.
QString MessageOf(const std::function<void()>& Action, int32_t* Code = nullptr) {
    try {
        Action();
    } catch (const ECommError& E) {
        if (Code)
            *Code = E.ErrorCode;
        return E.Message;
    }
    return QStringLiteral("<nothing raised>");
}

// The trailing blank is part of the text, so every expected message in these tests carries it. The
// code is printed as a signed number: -1, used where no system call failed, appears as "-1".
TEST(CommError, MessageEndsInTheCodeAndABlank) {
    int32_t Code = 0;
    EXPECT_EQ(MessageOf([] { RaiseCommError("Write error", 11); }, &Code),
              "Write error (Error: 11) ");
    EXPECT_EQ(Code, 11);
    EXPECT_EQ(MessageOf([] { RaiseCommError("Port already assigned (open)", -1); }),
              "Port already assigned (open) (Error: -1) ");
}

// The kind decides how a failure is treated later: the watcher tests rely on EIO counting as a
// vanished device and EINVAL not. Codes without a kind of their own, including -1 and 0, have to
// fall to ceOther.
TEST(CommError, KindOfEachSystemErrorCode) {
    struct Case {
        const char* Name;
        int32_t Code;
        TCommErrorKind Kind;
        bool Gone; // what the old question DeviceGone answers, kept for its callers
    } Cases[] = {
        {"a closed pseudo-terminal peer, a pulled adapter", EIO, ceDeviceGone, true},
        {"a port whose hardware is not there", ENXIO, ceDeviceGone, true},
        {"a USB adapter removed", ENODEV, ceDeviceGone, true},
        {"not in the dialout group", EACCES, ceAccessDenied, false},
        {"refused by a security module", EPERM, ceAccessDenied, false},
        {"held by another program", EBUSY, ceBusy, false},
        {"no such device", ENOENT, ceNotFound, false},
        {"a path through a file", ENOTDIR, ceNotFound, false},
        // Failures of a setting or a call are the device's answer, not its state.
        {"a setting the driver refuses", EINVAL, ceOther, false},
        {"not a terminal", ENOTTY, ceOther, false},
        {"interrupted", EINTR, ceOther, false},
        {"no system call failed", -1, ceOther, false},
        {"no error at all", 0, ceOther, false},
    };
    // Checks that the classification agrees by each route: the free function, the exception's
    // constructor, the older yes/no question and an exception raised through RaiseCommError.
    // DeviceGone is true exactly for the rows whose kind is ceDeviceGone.
    for (const auto& C : Cases) {
        EXPECT_EQ(CommErrorKindOf(C.Code), C.Kind) << C.Name;
        EXPECT_EQ(ECommError("x", C.Code).Kind, C.Kind) << C.Name;
        EXPECT_EQ(TCustomComm::DeviceGone(C.Code), C.Gone) << C.Name;
        try {
            RaiseCommError("Read error", C.Code);
        } catch (const ECommError& E) {
            EXPECT_EQ(E.Kind, C.Kind) << C.Name;
            EXPECT_EQ(E.ErrorCode, C.Code) << C.Name;
        }
    }
}

// The mask is the OR of one bit per event type. In the first case evRxChar is 0x1, evRxFlag 0x2,
// evTxEmpty 0x4 and evRlsd 0x20, together 0x27. All nine types fill the low nine bits, 0x1FF, and
// an empty set gives 0.
TEST(CommEventMask, BitsOfTheSelectedEvents) {
    EXPECT_EQ(EventMaskOf({evRlsd, evRxChar, evRxFlag, evTxEmpty}), 0x27u);
    EXPECT_EQ(EventMaskOf(
                  {evBreak, evCts, evDsr, evError, evRing, evRlsd, evRxChar, evRxFlag, evTxEmpty}),
              0x1FFu);
    EXPECT_EQ(EventMaskOf({}), 0u);
}

// Names COM1 to COM4 match in any letter case, and the number drops by one, so COM1 becomes ttyS0.
// The whole name has to match: a test of the prefix alone would turn COM10 into the first port.
TEST(CommDevicePath, ComNamesAndPaths) {
    struct Case {
        const char* Name;
        const char* Path;
    } Cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com2", "/dev/ttyS1"},
        {"Com3", "/dev/ttyS2"},
        {"cOM4", "/dev/ttyS3"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"COM5", "COM5"}, // no such name: passed on, and no device answers to it
        {"COM10", "COM10"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TComm::DevicePath(C.Name), QByteArray(C.Path)) << C.Name;
}

TEST_F(CommFake, DefaultsAndOpenSequence) {
    // The letter case of the default name is kept as stored. It is translated only for the device,
    // which is why the opened path checked further down is /dev/ttyS1.
    EXPECT_EQ(Comm->DeviceName(), "Com2");
    EXPECT_EQ(Comm->ReadTimeout(), 1000);
    EXPECT_EQ(Comm->WriteTimeout(), 1000);
    EXPECT_EQ(Comm->ReadBufSize(), 4096);
    EXPECT_EQ(Comm->WriteBufSize(), 2048);
    EXPECT_EQ(Comm->BaudRate(), br9600);
    EXPECT_EQ(Comm->FlowControl(), fcDefault);
    EXPECT_TRUE(Comm->Options().Empty());
    EXPECT_EQ(Comm->EventChars()->XonChar(), 17);
    EXPECT_EQ(Comm->EventChars()->XoffChar(), 19);
    EXPECT_FALSE(Comm->Enabled());

    // The events have to be chosen before Open, since a different set is refused on an open port.
    Comm->SetMonitorEvents({evRlsd, evRxChar, evRxFlag, evTxEmpty});
    Comm->Open();
    ASSERT_TRUE(Comm->Enabled());
    // The order in which Open prepares the device: the event mask comes before the watcher's first
    // wait, and the settings are read before they are written so that the values the component
    // does not manage survive. Buffers are sized and purged last.
    const QStringList Expected = {"Open",     "SetEventMask", "WaitEvent",   "SetTimeouts",
                                  "GetState", "SetState",     "SetupQueues", "Purge"};
    QStringList Calls = Fake->Calls();
    Calls.removeAll("WaitEvent"); // the watcher's wait runs on its own thread
    QStringList ExpectedWithoutWait = Expected;
    ExpectedWithoutWait.removeAll("WaitEvent");
    EXPECT_EQ(Calls, ExpectedWithoutWait);
    EXPECT_EQ(Fake->OpenedPath(), "/dev/ttyS1");
    EXPECT_EQ(Fake->EventMask(), 0x27u);
    // With the interval at MAXDWORD and the other four values at zero, a device read returns at
    // once with whatever has arrived. The component's own 1000 ms time-outs are therefore not
    // passed to the device here.
    const TCommTimeouts T = Fake->Timeouts();
    EXPECT_EQ(T.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(T.ReadTotalTimeoutMultiplier + T.ReadTotalTimeoutConstant +
                  T.WriteTotalTimeoutMultiplier + T.WriteTotalTimeoutConstant,
              0u);
    // The block as last written, holding the component's defaults: 8 data bits, no parity, one
    // stop bit, and 17 and 19 as the XON and XOFF characters.
    const TDCB D = Fake->WrittenState();
    EXPECT_EQ(D.BaudRate, 9600u);
    EXPECT_EQ(D.ByteSize, 8);
    EXPECT_EQ(D.Parity, NOPARITY);
    EXPECT_EQ(D.StopBits, ONESTOPBIT);
    EXPECT_EQ(D.XonChar, 17);
    EXPECT_EQ(D.XoffChar, 19);
    EXPECT_EQ(Fake->InQueueSize(), 4096u);
    EXPECT_EQ(Fake->OutQueueSize(), 2048u);

    // Close can be called repeatedly: the device sees one Close, and the second call finds the
    // port closed and returns without raising.
    Comm->Close();
    EXPECT_FALSE(Comm->Enabled());
    EXPECT_EQ(Fake->CallCount("Close"), 1);
    Comm->Close(); // closed: nothing
    EXPECT_EQ(Fake->CallCount("Close"), 1);
}

// Maps each enumeration value to its number in the control block. Stop bits are codes rather than
// counts: sb10 is 0, sb15 is 1 and sb20 is 2. Parity runs from paNone at 0 to paSpace at 4.
TEST_F(CommFake, LineSettingsTables) {
    struct Case {
        const char* Name;
        TBaudrate Baud;
        TParity Parity;
        TStopbits Stop;
        TDatabits Data;
        uint32_t Rate;
        uint8_t DcbParity, DcbStop, DcbSize;
    } Cases[] = {
        {"slowest", br110, paOdd, sb15, da4, 110, 1, 1, 4},
        {"odd rate", br14400, paEven, sb20, da5, 14400, 2, 2, 5},
        {"mark", br56000, paMark, sb10, da6, 56000, 3, 0, 6},
        {"space", br128000, paSpace, sb10, da7, 128000, 4, 0, 7},
        {"fastest", br256000, paNone, sb10, da8, 256000, 0, 0, 8},
        {"common", br115200, paNone, sb10, da8, 115200, 0, 0, 8},
    };
    Comm->Open();
    // The port stays open, so each setter with a new value writes the whole block at once. In
    // between, mixed settings reach the fake, such as 1.5 stop bits with 8 data bits in the first
    // row. A repeated value is not written again, yet the block from the latest write still holds
    // it.
    for (const auto& C : Cases) {
        Comm->SetBaudRate(C.Baud);
        Comm->SetParity(C.Parity);
        Comm->SetStopbits(C.Stop);
        Comm->SetDatabits(C.Data);
        const TDCB D = Fake->WrittenState();
        EXPECT_EQ(D.BaudRate, C.Rate) << C.Name;
        EXPECT_EQ(D.Parity, C.DcbParity) << C.Name;
        EXPECT_EQ(D.StopBits, C.DcbStop) << C.Name;
        EXPECT_EQ(D.ByteSize, C.DcbSize) << C.Name;
    }
}

// The flags word is built in two steps. fcNone starts from binary mode alone, the other choices
// from what the device reports; then the flow control bits and the option bits are added. For
// example, fcCTS without options gives 0x1011 | 0x4 | 0x2000 = 0x3015.
TEST_F(CommFake, FlagsWordForEachFlowControlWithAndWithoutOptions) {
    const TCommOptions All{coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coNullStrip};
    // One bit for each of the five options, together 0xCC2. With fcNone the expected word is then
    // 0xCC3.
    constexpr uint32_t AllBits = 0x2 | 0x40 | 0x80 | 0x400 | 0x800;
    // The parity flag belongs to coParityCheck, so it is cleared even if the device reported it.
    // The reported word 0x1013 becomes 0x1011, and the DTR and RTS bits stay.
    const uint32_t Reported = ReportedFlags & ~fParity; // without options fParity goes
    struct Case {
        TFlowControl Flow;
        bool Options;
        uint32_t Flags;
    } Cases[] = {
        {fcNone, false, 0x1},
        {fcNone, true, 0x1 | AllBits},
        {fcCTS, false, Reported | 0x4 | 0x2000},
        {fcCTS, true, Reported | 0x4 | 0x2000 | AllBits},
        {fcDTR, false, Reported | 0x8 | 0x20},
        {fcDTR, true, Reported | 0x8 | 0x20 | AllBits},
        {fcSoftware, false, Reported | 0x100 | 0x200},
        {fcSoftware, true, Reported | 0x100 | 0x200 | AllBits},
        {fcDefault, false, Reported},
        {fcDefault, true, ReportedFlags | AllBits},
    };
    for (const auto& C : Cases) {
        // Each row needs a new component and a reset device state, because the fake reports back
        // what was last written. Without the reset, bits from one row would appear in the next.
        TTestComm Port(nullptr, Fake);
        Fake->SetDeviceState(TDCB{9600, ReportedFlags, 0, 0, 8, 0, 0, 17, 19, 0, 0, 0});
        Port.SetFlowControl(C.Flow);
        if (C.Options)
            Port.SetOptions(All);
        Port.Open();
        EXPECT_EQ(Fake->WrittenState().Flags, C.Flags)
            << "flow control " << C.Flow << (C.Options ? " with" : " without") << " options";
        Port.Close();
    }
}

// Every write starts from the device's current flags, so choosing fcSoftware after fcCTS adds to
// it instead of replacing it: 0x1011, then 0x3015, then 0x3315. Only fcNone starts afresh and
// drops the lot, leaving 0x1.
TEST_F(CommFake, FlowControlChoicesWrittenWhileOpenAccumulate) {
    Comm->Open();
    Comm->SetFlowControl(fcCTS);
    Comm->SetFlowControl(fcSoftware); // fcCTS's bits, as the device now reports them, stay
    EXPECT_EQ(Fake->WrittenState().Flags, (ReportedFlags & ~fParity) | 0x4 | 0x2000 | 0x300);
    Comm->SetFlowControl(fcNone);
    EXPECT_EQ(Fake->WrittenState().Flags, 0x1u);
}

// Both limits are the buffer size divided by four with the remainder dropped, so 10 gives 2 and 3
// gives 0. The fields hold 16 bits: 0x50000 / 4 is 0x14000, of which 0x4000 remains.
TEST_F(CommFake, XonAndXoffLimitsAreAQuarterOfTheInputQueue) {
    struct Case {
        int32_t ReadBufSize;
        uint16_t Limit;
    } Cases[] = {{4096, 1024}, {10, 2}, {3, 0}, {0x50000, 0x4000 /* kept to 16 bits */}};
    for (const auto& C : Cases) {
        TTestComm Port(nullptr, Fake);
        // The size has to be set before Open, which derives the limits from it and refuses a
        // different size afterwards.
        Port.SetReadBufSize(C.ReadBufSize);
        Port.Open();
        EXPECT_EQ(Fake->WrittenState().XonLim, C.Limit) << C.ReadBufSize;
        EXPECT_EQ(Fake->WrittenState().XoffLim, C.Limit) << C.ReadBufSize;
        Port.Close();
    }
}

// Each property, set to the same or a different value, while closed or open.
TEST_F(CommFake, SetterRules) {
    // The kind alone decides what each combination below expects: whether the setter raises,
    // whether the value changes and whether the device is written.
    enum TKind {
        Frozen,    // refused while open when different
        Line,      // stored, then written to the open device when different
        Plain,     // stored, no device
        EventChar, // stored and written to the open device on every assignment
    };
    // Set assigns either the default ("same") or another value ("different") and Changed tells
    // whether the other value is now held. A new property needs its real default in Set, or the
    // "same" rows would count as changes.
    struct Property {
        const char* Name;
        TKind Kind;
        std::function<void(TComm&, bool Different)> Set;
        std::function<bool(TComm&)> Changed; // holds the "different" value
    };
    // The time-outs are the only Plain entries: changing them on an open port causes no device
    // call. The event characters are the only ones written even when the value is unchanged.
    const std::vector<Property> Properties = {
        {"DeviceName", Frozen, [](TComm& C, bool D) { C.SetDeviceName(D ? "/dev/other" : "Com2"); },
         [](TComm& C) { return C.DeviceName() == "/dev/other"; }},
        {"ReadBufSize", Frozen, [](TComm& C, bool D) { C.SetReadBufSize(D ? 100 : 4096); },
         [](TComm& C) { return C.ReadBufSize() == 100; }},
        {"WriteBufSize", Frozen, [](TComm& C, bool D) { C.SetWriteBufSize(D ? 100 : 2048); },
         [](TComm& C) { return C.WriteBufSize() == 100; }},
        {"MonitorEvents", Frozen,
         [](TComm& C, bool D) {
             // The default is all nine event types, so the "same" case has to name each of them.
             C.SetMonitorEvents(D ? TCommEventTypes{evRxChar}
                                  : TCommEventTypes{evBreak, evCts, evDsr, evError, evRing, evRlsd,
                                                    evRxChar, evRxFlag, evTxEmpty});
         },
         [](TComm& C) { return C.MonitorEvents() == TCommEventTypes{evRxChar}; }},
        {"ReadTimeout", Plain, [](TComm& C, bool D) { C.SetReadTimeout(D ? 5 : 1000); },
         [](TComm& C) { return C.ReadTimeout() == 5; }},
        {"WriteTimeout", Plain, [](TComm& C, bool D) { C.SetWriteTimeout(D ? 5 : 1000); },
         [](TComm& C) { return C.WriteTimeout() == 5; }},
        {"BaudRate", Line, [](TComm& C, bool D) { C.SetBaudRate(D ? br19200 : br9600); },
         [](TComm& C) { return C.BaudRate() == br19200; }},
        {"Parity", Line, [](TComm& C, bool D) { C.SetParity(D ? paEven : paNone); },
         [](TComm& C) { return C.Parity() == paEven; }},
        {"Stopbits", Line, [](TComm& C, bool D) { C.SetStopbits(D ? sb20 : sb10); },
         [](TComm& C) { return C.Stopbits() == sb20; }},
        {"Databits", Line, [](TComm& C, bool D) { C.SetDatabits(D ? da7 : da8); },
         [](TComm& C) { return C.Databits() == da7; }},
        {"Options", Line,
         [](TComm& C, bool D) { C.SetOptions(D ? TCommOptions{coParityCheck} : TCommOptions{}); },
         [](TComm& C) { return C.Options() == TCommOptions{coParityCheck}; }},
        {"FlowControl", Line, [](TComm& C, bool D) { C.SetFlowControl(D ? fcCTS : fcDefault); },
         [](TComm& C) { return C.FlowControl() == fcCTS; }},
        {"XonChar", EventChar, [](TComm& C, bool D) { C.EventChars()->SetXonChar(D ? 1 : 17); },
         [](TComm& C) { return C.EventChars()->XonChar() == 1; }},
        {"XoffChar", EventChar, [](TComm& C, bool D) { C.EventChars()->SetXoffChar(D ? 1 : 19); },
         [](TComm& C) { return C.EventChars()->XoffChar() == 1; }},
        {"ErrorChar", EventChar, [](TComm& C, bool D) { C.EventChars()->SetErrorChar(D ? 1 : 0); },
         [](TComm& C) { return C.EventChars()->ErrorChar() == 1; }},
        {"EofChar", EventChar, [](TComm& C, bool D) { C.EventChars()->SetEofChar(D ? 1 : 0); },
         [](TComm& C) { return C.EventChars()->EofChar() == 1; }},
        {"EvtChar", EventChar, [](TComm& C, bool D) { C.EventChars()->SetEvtChar(D ? 1 : 0); },
         [](TComm& C) { return C.EventChars()->EvtChar() == 1; }},
    };
    // Runs every property through the four combinations of closed or open and same or different.
    // Row names the combination in a failure message, for example "Parity open different".
    for (const auto& P : Properties) {
        for (const bool Open : {false, true}) {
            for (const bool Different : {false, true}) {
                const std::string Row = std::string(P.Name) + (Open ? " open" : " closed") +
                                        (Different ? " different" : " same");
                // A new component starts from the defaults, which the meaning of "same" depends
                // on.
                TTestComm Port(nullptr, Fake);
                if (Open)
                    Port.Open();
                // Drops the calls made by Open, so that only those of the setter are counted.
                Fake->ClearCalls();
                // A frozen property is refused only when the port is open and the value really
                // differs. Assigning the current value is accepted without complaint, and a
                // refusal leaves the old value in place.
                const bool Refused = Open && Different && P.Kind == Frozen;
                const QString Raised = MessageOf([&] { P.Set(Port, Different); });
                if (Refused) {
                    EXPECT_EQ(Raised, "Port already assigned (open) (Error: -1) ") << Row;
                    EXPECT_FALSE(P.Changed(Port)) << Row;
                } else {
                    EXPECT_EQ(Raised, "<nothing raised>") << Row;
                    EXPECT_EQ(P.Changed(Port), Different) << Row;
                }
                // One setter call causes at most one write. A line setting is skipped when equal,
                // while an event character is written on every assignment.
                const bool Writes = Open && ((P.Kind == Line && Different) || P.Kind == EventChar);
                EXPECT_EQ(Fake->CallCount("SetState"), Writes ? 1 : 0) << Row;
                QStringList Calls = Fake->Calls();
                Calls.removeAll("WaitEvent");                   // the watcher's, on its own thread
                EXPECT_EQ(Calls.size(), Writes ? 2 : 0) << Row; // GetState, SetState
                Port.Close();
            }
        }
    }
}

// Assign only stores the five characters, and they reach the device with the next full update.
// Source is created without a component, so its setters have no port to write to.
TEST_F(CommFake, AssignCopiesTheCharactersWithoutWritingTheDevice) {
    TCommEventChars Source(nullptr);
    Source.SetXonChar(1);
    Source.SetXoffChar(2);
    Source.SetErrorChar(3);
    Source.SetEofChar(4);
    Source.SetEvtChar(5);
    Comm->Open();
    Fake->ClearCalls();
    Comm->EventChars()->Assign(Source);
    EXPECT_EQ(Fake->CallCount("SetState"), 0);
    EXPECT_EQ(Comm->EventChars()->EvtChar(), 5);
    // Builds and writes the block from the stored values. The comparison then covers all five
    // characters in order, so a swapped pair would show.
    Comm->UpdateDataControlBlock();
    const TDCB D = Fake->WrittenState();
    const char Chars[] = {D.XonChar, D.XoffChar, D.ErrorChar, D.EofChar, D.EvtChar};
    EXPECT_EQ(QByteArray(Chars, 5), QByteArray("\1\2\3\4\5"));
}

// The property is stored before the device is asked, and a refusal does not roll it back: the
// component says da7 although the write failed with EINVAL (22). The port stays open after the
// exception.
TEST_F(CommFake, RefusedLineSettingKeepsTheNewValue) {
    Comm->Open();
    Fake->FailWith("SetState", EINVAL);
    EXPECT_EQ(MessageOf([&] { Comm->SetDatabits(da7); }),
              "Error updating DataControlBlock (Error: 22) ");
    EXPECT_EQ(Comm->Databits(), da7);
    EXPECT_TRUE(Comm->Enabled());
}

// Where Open fails decides the state it leaves. If the device cannot be opened or is not a
// character device, the port is closed. If a later set-up step is refused, the exception is raised
// with the port still open, and closing it is up to the caller.
TEST_F(CommFake, FailureMessages) {
    struct Case {
        const char* Name;
        const char* FailingOperation; // nullptr: a non-character device
        int Errno;
        const char* Message;
        int32_t Code;
        bool StaysOpen;
    } Cases[] = {
        {"missing device", "Open", ENOENT, "Error accessing specified device (Error: 2) ", 2,
         false},
        {"device held elsewhere", "Open", EBUSY, "Error accessing specified device (Error: 16) ",
         16, false},
        {"plain file", nullptr, 0, "Invalid device handle, access denied (Error: -1) ", -1, false},
        {"time-outs refused", "SetTimeouts", EINVAL, "Error updating CommTimeouts (Error: 22) ", 22,
         true},
        {"settings refused", "SetState", EINVAL, "Error updating DataControlBlock (Error: 22) ", 22,
         true},
        {"queues refused", "SetupQueues", ENOMEM,
         "Error initializing Read/Write Buffers (Error: 12) ", 12, true},
    };
    for (const auto& C : Cases) {
        // Each row has its own device, so a failure arranged for one row cannot affect another.
        auto Device = std::make_shared<TSerialFake>();
        if (C.FailingOperation)
            Device->FailWith(C.FailingOperation, C.Errno);
        else
            Device->SetCharDevice(false);
        TTestComm Port(nullptr, Device);
        int32_t Code = 0;
        EXPECT_EQ(MessageOf([&] { Port.Open(); }, &Code), C.Message) << C.Name;
        EXPECT_EQ(Code, C.Code) << C.Name;
        EXPECT_EQ(Port.Enabled(), C.StaysOpen) << C.Name;
        // Whether the device is a character device is found out after opening it, so the handle
        // has to be released on this path.
        if (!C.FailingOperation) {
            EXPECT_EQ(Device->CallCount("Close"), 1) << C.Name; // closed again before raising
        }
    }
}

// The check comes before any device call, so the second attempt neither opens the device again nor
// disturbs the running connection.
TEST_F(CommFake, OpenWhileOpenRaisesAndKeepsThePort) {
    Comm->Open();
    int32_t Code = 0;
    EXPECT_EQ(MessageOf([&] { Comm->Open(); }, &Code), "Port already assigned (open) (Error: -1) ");
    EXPECT_EQ(Code, -1);
    EXPECT_TRUE(Comm->Enabled());
    EXPECT_EQ(Fake->CallCount("Open"), 1);
}

// Separates three outcomes of a transfer: a count, a return value without an exception when
// nothing arrived or time ran out, and an ECommError for a real failure. Callers have to check the
// result as well as catch the exception.
TEST_F(CommFake, TransfersAndTheirFailures) {
    char Buffer[8] = {};
    // On a closed port the device refuses the transfer.
    EXPECT_EQ(MessageOf([&] { Comm->Read(Buffer, 8); }), "Read error (Error: 9) ");
    EXPECT_EQ(MessageOf([&] { Comm->Write("x", 1); }), "Write error (Error: 9) ");

    Comm->Open();
    EXPECT_EQ(Comm->Read(Buffer, 8), 0); // nothing received: 0, not -1
    Fake->SetInput("abc");
    // Asks for two of the three bytes waiting. The return value is the number delivered, and only
    // that part of the buffer is valid.
    EXPECT_EQ(Comm->Read(Buffer, 2), 2);
    EXPECT_EQ(QByteArray(Buffer, 2), "ab");
    EXPECT_EQ(Comm->Write("***0", 4), 4);
    EXPECT_EQ(Fake->Written(), "***0");
    Fake->SetWriteTimesOut(true);
    EXPECT_EQ(Comm->Write("x", 1), -1); // a time-out raises nothing
    // Both directions now fail with EIO, and the exception carries the system's code, 5, in its
    // text and in ErrorCode.
    Fake->FailWith("Read", EIO);
    Fake->FailWith("Write", EIO);
    int32_t Code = 0;
    EXPECT_EQ(MessageOf([&] { Comm->Read(Buffer, 8); }, &Code), "Read error (Error: 5) ");
    EXPECT_EQ(Code, 5);
    EXPECT_EQ(MessageOf([&] { Comm->Write("x", 1); }), "Write error (Error: 5) ");
}

// Assigns all nine handlers and notes each call, with its argument where there is one, as text.
// The handlers hold a pointer to the recorder, so it must stay alive and in place for as long as
// events can be dispatched to it.
struct TRecorder {
    std::vector<std::string> Calls;
    void Attach(TComm& C) {
        C.OnBreak = [this](TCustomComm*) { Calls.push_back("Break"); };
        C.OnCts = [this](TCustomComm*) { Calls.push_back("Cts"); };
        C.OnDsr = [this](TCustomComm*) { Calls.push_back("Dsr"); };
        C.OnError = [this](TCustomComm*, int32_t E) {
            Calls.push_back("Error " + std::to_string(E));
        };
        C.OnRing = [this](TCustomComm*) { Calls.push_back("Ring"); };
        C.OnRlsd = [this](TCustomComm*) { Calls.push_back("Rlsd"); };
        C.OnRxChar = [this](TCustomComm*, int32_t N) {
            Calls.push_back("RxChar " + std::to_string(N));
        };
        C.OnRxFlag = [this](TCustomComm*) { Calls.push_back("RxFlag"); };
        C.OnTxEmpty = [this](TCustomComm*) { Calls.push_back("TxEmpty"); };
    }
};

// Calls the dispatch directly on this thread, so the result does not depend on the watcher.
// Handlers run in the order of the event types, not of the bit values: Break comes first although
// its bit is 0x40, and RxChar comes seventh although its bit is 0x1.
TEST_F(CommFake, DispatchOrder) {
    using V = std::vector<std::string>;
    // A handler runs only if its bit is set, and OnRxChar also needs at least one waiting byte.
    // Hence the row with EV_RXCHAR and no input expects nothing, and so does the row with a byte
    // waiting but no bit set.
    struct Case {
        const char* Name;
        uint32_t Word;
        QByteArray Input;
        V Expected;
    } Cases[] = {
        {"every bit, in the order of the event types", 0x1FF, "abc",
         V{"Break", "Cts", "Dsr", "Error 6", "Ring", "Rlsd", "RxChar 3", "RxFlag", "TxEmpty"}},
        {"bytes and an empty transmit queue", EV_RXCHAR | EV_TXEMPTY, "x",
         V{"RxChar 1", "TxEmpty"}},
        {"bytes already read by an earlier call", EV_RXCHAR, "", V{}},
        {"nothing", 0, "x", V{}},
    };
    Comm->Open();
    for (const auto& C : Cases) {
        TRecorder R;
        R.Attach(*Comm);
        // SetInput replaces what was waiting: the recorder reads nothing, yet the second row
        // counts 1 byte and not 4.
        Fake->SetInput(C.Input);
        // The error word is set again for each row because the dispatch clears it. Parity (4) and
        // overrun (2) together give the "Error 6" expected in the first row.
        Fake->SetErrors(CE_RXPARITY | CE_OVERRUN);
        Fake->ClearCalls();
        Comm->HandleCommEvent(C.Word);
        EXPECT_EQ(R.Calls, C.Expected) << C.Name;
        // The error state is read and cleared in every dispatch.
        EXPECT_EQ(Fake->CallCount("ClearError"), 1) << C.Name;
    }
}

TEST_F(CommFake, DispatchWithoutHandlersOrStatusCallsNothing) {
    Comm->Open();
    Fake->SetInput("x");
    Comm->HandleCommEvent(0x1FF); // no handler assigned: passed over silently
    TRecorder R;
    R.Attach(*Comm);
    // Makes the status query fail. The dispatch does not raise; it goes on with the events that
    // need neither the error word nor the byte count, here TxEmpty.
    Fake->FailWith("ClearError", EIO);
    Comm->HandleCommEvent(EV_ERR | EV_RXCHAR | EV_TXEMPTY);
    // Errors and count were not read, so their handlers get nothing.
    EXPECT_EQ(R.Calls, std::vector<std::string>{"TxEmpty"});
}

// An empty transmit queue is only worth a hand-over when a handler can see
// it: OnTxEmpty, or an OnError that a later dispatch could give the error word
// this one would have cleared. Handlers are not looked at off the component's
// thread, so a write from there always asks for it.
TEST_F(CommFake, WriteAsksForTheEmptyTransmitQueueOnlyWhenAHandlerCanSeeIt) {
    // Wanted is the answer the device should hold after one write. evTxEmpty is monitored in every
    // row, so the differences come from the handlers, from evError being monitored and from the
    // writing thread.
    const struct {
        const char* Name;
        bool TxEmptyHandler, ErrorHandler, ErrorMonitored, OtherThread, Wanted;
    } Cases[] = {
        {"no handler", false, false, true, false, false},
        {"OnTxEmpty", true, false, false, false, true},
        {"OnError, evError monitored", false, true, true, false, true},
        {"OnError, evError not monitored", false, true, false, false, false},
        {"no handler, written from another thread", false, false, false, true, true},
    };
    for (const auto& C : Cases) {
        // The port has to be closed first, because the monitored events cannot be changed while it
        // is open. The handlers are then cleared so that none carries over from the previous row.
        Comm->Close();
        Comm->OnTxEmpty = nullptr;
        Comm->OnError = nullptr;
        if (C.TxEmptyHandler)
            Comm->OnTxEmpty = [](TCustomComm*) {};
        if (C.ErrorHandler)
            Comm->OnError = [](TCustomComm*, int32_t) {};
        Comm->SetMonitorEvents(C.ErrorMonitored ? TCommEventTypes{evError, evTxEmpty}
                                                : TCommEventTypes{evRxChar, evTxEmpty});
        Comm->Open();
        const char Byte = 'x';
        // The thread is joined before the check, so the write has finished and its answer has
        // reached the fake.
        if (C.OtherThread)
            std::thread([&] { Comm->Write(&Byte, 1); }).join();
        else
            Comm->Write(&Byte, 1);
        EXPECT_EQ(Fake->TxEmptyWanted(), C.Wanted) << C.Name;
    }
}

// The device is told only when the answer changes, so a handler assigned or
// dropped while the port is open must still reach it by the next write.
TEST_F(CommFake, AnEmptyTransmitQueueHandlerSetWhileOpenCountsFromTheNextWrite) {
    Comm->SetMonitorEvents({evRxChar, evTxEmpty});
    Comm->Open();
    const char Byte = 'x';
    // With no handler assigned, the first write settles the answer as "not wanted". Assigning
    // OnTxEmpty and later dropping it must each change that answer at the following write, so the
    // decision cannot be made once at Open.
    Comm->Write(&Byte, 1);
    EXPECT_FALSE(Fake->TxEmptyWanted());
    Comm->OnTxEmpty = [](TCustomComm*) {};
    Comm->Write(&Byte, 1);
    EXPECT_TRUE(Fake->TxEmptyWanted());
    Comm->OnTxEmpty = nullptr;
    Comm->Write(&Byte, 1);
    EXPECT_FALSE(Fake->TxEmptyWanted());
}

// The watcher with the fake: hand-over to this thread, closing, failures.
class CommWatcher : public CommFake {
protected:
    // The base fixture creates the component, then Open starts the watcher. Tests here therefore
    // begin with a running second thread and an open count of 1.
    void SetUp() override {
        CommFake::SetUp();
        Comm->Open();
    }
    // Collects the message boxes from before the port is opened, so tests can count the reports
    // and read their text.
    TScopedRecordingDialogs Dialogs;
};

// The watcher only receives the event word. The handler runs on the application's thread, and only
// while that thread serves its event loop, which ServeUntil does until the condition holds.
TEST_F(CommWatcher, HandsEventsToTheComponentsThread) {
    std::vector<std::pair<int32_t, bool>> Calls;
    Comm->OnRxChar = [&](TCustomComm* Sender, int32_t Count) {
        EXPECT_EQ(Sender, Comm.get());
        Calls.emplace_back(Count,
                           QThread::currentThread() == QCoreApplication::instance()->thread());
        char B[16];
        Comm->Read(B, sizeof B);
    };
    // The input has to be in place before the event is pushed, because the bytes are counted when
    // the event is dispatched. "hello" gives the count 5.
    Fake->SetInput("hello");
    Fake->PushEvent(EV_RXCHAR);
    ASSERT_TRUE(ServeUntil([&] { return Calls.size() == 1; }));
    EXPECT_EQ(Calls[0], std::make_pair(5, true));
    Fake->SetInput("!");
    Fake->PushEvent(EV_RXCHAR | EV_BREAK); // evBreak's bit reaches no assigned handler
    ASSERT_TRUE(ServeUntil([&] { return Calls.size() == 2; }));
    EXPECT_EQ(Calls[1].first, 1);
}

// Close has to work while the component is in the middle of a dispatch on the same thread. Waiting
// there for the watcher while the watcher waits for the handler to return would block both.
TEST_F(CommWatcher, CloseFromInsideAHandlerEndsTheWatcher) {
    int Calls = 0;
    Comm->OnTxEmpty = [&](TCustomComm*) {
        ++Calls;
        Comm->Close();
    };
    Fake->PushEvent(EV_TXEMPTY);
    // A second event is ready when the first handler closes the port. It must be dropped, and the
    // extra round of processEvents below gives a late hand-over the chance to show itself.
    Fake->PushEvent(EV_TXEMPTY);
    ASSERT_TRUE(ServeUntil([&] { return Calls == 1; }));
    EXPECT_FALSE(Comm->Enabled());
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 1);
}

// Covers the gap between the watcher taking an event and this thread serving it. The event loop
// does not run before Close, so the hand-over is still pending and must have no effect once it is
// served.
TEST_F(CommWatcher, NoHandlerCallAfterClose) {
    int Calls = 0;
    Comm->OnTxEmpty = [&](TCustomComm*) { ++Calls; };
    Fake->PushEvent(EV_TXEMPTY);
    // Close once the watcher has the event word, before the hand-over is served.
    ASSERT_TRUE(Fake->WaitEventsTaken());
    Comm->Close();
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 0);
    EXPECT_EQ(Fake->CallCount("ClearError"), 0); // nor was the device touched
}

// Destroying the component has to close the device and cancel any pending hand-over. A call served
// afterwards would reach an object that no longer exists, so the loop is run once more after the
// reset.
TEST_F(CommWatcher, DestroyingAnOpenComponentClosesIt) {
    Fake->PushEvent(EV_TXEMPTY);
    int Calls = 0;
    Comm->OnTxEmpty = [&](TCustomComm*) { ++Calls; };
    Comm.reset();
    EXPECT_EQ(Fake->CallCount("Close"), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 0);
}

// An exception from a handler is caught at the hand-over and shown as an error box, so it does not
// leave the event loop. It ends neither the watcher nor the connection, and the second event still
// arrives.
TEST_F(CommWatcher, HandlerFailureGoesToTheErrorReportAndTheWatcherGoesOn) {
    int Calls = 0;
    Comm->OnTxEmpty = [&](TCustomComm*) {
        // Only the first call raises, so exactly one box is expected from two events.
        if (++Calls == 1)
            RaiseCommError("Write error", 5);
    };
    Fake->PushEvent(EV_TXEMPTY);
    Fake->PushEvent(EV_TXEMPTY);
    ASSERT_TRUE(ServeUntil([&] { return Calls == 2; }));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "Write error (Error: 5) ");
    EXPECT_EQ(Dialogs.Boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_TRUE(Comm->Enabled());
}

// A loss met by the watcher has no caller to raise to, so it is shown as a box and the port is
// closed on this thread. OnRxChar stays uncalled, since a loss is not an event.
TEST_F(CommWatcher, VanishedDeviceIsReportedOnceAndThePortCloses) {
    int Calls = 0;
    Comm->OnRxChar = [&](TCustomComm*, int32_t) { ++Calls; };
    Fake->PushLoss(EIO);
    ASSERT_TRUE(ServeUntil([&] { return !Comm->Enabled(); }));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "Error accessing specified device (Error: 5) ");
    EXPECT_EQ(Calls, 0);
    // The next exchange opens the device again.
    Comm->Open();
    // The loss leaves the component reusable: Open succeeds without further preparation, and the
    // device has then been opened twice, counting the one in SetUp.
    EXPECT_TRUE(Comm->Enabled());
    EXPECT_EQ(Fake->CallCount("Open"), 2);
}

// The component remembers whether a transfer already raised a failure of the kind ceDeviceGone.
// EIO on the write sets that, so the following loss shows no box; EINVAL is ceOther and leaves the
// later loss to be reported.
TEST_F(CommWatcher, LossRaisedByAFailedWriteIsNotReportedAgain) {
    // The write meets the vanished device before the watcher reports it; its
    // caller shows that failure, so the loss only closes the port.
    Fake->FailWith("Write", EIO);
    EXPECT_THROW(Comm->Write("x", 1), ECommError);
    Fake->PushLoss(EIO);
    ASSERT_TRUE(ServeUntil([&] { return !Comm->Enabled(); }));
    EXPECT_TRUE(Dialogs.Boxes.empty());
    // A failure that says nothing of the device leaves the report to the loss,
    // and so does a new opening after a reported loss.
    Fake->FailWith("Write", EINVAL);
    // Opening again has to forget that the earlier loss was already told. Otherwise the second
    // loss would also close the port silently, and no box would be found at the end.
    Comm->Open();
    EXPECT_THROW(Comm->Write("x", 1), ECommError);
    Fake->PushLoss(EIO);
    ASSERT_TRUE(ServeUntil([&] { return !Comm->Enabled(); }));
    // One box in total over both halves: none for the first loss and one for the second, with the
    // watcher's code 5 and not the 22 of the failed write.
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "Error accessing specified device (Error: 5) ");
}

} // namespace
