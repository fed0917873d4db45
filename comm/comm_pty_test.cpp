// The component over real pseudo-terminals: the test holds the master side,
// the component opens the slave side by its path.

#include "comm/CommInt.h"
#include "comm/CommTestSupport.h"
#include "platform/RecordingDialogs.h"

#include <QDir>
#include <QTemporaryFile>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

int OpenDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::Files).size());
}

class CommPty : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        int Slave = -1;
        char Name[128] = {};
        ASSERT_EQ(openpty(&Master, &Slave, Name, nullptr, nullptr), 0);
        // The component opens its own descriptor; ours would only keep the
        // slave open behind its back.
        ::close(Slave);
        SlavePath = QString::fromLocal8Bit(Name);
        fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
        Comm.SetDeviceName(SlavePath);
    }

    void TearDown() override {
        Comm.Close();
        if (Master >= 0)
            ::close(Master);
    }

    void MasterWrite(const QByteArray& Bytes) {
        ASSERT_EQ(::write(Master, Bytes.constData(), size_t(Bytes.size())), Bytes.size());
    }

    // Collects Count bytes from the master side, with a bound.
    QByteArray MasterRead(int Count) {
        QByteArray Got;
        while (Got.size() < Count) {
            pollfd P{Master, POLLIN, 0};
            if (::poll(&P, 1, 10000) <= 0)
                break;
            char B[256];
            const ssize_t N = ::read(Master, B, sizeof B);
            if (N <= 0)
                break;
            Got.append(B, int(N));
        }
        return Got;
    }

    termios SlaveSettings() const {
        termios T{};
        tcgetattr(Master, &T); // the master answers with the slave's settings
        return T;
    }

    int Master = -1;
    QString SlavePath;
    TComm Comm;
    TScopedRecordingDialogs Dialogs;
};

QString MessageOf(const std::function<void()>& Action, int32_t* Code = nullptr,
                  TCommErrorKind* Kind = nullptr) {
    try {
        Action();
    } catch (const ECommError& E) {
        if (Code)
            *Code = E.ErrorCode;
        if (Kind)
            *Kind = E.Kind;
        return E.Message;
    }
    return QStringLiteral("<nothing raised>");
}

TEST_F(CommPty, OpensWithTheModuleLinksSettingsAndCloses) {
    Comm.SetBaudRate(br9600);
    Comm.SetStopbits(sb10);
    Comm.SetDatabits(da8);
    Comm.SetParity(paNone);
    Comm.SetMonitorEvents({evRlsd, evRxChar, evRxFlag, evTxEmpty});
    Comm.Open();
    EXPECT_TRUE(Comm.Enabled());
    const termios T = SlaveSettings();
    EXPECT_EQ(cfgetospeed(&T), speed_t(B9600));
    EXPECT_EQ(T.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(T.c_lflag & (ICANON | ECHO | ISIG)); // raw
    EXPECT_FALSE(T.c_oflag & OPOST);
    EXPECT_FALSE(T.c_iflag & (IXON | IXOFF | IXANY | ICRNL));
    Comm.Close();
    EXPECT_FALSE(Comm.Enabled());
    Comm.Open(); // and again
    EXPECT_TRUE(Comm.Enabled());
}

// What a pseudo-terminal takes, and that what it does not take is refused
// with the previous settings left in force.
TEST_F(CommPty, SettingsThePseudoTerminalTakesAndRefuses) {
    struct Case {
        const char* Name;
        std::function<void(TComm&)> Set;
        bool Taken;
    } Cases[] = {
        {"odd rate 14400", [](TComm& C) { C.SetBaudRate(br14400); }, true},
        {"odd rate 256000", [](TComm& C) { C.SetBaudRate(br256000); }, true},
        {"115200", [](TComm& C) { C.SetBaudRate(br115200); }, true},
        {"two stop bits", [](TComm& C) { C.SetStopbits(sb20); }, true},
        {"CTS/RTS after no flow control",
         [](TComm& C) {
             C.SetFlowControl(fcNone);
             C.SetFlowControl(fcCTS);
         },
         true},
        // fcCTS adds the handshake value to an RTS field that the device
        // reports as "raised", which makes it the toggle mode Linux lacks.
        {"CTS/RTS over a raised RTS", [](TComm& C) { C.SetFlowControl(fcCTS); }, false},
        {"XON/XOFF, continuing after XOFF",
         [](TComm& C) {
             C.SetOptions({coIgnoreXOff});
             C.SetFlowControl(fcSoftware);
         },
         true},
        {"no flow control (no modem lines to drop)", [](TComm& C) { C.SetFlowControl(fcNone); },
         true},
        // A pseudo-terminal forces 8 data bits and no parity.
        {"7 data bits", [](TComm& C) { C.SetDatabits(da7); }, false},
        {"even parity", [](TComm& C) { C.SetParity(paEven); }, false},
        // Nothing on Linux has these.
        {"4 data bits", [](TComm& C) { C.SetDatabits(da4); }, false},
        {"1.5 stop bits", [](TComm& C) { C.SetStopbits(sb15); }, false},
        {"DSR/DTR handshake", [](TComm& C) { C.SetFlowControl(fcDTR); }, false},
        {"dropping NUL bytes", [](TComm& C) { C.SetOptions({coNullStrip}); }, false},
    };
    for (const auto& C : Cases) {
        // A pseudo-terminal keeps its settings while its master is open, so
        // each case gets a fresh one.
        ::close(Master);
        int Slave = -1;
        char Name[128] = {};
        ASSERT_EQ(openpty(&Master, &Slave, Name, nullptr, nullptr), 0);
        ::close(Slave);
        TComm Port;
        Port.SetDeviceName(QString::fromLocal8Bit(Name));
        Port.Open();
        const termios Before = SlaveSettings();
        int32_t Code = 0;
        const QString Raised = MessageOf([&] { C.Set(Port); }, &Code);
        const termios After = SlaveSettings();
        if (C.Taken) {
            EXPECT_EQ(Raised, "<nothing raised>") << C.Name;
        } else {
            EXPECT_EQ(Raised, "Error updating DataControlBlock (Error: 22) ") << C.Name;
            EXPECT_EQ(Code, EINVAL) << C.Name;
            EXPECT_EQ(After.c_cflag, Before.c_cflag) << C.Name;
            EXPECT_EQ(After.c_iflag, Before.c_iflag) << C.Name;
            EXPECT_EQ(cfgetospeed(&After), cfgetospeed(&Before)) << C.Name;
        }
    }
}

TEST_F(CommPty, SecondOpenerIsTurnedAway) {
    Comm.Open();
    TComm Second;
    Second.SetDeviceName(SlavePath);
    int32_t Code = 0;
    TCommErrorKind Kind = ceOther;
    EXPECT_EQ(MessageOf([&] { Second.Open(); }, &Code, &Kind),
              "Error accessing specified device (Error: 16) ");
    EXPECT_EQ(Code, EBUSY);
    EXPECT_EQ(Kind, ceBusy);
    EXPECT_FALSE(Second.Enabled());
    Comm.Close();
    Second.Open(); // free again once closed
    EXPECT_TRUE(Second.Enabled());
}

TEST_F(CommPty, MissingDeviceAndPlainFile) {
    QTemporaryFile File;
    ASSERT_TRUE(File.open());
    File.close();
    const int Before = OpenDescriptors();
    int32_t Code = 0;
    TCommErrorKind Kind = ceOther;
    Comm.SetDeviceName("/dev/no-such-tty");
    EXPECT_EQ(MessageOf([&] { Comm.Open(); }, &Code, &Kind),
              "Error accessing specified device (Error: 2) ");
    EXPECT_EQ(Code, ENOENT);
    EXPECT_EQ(Kind, ceNotFound);
    EXPECT_FALSE(Comm.Enabled());
    Comm.SetDeviceName(File.fileName());
    EXPECT_EQ(MessageOf([&] { Comm.Open(); }, &Code),
              "Invalid device handle, access denied (Error: -1) ");
    EXPECT_EQ(Code, -1);
    EXPECT_FALSE(Comm.Enabled());
    EXPECT_EQ(OpenDescriptors(), Before);
}

TEST_F(CommPty, BytesBothWaysAndTheWatchersHandOver) {
    std::vector<std::pair<int32_t, bool>> Calls;
    QByteArray Received;
    Comm.OnRxChar = [&](TCustomComm* Sender, int32_t Count) {
        EXPECT_EQ(Sender, &Comm);
        Calls.emplace_back(Count,
                           QThread::currentThread() == QCoreApplication::instance()->thread());
        QByteArray B(Count, '\0');
        const int32_t N = Comm.Read(B.data(), Count);
        EXPECT_EQ(N, Count); // the queue count is what is there to read
        Received += B.left(N);
    };
    Comm.Open();
    char Buffer[16];
    EXPECT_EQ(Comm.Read(Buffer, sizeof Buffer), 0); // nothing received: 0 at once

    EXPECT_EQ(Comm.Write("***0", 4), 4);
    EXPECT_EQ(MasterRead(4), "***0");

    MasterWrite("DIGITAL IN\n");
    ASSERT_TRUE(ServeUntil([&] { return Received.size() == 11; }));
    EXPECT_EQ(Received, "DIGITAL IN\n");
    ASSERT_FALSE(Calls.empty());
    for (const auto& [Count, OnGuiThread] : Calls) {
        EXPECT_GT(Count, 0);
        EXPECT_TRUE(OnGuiThread);
    }
    // Every byte is binary: no CR/LF mapping, no XON/XOFF taken out.
    Received.clear();
    MasterWrite(QByteArray("\r\n\x11\x13\x00\xff", 6));
    ASSERT_TRUE(ServeUntil([&] { return Received.size() == 6; }));
    EXPECT_EQ(Received, QByteArray("\r\n\x11\x13\x00\xff", 6));
}

TEST_F(CommPty, UnreadBytesDoNotMakeTheWatcherSpin) {
    int Calls = 0;
    Comm.OnRxChar = [&](TCustomComm*, int32_t) { ++Calls; }; // reads nothing
    Comm.Open();
    MasterWrite("abc");
    ASSERT_TRUE(ServeUntil([&] { return Calls == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 1);
    char B[8];
    EXPECT_EQ(Comm.Read(B, 8), 3); // reading looks at the queue again
}

TEST_F(CommPty, BytesLeftUnreadAreReportedAgainOnlyOnceAllAreRead) {
    // Who takes the bytes a handler left: the watch of received bytes must
    // rest until they are all read, then report what comes next.
    struct Case {
        const char* Name;
        bool FromAnotherThread;
        int32_t FirstRead; // of the 3 left; the rest is read afterwards
    } Cases[] = {
        {"all read on the component's thread", false, 3},
        {"all read from another thread", true, 3},
        {"read in two goes", false, 2},
    };
    for (const auto& C : Cases) {
        int Calls = 0;
        Comm.OnRxChar = [&](TCustomComm*, int32_t) { ++Calls; }; // reads nothing
        Comm.Open();
        MasterWrite("abc");
        ASSERT_TRUE(ServeUntil([&] { return Calls == 1; })) << C.Name;
        char B[8];
        int32_t Got = 0;
        if (C.FromAnotherThread)
            std::thread([&] { Got = Comm.Read(B, C.FirstRead); }).join();
        else
            Got = Comm.Read(B, C.FirstRead);
        EXPECT_EQ(Got, C.FirstRead) << C.Name;
        if (C.FirstRead < 3) {
            QCoreApplication::processEvents();
            EXPECT_EQ(Calls, 1) << C.Name << ": reported with bytes still unread";
            EXPECT_EQ(Comm.Read(B, 8), 3 - C.FirstRead) << C.Name;
        }
        MasterWrite("d");
        EXPECT_TRUE(ServeUntil([&] { return Calls == 2; })) << C.Name;
        Comm.Close();
    }
}

TEST_F(CommPty, TransmitQueueEmptyAfterAWrite) {
    int Calls = 0;
    Comm.OnTxEmpty = [&](TCustomComm*) { ++Calls; };
    Comm.Open();
    Comm.Write("x", 1);
    ASSERT_TRUE(ServeUntil([&] { return Calls >= 1; }));
}

TEST_F(CommPty, WriteTimesOutWhenNobodyTakesTheBytes) {
    Comm.SetWriteTimeout(50);
    Comm.Open();
    // The master never reads: the pseudo-terminal's buffer fills up.
    const QByteArray Block(4096, 'x');
    int32_t Result = 0;
    for (int I = 0; I < 1000 && Result != -1; ++I)
        Result = Comm.Write(Block.constData(), Block.size());
    EXPECT_EQ(Result, -1);
}

TEST_F(CommPty, CloseWhileTheWatcherWaitsAndFromInsideAHandler) {
    Comm.Open();
    Comm.Close(); // the watcher is blocked on the device: Close wakes it
    EXPECT_FALSE(Comm.Enabled());

    int Calls = 0;
    Comm.OnRxChar = [&](TCustomComm*, int32_t) {
        ++Calls;
        Comm.Close();
    };
    Comm.Open();
    MasterWrite("a");
    ASSERT_TRUE(ServeUntil([&] { return Calls == 1; }));
    EXPECT_FALSE(Comm.Enabled());
    MasterWrite("b");
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 1);
}

TEST_F(CommPty, ManyOpenCloseCyclesUnderTraffic) {
    const int Before = OpenDescriptors();
    bool Closed = false;
    int LateCalls = 0, Calls = 0;
    Comm.OnRxChar = [&](TCustomComm*, int32_t Count) {
        ++Calls;
        if (Closed)
            ++LateCalls;
        QByteArray B(Count, '\0');
        Comm.Read(B.data(), Count);
    };
    Comm.OnTxEmpty = [&](TCustomComm*) {
        if (Closed)
            ++LateCalls;
    };
    for (int Cycle = 0; Cycle < 1000; ++Cycle) {
        Closed = false;
        Comm.Open();
        MasterWrite("ping");
        Comm.Write("pong", 4);
        if (Cycle % 10 == 0) // now and then a hand-over goes through
            ServeUntil([&] { return Calls > 0; }, std::chrono::seconds(5));
        QCoreApplication::processEvents();
        Comm.Close();
        Closed = true;
        QCoreApplication::processEvents(); // a hand-over posted before Close does nothing
        char Drain[512];
        while (::read(Master, Drain, sizeof Drain) > 0) {
        }
    }
    EXPECT_EQ(LateCalls, 0);
    EXPECT_GT(Calls, 0);
    EXPECT_EQ(OpenDescriptors(), Before);
}

TEST_F(CommPty, PeerClosingMidTransferIsReportedOnceAndClosesThePort) {
    QByteArray Received;
    Comm.OnRxChar = [&](TCustomComm*, int32_t Count) {
        QByteArray B(Count, '\0');
        Received += B.left(Comm.Read(B.data(), Count));
    };
    Comm.Open();
    MasterWrite("half a rep");
    ::close(Master);
    Master = -1;
    ASSERT_TRUE(ServeUntil([&] { return !Comm.Enabled(); }));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "Error accessing specified device (Error: 5) ");
    QCoreApplication::processEvents();
    EXPECT_EQ(Dialogs.Boxes.size(), 1u);
    char B[4];
    EXPECT_EQ(MessageOf([&] { Comm.Write("x", 1); }), "Write error (Error: 9) ");
    EXPECT_EQ(MessageOf([&] { Comm.Read(B, 4); }), "Read error (Error: 9) ");
}

TEST_F(CommPty, PeerClosingDuringAWriteFailsTheWrite) {
    Comm.SetWriteTimeout(10000);
    Comm.Open();
    // The peer takes a first piece, so the write is under way, then goes.
    std::thread Peer([this] {
        pollfd P{Master, POLLIN, 0};
        char B[64];
        while (::poll(&P, 1, 10000) > 0 && ::read(Master, B, sizeof B) <= 0) {
        }
        ::close(Master);
    });
    const QByteArray Block(1 << 20, 'x'); // far more than the pseudo-terminal holds
    int32_t Code = 0;
    TCommErrorKind Kind = ceOther;
    const QString Raised =
        MessageOf([&] { Comm.Write(Block.constData(), Block.size()); }, &Code, &Kind);
    Peer.join();
    Master = -1;
    EXPECT_EQ(Raised, "Write error (Error: 5) ");
    EXPECT_EQ(Code, EIO);
    EXPECT_EQ(Kind, ceDeviceGone);
}

} // namespace
