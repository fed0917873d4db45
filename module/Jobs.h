#pragma once
// The jobs a technician starts: read a module, program it (and verify what it
// keeps), load and save a setup file, one test, a continuous test; a plan's
// whole-line test and programming steps are in module/LineTest.h and
// module/PlanProgress.h. Each runs its exchanges through TExchangeRunner and
// gives back one filled TModuleRecord, failures included, whoever started
// it: a window, dinctl or a plan. The record's Result tells the failures
// apart by their kind.
//
// A job shows nothing. The failure that ended it travels with its result, so
// a front end shows it as its own boundary shows any failure (a window's
// box, dinctl's stderr line); failures told already (a device lost, reported
// by the port component) and closing the program carry none.

#include "link/ModuleOps.h"
#include "link/Protocol.h"
#include "module/ModuleRecord.h"
#include "module/SetupFile.h"
#include "module/SetupRecord.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class TComUnit;
class TExchangeRunner;

// Where a job's exchanges go, and who runs it.
struct TJobLink {
    TComUnit& Link;
    QString PortName;
    QString Source = QStringLiteral("dinprog"); // "dinprog" or "dinctl"
    // The station the record names (StationName in records/ModuleLog.h);
    // empty leaves it to the module log, which stamps its own.
    QString Station = QString();
    // Who does the work (the technician's name); empty leaves it to the
    // module log, which stamps the one set (records/Settings.h).
    QString Technician = QString();
};

// A module programmed before, by the IDs and number its setup holds, that
// may still be on the adapter when the next one is to be programmed.
struct TProgrammedModule {
    TModuleType Type = mdDigInp;
    QString Id, Number;
    // The plan's row it was programmed as (its spreadsheet row number and
    // place); 0 for a module of a batch.
    int PlanRow = 0;
    QString Place = QString();
};

// The module Setup makes of a module of Type, by the IDs and number it holds.
TProgrammedModule ProgrammedModule(const TModulSetup& Setup, TModuleType Type);

// "Modulet er allerede programmeret som række N (PLACE)", or for a batch's
// module "Modulet er allerede programmeret som ID nr. N".
QString InPlaceText(const TProgrammedModule& Module);

// A programming as a step of a plan or of a batch.
struct TProgramStep {
    // The plan's row the record is of; an empty Plan for none.
    QString Plan, Place;
    int PlanRow = 0;
    // Modules programmed before that may still be on the adapter. When one
    // is of the type to program, the module's setup is read between its
    // identification and the write; a module that holds the IDs and number
    // of one of them is that module, left in place, and is not written.
    QList<TProgrammedModule> MayBeInPlace;
};

// The first module of a batch on Port: the module programmed last on Port
// (the newest programming that ended ok among NewestFirst, whoever did it)
// may still be on the adapter.
TProgramStep BatchStep(const QString& Port, const QList<TModuleRecord>& NewestFirst);

struct TJobResult {
    TModuleRecord Record;
    // The failure as thrown, to show at the front end's boundary (see above).
    std::exception_ptr Failure;
    // Read: the setup the module gave. Load: the file's. Program: what was sent.
    std::optional<TModulSetup> Setup;
    // Load: the file's size (11 or 14) and what its name says of the type.
    int64_t FileSize = 0;
    TNameType NameType;
    // Program: the module on the adapter is this one, programmed before and
    // still in place; nothing was written (the record: refused, saying so).
    std::optional<TProgrammedModule> InPlace;
    // Line test: a record per round begun, in order.
    QList<TModuleRecord> Rounds;
    // Program: the setup was sent to the module (a stop after it leaves the
    // module written, not verified).
    bool Written = false;

    bool Ok() const { return Record.Result == rrOk; }
    // Rethrows the failure, if one is to be shown.
    void ThrowFailure() const;
};

// The record a job on the window's or the command line's values starts
// from: the selected type, the IDs and the number as typed.
TModuleRecord FormRecord(TRecordOperation Operation, const TSetupFormValues& Values);

// A job the checks of its values refused before anything was sent or
// written: the record says so with the warning's text.
TJobResult RefusedJob(TRecordOperation Operation, const TSetupFormValues& Values,
                      const QString& Warning);

// Identifies the module and reads its setup. The record carries the name,
// the type found, the setup characters of that type and the IDs and number
// they hold.
TJobResult ReadJob(const TJobLink& Line, const TIdentifiedHandler& OnIdentified = {});

// Programs Setup into a module of the Selected type (with none selected,
// every module is of another type) and, with Verify, reads it back in the
// same exchange and compares. Another type: rrWrongType with the type found,
// nothing sent. A read-back that differs: rrVerifyMismatch, the message
// naming each field "sent / read". As a Step of a plan or a batch, a module
// left in place ends it before the write: rrRefused, InPlace set.
TJobResult ProgramJob(const TJobLink& Line, const TModulSetup& Setup,
                      std::optional<TModuleType> Selected, bool Verify,
                      const TIdentifiedHandler& OnIdentified = {}, const TProgramStep& Step = {});

// One test of Target, its values (read or set) in the record's "values".
TJobResult TestJob(const TJobLink& Line, const TModuleTarget& Target,
                   const TTestValueHandler& OnValue = {});

// A continuous test: a test of Target, as NextPass gives it before each
// pass (outputs ticked during the run go with the next pass), after each
// pause of Pause seconds, until Stopped says so or a pass fails. Stopped is
// asked after each pass, once its events are served, so a stop heard in the
// pause still lets that pass run; Interrupted, like the program's closing, is
// asked after the pause too and ends the run before another exchange. The
// link stays busy from the first pass to the last. OnStart has the run's
// start record before the first pass. The result is the run's end: Count
// passes, the last values, and the failure that ended it; a device lost
// during a pause ends the run as lost, without opening the port again.
struct TContinuousTest {
    std::function<TModuleTarget()> NextPass;
    std::function<bool()> Stopped;
    std::function<bool()> Interrupted;
    TTestValueHandler OnValue;
    std::function<void(const TModuleRecord&)> OnStart;
    // True as a pass's exchange starts, false when it ends, a failure included.
    std::function<void(bool Running)> OnPass;
    // A pass the module did not answer (no reply, or one not of its form)
    // ends the run, unless Missed is set: then the pass counts among the
    // run's Failures and the run goes on while Missed, told the failure and
    // how many passes in a row missed, says so. A module that answers now
    // and then can be watched.
    std::function<bool(const std::exception_ptr& Failure, int InRow)> Missed;
    double Pause = 0.3;
};
TJobResult ContinuousTestJob(const TJobLink& Line, const TModuleTarget& Target,
                             const TContinuousTest& Run);

// Loads a setup file: refused ("Forkert filformat") unless it holds 11 or 14
// bytes by SizeOf (a test may act between the size check and the read). The
// record carries the file, its bytes, the type its name says (Current where
// the name's letters are of no type, none where the name carries none) and
// the IDs and number the bytes hold.
TJobResult LoadSetupJob(const QString& FileName, std::optional<TModuleType> Current,
                        const QString& Source = QStringLiteral("dinprog"),
                        const std::function<int64_t(const QString&)>& SizeOf = SetupFileSize);

// Saves Setup (14 bytes) to FileName; Record starts from FormRecord.
TJobResult SaveSetupJob(const QString& FileName, const TModulSetup& Setup, TModuleRecord Record);

// Runs Body as one exchange on Runner and writes how it ended into Result's
// record, as every job does: the port, the source, the station, and a
// failure by its kind (closing the program: closed; a device lost and told
// already: lost). For a job whose exchange is of its own shape.
void RunJobExchange(TExchangeRunner& Runner, const TJobLink& Line, TJobResult& Result,
                    const std::function<void()>& Body);

// The setup characters a module of Type keeps, as a record carries them.
QByteArray SetupCharacters(const TModulSetup& Setup, TModuleType Type);
