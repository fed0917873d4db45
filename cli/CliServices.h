#pragma once
// What the command line puts where the windows have boxes and a close button:
// a dialog service that writes each box as one line on standard error, the
// interrupt (Ctrl+C) heard between requests, and the per-exchange log of
// --log.

#include "link/LineWatch.h"
#include "platform/Dialogs.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
class TComUnit;

// One line per box: "dinctl: CONTEXT: text". Boxes that the port component
// shows on its own (a vanished device) reach the technician this way; the
// service remembers that a failure was told, for the exit status.
class TLineDialogs final : public TDialogService {
public:
    explicit TLineDialogs(std::function<void(const QString&)> Err) : FErr(std::move(Err)) {}

    void MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type) override;
    std::optional<QString> SaveFileName(const TFileDialogOptions&) override { return {}; }
    std::optional<QString> OpenFileName(const TFileDialogOptions&) override { return {}; }

    // Writes one error line about Context (a port or a file): the lines of
    // Text joined, blanks at the ends cut.
    void Error(const QString& Context, const QString& Text);

    QString Context; // the port or file the command is about
    // While a batch waits for a module to be removed, its device vanishing
    // is what it waits for: no line, no failure.
    bool Quiet = false;
    bool Reported = false; // a failure was told

private:
    std::function<void(const QString&)> FErr;
};

// Ctrl+C (SIGINT) and SIGTERM as a flag the commands look at between
// requests: the handler only writes a byte to a pipe, which the event loop
// hears, so a request in progress always completes. Installed for the
// object's lifetime.
//
// What cannot wait for the next pause ends at once (End: the application is
// told to terminate, as when the window closes, and every wait of the link
// and the network device stops): SIGTERM, which a system sends to have a
// program gone within seconds; a second Ctrl+C; and one that comes while
// Opening says no exchange is under way yet, so nothing is left half done.
class TInterrupt {
public:
    TInterrupt();
    ~TInterrupt();
    TInterrupt(const TInterrupt&) = delete;
    TInterrupt& operator=(const TInterrupt&) = delete;

    bool Requested() const { return FRequested; }
    void Request() { FRequested = true; }
    void End();
    bool Ended() const { return FEnded; }
    // Also runs when the signal is heard (a batch passes it on to the
    // processes of its other ports).
    std::function<void(int Signal)> OnSignal;
    // Whether the port is being opened, no request sent on it yet.
    std::function<bool()> Opening;

private:
    void Heard(int Signal);

    std::unique_ptr<QSocketNotifier> FNotifier;
    bool FRequested = false;
    bool FEnded = false;
};

// --log FILE: one JSON line per exchange - time, port, request, reply, reply
// time in ms, result - appended as each exchange ends.
class TExchangeLog {
public:
    // Throws EUsageError naming the file when it cannot be opened for
    // appending. FileName "-" writes the lines to Out (standard output).
    TExchangeLog(const QString& FileName, TComUnit& Link,
                 std::function<void(const QString&)> Out = {});
    ~TExchangeLog();
    TExchangeLog(const TExchangeLog&) = delete;
    TExchangeLog& operator=(const TExchangeLog&) = delete;

private:
    void Heard(const TLineEvent& Event);
    void Write(const TLineEvent& Request, const QString& Result, const TLineEvent* Reply);

    QFile FFile;
    std::function<void(const QString&)> FOut; // "-"
    TComUnit& FLink;
    int FWatch = 0;
    std::optional<TLineEvent> FRequest; // sent, its reply not heard yet
};
