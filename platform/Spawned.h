#pragma once
// A program that a test runs beside itself (dinctl, bash, PostgreSQL's tools),
// with its output caught. Started with posix_spawn, whose child runs no code
// of this process before it execs: QProcess starts its children with vfork
// semantics, and the child then runs ThreadSanitizer's hooks in this
// process's memory, after which ThreadSanitizer no longer sees the test's
// locks and reports every later lock-guarded access as a race.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

class TSpawned {
public:
    // Program is looked up on PATH unless it holds a slash. Environment:
    // NAME=VALUE entries that stand in for this process's own.
    TSpawned(const QString& Program, const QStringList& Arguments,
             const QStringList& Environment = {});
    ~TSpawned(); // a child still running is killed
    TSpawned(const TSpawned&) = delete;
    TSpawned& operator=(const TSpawned&) = delete;

    bool Started() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }
    void Signal(int Number) const;

    // Until more standard output has come or Ms have passed: whether some came.
    bool WaitForOutput(int Ms);
    // Until the child has ended and both its outputs are read, or Ms have
    // passed: whether it ended.
    bool WaitForFinished(int Ms);
    bool Finished() const { return FFinished; }
    // Ended by exit, not by a signal, and its status.
    bool NormalExit() const;
    int ExitCode() const;

    // What it wrote so far, taken out.
    QByteArray TakeOutput();
    QByteArray TakeErrors();

private:
    // Reads what is there and notes the child's end; waits up to Ms for
    // either. Whether output came.
    bool Pump(int Ms);
    void Reap();

    pid_t FPid = -1;
    int FOut = -1, FErr = -1, FPidFd = -1;
    QByteArray FOutput, FErrors;
    bool FFinished = false;
    int FStatus = 0;
};
