// Every exchange over a real pseudo-terminal: the link with the real serial
// port component and its watcher thread on one side, the module simulator on
// the other. What the module received is checked byte for byte.

#include "link/Exchanges.h"

#include "link/ModuleOps.h"
#include "link/NoReply.h"

#include "platform/AppServices.h"
#include "platform/Exception.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Bound for waiting on the simulator's side; generous, since it only matters
// when something is broken.
constexpr auto Bound = 5000ms;

// Sim is declared before Link, so the terminal exists before the link opens it and outlives the
// link on destruction. The preset values are the ones the tests expect back: inputs 0xA read as
// 10, the analog input as 2400 (hex 960) and the counter as 255 (hex FF).
struct TPtyLink {
    explicit TPtyLink(TModuleType Type) : Sim(Type) {
        Sim.SetInputs(0xA);
        Sim.SetAnalogIn(2400);
        Sim.SetCounter(255);
        OpenIfClosed(Link, QString::fromStdString(Sim.SlavePath()));
    }
    TModuleSimulator Sim;
    TComUnit Link;
};

QByteArray Bytes(const TModulSetup& S) {
    return QByteArray(S.data(), qsizetype(S.size()));
}

// The array size admits just literals of 14 characters plus the closing NUL, so a setup of the
// wrong length does not compile.
TModulSetup MakeSetup(const char (&Text)[15]) {
    TModulSetup S;
    std::copy_n(Text, 14, S.begin());
    return S;
}

} // namespace

TEST(Exchanges, OpenIfClosedUsesTheModuleLineAndKeepsAnOpenPort) {
    TModuleSimulator Sim;
    TComUnit Link;
    const QString Path = QString::fromStdString(Sim.SlavePath());
    OpenIfClosed(Link, Path);
    ASSERT_TRUE(Link.PortOpen());
    EXPECT_EQ(Link.PortName, Path);
    EXPECT_EQ(Link.Comm1->BaudRate(), br9600);
    EXPECT_EQ(Link.Comm1->Stopbits(), sb10);
    EXPECT_EQ(Link.Comm1->Databits(), da8);
    EXPECT_EQ(Link.Comm1->Parity(), paNone);
    // Had this path been tried, the open would have failed or PortName would have changed; the
    // unchanged name below shows that the second call did nothing.
    OpenIfClosed(Link, "/dev/does-not-exist"); // open: used as it is
    EXPECT_EQ(Link.PortName, Path);
}

TEST(Exchanges, TheModuleCanBeOpenedAgainAfterClosing) {
    // The port is opened for exclusive use; the simulator must not keep the
    // terminal from being released in between.
    TModuleSimulator Sim(mdCountIn);
    // Link lives inside the loop and Sim outside it, so each round opens the same terminal afresh
    // with a new link.
    for (int Round = 0; Round < 3; ++Round) {
        TComUnit Link;
        OpenIfClosed(Link, QString::fromStdString(Sim.SlavePath()));
        Link.ClearRx();
        EXPECT_EQ(IdentifyModule(Link), QByteArray("counterinput ver 1\r\n")) << Round;
        Link.ClosePort();
    }
}

TEST(Exchanges, ReadingAModule) {
    struct Case {
        const char* Name;
        TModuleType Type;
        QByteArray Setup;
        QByteArray Record;
    } Cases[] = {
        {"eleven setup characters", mdAnaIn, "ABC1C800001", "ABC1C800001\r\n "},
        {"fourteen for in/out", mdDigInOut, "ABC1C000000XYZ", "ABC1C000000XYZ"},
    };
    for (const auto& C : Cases) {
        TPtyLink P(C.Type);
        P.Sim.SetSetup(C.Setup);
        TExchange Busy(P.Link);
        P.Link.ClearRx();
        const QByteArray Name = IdentifyModule(P.Link);
        EXPECT_EQ(Name, QByteArray(ModuleNames[C.Type - 1]) + "\r\n") << C.Name;
        EXPECT_EQ(IdentifiedType(Name), C.Type) << C.Name;
        P.Link.Pause(0.5);
        EXPECT_EQ(Bytes(ReadModuleSetup(P.Link, C.Type)), C.Record) << C.Name;
        EXPECT_EQ(P.Sim.Received(), QByteArray("***0***1")) << C.Name;
    }
}

TEST(Exchanges, ProgrammingAModule) {
    struct Case {
        const char* Name;
        TModuleType Type;
        QByteArray Sent;
    } Cases[] = {
        {"eleven characters", mdDigInp, "***0***2=ABC1C000000\r\n"},
        {"fourteen for in/out", mdDigInOut, "***0***2=ABC1C000000XYZ\r\n"},
    };
    for (const auto& C : Cases) {
        TPtyLink P(C.Type);
        P.Link.ClearRx();
        EXPECT_EQ(IdentifiedType(IdentifyModule(P.Link)), C.Type) << C.Name;
        P.Link.Pause(0.5);
        SendSetup(P.Link, MakeSetup("ABC1C000000XYZ"), C.Type);
        ASSERT_TRUE(P.Sim.WaitReceived(int(C.Sent.size()), Bound)) << C.Name;
        EXPECT_EQ(P.Sim.Received(), C.Sent) << C.Name;
        EXPECT_EQ(P.Sim.Setup(), C.Sent.mid(9, C.Sent.size() - 11)) << C.Name;
    }
}

// Replies repeat the address, such as "123D1", and then carry the value in hex: "A" is 10, "960"
// is 2400, "FF" is 255. For the outputs the value sent comes back; 0b0101 sets bits 0 and 2, which
// are outputs 1 and 3, and travels as "5".
TEST(Exchanges, OneTestOfEachType) {
    struct Case {
        const char* Name;
        TModuleType Type;
        QByteArray Request;
        bool ServeOnce;
        QByteArray Reply;
        int Number; // -1: the reply is not read as a number
    } Cases[] = {
        {"digital input", mdDigInp, ModuleAddress("123", 'D', "1"), false, "123D1A\r\n", 10},
        {"digital output, outputs 1 and 3", mdDigOut,
         ModuleAddress("123", 'D', "1") + HexDigitChar(0b0101), false, "123D15\r\n", -1},
        {"analog input", mdAnaIn, ModuleAddress("123", 'A', "1"), true, "123A1960\r\n", 2400},
        {"analog output 12 mA", mdAnaOut, ModuleAddress("123", 'A', "1") + AnalogCodes[2], false,
         "123A1$960\r\n", -1},
        {"counter", mdCountIn, ModuleAddress("123", 'A', "1"), false, "123A1FF\r\n", 255},
    };
    for (const auto& C : Cases) {
        TPtyLink P(C.Type);
        P.Link.ClearRx();
        const QByteArray Line = TestExchange(P.Link, C.Request, C.ServeOnce);
        EXPECT_EQ(Line, C.Reply) << C.Name;
        if (C.Number >= 0) {
            EXPECT_EQ(ReplyNumber(Line), C.Number) << C.Name;
        }
        P.Link.Pause(0.5);
        EXPECT_EQ(P.Sim.Received(), C.Request + "\r\n") << C.Name;
    }
}

TEST(Exchanges, InOutTestSendsBothRequestsWithoutClearingBetween) {
    TPtyLink P(mdDigInOut);
    P.Link.ClearRx();
    TestExchange(P.Link, ModuleAddress("XYZ", 'D', "1") + HexDigitChar(3), false);
    P.Link.Pause(0.5);
    // No ClearRx before this request: anything left over from the first reply would be read as the
    // start of this line and spoil the number below.
    const QByteArray Line = TestExchange(P.Link, ModuleAddress("123", 'D', "1"), false);
    // 0xA is 1010 in binary; its two low bits are 10, which is 2.
    EXPECT_EQ(ReplyNumber(Line), 2); // inputs 0xA, two of them read
    EXPECT_EQ(P.Sim.Received(), QByteArray("XYZD13\r\n123D1\r\n"));
    EXPECT_EQ(P.Sim.Outputs(), 3);
}

TEST(Exchanges, ASilentModuleEndsTheWaitWithTheWarning) {
    // A reply without its line feed must end like no reply at all, because the read waits for that
    // character.
    for (const TSimFault Fault : {sfSilent, sfNoLf}) {
        TPtyLink P(mdDigInp);
        P.Sim.SetFault(Fault);
        P.Link.ClearRx();
        const auto Start = std::chrono::steady_clock::now();
        try {
            IdentifyModule(P.Link);
            // Reached only when no warning was thrown, which the catch alone would let pass
            // unnoticed.
            ADD_FAILURE() << "no warning, fault " << Fault;
        } catch (const EWarning& W) {
            EXPECT_EQ(W.Message, QString::fromUtf8("Kan ikke læse modul"));
            EXPECT_EQ(W.Caption, QString::fromUtf8("     MODUL FEJL"));
        }
        const auto Took = std::chrono::steady_clock::now() - Start;
        // The lower limit shows that the wait ran its time instead of giving up at once; the upper
        // one is loose so that a slow machine does not fail the test.
        EXPECT_GE(Took, 1900ms) << Fault;
        EXPECT_LT(Took, 20s) << Fault;
        // Nothing follows the first request: it is not repeated after the warning.
        EXPECT_EQ(P.Sim.Received(), QByteArray("***0"));
    }
}

// The slow case sends 17 bytes 60 ms apart, about 1020 ms in all, and the late one starts after
// 800 ms; both stay under the 1900 ms a silent module is given at least. In the NUL case the
// expected line holds no NUL, so the link has to drop them.
TEST(Exchanges, RepliesThatArriveSlowlyOrWithNulBytesAreReadWhole) {
    struct Case {
        const char* Name;
        int TrickleMs, DelayMs;
        TSimFault Fault;
    } Cases[] = {
        {"byte by byte over about a second", 60, 0, sfNone},
        {"late but within the bound", 0, 800, sfNone},
        {"NUL after every byte", 0, 0, sfNul},
    };
    for (const auto& C : Cases) {
        TPtyLink P(mdDigOut);
        P.Sim.SetTrickleMs(C.TrickleMs);
        P.Sim.SetDelayMs(C.DelayMs);
        P.Sim.SetFault(C.Fault);
        P.Link.ClearRx();
        EXPECT_EQ(IdentifyModule(P.Link), QByteArray("digoutput ver 1\r\n")) << C.Name;
    }
}

TEST(Exchanges, GarbageNamesNoModuleAndReadsAsNoNumber) {
    TPtyLink P(mdDigInp);
    P.Sim.SetFault(sfGarbage);
    P.Link.ClearRx();
    // An unreadable name comes out as mdCountIn, so that type alone does not prove that a counter
    // module answered.
    EXPECT_EQ(IdentifiedType(IdentifyModule(P.Link)), mdCountIn);
    P.Link.ClearRx();
    const QByteArray Line = TestExchange(P.Link, "123D1", false);
    EXPECT_THROW(ReplyNumber(Line), EConvertError);
}

TEST(Exchanges, ShutdownEndsTheReplyWaitWithWhatCame) {
    TPtyLink P(mdDigInp);
    P.Sim.SetFault(sfSilent);
    P.Link.ClearRx();
    // The timer can fire only if the reply wait serves events, so this also checks that the
    // program stays responsive during a read.
    QTimer::singleShot(100, [] { Application().SetTerminated(true); });
    const auto Start = std::chrono::steady_clock::now();
    const QByteArray Line = IdentifyModule(P.Link);
    // The flag belongs to the whole application; it is put back before the checks so that later
    // tests do not run as if the program were closing.
    Application().SetTerminated(false);
    EXPECT_TRUE(Line.isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 1900ms); // before the bound, not by it
}

// Bytes that are no reply to a request never become its reply: the tail of
// an answer that came too late, an answer still coming when the port is
// opened anew, a reply held up by a stall of this thread.
TEST(StaleBytes, TheTailOfALateAnswerIsWaitedOutBeforeTheNextRequest) {
    TPtyLink P(mdDigInp);
    P.Sim.SetTrickleMs(60); // the name takes about a second
    P.Link.ReplyTimeoutMs = 300;
    P.Link.ClearRx();
    EXPECT_THROW(IdentifyModule(P.Link), ENoReply);
    EXPECT_TRUE(P.Link.SettleDue());
    // Without the wait, the rest of the first answer ("...ver 1") was the
    // second's reply and named no module: a counter's.
    P.Link.ReplyTimeoutMs = 2000;
    P.Link.ClearRx();
    EXPECT_EQ(IdentifyModule(P.Link), QByteArray("diginput ver 1\r\n"));
    EXPECT_FALSE(P.Link.SettleDue());
}

TEST(StaleBytes, AnAnswerStillComingWhenThePortOpensAnewNamesNoModule) {
    TModuleSimulator Sim(mdDigInp);
    Sim.SetTrickleMs(60);
    {
        // Another run of the program that gave up on the answer.
        TComUnit First;
        OpenIfClosed(First, QString::fromStdString(Sim.SlavePath()));
        First.ReplyTimeoutMs = 300;
        First.ClearRx();
        EXPECT_THROW(IdentifyModule(First), ENoReply);
    }
    TComUnit Link;
    OpenIfClosed(Link, QString::fromStdString(Sim.SlavePath()));
    // Its tail names no module, which makes a counter; the answer to this
    // request follows it in the module's pause.
    EXPECT_THROW(ReadModule(Link), EGarbledReply);
    EXPECT_EQ(Sim.Received(), QByteArray("***0***0")) << "nothing more was asked of it";
}

TEST(StaleBytes, AReplyThatCameDuringAStallIsTaken) {
    TPtyLink P(mdDigInp);
    P.Sim.SetDelayMs(100);
    P.Link.ReplyTimeoutMs = 300;
    P.Link.ClearRx();
    // Blocking work on this thread past the bound, while the module answers.
    QTimer::singleShot(30, [] { std::this_thread::sleep_for(500ms); });
    EXPECT_EQ(IdentifyModule(P.Link), QByteArray("diginput ver 1\r\n"));
}

int main(int argc, char** argv) {
    // Must exist before the tests run, since timers and event handling depend on it.
    QCoreApplication App(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
