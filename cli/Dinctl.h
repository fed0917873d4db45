#pragma once
// dinctl: the module operations of the main window from a terminal - list the
// ports, identify, read, program (with verify, one module or a batch) and
// test - on the same link, operations and exchange runner as the windows.
//
// Runs on the thread of a QCoreApplication, like the windows' handlers: the
// link's waits serve its events.

#include <QString>
#include <QStringList>
#include <functional>

// Exit statuses a script can trust.
enum TDinctlStatus {
    dsDone = 0,
    dsFailed = 1,       // the module or the line failed
    dsUsage = 2,        // the command line or a file named on it
    dsNotLogged = 3,    // done, but a record is not in the module log yet (kept in a spool file)
    dsInterrupted = 130 // Ctrl+C
};

struct TDinctlIo {
    std::function<void(const QString&)> Out; // one line of standard output
    std::function<void(const QString&)> Err; // one line of standard error
    // Bytes to standard output as they are (a setup file written to "-");
    // false when they could not be written.
    std::function<bool(const QByteArray&)> OutBytes;
    // Standard input, at most Most bytes of it (a setup or a plan read from
    // "-").
    std::function<QByteArray(qint64 Most)> In;
    // The system's error number of the first write to standard output that
    // failed (a full disk, a closed pipe), 0 while none has.
    std::function<int()> OutError;
    bool OutIsTerminal = false; // standard output is a terminal
    // Standard error is a terminal: Redraw puts Text (one line, no line end)
    // in place of what it put there last; empty Text clears it. Not set: a
    // line of progress is a line of Err.
    std::function<void(const QString& Text)> Redraw;
    // Whole lines of standard output (UTF-8, each with its line end) written
    // as they are, not flushed before the end: a long listing in few writes.
    // Empty: each line goes to Out.
    std::function<void(const QByteArray&)> OutBlock;
    // The dinctl executable, started once per port when -p is given several
    // times; empty refuses several ports.
    QString Self;
};

// Runs the command line Arguments (the program's name first) and gives the
// exit status.
int RunDinctl(const QStringList& Arguments, const TDinctlIo& Io);

// "Standardoutput kan ikke skrives: disken er fuld", for the error number
// of a failed write.
QString OutputErrorText(int Errno);

// The text of --help.
QString DinctlHelp();
