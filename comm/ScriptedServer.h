#pragma once
// A server of the test's own on the loopback, for the network device's
// tests: takes one connection and runs a script on it on a thread of its
// own, with bounded reads and the Telnet commands of an RFC 2217 client
// decoded.

#include "comm/Telnet.h"

#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A listening socket on the loopback at a port the system picks (Port).
inline int Listener(int Backlog, uint16_t& Port) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
    listen(Fd, Backlog);
    socklen_t Size = sizeof A;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size);
    Port = ntohs(A.sin_port);
    return Fd;
}

// A server on the loopback that takes one connection and runs Script on it
// on a thread of its own; the script's socket reads are bounded.
class TScriptedServer {
public:
    static constexpr int BoundMs = 5000; // only reached when something is broken

    explicit TScriptedServer(std::function<void(TScriptedServer&)> Script) {
        FListen = Listener(1, FPort);
        FThread = std::thread([this, Script = std::move(Script)] {
            pollfd P{FListen, POLLIN, 0};
            if (poll(&P, 1, BoundMs) <= 0)
                return;
            Fd = accept(FListen, nullptr, nullptr);
            Script(*this);
        });
    }
    ~TScriptedServer() {
        Join();
        if (Fd >= 0)
            close(Fd);
        close(FListen);
    }
    QString Name(const char* Scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(Scheme)).arg(FPort);
    }
    uint16_t Port() const { return FPort; }
    void Join() {
        if (FThread.joinable())
            FThread.join();
    }

    // Reads until Count bytes have come (bounded); gives what came.
    QByteArray Read(int Count) {
        QByteArray Got;
        while (Got.size() < Count) {
            pollfd P{Fd, POLLIN, 0};
            if (poll(&P, 1, BoundMs) <= 0)
                break;
            char B[256];
            const ssize_t N =
                recv(Fd, B, std::min<size_t>(sizeof B, size_t(Count - Got.size())), 0);
            if (N <= 0)
                break;
            Got.append(B, N);
        }
        return Got;
    }
    // Reads Telnet commands until one satisfies Done (bounded); gives all.
    std::vector<TTelnetCommand>
    ReadCommands(const std::function<bool(const TTelnetCommand&)>& Done) {
        std::vector<TTelnetCommand> All;
        for (;;) {
            const QByteArray B = Read(1);
            if (B.isEmpty())
                return All;
            std::vector<TTelnetCommand> New;
            FDecoder.Feed(reinterpret_cast<const uint8_t*>(B.constData()), 1, FData, New);
            for (const auto& C : New) {
                All.push_back(C);
                if (Done(C))
                    return All;
            }
        }
    }
    // Answers the client's five line settings, each with Change applied to
    // its value; gives the settings as they were asked.
    std::vector<TTelnetCommand>
    AnswerSettings(const std::function<QByteArray(uint8_t, QByteArray)>& Change = {}) {
        std::vector<TTelnetCommand> Settings;
        ReadCommands([&](const TTelnetCommand& C) {
            if (C.Verb == telnet::SB && C.Option == telnet::COMPORT)
                Settings.push_back(C);
            return Settings.size() == 5;
        });
        QByteArray Out;
        for (const auto& S : Settings) {
            const uint8_t Code = uint8_t(S.Data[0]);
            const QByteArray Value = Change ? Change(Code, S.Data.mid(1)) : S.Data.mid(1);
            Out += ComPortCommand(uint8_t(Code + telnet::ServerOffset), Value);
        }
        Send(Out);
        return Settings;
    }
    // A hostile server: sends Piece again and again, never reading, up to
    // Bytes or until Stop or the client has gone, never blocking, so the
    // script always ends.
    void Flood(const QByteArray& Piece, qsizetype Bytes, const std::atomic<bool>& Stop) {
        qsizetype Sent = 0;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs);
        while (Sent < Bytes && !Stop && std::chrono::steady_clock::now() < Deadline) {
            pollfd P{Fd, POLLOUT, 0};
            if (poll(&P, 1, 20) <= 0)
                continue;
            const ssize_t N =
                send(Fd, Piece.constData(), size_t(Piece.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (N < 0 && errno != EAGAIN)
                return;
            Sent += N > 0 ? N : 0;
        }
    }
    void Send(const QByteArray& Out) {
        send(Fd, Out.constData(), size_t(Out.size()), MSG_NOSIGNAL);
    }

    int Fd = -1;
    QByteArray FData; // data bytes the decoder saw

private:
    int FListen = -1;
    uint16_t FPort = 0;
    std::thread FThread;
    TTelnetDecoder FDecoder;
};
