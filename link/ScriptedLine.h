#pragma once
// A module line for tests that pins the timing of exchanges: the link on a
// scripted device and a scripted clock, and a module that answers each request
// the moment it is complete. Every request is recorded with the tick at which
// its last byte went out, so a test sees the gaps the pauses make.

#include "comm/SerialFake.h"
#include "link/DataCom.h"
#include "link/ScriptedApplication.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TScriptedLine {
public:
    // Answer gives the reply line to a request (CR LF of test requests cut
    // off), or nothing for a request a module does not answer.
    explicit TScriptedLine(std::function<QByteArray(const QByteArray& Request)> Answer)
        : FAnswer(std::move(Answer)) {
        // A reply is as good as arrived on any pass that serves events, the
        // posted-only ones included.
        App.OnProcess = [this] { Serve(); };
        App.OnPosted = [this] { Serve(); };
        Link.ReplyTimeoutMs = 2000;
    }
    ~TScriptedLine() {
        if (Link.PortOpen())
            Link.ClosePort();
    }

    TScriptedApplication App; // first: the link's waits find it in force
    std::shared_ptr<TSerialFake> Device = std::make_shared<TSerialFake>();
    TComUnit Link{nullptr, Device};
    // Each complete request and the tick its last byte went at.
    std::vector<std::pair<uint32_t, QByteArray>> Requests;
    // Runs after each complete request is recorded; a test stops a run here.
    std::function<void(const QByteArray& Request)> OnRequest;

    void Open() { Link.OpenPort(QStringLiteral("/dev/ttyS0"), 9600, 1, 8, 'N'); }

    // The requests alone, in order.
    QList<QByteArray> Sent() const {
        QList<QByteArray> Result;
        for (const auto& R : Requests)
            Result << R.second;
        return Result;
    }
    // The ticks alone, in order.
    std::vector<uint32_t> Ticks() const {
        std::vector<uint32_t> Result;
        for (const auto& R : Requests)
            Result.push_back(R.first);
        return Result;
    }

    // Takes what was written since the last look; runs on every serving of
    // events, and a test calls it once more after an operation whose last
    // request no wait followed.
    // A request is complete at its line end, or as "***0" / "***1", which go
    // without one.
    void Serve() {
        const QByteArray Written = Device->Written();
        FPending += Written.mid(FTaken);
        FTaken = Written.size();
        for (;;) {
            qsizetype End = -1;
            if (FPending.startsWith("***0") || FPending.startsWith("***1"))
                End = 4;
            else if (const qsizetype Lf = FPending.indexOf('\n'); Lf >= 0)
                End = Lf + 1;
            if (End < 0)
                return;
            QByteArray Request = FPending.left(End);
            FPending.remove(0, End);
            if (Request.endsWith("\r\n"))
                Request.chop(2);
            Requests.emplace_back(App.Tick, Request);
            const QByteArray Reply = FAnswer(Request);
            if (!Reply.isEmpty())
                Link.StoreReceived(reinterpret_cast<const uint8_t*>(Reply.constData()),
                                   int32_t(Reply.size()));
            if (OnRequest)
                OnRequest(Request);
        }
    }

private:
    std::function<QByteArray(const QByteArray&)> FAnswer;
    QByteArray FPending;
    qsizetype FTaken = 0;
};
