// The network device against peers of the test's own on the loopback: a raw
// server, a scripted RFC 2217 server for the negotiation's edge cases, and
// the faults of a connection (refused, unknown host, a listener that never
// takes the connection, a server that hangs up).

#include "comm/CommInt.h"
#include "comm/CommTestSupport.h"
#include "comm/ScriptedServer.h"
#include "comm/SerialNetwork.h"
#include "comm/Telnet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace telnet;

namespace {

constexpr int BoundMs = 5000; // only reached when something is broken

QByteArray Bytes(std::initializer_list<int> List) {
    QByteArray Out;
    for (int B : List)
        Out.append(char(B));
    return Out;
}

TDCB Line9600() {
    TDCB D;
    D.BaudRate = 9600;
    D.ByteSize = 8;
    D.Parity = NOPARITY;
    D.StopBits = ONESTOPBIT;
    D.Flags = fBinary;
    return D;
}

TNetworkBounds Short() {
    return {1000, 500, 500};
}

// What the component does with a watched descriptor: waits for it, takes
// what came and reads it, until Done holds.
QByteArray Receive(TSerialDevice& Dev, int Fd, const std::function<bool(const QByteArray&)>& Done,
                   uint32_t* Words = nullptr, int* Error = nullptr) {
    QByteArray Got;
    while (!Done(Got)) {
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, BoundMs) <= 0)
            break;
        uint32_t Word = 0;
        const int E = Dev.TakeArrived(Word);
        if (Words)
            *Words |= Word;
        char B[64];
        int32_t N = 0;
        while (Dev.Read(B, sizeof B, N) == 0 && N > 0)
            Got.append(B, N);
        if (E != 0) {
            if (Error)
                *Error = E;
            break;
        }
    }
    return Got;
}

class NetworkDevice : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
};

TEST_F(NetworkDevice, RawTcpCarriesTheBytesAsTheyAre) {
    TScriptedServer Server([](TScriptedServer& S) {
        const QByteArray Got = S.Read(4);
        S.Send(Got + Bytes({255, 253, '\n'})); // Telnet-like bytes are data here
    });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("socket").toUtf8()), 0);
    EXPECT_EQ(Dev->SetState(Line9600()), 0); // the server's own settings apply
    const int Fd = Dev->WatchReceiveOnOwnThread();
    int NoDelay = 0;
    socklen_t Size = sizeof NoDelay;
    getsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &NoDelay, &Size);
    EXPECT_NE(NoDelay, 0);
    int32_t Done = 0;
    ASSERT_EQ(Dev->Write(Bytes({'*', 255, '0', 0}).constData(), 4, 1000, Done), 0);
    EXPECT_EQ(Done, 4);
    const QByteArray Got = Receive(*Dev, Fd, [](const QByteArray& B) { return B.endsWith('\n'); });
    EXPECT_EQ(Got, Bytes({'*', 255, '0', 0, 255, 253, '\n'}));
}

TEST_F(NetworkDevice, ABurstOfSeveralReadsComesWholeFromOneWakeUp) {
    // More than one read's worth at once: the device keeps taking until a
    // read comes back short, so one wake-up hands on all of it.
    QByteArray Burst;
    for (int I = 0; Burst.size() < 3 * 4096 + 100; ++I)
        Burst += QByteArray::number(I) + ',';
    Burst += '\n';
    TScriptedServer Server([&](TScriptedServer& S) {
        S.Read(1);
        S.Send(Burst);
    });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("socket").toUtf8()), 0);
    const int Fd = Dev->WatchReceiveOnOwnThread();
    int32_t Done = 0;
    ASSERT_EQ(Dev->Write("?", 1, 1000, Done), 0);
    // Until all of it is in the socket, so that one pass can take it.
    for (int Waited = 0; Waited < BoundMs; Waited += 10) {
        int Queued = 0;
        ioctl(Fd, FIONREAD, &Queued);
        if (Queued == Burst.size())
            break;
        usleep(10000);
    }
    uint32_t Word = 0;
    ASSERT_EQ(Dev->TakeArrived(Word), 0);
    EXPECT_EQ(Dev->Held(), uint32_t(Burst.size()));
}

TEST_F(NetworkDevice, Rfc2217SetsTheLineAndStripsTelnetFromTheData) {
    std::vector<TTelnetCommand> Asked;
    QByteArray Written;
    TScriptedServer Server([&](TScriptedServer& S) {
        Asked = S.AnswerSettings();
        Written = S.Read(4); // 'A', 255 doubled, 'B'
        // A reply with a doubled 255, a no-operation and a modem line
        // change between its bytes.
        S.Send(Bytes({'1', '2', IAC, IAC, '3', IAC, NOP, '4'}) +
               ComPortCommand(ServerOffset + NOTIFY_MODEMSTATE, Bytes({0x31})) + "\n");
    });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("rfc2217").toUtf8()), 0);
    Dev->SetEventMask(EV_RXCHAR | EV_CTS | EV_DSR);
    ASSERT_EQ(Dev->SetState(Line9600()), 0);

    const int Fd = Dev->WatchReceiveOnOwnThread();
    int32_t Done = 0;
    ASSERT_EQ(Dev->Write("A\xff"
                         "B",
                         3, 1000, Done),
              0);
    uint32_t Words = 0;
    const QByteArray Got = Receive(
        *Dev, Fd, [](const QByteArray& B) { return B.endsWith('\n'); }, &Words);
    EXPECT_EQ(Got, Bytes({'1', '2', 255, '3', '4', '\n'}));
    EXPECT_TRUE(Words & EV_CTS);
    EXPECT_FALSE(Words & EV_DSR); // on, but it did not change
    uint32_t Modem = 0;
    ASSERT_EQ(Dev->GetModemStatus(Modem), 0);
    EXPECT_EQ(Modem, MS_CTS_ON | MS_DSR_ON);
    Dev->Close();
    Server.Join(); // what the script saw is ours to read from here
    EXPECT_EQ(Written, Bytes({'A', 255, 255, 'B'}));
    ASSERT_EQ(Asked.size(), 5u);
    EXPECT_EQ(Asked[0].Data, Bytes({SET_BAUDRATE, 0, 0, 0x25, 0x80}));
    EXPECT_EQ(Asked[1].Data, Bytes({SET_DATASIZE, 8}));
    EXPECT_EQ(Asked[2].Data, Bytes({SET_PARITY, PARITY_NONE}));
    EXPECT_EQ(Asked[3].Data, Bytes({SET_STOPSIZE, STOPSIZE_1}));
    EXPECT_EQ(Asked[4].Data, Bytes({SET_CONTROL, CONTROL_NONE}));
}

struct TRefusal {
    const char* Name;
    std::function<void(TScriptedServer&)> Script;
};

TEST_F(NetworkDevice, Rfc2217LineSettingsTheServerRefuses) {
    const TRefusal Cases[] = {
        {"another baud rate in force",
         [](TScriptedServer& S) {
             S.AnswerSettings([](uint8_t Code, QByteArray Value) {
                 return Code == SET_BAUDRATE ? Bytes({0, 0, 0x12, 0xC0}) : Value; // 4800
             });
         }},
        {"no COM port option",
         [](TScriptedServer& S) {
             S.ReadCommands([](const TTelnetCommand& C) { return C.Option == COMPORT; });
             S.Send(TelnetNegotiation(DONT, COMPORT));
             S.Read(1000); // until the client hangs up
         }},
    };
    for (const TRefusal& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScriptedServer Server(C.Script);
        auto Dev = CreateNetworkSerialDevice(Short());
        ASSERT_EQ(Dev->Open(Server.Name("rfc2217").toUtf8()), 0);
        EXPECT_EQ(Dev->SetState(Line9600()), EINVAL);
        EXPECT_EQ(Dev->FailureText(EINVAL),
                  QString::fromUtf8("Serveren afviste linjens indstillinger: 127.0.0.1 port ") +
                      QString::number(Server.Port()));
        Dev->Close();
    }
}

TEST_F(NetworkDevice, AServerThatDoesNotSpeakRfc2217IsRefusedWithinItsBound) {
    // A plain Telnet or raw server says nothing to the COM port option:
    // going ahead would put our negotiation onto the module's line.
    TScriptedServer Server([](TScriptedServer& S) { S.Read(100000); });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("rfc2217").toUtf8()), 0);
    const uint32_t Start = Application().GetTickCount();
    const int Error = Dev->SetState(Line9600());
    EXPECT_LT(Application().GetTickCount() - Start, uint32_t(BoundMs));
    EXPECT_NE(Error, 0);
    EXPECT_EQ(Dev->FailureText(Error),
              QString::fromUtf8("Serveren taler ikke RFC 2217: 127.0.0.1 port ") +
                  QString::number(Server.Port()));
    Dev->Close();
}

// What the client sent, until it has been quiet a moment.
QByteArray Drain(TScriptedServer& S) {
    QByteArray Got;
    for (;;) {
        pollfd P{S.Fd, POLLIN, 0};
        if (poll(&P, 1, 200) <= 0)
            return Got;
        char B[4096];
        const ssize_t N = recv(S.Fd, B, sizeof B, 0);
        if (N <= 0)
            return Got;
        Got.append(B, N);
    }
}

TEST_F(NetworkDevice, AFloodOfOptionRequestsIsRefusedOnceAndNeverBlocks) {
    // 3 MB of the same two requests, the server reading nothing meanwhile:
    // answered each time, the answers fill the socket and a send waits with
    // the device held.
    QByteArray Piece;
    for (int I = 0; I < 700; ++I)
        Piece += Bytes({IAC, DO, 99, IAC, WILL, 98});
    std::atomic<bool> Stop = false;
    QByteArray FromClient;
    TScriptedServer Server([&](TScriptedServer& S) {
        S.Flood(Piece, 3 << 20, Stop);
        FromClient = Drain(S);
    });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("rfc2217").toUtf8()), 0);
    const uint32_t Start = Application().GetTickCount();
    EXPECT_EQ(Dev->SetState(Line9600()), EPROTONOSUPPORT) << "no settings were confirmed";
    // Bound 0.5 s; the margin is for the sanitizers' builds on a loaded
    // machine. The fault this catches held the program for minutes.
    EXPECT_LT(Application().GetTickCount() - Start, 3000u) << "the settings' bound is 0.5 s";
    Stop = true;
    Server.Join();
    std::vector<TTelnetCommand> Commands;
    QByteArray Data;
    TTelnetDecoder().Feed(reinterpret_cast<const uint8_t*>(FromClient.constData()),
                          size_t(FromClient.size()), Data, Commands);
    EXPECT_EQ(std::count(Commands.begin(), Commands.end(), TTelnetCommand{WONT, 99, {}}), 1);
    EXPECT_EQ(std::count(Commands.begin(), Commands.end(), TTelnetCommand{DONT, 98, {}}), 1);
    Dev->Close();
}

TEST_F(NetworkDevice, AStreamNobodyReadsIsHeldWithinABound) {
    // Data without end, at the loopback's speed, while the device is asked
    // for its state and nothing is read: the held bytes stop growing.
    std::atomic<bool> Stop = false;
    TScriptedServer Server(
        [&](TScriptedServer& S) { S.Flood(QByteArray(4096, 'x'), qsizetype(1) << 30, Stop); });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("socket").toUtf8()), 0);
    uint32_t Most = 0;
    for (int I = 0; I < 300; ++I) {
        uint32_t Errors = 0, InQueue = 0;
        (void)Dev->ClearError(Errors, InQueue);
        Most = std::max(Most, InQueue);
        pollfd P{-1, 0, 0};
        (void)poll(&P, 0, 1);
    }
    EXPECT_GT(Most, 0u);
    EXPECT_LE(Most, 64u * 1024) << "held bytes grew without bound";
    Stop = true;
    Dev->Close();
}

TEST_F(NetworkDevice, AServerThatStopsReadingHoldsUpOneWriteOnly) {
    // The writes run on the window's thread and serve no events: a server
    // that reads nothing costs one write's bound, not one per byte.
    std::atomic<bool> Read = false;
    TScriptedServer Server([&](TScriptedServer& S) {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Read && std::chrono::steady_clock::now() < Deadline) {
            pollfd P{-1, 0, 0};
            (void)poll(&P, 0, 5);
        }
        Drain(S);
    });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("socket").toUtf8()), 0);
    const QByteArray Block(1 << 20, 'x');
    int32_t Done = 0;
    // Until the server's side holds all it takes as well: the socket's
    // room stays gone.
    int Full = 0;
    for (int I = 0; I < 64 && Full < 3; ++I) {
        ASSERT_EQ(Dev->Write(Block.constData(), int32_t(Block.size()), 100, Done), 0);
        Full = Done == -1 ? Full + 1 : 0;
    }
    ASSERT_EQ(Full, 3) << "the socket never filled";
    const uint32_t Start = Application().GetTickCount();
    for (int I = 0; I < 20; ++I)
        ASSERT_EQ(Dev->Write("K", 1, 100, Done), 0);
    EXPECT_LT(Application().GetTickCount() - Start, 100u) << "each byte waited its bound";
    // Once the server takes what was sent, writes go through again.
    Read = true;
    const uint32_t Drained = Application().GetTickCount();
    do {
        ASSERT_EQ(Dev->Write("K", 1, 100, Done), 0);
        pollfd P{-1, 0, 0};
        (void)poll(&P, 0, 1);
    } while (Done != 1 && Application().GetTickCount() - Drained < 5000);
    EXPECT_EQ(Done, 1);
    Dev->Close();
}

TEST_F(NetworkDevice, AReplyInPiecesIsNotHeldBackByTheServer) {
    // A server with Nagle's rule on (as the socket comes) sends a reply in
    // two pieces: the second waits until the first is acknowledged, which a
    // receiver in its delayed mode does only up to 40 ms later.
    constexpr int Rounds = 30;
    TScriptedServer Server([](TScriptedServer& S) {
        for (int I = 0; I < Rounds && S.Read(1).size() == 1; ++I) {
            S.Send("diginput");
            S.Send(" ver 1\r\n");
        }
    });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("socket").toUtf8()), 0);
    const int Fd = Dev->WatchReceiveOnOwnThread();
    std::vector<int64_t> Us;
    for (int I = 0; I < Rounds; ++I) {
        const auto Start = std::chrono::steady_clock::now();
        int32_t Done = 0;
        ASSERT_EQ(Dev->Write("*", 1, 100, Done), 0);
        ASSERT_EQ(Receive(*Dev, Fd, [](const QByteArray& Got) { return Got.endsWith('\n'); }),
                  "diginput ver 1\r\n");
        Us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - Start)
                         .count());
    }
    std::sort(Us.begin(), Us.end());
    EXPECT_LT(Us[Rounds / 2], 20'000) << "the second piece waited for a late acknowledgement";
    Dev->Close();
}

TEST_F(NetworkDevice, AServerThatHangsUpIsADeviceGone) {
    TScriptedServer Server([](TScriptedServer& S) {
        S.Send("last\n");
        shutdown(S.Fd, SHUT_RDWR);
    });
    auto Dev = CreateNetworkSerialDevice(Short());
    ASSERT_EQ(Dev->Open(Server.Name("socket").toUtf8()), 0);
    const int Fd = Dev->WatchReceiveOnOwnThread();
    int Error = 0;
    const QByteArray Got = Receive(
        *Dev, Fd, [](const QByteArray&) { return false; }, nullptr, &Error);
    EXPECT_EQ(Got, "last\n"); // what came before the end is kept
    EXPECT_EQ(CommErrorKindOf(Error), ceDeviceGone);
    EXPECT_EQ(Dev->FailureText(Error),
              QString::fromUtf8("Forbindelsen til serveren blev afbrudt: 127.0.0.1 port ") +
                  QString::number(Server.Port()));
}

TEST_F(NetworkDevice, ConnectionFaultsEndWithinTheirBound) {
    // A port nobody listens on: bound, then closed.
    uint16_t ClosedPort = 0;
    close(Listener(1, ClosedPort));
    // A listener whose queue is full: the connection is never taken.
    uint16_t FullPort = 0;
    const int Full = Listener(0, FullPort);
    std::vector<int> Fillers;
    for (int I = 0; I < 4; ++I) {
        const int C = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        A.sin_port = htons(FullPort);
        connect(C, reinterpret_cast<sockaddr*>(&A), sizeof A);
        Fillers.push_back(C);
    }
    const struct {
        QString Name;
        int Error;
        QString Text;
    } Cases[] = {
        {QStringLiteral("socket://127.0.0.1:%1").arg(ClosedPort), ECONNREFUSED,
         QString::fromUtf8("Serveren afviste forbindelsen: 127.0.0.1 port %1").arg(ClosedPort)},
        {QStringLiteral("rfc2217://no-such-host.invalid:4001"), ENOENT,
         QString::fromUtf8("Værten kendes ikke: no-such-host.invalid port 4001")},
        {QStringLiteral("socket://127.0.0.1:%1").arg(FullPort), ETIMEDOUT,
         QString::fromUtf8("Serveren svarer ikke: 127.0.0.1 port %1").arg(FullPort)},
        {QStringLiteral("socket://127.0.0.1"), EINVAL,
         QString::fromUtf8("Ugyldig netværksport: socket://127.0.0.1 (porten mangler; skriv "
                           "socket://VÆRT:PORT eller rfc2217://VÆRT:PORT)")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name.toStdString());
        auto Dev = CreateNetworkSerialDevice(Short());
        const uint32_t Start = Application().GetTickCount();
        const int Error = Dev->Open(C.Name.toUtf8());
        EXPECT_EQ(Error, C.Error);
        EXPECT_EQ(Dev->FailureText(Error), C.Text);
        EXPECT_FALSE(Dev->IsOpen());
        EXPECT_LT(Application().GetTickCount() - Start, uint32_t(BoundMs));
    }
    for (int C : Fillers)
        close(C);
    close(Full);
}

} // namespace
