#include "module/Jobs.h"

#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/NoReply.h"
#include "module/SetupCompare.h"
#include "platform/AppServices.h"
#include "platform/Win1252.h"

#include <algorithm>

namespace {

// Runs Body as one exchange on Runner and writes how it ended into Result's
// record.
void RunExchange(TExchangeRunner& Runner, const TJobLink& Line, TJobResult& Result,
                 const std::function<void()>& Body) {
    TModuleRecord& Record = Result.Record;
    Record.Port = Line.PortName;
    Record.Source = Line.Source;
    Record.Station = Line.Station;
    Record.Technician = Line.Technician;
    bool Ran = false;
    try {
        Ran = Runner.Run(Body);
    } catch (...) {
        if (Application().Terminated()) {
            SetClosed(Record);
        } else {
            RecordFailure(Record, std::current_exception());
            Result.Failure = std::current_exception();
        }
    }
    if (!Ran && Record.Result == rrOk) {
        // Ended quietly: the program closing, or a device lost and reported.
        if (Application().Terminated())
            SetClosed(Record);
        else
            SetPortLost(Record);
    }
    Record.Time = QDateTime::currentDateTimeUtc();
}

void RunExchange(const TJobLink& Line, TJobResult& Result, const std::function<void()>& Body) {
    TExchangeRunner Runner(Line.Link, Line.PortName);
    RunExchange(Runner, Line, Result, Body);
}

// The IDs and number a setup holds, as the window shows them after a read.
void IdsOf(TModuleRecord& Record, const TModulSetup& Setup, TModuleType Type) {
    const TSetupSelection Sel = ReadSetup(Setup);
    Record.Id = ModuleIdText(Sel.Id);
    Record.Number = NumberText(Sel.Number);
    Record.OutputId = TypeFacts(Type).OutputId ? ModuleIdText(Sel.OutputId) : QString();
}

// Trimming takes off the reply's line ending.
void Identified(TModuleRecord& Record, const TIdentity& Identity) {
    Record.ModuleName = FromAnsi(Identity.Reply).trimmed();
}

// The module programmed before whose IDs and number the module's setup
// Kept holds, if any: a module of the same type with the same address is
// the same module.
std::optional<TProgrammedModule> HeldBy(const QList<TProgrammedModule>& Before,
                                        const TModulSetup& Kept, TModuleType Type) {
    const TProgrammedModule Found = ProgrammedModule(Kept, Type);
    for (const TProgrammedModule& M : Before)
        if (M.Type == Type && M.Id == Found.Id &&
            M.Number.compare(Found.Number, Qt::CaseInsensitive) == 0)
            return M;
    return std::nullopt;
}

} // namespace

void RunJobExchange(TExchangeRunner& Runner, const TJobLink& Line, TJobResult& Result,
                    const std::function<void()>& Body) {
    RunExchange(Runner, Line, Result, Body);
}

// Raises the original exception with its own type. A refused or closed job, or a verify mismatch,
// stores none and passes through.
void TJobResult::ThrowFailure() const {
    if (Failure)
        std::rethrow_exception(Failure);
}

TProgrammedModule ProgrammedModule(const TModulSetup& Setup, TModuleType Type) {
    TModuleRecord Ids;
    IdsOf(Ids, Setup, Type);
    return TProgrammedModule{Type, Ids.Id, Ids.Number};
}

QString InPlaceText(const TProgrammedModule& Module) {
    if (Module.PlanRow > 0)
        return QStringLiteral("Modulet er allerede programmeret som række %1 (%2)")
            .arg(Module.PlanRow)
            .arg(Module.Place);
    return QStringLiteral("Modulet er allerede programmeret som %1 nr. %2")
        .arg(Module.Id, Module.Number);
}

TProgramStep BatchStep(const QString& Port, const QList<TModuleRecord>& NewestFirst) {
    TProgramStep Step;
    for (const TModuleRecord& R : NewestFirst) {
        if (R.Operation != roProgram || R.Result != rrOk || R.Port != Port || !R.Type)
            continue;
        Step.MayBeInPlace << TProgrammedModule{*R.Type, R.Id, R.Number};
        break;
    }
    return Step;
}

QByteArray SetupCharacters(const TModulSetup& Setup, TModuleType Type) {
    return QByteArray(Setup.data(), TypeFacts(Type).SetupLength);
}

// The output ID is copied only for a type that has one, so a value left in the form from another
// type does not reach the record. With no type selected it is left out too.
TModuleRecord FormRecord(TRecordOperation Operation, const TSetupFormValues& Values) {
    TModuleRecord Record;
    Record.Operation = Operation;
    Record.Type = Values.Type;
    Record.Id = Values.Id;
    Record.Number = Values.Number;
    if (Values.Type && TypeFacts(*Values.Type).OutputId)
        Record.OutputId = Values.OutputId;
    return Record;
}

TJobResult RefusedJob(TRecordOperation Operation, const TSetupFormValues& Values,
                      const QString& Warning) {
    TJobResult Result;
    Result.Record = FormRecord(Operation, Values);
    Result.Record.Result = rrRefused;
    Result.Record.Message = Warning;
    return Result;
}

// The handler fills in name and type during the exchange, so a read that fails after
// identification still records which module answered.
TJobResult ReadJob(const TJobLink& Line, const TIdentifiedHandler& OnIdentified) {
    TJobResult Result;
    TModuleRecord& Record = Result.Record;
    Record.Operation = roRead;
    RunExchange(Line, Result, [&] {
        Result.Setup = ReadModule(Line.Link, [&](const TIdentity& Identity) {
            Identified(Record, Identity);
            Record.Type = Identity.Type;
            if (OnIdentified)
                OnIdentified(Identity);
        });
    });
    if (Result.Setup && Record.Result == rrOk) {
        // Record.Type is dereferenced on the strength of the handler having run before ReadModule
        // returned a setup.
        Record.Setup = SetupCharacters(*Result.Setup, *Record.Type);
        IdsOf(Record, *Result.Setup, *Record.Type);
    } else {
        // A setup is handed out only with a record at rrOk; callers can take its presence as a
        // completed read.
        Result.Setup.reset();
    }
    return Result;
}

TJobResult ProgramJob(const TJobLink& Line, const TModulSetup& Setup,
                      std::optional<TModuleType> Selected, bool Verify,
                      const TIdentifiedHandler& OnIdentified, const TProgramStep& Step) {
    TJobResult Result;
    TModuleRecord& Record = Result.Record;
    Record.Operation = roProgram;
    Record.Type = Selected;
    Record.Plan = Step.Plan;
    Record.Place = Step.Place;
    Record.PlanRow = Step.PlanRow;
    // With none selected the characters are those of the shortest record.
    const TModuleType Shape = Selected.value_or(mdDigInp);
    Record.Setup = SetupCharacters(Setup, Shape);
    IdsOf(Record, Setup, Shape);
    Result.Setup = Setup;
    // Only a module of the type of one programmed before can be that one;
    // any other is written without being asked, at no exchange more.
    TBeforeWrite BeforeWrite;
    if (Selected && std::any_of(Step.MayBeInPlace.begin(), Step.MayBeInPlace.end(),
                                [&](const TProgrammedModule& M) { return M.Type == *Selected; }))
        BeforeWrite = [&](const TIdentity&) {
            const std::optional<TModulSetup> Kept = ReadSetupBeforeWrite(Line.Link, *Selected);
            if (!Kept)
                return false;
            Result.InPlace = HeldBy(Step.MayBeInPlace, *Kept, *Selected);
            return !Result.InPlace;
        };
    TProgramOutcome Outcome = poClosed;
    std::optional<TModulSetup> ReadBack;
    RunExchange(Line, Result, [&] {
        Outcome = ProgramModule(
            Line.Link, Setup, Selected,
            [&](const TIdentity& Identity) {
                Identified(Record, Identity);
                if (Identity.Type != Selected) {
                    Record.Result = rrWrongType;
                    Record.Type = Identity.Type;
                }
                if (OnIdentified)
                    OnIdentified(Identity);
            },
            BeforeWrite);
        // In the same exchange: nothing else may reach the module between
        // what it was sent and what it says it keeps.
        if (Outcome == poProgrammed && Verify)
            ReadBack = ReadBackSetup(Line.Link, *Selected);
    });
    Result.Written = Outcome == poProgrammed;
    if (Record.Result != rrOk) {
        Result.InPlace.reset();
        return Result;
    }
    if (Outcome == poHeld && Result.InPlace) {
        Record.Result = rrRefused;
        Record.Message = InPlaceText(*Result.InPlace);
        return Result;
    }
    if (Outcome != poProgrammed || (Verify && !ReadBack)) {
        Result.InPlace.reset();
        SetClosed(Record);
        return Result;
    }
    if (ReadBack) {
        Record.ReadBack = SetupCharacters(*ReadBack, *Selected);
        const QList<TSetupDifference> Differences = CompareSetups(Setup, *ReadBack, *Selected);
        if (!Differences.isEmpty()) {
            Record.Result = rrVerifyMismatch;
            Record.Message = QStringLiteral("Modulet svarer ikke til det programmerede\n") +
                             DifferencesText(Differences);
        }
    }
    return Result;
}

namespace {

TModuleRecord TestRecord(TRecordOperation Operation, const TModuleTarget& Target) {
    TModuleRecord Record;
    Record.Operation = Operation;
    Record.Type = Target.Type;
    Record.Id = FromAnsi(Target.Id);
    Record.Number = FromAnsi(Target.Number);
    Record.OutputId = FromAnsi(Target.OutputId);
    return Record;
}

// One test inside a running exchange; its values go to Values as they come.
void TestPass(TComUnit& Link, const TModuleTarget& Target, QJsonObject& Values,
              const TTestValueHandler& OnValue) {
    // Cleared of any value first, so a pass that fails before its reply does not show the number
    // from the pass before.
    Values = TestValues(Target, std::nullopt);
    TestModule(Link, Target, [&](int32_t Value) {
        Values = TestValues(Target, Value);
        if (OnValue)
            OnValue(Value);
    });
}

} // namespace

TJobResult TestJob(const TJobLink& Line, const TModuleTarget& Target,
                   const TTestValueHandler& OnValue) {
    TJobResult Result;
    Result.Record = TestRecord(roTest, Target);
    // Lives outside the exchange so that values received before a failure still reach the record.
    QJsonObject Values;
    RunExchange(Line, Result, [&] { TestPass(Line.Link, Target, Values, OnValue); });
    Result.Record.Values = Values;
    return Result;
}

TJobResult ContinuousTestJob(const TJobLink& Line, const TModuleTarget& Target,
                             const TContinuousTest& Run) {
    TJobResult Result;
    TModuleRecord& End = Result.Record;
    End = TestRecord(roTestEnd, Target);
    End.Port = Line.PortName;
    End.Source = Line.Source;
    End.Station = Line.Station;
    End.Technician = Line.Technician;
    // The link stays reserved between the passes too, so no other exchange
    // can slip into the run.
    TExchangeRunner Runner(Line.Link, Line.PortName);
    if (Run.OnStart) {
        TModuleRecord Start = TestRecord(roTestStart, Target);
        Start.Port = Line.PortName;
        Start.Source = Line.Source;
        Start.Station = Line.Station;
        Start.Technician = Line.Technician;
        Run.OnStart(Start);
    }
    QJsonObject Values;
    bool Opened = false;
    int Misses = 0, InRow = 0;   // passes missed, all and the last in a row
    std::exception_ptr LastMiss; // the miss that ended the run
    const auto Interrupted = [&] {
        return (Run.Interrupted && Run.Interrupted()) || Application().Terminated();
    };
    try {
        // Each pass: the pause, the test, the events served once, then the
        // stop is looked at. A stop heard in the pause still lets that pass's
        // test run; the loop ends after it.
        for (;;) {
            Line.Link.Pause(Run.Pause);
            if (Interrupted())
                break;
            // A device lost in the pause was reported by the port component,
            // which closed the port: opening it again would only tell the
            // technician a second time.
            if (Opened && !Line.Link.PortOpen()) {
                SetPortLost(End);
                break;
            }
            const TModuleTarget Pass = Run.NextPass ? Run.NextPass() : Target;
            std::exception_ptr Miss;
            if (!Runner.Run([&] {
                    try {
                        if (Run.OnPass)
                            Run.OnPass(true);
                        struct TPassEnd {
                            const TContinuousTest& Run;
                            ~TPassEnd() {
                                if (Run.OnPass)
                                    Run.OnPass(false);
                            }
                        } PassEnd{Run};
                        TestPass(Line.Link, Pass, Values, Run.OnValue);
                    } catch (const ENoReply&) {
                        // Not reported as the runner reports a failure: the
                        // run tells a miss as one of its passes.
                        // A device gone under the wait is no miss.
                        if (!Run.Missed || !Line.Link.PortOpen())
                            throw;
                        Miss = std::current_exception();
                    }
                })) {
                // Ended quietly: closed, or a device lost and told.
                if (Application().Terminated())
                    SetClosed(End);
                else
                    SetPortLost(End);
                break;
            }
            Opened = true;
            ++End.Count;
            if (Miss) {
                ++Misses;
                ++InRow;
                if (!Run.Missed(Miss, InRow)) {
                    RecordFailure(End, Miss);
                    Result.Failure = LastMiss = Miss;
                    break;
                }
            } else {
                InRow = 0;
            }
            Application().ProcessMessages();
            if ((Run.Stopped && Run.Stopped()) || Interrupted())
                break;
        }
    } catch (...) {
        if (Application().Terminated()) {
            SetClosed(End);
        } else {
            RecordFailure(End, std::current_exception());
            Result.Failure = std::current_exception();
        }
    }
    // Closing ends a run as a stop does: no pass failed. Misses the run
    // went on after are counted passes; the one it ended on is among them.
    const bool EndedOnMiss = Result.Failure && Misses > 0 && Result.Failure == LastMiss;
    End.Failures = Misses + (EndedOnMiss || End.Result == rrOk || End.Result == rrClosed ? 0 : 1);
    End.Values = Values;
    End.Time = QDateTime::currentDateTimeUtc();
    return Result;
}

TJobResult LoadSetupJob(const QString& FileName, std::optional<TModuleType> Current,
                        const QString& Source,
                        const std::function<int64_t(const QString&)>& SizeOf) {
    TJobResult Result;
    TModuleRecord& Record = Result.Record;
    Record.Operation = roFileLoad;
    Record.File = FileName;
    Record.Source = Source;
    try {
        Result.FileSize = SizeOf(FileName);
        if (Result.FileSize != 11 && Result.FileSize != 14) {
            Record.Result = rrRefused;
            Record.Message = QStringLiteral("Forkert filformat");
            return Result;
        }
        Result.NameType = TypeFromFileName(FileName);
        Result.Setup = ReadSetupFile(FileName, Result.FileSize);
    } catch (...) {
        RecordFailure(Record, std::current_exception());
        Result.Failure = std::current_exception();
        return Result;
    }
    Record.Setup = QByteArray(Result.Setup->data(), int(Result.FileSize));
    switch (Result.NameType.Kind) {
    case TNameType::nkType:
        Record.Type = Result.NameType.Type;
        break;
    case TNameType::nkKeep:
        Record.Type = Current;
        break;
    case TNameType::nkNone:
        break;
    }
    IdsOf(Record, *Result.Setup, Record.Type.value_or(mdDigInp));
    return Result;
}

// The caller's record supplies the type and IDs, while operation, file and setup are overwritten
// here. All 14 positions are recorded whatever the type, and the setup is returned even if writing
// fails.
TJobResult SaveSetupJob(const QString& FileName, const TModulSetup& Setup, TModuleRecord Record) {
    TJobResult Result;
    Result.Record = std::move(Record);
    Result.Record.Operation = roFileSave;
    Result.Record.File = FileName;
    Result.Record.Setup = QByteArray(Setup.data(), int(Setup.size()));
    Result.Setup = Setup;
    try {
        WriteSetupFile(FileName, Setup);
    } catch (...) {
        RecordFailure(Result.Record, std::current_exception());
        Result.Failure = std::current_exception();
    }
    return Result;
}
