// The simulator over its own pseudo-terminal, driven by a plain termios
// client, so the link's tests can trust what it answers.

#include "platform/SystemError.h"
#include "sim/ModuleSimulator.h"
#include "sim/SimulatorSetupText.h"

#include "link/Protocol.h"

#include <QList>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The program's side of the line, without the link: raw termios, bounded reads.
class TClient {
public:
    // Opens the slave side and puts it in raw mode. The check is an EXPECT because a constructor
    // cannot return early with ASSERT; after a failed open FFd stays -1 and the destructor skips
    // the close. O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
    // terminal.
    explicit TClient(const std::string& Path) {
        FFd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(FFd, 0) << Path;
        termios Settings{};
        tcgetattr(FFd, &Settings);
        // Raw mode turns off echo, line buffering and CR/LF translation. With echo on, the
        // terminal would send the simulator's own answers back to it as requests, and with
        // translation on the CR of an answer would not arrive as CR.
        cfmakeraw(&Settings);
        tcsetattr(FFd, TCSANOW, &Settings);
    }
    ~TClient() {
        if (FFd >= 0)
            close(FFd);
    }

    void Send(const QByteArray& Bytes) {
        // A short write counts as a failure too. ASSERT returns from Send only, so the calling
        // test goes on to its next statement.
        ASSERT_EQ(write(FFd, Bytes.constData(), size_t(Bytes.size())), Bytes.size());
    }

    // Everything up to and including the first LF, or what came before the
    // bound passed.
    QByteArray Line(std::chrono::milliseconds Bound = 3000ms) {
        QByteArray Got;
        // The deadline is fixed once, before the loop, so bytes that trickle in one by one do not
        // extend the bound.
        const auto End = std::chrono::steady_clock::now() + Bound;
        while (!Got.endsWith('\n')) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                End - std::chrono::steady_clock::now());
            // The cast drops fractions, so less than one millisecond left already counts as the
            // bound having passed.
            if (Left.count() <= 0)
                break;
            pollfd Fd{FFd, POLLIN, 0};
            // Zero is a timeout and a negative value an error; both end the read with what came so
            // far.
            if (poll(&Fd, 1, int(Left.count())) <= 0)
                break;
            char C;
            // Reads a single byte at a time so that whatever follows the LF stays in the
            // terminal's buffer. The tests that expect several answers call Line again and get the
            // next one whole.
            if (read(FFd, &C, 1) == 1)
                Got.append(C);
        }
        return Got;
    }

    // Whether anything arrives within Bound.
    bool Quiet(std::chrono::milliseconds Bound) {
        // Looks without reading: a byte that has arrived is still there for the next Line. An
        // error or a hangup makes poll return something other than 0, so it does not pass for
        // silence.
        pollfd Fd{FFd, POLLIN, 0};
        return poll(&Fd, 1, int(Bound.count())) == 0;
    }

private:
    int FFd = -1;
};

} // namespace

TEST(ModuleSimulator, IdentifiesAsEachType) {
    // The name table starts at 0 and the types at 1, hence the index Type - 1.
    for (TModuleType Type : AllModuleTypes) {
        TModuleSimulator Sim(Type);
        TClient Client(Sim.SlavePath());
        // The request has no line end: the simulator has to act on its fourth byte, and Received
        // then holds exactly those four bytes.
        Client.Send("***0");
        const QByteArray Reply = Client.Line();
        EXPECT_EQ(Reply, QByteArray(ModuleNames[Type - 1]) + "\r\n") << Type;
        EXPECT_EQ(IdentifiedType(Reply), Type);
        EXPECT_EQ(Sim.Received(), QByteArray("***0"));
    }
}

TEST(ModuleSimulator, ProgrammingStoresWhatSetupReadGivesBack) {
    struct Case {
        const char* Name;
        TModuleType Type;
        QByteArray Request;
        QByteArray Stored;
    } Cases[] = {
        {"eleven characters", mdAnaIn, "***2=ABC1C800001\r\n", "ABC1C800001"},
        {"fourteen for in/out", mdDigInOut, "***2=ABC1C000000XYZ\r\n", "ABC1C000000XYZ"},
    };
    for (const auto& C : Cases) {
        TModuleSimulator Sim(C.Type);
        TClient Client(Sim.SlavePath());
        Client.Send(C.Request);
        // Programming has no answer; the setup read that follows proves it was stored.
        Client.Send("***1");
        // The answer to the setup read is the lead, the stored text and CR LF. The in/out case
        // carries three characters more, its output ID, so a store cut at eleven would fail here.
        EXPECT_EQ(Client.Line(), TModuleSimulator::SetupLead + C.Stored + "\r\n") << C.Name;
        EXPECT_EQ(Sim.Setup(), C.Stored) << C.Name;
        // Received gathers the bytes of all requests in order, line ends included, rather than
        // just the last request.
        EXPECT_EQ(Sim.Received(), C.Request + "***1") << C.Name;
    }
}

// Inputs 2 and 4 on, 12 mA, a count of 255: each type of the table answers
// its test as its family does ("123D1A", "123A1960", "123A1FF"), an in/out
// module with its two inputs only ("123D12"), an output module with what it
// was sent ("123D15", "123A1$960").
TEST(ModuleSimulator, TestRepliesEchoTheAddressAndReadAsNumbers) {
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        const QByteArray Address = QByteArray("123") + F.Family + "1";
        QByteArray Request = Address, Reply;
        switch (F.TestFamily) {
        case tfDigitalIn:
        case tfDigitalInOut:
            Reply = Address + QByteArray::number(0xA & ((1 << F.Inputs) - 1), 16).toUpper();
            break;
        case tfAnalogIn:
            Reply = Address + "960";
            break;
        case tfCounter:
            Reply = Address + "FF";
            break;
        case tfDigitalOut:
            Request = Reply = Address + "5";
            break;
        case tfAnalogOut:
            Request = Reply = Address + "$960";
            break;
        }
        TModuleSimulator Sim(F.Type);
        Sim.SetInputs(0xA);
        Sim.SetAnalogIn(2400);
        Sim.SetCounter(255);
        TClient Client(Sim.SlavePath());
        Client.Send(Request + "\r\n");
        EXPECT_EQ(Client.Line(), Reply + "\r\n") << F.CliName;
    }
}

TEST(ModuleSimulator, RecordsOutputsAndCounts) {
    TModuleSimulator Sim(mdAnaOut);
    TClient Client(Sim.SlavePath());
    // -1 stands for "nothing output yet", which keeps it apart from an output of 0.
    EXPECT_EQ(Sim.AnalogOut(), -1);
    Client.Send("123A1$F3C\r\n");
    // Reading the answer first makes sure that the simulator, which works in its own thread, has
    // handled the request before its state is checked.
    Client.Line();
    // F3C is 15 * 256 + 3 * 16 + 12 = 3900.
    EXPECT_EQ(Sim.AnalogOut(), 3900);

    Sim.SetType(mdDigInOut);
    // The first five characters, XYZD1, are the address and the 3 after them is the value, so
    // outputs 1 and 2 go on.
    Client.Send("XYZD13\r\n");
    Client.Line();
    EXPECT_EQ(Sim.Outputs(), 3);

    Sim.SetType(mdCountIn);
    // The counter goes up after a read, not before it: the first answer still gives 9 and the
    // second gives 10.
    Sim.SetCounter(9);
    Client.Send("123A1\r\n");
    EXPECT_EQ(ReplyNumber(Client.Line()), 9);
    Client.Send("123A1\r\n");
    EXPECT_EQ(ReplyNumber(Client.Line()), 10);
}

TEST(ModuleSimulator, RequestsSplitAcrossWritesAreAnsweredOnce) {
    TModuleSimulator Sim(mdDigInp);
    TClient Client(Sim.SlavePath());
    // One write for each byte: the simulator must collect a request over several reads and may not
    // answer a part of it.
    for (const char C : QByteArray("***0"))
        Client.Send(QByteArray(1, C));
    EXPECT_EQ(Client.Line(), QByteArray("diginput ver 1\r\n"));
    Client.Send("***");
    Client.Send("1");
    EXPECT_EQ(Client.Line(), QByteArray("=ABC10000000\r\n"));
    // Both answers have been read by now, so a byte arriving here would be a second answer to a
    // request already served.
    EXPECT_TRUE(Client.Quiet(100ms));
}

TEST(ModuleSimulator, Faults) {
    // The NUL case needs its explicit length, because a QByteArray made from the bare literal
    // would end at the first NUL. "diginput ver 1" with CR LF is 16 bytes, so 32 with a NUL after
    // each; the last of these is the literal's own terminator. In "\0001" the escape takes three
    // octal digits, which leaves the character 1.
    struct Case {
        const char* Name;
        TSimFault Fault;
        QByteArray Reply; // what comes within the bound
    } Cases[] = {
        {"silent", sfSilent, ""},
        {"garbage names nothing", sfGarbage, "?#\x01\xFE!gq\r\n"},
        {"no LF", sfNoLf, "diginput ver 1\r"},
        {"NUL after every byte", sfNul,
         QByteArray("d\0i\0g\0i\0n\0p\0u\0t\0 \0v\0e\0r\0 \0001\0\r\0\n", 32)},
        {"long reply", sfLong,
         QByteArray("diginput ver 1").leftJustified(TModuleSimulator::LongReply - 2, ' ') + "\r\n"},
    };
    for (const auto& C : Cases) {
        TModuleSimulator Sim(mdDigInp);
        Sim.SetFault(C.Fault);
        TClient Client(Sim.SlavePath());
        Client.Send("***0");
        // Without an LF the read ends at its bound with what came.
        const qsizetype Lf = C.Reply.indexOf('\n');
        // Line stops at the LF, so the expected reply is cut there as well: in the NUL case 31 of
        // the 32 bytes are compared. A reply without LF has to run into the bound, which is kept
        // short at 300 ms.
        EXPECT_EQ(Client.Line(Lf >= 0 ? 3000ms : 300ms), Lf >= 0 ? C.Reply.left(Lf + 1) : C.Reply)
            << C.Name;
        // The faults spoil the answers, not the reception: even the silent module has taken in the
        // request.
        EXPECT_EQ(Sim.Received(), QByteArray("***0")) << C.Name;
    }
}

TEST(ModuleSimulator, TrickleAndDelayStillDeliverTheWholeReply) {
    TModuleSimulator Sim(mdDigInp);
    // 16 bytes at 20 ms apart take about 320 ms, and with the 100 ms delay the reply stays well
    // within the 3000 ms bound of Line.
    Sim.SetTrickleMs(20);
    Sim.SetDelayMs(100);
    TClient Client(Sim.SlavePath());
    Client.Send("***0");
    EXPECT_EQ(Client.Line(), QByteArray("diginput ver 1\r\n"));
}

TEST(ModuleSimulator, SlaveCanBeOpenedAgainAfterClose) {
    TModuleSimulator Sim(mdCountIn);
    for (int Round = 0; Round < 3; ++Round) {
        // The client closes at the end of each round, which leaves the slave side without a user
        // until the next round opens it. A simulator that stopped at that hangup would answer
        // round 0 only.
        TClient Client(Sim.SlavePath());
        Client.Send("***0");
        EXPECT_EQ(Client.Line(), QByteArray("counterinput ver 1\r\n")) << Round;
    }
}

TEST(ModuleSimulator, CountsARequestThatComesWhileAReplyGoesOut) {
    TModuleSimulator Sim(mdDigInp);
    // The trickle stretches the name over about 320 ms, long enough for the second request below
    // to fall inside it.
    Sim.SetTrickleMs(20);
    TClient Client(Sim.SlavePath());
    Client.Send("***0");
    EXPECT_EQ(Client.Line(), QByteArray("diginput ver 1\r\n"));
    // The first exchange was read to its LF with no other request sent, so it must not count as an
    // overlap.
    EXPECT_EQ(Sim.Overlaps(), 0);
    Client.Send("***0");
    Client.Send("***1"); // the name is still trickling out
    EXPECT_EQ(Client.Line(), QByteArray("diginput ver 1\r\n"));
    EXPECT_EQ(Sim.Overlaps(), 1);
}

TEST(ModuleSimulator, FaultsAfterProgramming) {
    struct Case {
        const char* Name;
        TSimFault Fault;
        QByteArray ReadBack; // empty: no answer
    } Cases[] = {
        {"stores what it is sent", sfNone, "=ABC3C000000\r\n"},
        {"keeps another number", sfStoresOther, "=ABC1C000000\r\n"},
        {"falls silent once programmed", sfSilentAfterProgram, ""},
    };
    for (const auto& C : Cases) {
        TModuleSimulator Sim(mdDigInp);
        Sim.SetFault(C.Fault);
        TClient Client(Sim.SlavePath());
        Client.Send("***0");
        EXPECT_FALSE(Client.Line().isEmpty()) << C.Name << ": answers before programming";
        Client.Send("***2=ABC3C000000\r\n");
        // Programming gives no answer to wait for, so the test waits for the byte count instead.
        // The count runs from the start: 4 for "***0", then 18 for the five characters "***2=",
        // eleven of setup and CR LF.
        ASSERT_TRUE(Sim.WaitReceived(4 + 18, std::chrono::milliseconds(5000))) << C.Name;
        Client.Send("***1");
        if (C.ReadBack.isEmpty()) {
            // The silence counts only once the setup read has arrived, 4 bytes more; before that,
            // a quiet line could just mean that the simulator had not read it yet.
            ASSERT_TRUE(Sim.WaitReceived(4 + 18 + 4, std::chrono::milliseconds(5000))) << C.Name;
            EXPECT_TRUE(Client.Line(std::chrono::milliseconds(200)).isEmpty()) << C.Name;
        } else {
            EXPECT_EQ(Client.Line(), C.ReadBack) << C.Name;
        }
    }
}

// With the address rule, only the module's own address is answered. Each
// request is followed by one to the module's own read address, so the first
// line back tells whether the request before it was answered - no waiting for
// a silence.
TEST(ModuleSimulator, AddressRuleAnswersOnlyTheOwnAddress) {
    const struct {
        const char* Name;
        TModuleType Type;
        QByteArray Request;
        bool Answered;
    } Cases[] = {
        {"own address", mdDigInp, "ABCD1", true},
        {"another ID", mdDigInp, "ABDD1", false},
        {"another number", mdDigInp, "ABCD2", false},
        {"analog family letter on a digital module", mdDigInp, "ABCA1", false},
        {"ID in lower case", mdDigInp, "abcD1", false},
        {"counter on the analog letter", mdCountIn, "ABCA1", true},
        {"counter on a letter of its own", mdCountIn, "ABCC1", false},
        {"analog output, own address", mdAnaOut, "ABCA1$320", true},
        {"analog output, another ID", mdAnaOut, "XBCA1$320", false},
        {"digital output, own address", mdDigOut, "ABCD15", true},
        {"digital output, another number", mdDigOut, "ABCD75", false},
        {"in/out outputs on the output ID", mdDigInOut, "XYZD13", true},
        // The input side's ID names the inputs, never the outputs.
        {"in/out outputs on the input ID", mdDigInOut, "ABCD13", false},
        {"in/out inputs on the input ID", mdDigInOut, "ABCD1", true},
        {"in/out inputs on the output ID", mdDigInOut, "XYZD1", false},
    };
    for (const auto& C : Cases) {
        TModuleSimulator Sim(C.Type);
        Sim.SetAddressRule(true);
        TClient Client(Sim.SlavePath());
        const QByteArray Own = QByteArray("ABC") + TypeFacts(C.Type).Family + "1";
        Client.Send(C.Request + "\r\n" + Own + "\r\n");
        const QByteArray First = Client.Line();
        EXPECT_EQ(First.left(C.Request.size()) == C.Request, C.Answered)
            << C.Name << ": " << First.constData();
        if (!C.Answered) {
            EXPECT_TRUE(First.startsWith(Own)) << C.Name << ": " << First.constData();
            // Nothing the request asked for was done.
            EXPECT_EQ(Sim.Outputs(), -1) << C.Name;
            EXPECT_EQ(Sim.AnalogOut(), -1) << C.Name;
        }
    }
}

TEST(ModuleSimulator, AddressRuleFollowsTheProgrammedSetup) {
    TModuleSimulator Sim(mdDigInp);
    Sim.SetAddressRule(true);
    Sim.SetInputs(0x3);
    TClient Client(Sim.SlavePath());
    Client.Send("***2=K127000000\r\n");
    ASSERT_TRUE(Sim.WaitReceived(int(strlen("***2=K127000000\r\n")), 3000ms));
    // The address of the default setup goes first. A module that still listened to it would answer
    // "ABCD13" ahead of the line expected here. The new setup gives ID K12 and number 7, and
    // inputs 0x3 add the last digit.
    Client.Send("ABCD1\r\nK12D7\r\n");
    EXPECT_EQ(Client.Line(), QByteArray("K12D73\r\n"));
}

TEST(ModuleSimulator, WithoutTheAddressRuleAnyAddressIsAnswered) {
    TModuleSimulator Sim(mdDigInp);
    EXPECT_FALSE(Sim.AddressRule());
    Sim.SetInputs(0x1);
    TClient Client(Sim.SlavePath());
    Client.Send("12BD9\r\n");
    EXPECT_EQ(Client.Line(), QByteArray("12BD91\r\n"));
}

TEST(ModuleSimulator, CollidedAnswersAndTogetherWithTheLongestTail) {
    // No answers give an empty result, and a single answer comes through unchanged.
    EXPECT_EQ(Collided({}), QByteArray());
    EXPECT_EQ(Collided({"AB\r\n"}), QByteArray("AB\r\n"));
    // 'a' 0x61 & 'Q' 0x51 is 0x41 'A'; the second answer's tail goes alone.
    EXPECT_EQ(Collided({"a\n", "Q\nxyz"}), QByteArray("A\nxyz"));
}

// A line of three: each module takes the test requests to its own address
// only; the requests without one reach every module.
struct TLineOfThree {
    // The module made by the constructor is number 0; the two added ones become 1 and 2. Their
    // setups start with different IDs, D01, A01 and R01, each with number 1. The address rule has
    // to be on, or a request to one address would be answered by the others as well.
    TLineOfThree() : Sim(mdDigInp) {
        Sim.SetAddressRule(true);
        Sim.SetInputs(0x5);
        Sim.SetAnalogIn(0x960);
        Sim.SetSetup("D011C000000");
        Sim.AddModule(mdAnaIn, "A0110000001");
        Sim.AddModule(mdDigOut, "R0110000000");
    }
    TModuleSimulator Sim;
};

TEST(ModuleSimulator, ALineAnswersEachAddressOnce) {
    TLineOfThree Line;
    EXPECT_EQ(Line.Sim.ModuleCount(), 3);
    TClient Client(Line.Sim.SlavePath());
    // The unknown address first: had it been answered, its line would come
    // before the analog module's.
    Client.Send("XXXD1\r\nA01A1\r\nD01D1\r\nR01D13\r\n");
    // The answers come in the order of the requests. A01 gives the analog input 0x960, D01 the
    // inputs 0x5, and R01 repeats its request.
    EXPECT_EQ(Client.Line(), QByteArray("A01A1960\r\n"));
    EXPECT_EQ(Client.Line(), QByteArray("D01D15\r\n"));
    EXPECT_EQ(Client.Line(), QByteArray("R01D13\r\n"));
    // The output went to the addressed module alone; the digital input module still shows -1,
    // nothing output.
    EXPECT_EQ(Line.Sim.Module(2).Outputs, 3);
    EXPECT_EQ(Line.Sim.Module(0).Outputs, -1);
}

TEST(ModuleSimulator, ALineIdentifiesWithAnswersOnTopOfEachOther) {
    TLineOfThree Line;
    TClient Client(Line.Sim.SlavePath());
    Client.Send("***0");
    const QByteArray Expected = Collided({QByteArray(ModuleName(mdDigInp)) + "\r\n",
                                          QByteArray(ModuleName(mdAnaIn)) + "\r\n",
                                          QByteArray(ModuleName(mdDigOut)) + "\r\n"});
    QByteArray Got;
    // The overlapped bytes may hold an LF in the middle, since the shorter answers' line ends are
    // ANDed with letters of the longer ones: 'n' 0x6E & 0x0A is 0x0A. So the loop collects until
    // the expected length is reached, or until nothing comes for 500 ms.
    while (Got.size() < Expected.size() && !Client.Quiet(500ms))
        Got += Client.Line();
    EXPECT_EQ(Got, Expected);
    // No module's name survives the collision.
    for (TModuleType Type : AllModuleTypes)
        EXPECT_FALSE(Got.contains(ModuleName(Type))) << Type;
}

TEST(ModuleSimulator, ALineStoresAProgrammedSetupInEveryModule) {
    TLineOfThree Line;
    TClient Client(Line.Sim.SlavePath());
    const QByteArray Request = "***2=K127000000\r\n";
    Client.Send(Request);
    // No answer marks the end of programming, so the modules' setups are looked at only after the
    // whole request has been received.
    ASSERT_TRUE(Line.Sim.WaitReceived(int(Request.size()), 3000ms));
    for (int M = 0; M < 3; ++M)
        EXPECT_EQ(Line.Sim.Module(M).Setup, QByteArray("K127000000")) << M;
}

TEST(ModuleSimulator, ALineModuleAnswersWithItsOwnDelay) {
    TLineOfThree Line;
    // Module 1 is the analog one, the second on the line, counting from 0.
    Line.Sim.SetModuleDelayMs(1, 300);
    TClient Client(Line.Sim.SlavePath());
    Client.Send("A01A1\r\n");
    // 100 ms of silence lies well inside the 300 ms delay. An answer without the delay would end
    // this wait early.
    EXPECT_TRUE(Client.Quiet(100ms));
    EXPECT_EQ(Client.Line(), QByteArray("A01A1960\r\n"));
}

// A scripted field side acts before each module hears a test request: an
// input worked at the second reading and let go at the third, a pump's
// running contact following its output.
TEST(ModuleSimulator, AScriptedFieldSideActsBeforeEachReading) {
    TModuleSimulator Sim(mdDigInp);
    Sim.AddModule(mdDigOut);
    std::atomic<int> Readings = 0;
    Sim.SetFieldSide([&](int Index, TSimModule& Module, const QByteArray& Request) {
        if (Index == 0 && Request.startsWith("123D1\r")) {
            ++Readings;
            Module.Inputs = Readings == 2 ? 1 : 0;
        }
    });
    TClient Client(Sim.SlavePath());
    QList<int32_t> Seen;
    for (int I = 0; I < 3; ++I) {
        Client.Send("123D1\r\n");
        Seen << ReplyNumber(Client.Line());
    }
    EXPECT_EQ(Seen, QList<int32_t>({0, 1, 0}));
    // Setup requests are no test: the field side hears none of them.
    Client.Send("***0");
    Client.Line();
    EXPECT_EQ(Readings, 3);
}

// A field device worked by hand from another thread while the line is read:
// each module of the line takes its own change, whole, and a counter whose
// pulses come from the field counts those alone.
TEST(ModuleSimulator, AModuleOfTheLineChangedByHandIsReadSo) {
    TLineOfThree Line;
    const int Counter = Line.Sim.AddModule(mdCountIn, "C0110000000");
    Line.Sim.ChangeModule(Counter, [](TSimModule& M) {
        M.CountsReads = false;
        M.Counter = 100;
    });
    TClient Client(Line.Sim.SlavePath());
    std::atomic<bool> Done = false;
    // Pulses given while the counter is read: none lost, none made up.
    std::thread Hand([&] {
        for (int I = 0; I < 50; ++I)
            Line.Sim.ChangeModule(Counter, [](TSimModule& M) { M.Counter += 2; });
        Done = true;
    });
    while (!Done) {
        Client.Send("C01A1\r\n");
        ASSERT_TRUE(Client.Line().startsWith("C01A1"));
    }
    Hand.join();
    Client.Send("C01A1\r\n");
    EXPECT_EQ(ReplyNumber(Client.Line()), 200);
    Client.Send("C01A1\r\n");
    EXPECT_EQ(ReplyNumber(Client.Line()), 200); // reading counts nothing
    // One module's inputs, the others' left alone.
    Line.Sim.ChangeModule(0, [](TSimModule& M) { M.Inputs = 0xA; });
    Client.Send("D01D1\r\n");
    EXPECT_EQ(Client.Line(), QByteArray("D01D1A\r\n"));
    EXPECT_EQ(Line.Sim.Module(1).Inputs, 0x5u);
}

// Without a file descriptor to spare no pseudo-terminal can be had: the
// failure says which need the system refused and why, for a front end's
// own words.
TEST(ModuleSimulator, NoPseudoTerminalIsASetupFailureWithTheSystemsReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtimes check memory through descriptors of their own:
    // with every one taken they report faults that are not there.
    GTEST_SKIP() << "needs every descriptor taken, which the sanitizers' runtimes cannot bear";
#endif
    rlimit Was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Was), 0);
    // A low limit, every descriptor below it taken.
    std::vector<int> Taken;
    rlimit Low = Was;
    Low.rlim_cur = std::min<rlim_t>(Was.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
    for (int Fd; (Fd = dup(0)) >= 0;)
        Taken.push_back(Fd);
    std::optional<ESimulatorSetup> Failure;
    try {
        TModuleSimulator Sim(mdAnaIn);
    } catch (const ESimulatorSetup& E) {
        Failure = E;
    }
    for (int Fd : Taken)
        close(Fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Was), 0);
    ASSERT_TRUE(Failure.has_value());
    EXPECT_EQ(Failure->Need, ESimulatorSetup::snPseudoTerminal);
    EXPECT_EQ(Failure->code().value(), EMFILE);
    EXPECT_EQ(SimulatorSetupText(*Failure),
              QString::fromUtf8("kan ikke åbne en pseudoterminal: ") + SystemErrorText(EMFILE));
}

// The failure in the words dinmodsim and the window's box say: pseudo-
// terminals run out is no full disk, whatever the system's code says.
TEST(ModuleSimulator, ASetupFailureIsToldInDanish) {
    const struct {
        ESimulatorSetup::TNeed Need;
        int Errno;
        QString Starts;
    } Cases[] = {
        {ESimulatorSetup::snPseudoTerminal, ENOSPC,
         QString::fromUtf8(
             "kan ikke åbne en pseudoterminal: der er ikke flere pseudoterminaler (")},
        {ESimulatorSetup::snPseudoTerminal, EMFILE,
         QString::fromUtf8("kan ikke åbne en pseudoterminal: ") + SystemErrorText(EMFILE)},
        {ESimulatorSetup::snStopEvent, EMFILE,
         QStringLiteral("kan ikke starte simulatoren: ") + SystemErrorText(EMFILE)},
    };
    for (const auto& C : Cases)
        EXPECT_TRUE(SimulatorSetupText(ESimulatorSetup(C.Need, C.Errno)).startsWith(C.Starts))
            << C.Errno << ": "
            << SimulatorSetupText(ESimulatorSetup(C.Need, C.Errno)).toStdString();
}
