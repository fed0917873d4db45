// Modules behind a serial device server: the real ser2net on the loopback in
// front of the simulator's pseudo-terminal, raw and RFC 2217. A module is
// read, programmed with verify and tested continuously exactly as over a
// local adapter, with the same bytes on the module's line; and the faults of
// the network each end in one message that names the server, within
// seconds, after which the next exchange connects again.

#include "comm/ScriptedServer.h"
#include "comm/Ser2netProcess.h"
#include "link/ExchangeRunner.h"
#include "link/ModuleOps.h"
#include "platform/AppServices.h"
#include "platform/Exception.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TModulSetup Record(const char (&Chars)[15]) {
    TModulSetup S;
    std::copy_n(Chars, 14, S.begin());
    return S;
}

TModuleTarget Target() {
    TModuleTarget T;
    T.Type = mdDigInp;
    T.Id = "12B";
    T.Number = "3";
    return T;
}

// What a technician does in a day with one module: read it, program it with
// verify, test it five times in a row. Gives the setups read and the values.
struct TDay {
    std::optional<TModulSetup> Read, ReadBack;
    std::vector<int32_t> Values;
};

TDay WorkOn(TComUnit& Link, const QString& Port, TModuleSimulator& Sim) {
    TDay Day;
    EXPECT_TRUE(TExchangeRunner(Link, Port).Run([&] { Day.Read = ReadModule(Link); }));
    EXPECT_TRUE(TExchangeRunner(Link, Port).Run([&] {
        EXPECT_EQ(ProgramModule(Link, Record("ABC7C000000XYZ"), mdDigInp), poProgrammed);
        Day.ReadBack = ReadBackSetup(Link, mdDigInp);
    }));
    for (uint32_t Inputs = 1; Inputs <= 5; ++Inputs) {
        Sim.SetInputs(Inputs);
        EXPECT_TRUE(TExchangeRunner(Link, Port).Run([&] {
            TestModule(Link, Target(), [&](int32_t V) { Day.Values.push_back(V); });
        }));
    }
    return Day;
}

class NetworkLine : public ::testing::TestWithParam<TNetworkKind> {
protected:
    void SetUp() override {
        Sim.SetSetup("XYZ1C000000");
        ASSERT_TRUE(Server.Start()) << Server.Error().toStdString();
    }
    TModuleSimulator Sim{mdDigInp};
    TSer2netProcess Server{QString::fromStdString(Sim.SlavePath()), GetParam()};
    TScopedRecordingDialogs Boxes;
};

TEST_P(NetworkLine, ReadProgramAndTestAsOnALocalAdapter) {
    TComUnit Link;
    const TDay Day = WorkOn(Link, Server.PortName(), Sim);
    const QByteArray OverNetwork = Sim.Received();
    ASSERT_TRUE(Day.Read);
    EXPECT_EQ(QByteArray(Day.Read->data(), 11), "XYZ1C000000");
    ASSERT_TRUE(Day.ReadBack);
    EXPECT_EQ(QByteArray(Day.ReadBack->data(), 11), "ABC7C000000");
    EXPECT_EQ(Day.Values, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(Boxes.Boxes.empty());

    // The same day on the simulator's own pseudo-terminal: the module gets
    // the very same bytes.
    TModuleSimulator Local(mdDigInp);
    Local.SetSetup("XYZ1C000000");
    TComUnit LocalLink;
    (void)WorkOn(LocalLink, QString::fromStdString(Local.SlavePath()), Local);
    EXPECT_EQ(OverNetwork, Local.Received());
}

TEST_P(NetworkLine, ASilentModuleBehindTheServerIsNoHang) {
    Sim.SetFault(sfSilent);
    TComUnit Link;
    const auto Start = std::chrono::steady_clock::now();
    try {
        TExchangeRunner(Link, Server.PortName()).Run([&] { (void)ReadModule(Link); });
        ADD_FAILURE() << "a silent module read";
    } catch (const EWarning& W) {
        EXPECT_EQ(W.Message, QString::fromUtf8("Kan ikke læse modul"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 8s);
}

TEST_P(NetworkLine, ServerEndedDuringAnExchangeIsOneBoxAndTheNextExchangeConnectsAgain) {
    TComUnit Link;
    std::optional<TModulSetup> Read;
    ASSERT_TRUE(TExchangeRunner(Link, Server.PortName()).Run([&] { Read = ReadModule(Link); }));
    // The next reply comes late; ser2net ends while the link waits for it.
    Sim.SetDelayMs(1500);
    QTimer::singleShot(300, [&] { Server.Stop(); });
    const bool Ran = TExchangeRunner(Link, Server.PortName()).Run([&] { Read = ReadModule(Link); });
    EXPECT_FALSE(Ran);
    EXPECT_FALSE(Link.PortOpen());
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text,
              QString::fromUtf8("Forbindelsen til serveren blev afbrudt: 127.0.0.1 port %1.")
                  .arg(Server.Port()));

    // While it is down, the next exchange is refused, in words.
    try {
        TExchangeRunner(Link, Server.PortName()).Run([&] { Read = ReadModule(Link); });
        ADD_FAILURE() << "a stopped server took the connection";
    } catch (const ECommError& E) {
        EXPECT_EQ(E.Message, QString::fromUtf8("Serveren afviste forbindelsen: 127.0.0.1 port %1")
                                 .arg(Server.Port()));
    }

    // The module still answers the request the stop cut short: let that
    // late answer go by, or it meets the next request, which (rightly) does
    // not take it for its reply.
    Link.Pause(1.5);
    Sim.SetDelayMs(0);
    ASSERT_TRUE(Server.Start()) << Server.Error().toStdString();
    Read.reset();
    EXPECT_TRUE(TExchangeRunner(Link, Server.PortName()).Run([&] { Read = ReadModule(Link); }));
    EXPECT_TRUE(Read);
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
}

// What a device server says as a client connects is no module's answer:
// its greeting, or the words with which it turns a second client away.
TEST_P(NetworkLine, AServersGreetingIsNoModulesName) {
    Server.Stop();
    TSer2netProcess Greeting(QString::fromStdString(Sim.SlavePath()), GetParam());
    Greeting.SetBanner(QStringLiteral("Tavle 7\r\n"));
    ASSERT_TRUE(Greeting.Start()) << Greeting.Error().toStdString();
    // Each connects anew, so each meets the greeting.
    for (int Round = 0; Round < 5; ++Round) {
        TComUnit Link;
        std::optional<TIdentity> Identity;
        std::optional<TModulSetup> Read;
        ASSERT_TRUE(TExchangeRunner(Link, Greeting.PortName()).Run([&] {
            Read = ReadModule(Link, [&](const TIdentity& I) { Identity = I; });
        }));
        ASSERT_TRUE(Identity) << Round;
        EXPECT_EQ(Identity->Reply, "diginput ver 1\r\n") << Round;
        ASSERT_TRUE(Read) << Round;
        EXPECT_EQ(QByteArray(Read->data(), 11), "XYZ1C000000") << Round;
    }
    EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_P(NetworkLine, AServerThatTurnsTheClientAwayGivesNoRead) {
    Server.Stop();
    TSer2netProcess Held(QString::fromStdString(Sim.SlavePath()), GetParam());
    Held.SetTurnAwaySecondClient(true);
    ASSERT_TRUE(Held.Start()) << Held.Error().toStdString();
    TComUnit Holder; // another station, on the port first
    ASSERT_TRUE(TExchangeRunner(Holder, Held.PortName()).Run([&] { (void)ReadModule(Holder); }));
    for (int Round = 0; Round < 3; ++Round) {
        TComUnit Link;
        std::optional<TIdentity> Identity;
        std::optional<TModulSetup> Read;
        bool Ran = false;
        try {
            Ran = TExchangeRunner(Link, Held.PortName()).Run([&] {
                Read = ReadModule(Link, [&](const TIdentity& I) { Identity = I; });
            });
        } catch (const Exception&) {
        }
        EXPECT_FALSE(Ran) << Round;
        EXPECT_FALSE(Identity) << Round << ": " << Identity->Reply.toStdString();
        EXPECT_FALSE(Read) << Round;
    }
}

TEST_P(NetworkLine, ServerEndedWhileIdleIsOneBox) {
    TComUnit Link;
    std::optional<TModulSetup> Read;
    ASSERT_TRUE(TExchangeRunner(Link, Server.PortName()).Run([&] { Read = ReadModule(Link); }));
    Server.Stop();
    const auto Deadline = std::chrono::steady_clock::now() + 5s;
    while (Link.PortOpen() && std::chrono::steady_clock::now() < Deadline)
        Application().WaitMessages(100);
    EXPECT_FALSE(Link.PortOpen());
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_TRUE(Boxes.Boxes[0].Text.startsWith(
        QString::fromUtf8("Forbindelsen til serveren blev afbrudt: 127.0.0.1 port ")));
}

TEST(NetworkRunner, AServerThatRefusesTheLineSettingsIsSaidAndLeavesNoPortOpen) {
    TScriptedServer Server([](TScriptedServer& S) {
        S.AnswerSettings([](uint8_t Code, QByteArray Value) {
            // Another speed in force: the server cannot set 9600.
            const char Rate4800[] = {0, 0, 0x12, char(0xC0)};
            return Code == telnet::SET_BAUDRATE ? QByteArray(Rate4800, 4) : Value;
        });
        S.Read(1000); // until the client hangs up
    });
    TComUnit Link;
    try {
        TExchangeRunner(Link, Server.Name("rfc2217")).Run([&] { (void)ReadModule(Link); });
        ADD_FAILURE() << "a refused line was used";
    } catch (const ECommError& E) {
        EXPECT_EQ(E.Message,
                  QString::fromUtf8("Serveren afviste linjens indstillinger: 127.0.0.1 port %1")
                      .arg(Server.Port()));
    }
    EXPECT_FALSE(Link.PortOpen()); // the next exchange asks the server again
}

TEST(NetworkRunner, AServerLostWhileSettingTheLineIsOneBox) {
    TScopedRecordingDialogs Boxes;
    TScriptedServer Server([](TScriptedServer& S) {
        S.ReadCommands([](const TTelnetCommand& C) { return C.Verb == telnet::SB; });
        shutdown(S.Fd, SHUT_RDWR); // gone before it answers
    });
    TComUnit Link;
    try {
        EXPECT_FALSE(
            TExchangeRunner(Link, Server.Name("rfc2217")).Run([&] { (void)ReadModule(Link); }));
    } catch (const Exception& E) {
        Boxes.Boxes.push_back({E.Message, {}, TMsgDlgType::mtError}); // the handler's box
    }
    EXPECT_FALSE(Link.PortOpen());
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_TRUE(Boxes.Boxes[0].Text.startsWith(
        QString::fromUtf8("Forbindelsen til serveren blev afbrudt: 127.0.0.1 port ")));
}

long ResidentKiB() {
    QFile Status(QStringLiteral("/proc/self/statm"));
    if (!Status.open(QIODevice::ReadOnly))
        return 0;
    return Status.readAll().split(' ').value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// Servers that send without end: data that never ends a line, at the
// loopback's speed; after the line settings, a flood of option requests.
// The exchange ends in its bound as with a silent module, in bounded memory.
TEST(NetworkRunner, AServerThatSendsWithoutEndIsAModuleThatDoesNotAnswer) {
    QByteArray Requests;
    for (int I = 0; I < 700; ++I)
        Requests += QByteArray("\xFF\xFD\x63\xFF\xFB\x62", 6); // DO 99, WILL 98
    const struct {
        const char* Scheme;
        QByteArray Piece;
    } Cases[] = {{"socket", QByteArray(4096, 'x')}, {"rfc2217", Requests}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Scheme);
        std::atomic<bool> Stop = false;
        TScriptedServer Server([&](TScriptedServer& S) {
            if (QByteArray(C.Scheme) == "rfc2217")
                S.AnswerSettings();
            S.Flood(C.Piece, qsizetype(1) << 32, Stop);
        });
        TComUnit Link;
        const long Before = ResidentKiB();
        const auto Start = std::chrono::steady_clock::now();
        try {
            TExchangeRunner(Link, Server.Name(C.Scheme)).Run([&] { (void)ReadModule(Link); });
            ADD_FAILURE() << "an endless stream read as a module";
        } catch (const EWarning& W) {
            EXPECT_EQ(W.Message, QString::fromUtf8("Kan ikke læse modul"));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - Start, 4s) << "the reply bound is 2 s";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A sanitizer keeps freed memory in quarantine: only a plain build's
        // resident size says what the stream holds.
        EXPECT_LT(ResidentKiB() - Before, 32 * 1024) << "memory grew with the stream";
#else
        (void)Before;
#endif
        Stop = true;
        Link.ClosePort();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NetworkLine, ::testing::Values(nkRaw, nkRfc2217),
                         [](const ::testing::TestParamInfo<TNetworkKind>& Info) {
                             return std::string(Info.param == nkRaw ? "Raw" : "Rfc2217");
                         });

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
