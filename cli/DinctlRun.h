#pragma once
// One run of dinctl: the parsed command line, the link and the services
// every command shares (the stderr boxes, Ctrl+C, --log, the module log and
// --json). Each command is a function of its own file that takes this.

#include "cli/CliServices.h"
#include "cli/Dinctl.h"
#include "cli/DinctlOptions.h"
#include "link/DataCom.h" // ECommError: the port's failures, as the link hands them on
#include "module/Jobs.h"
#include "module/ModuleRecord.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TComUnit;

class TDinctlRun {
public:
    explicit TDinctlRun(const TDinctlIo& Io);
    ~TDinctlRun();
    TDinctlRun(const TDinctlRun&) = delete;
    TDinctlRun& operator=(const TDinctlRun&) = delete;

    // Parses Arguments by the table and runs the command: the exit status.
    int Run(const QStringList& Arguments);

    // The command line.
    QString Value(const char* Name) const { return FParser.value(QString::fromLatin1(Name)); }
    bool Set(const char* Name) const { return FParser.isSet(QString::fromLatin1(Name)); }
    QString Command;   // its name
    QStringList Files; // the arguments after it
    QStringList Ports; // every -p, in order
    QString Port;      // the first
    bool Json = false; // --json
    // A positive whole number option (--count, --max-missed, --timeout):
    // Fallback when not given; refuses anything else (usage).
    int PositiveValue(const char* Name, int Fallback, int Most = 1000000000) const;
    // No line for a failure of OnModule: a batch waiting for a module takes
    // a silent or missing one as not there yet.
    bool Silent = false;

    const TDinctlIo& Io() const { return FIo; }
    TLineDialogs& Dialogs() { return FDialogs; }
    TInterrupt& Interrupt() { return *FInterrupt; }
    void Say(const QString& Line) { FIo.Out(Line); }
    // A line of progress or a summary: standard error, so standard output
    // holds only the data a script reads.
    // -q silences them.
    void Note(const QString& Line) {
        if (!FQuiet)
            FIo.Err(Line);
    }
    // A step of progress ("venter på modul"): on a terminal it takes the
    // place of the step before, which the next line of standard error
    // clears; elsewhere a line per step, as Note. -q silences it.
    void Progress(const QString& Line);
    // The one line that says what a run did, on standard error. A run Ctrl+C
    // ended without one gets "PORT: afbrudt".
    void Summary(const QString& Line) {
        Note(Line);
        FSummarized = true;
    }
    // The module log's records, every station's when the shared log is set,
    // newest first: searched off this thread, so Ctrl+C and SIGTERM are heard
    // while a server holds the search. An end (SIGTERM, a single operation's
    // Ctrl+C) ends the run there (exit 130); a batch's Ctrl+C, which asks it
    // to stop, gets this station's records at once.
    QList<TModuleRecord> LogRecords();
    // Standard input, for a setup or a plan named "-": at most Most bytes,
    // read once (a second "-" gets nothing).
    QByteArray StandardInput(qint64 Most);

    // The link, and --log on it, made on first use.
    TComUnit& Link();
    // Refuses a missing port and a name that stands for no device (usage),
    // then makes the link; failures name the port from here on.
    void CheckPort();

    // --type, required: refuses a missing or unknown type (usage).
    TModuleType RequiredType() const;

    TModuleRecord NewRecord(TRecordOperation Operation) const;
    // Where a job's exchanges go: the link on Port, for dinctl.
    TJobLink JobLink();
    // Who the records say did the work: --technician, else the name set in
    // the program (Indstillinger > Tekniker...); empty when neither is.
    QString Technician() const;
    // Runs Job and notes whether it sent anything, so a failure of the port
    // is told as one of opening it or of the line.
    TJobResult RunJob(const std::function<TJobResult(const TJobLink&)>& Job);
    // Operation in one exchange on Port, its end written into Record as the
    // jobs write theirs: for what no job does (identify, a batch's waits).
    TJobResult RunExchange(TModuleRecord Record, const std::function<void()>& Operation);
    // How the job that gave Result ended: its failure told in one line on
    // standard error (unless Silent, or told already), and the exit status.
    int Ended(const TJobResult& Result);
    // Appends Record to the module log and, with --json, prints it.
    void Finish(const TModuleRecord& Record);
    // Appends Record to the module log.
    void Append(const TModuleRecord& Record);
    // Whether this run added to the module log, so the shared log has
    // something new to take.
    bool Appended() const { return FAppended; }
    // Until the module on the port no longer answers, or its device has gone:
    // the port is not opened again meanwhile, so a module plugged in at once
    // in its place is taken for the next one. Quiet; Ctrl+C ends it.
    void WaitForRemoval();
    // With --json, prints Record in the one shape of dinctl's lines
    // (cli/DinctlRecord.h): the log's record, its type and setup decoded.
    void Show(const TModuleRecord& Record);

private:
    void Parse(const QStringList& Arguments);
    int Dispatch();

    TDinctlIo FIo;
    TLineDialogs FDialogs;
    QCommandLineParser FParser;
    std::unique_ptr<TComUnit> FLink;
    std::unique_ptr<TExchangeLog> FLog;
    std::unique_ptr<TInterrupt> FInterrupt;
    int FRequests = 0;  // requests sent on the link
    bool FSent = false; // the last job sent a request
    bool FAppended = false;
    uint32_t FReplyTimeoutMs = 2000;        // --timeout
    bool FReadInput = false;                // standard input was read
    bool FSummarized = false;               // the run's summary was given
    bool FQuiet = false;                    // -q
    bool FRedrawn = false;                  // a progress line stands on the terminal
    std::unique_ptr<TExchangeLog> FVerbose; // -v: the exchanges on standard error
};

// Setup characters as text; a control character shows as \xNN so one line
// stays one line.
QString CharactersText(const QByteArray& Bytes);

// A failure of the port itself in the command line's Danish, by its kind
// (busy, forbidden, missing, lost, other), never in the port component's
// English: what dinctl prints after "PORT: ". Opening says whether the
// port was being opened, where a device that fails has no hardware behind it.
QString PortFailureText(const ECommError& Error, const QString& Port, bool Opening);

// Refuses (usage) a port name that stands for no device.
void CheckPortExists(const QString& Port);

// The port without -p: DINCTL_PORT, else the port the window remembers,
// else none (empty).
QString DefaultPort();

// A JSON object on one line.
QString JsonLine(const QJsonObject& Object);
