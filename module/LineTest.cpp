#include "module/LineTest.h"

#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/Exchanges.h"
#include "link/ModuleOps.h"
#include "link/NoReply.h"
#include "link/TestValues.h"
#include "platform/AppServices.h"
#include "platform/Exception.h"
#include "platform/Win1252.h"

#include <QJsonArray>
#include <QLocale>

namespace {

constexpr uint8_t LineFeed = 10;

bool Closing() {
    return Application().Terminated();
}

bool IsOutput(TModuleType Type) {
    return TypeFacts(Type).OutputModule();
}

// The address a module of the other family would answer on with the same ID
// and number: a digital module where an analog one was planned, or the
// other way round.
QByteArray OtherFamilyAddress(const TModuleTarget& Target) {
    const QByteArray Own = InputAddress(Target);
    QByteArray Other = Own;
    // The address ends in the family letter and one character of number, so the letter is the last
    // but one: A02A2 becomes A02D2.
    const qsizetype Letter = Own.size() - 2;
    Other[Letter] = Own[Letter] == 'D' ? 'A' : 'D';
    return Other;
}

// The link's reply bound, set for the line test's waits and put back after.
class TReplyBound {
public:
    TReplyBound(TComUnit& Link, uint32_t Ms) : FLink(Link), FSaved(Link.ReplyTimeoutMs) {
        FLink.ReplyTimeoutMs = Ms;
    }
    // Runs on ENoReply too, and also undoes the shorter bounds Ask sets while it passes over
    // foreign lines.
    ~TReplyBound() { FLink.ReplyTimeoutMs = FSaved; }
    TReplyBound(const TReplyBound&) = delete;
    TReplyBound& operator=(const TReplyBound&) = delete;

private:
    TComUnit& FLink;
    uint32_t FSaved;
};

} // namespace

int TLineRound::Missing() const {
    int Count = 0;
    for (const TLineModuleResult& M : Modules)
        Count += M.Answer == laSilent || M.Answer == laOtherType;
    return Count;
}

int TLineRound::Lost() const {
    int Count = 0;
    for (const TLineModuleResult& M : Modules)
        Count += M.Answer == laLost;
    return Count;
}

TLineTest::TLineTest(TPlan Plan, bool IncludeOutputs)
    : FPlan(std::move(Plan)), FIncludeOutputs(IncludeOutputs) {
    // One count per row, at the row's index; sized from FPlan, as the parameter has been moved
    // from.
    FMissing.fill(0, FPlan.Rows.size());
}

int TLineTest::MissingTotal() const {
    int Total = 0;
    for (int Count : FMissing)
        Total += Count;
    return Total;
}

std::optional<QByteArray> TLineTest::Ask(TComUnit& Link, const QByteArray& Request,
                                         const QByteArray& Address, int& ReplyMs) {
    // Taken before the request, so foreign lines use up the same bound instead of starting a new
    // one.
    const uint32_t Start = Application().GetTickCount();
    // What is left of an earlier module's late reply must not be read as
    // this one's.
    Link.ClearRx();
    QByteArray Line;
    try {
        TReplyBound Bound(Link, ReplyBoundMs);
        Line = TestExchange(Link, Request, false);
        while (!Line.startsWith(Address) && !Closing()) {
            const uint32_t Spent = Application().GetTickCount() - Start;
            // Also keeps the subtraction below from wrapping round. With 300 ms spent of 1000, the
            // next line gets 700.
            if (Spent >= ReplyBoundMs)
                return std::nullopt;
            Link.ReplyTimeoutMs = ReplyBoundMs - Spent;
            Line.clear();
            Link.ReadLine(Line, LineFeed);
        }
    } catch (const ENoReply&) {
        return std::nullopt; // the bound ran out
    }
    // Closing ends the loop without a match, so Line may belong to another module.
    if (Closing())
        return std::nullopt;
    ReplyMs = std::max(ReplyMs, int(Application().GetTickCount() - Start));
    return Line;
}

// Result starts as silent, so an early return that sets no Answer means that. Sent is set but
// never cleared here, so after the round it tells whether any row made a request.
TLineModuleResult TLineTest::TestRow(TComUnit& Link, int Index, bool& Sent) {
    const TPlanRow& Row = FPlan.Rows[Index];
    const TModuleTarget Target = Row.Target(); // outputs off: 0 and 4.0 mA
    TLineModuleResult Result;
    Result.Index = Index;
    if (IsOutput(Row.Type) && !FIncludeOutputs) {
        Result.Answer = laLeftAlone;
        return Result;
    }
    Sent = true;
    std::optional<QByteArray> Reply;
    const QByteArray Address = InputAddress(Target);
    if (Row.Type == mdDigInOut && FIncludeOutputs) {
        const QByteArray Out = OutputAddress(Target);
        if (!Ask(Link, TestRequest(Target), Out, Result.ReplyMs))
            return Result; // silent; the other family is no digital in/out
        // The module needs its pause between its output and input request.
        Link.Pause(ModulePause);
        if (Closing())
            return Result;
    }
    // For an in/out module TestRequest is the output request sent above; its inputs are asked with
    // the address alone.
    const QByteArray Request = Row.Type == mdDigInOut ? Address : TestRequest(Target);
    Reply = Ask(Link, Request, Address, Result.ReplyMs);
    if (!Reply) {
        if (Closing())
            return Result;
        const QByteArray Other = OtherFamilyAddress(Target);
        int OtherMs = -1;
        // The request is the bare address, without an output value. OtherMs is dropped, so a reply
        // here does not count in ReplyMs.
        if (Ask(Link, Other, Other, OtherMs)) {
            Result.Answer = laOtherType;
            Result.OtherAddress = Other;
        }
        return Result;
    }
    // The module counts as answering even if its number cannot be read; then Error is set and
    // Value stays empty.
    Result.Answer = laAnswers;
    if (TestReadsValue(Row.Type)) {
        try {
            Result.Value = ReplyNumber(*Reply);
        } catch (const EConvertError& E) {
            Result.Error = E.Message;
        }
    }
    return Result;
}

TLineRound TLineTest::RunRound(TComUnit& Link,
                               const std::function<void(const TLineModuleResult&)>& OnModule,
                               const std::function<bool()>& Stopped) {
    FLast = TLineRound();
    TLineRound& Round = FLast;
    Round.Number = ++FRounds;
    Round.Planned = int(FPlan.Rows.size());
    const uint32_t Start = Application().GetTickCount();
    const bool WasOpen = Link.PortOpen();
    bool Sent = false;
    const auto CutShort = [&] {
        if (Closing())
            Round.End = lrClosed;
        else if (Stopped && Stopped())
            Round.End = lrStopped;
        return Round.End != lrWhole;
    };
    for (int I = 0; I < FPlan.Rows.size() && !CutShort(); ++I) {
        TLineModuleResult Result;
        try {
            // A device lost while the windows had their turn was told by the
            // port component, which closed the port: nothing is sent to it.
            if (WasOpen && !Link.PortOpen())
                throw EAbort();
            Result = TestRow(Link, I, Sent);
        } catch (...) {
            // A reply the shutdown cut short is no failure; "STOP" is no
            // reason to keep a loss from being told.
            if (Closing()) {
                Round.End = lrClosed;
                break;
            }
            if (Link.PortOpen())
                throw;
            // The module asked and those after it were not seen.
            Round.End = lrLost;
            Round.Reached = I;
            for (int J = I; J < FPlan.Rows.size(); ++J) {
                TLineModuleResult Lost;
                Lost.Index = J;
                Lost.Answer =
                    IsOutput(FPlan.Rows[J].Type) && !FIncludeOutputs ? laLeftAlone : laLost;
                Round.Modules << Lost;
                if (OnModule)
                    OnModule(Lost);
            }
            Round.Ms = Application().GetTickCount() - Start;
            throw;
        }
        // The answer of a module asked as the program closed is no answer.
        if (Closing()) {
            Round.End = lrClosed;
            break;
        }
        if (Result.Answer == laSilent || Result.Answer == laOtherType)
            ++FMissing[I];
        Round.Modules << Result;
        Round.Reached = I + 1;
        if (OnModule)
            OnModule(Result);
    }
    // A line of output modules left alone asks nothing; a round without a
    // request must still give the windows and "STOP" their turn.
    if (!Sent && Round.End == lrWhole && !Closing())
        Link.Pause(ModulePause);
    Round.Ms = Application().GetTickCount() - Start;
    return Round;
}

namespace {

// Lowest bit first, so input 1 stands leftmost: 2 in four places gives 0100.
QString Bits(int32_t Value, int Count) {
    QString Text;
    for (int I = 0; I < Count; ++I)
        Text += (Value >> I & 1) ? QLatin1Char('1') : QLatin1Char('0');
    return Text;
}

} // namespace

QString LineValueText(const TPlanRow& Row, const TLineModuleResult& Result, bool IncludeOutputs) {
    if (Result.Answer == laOtherType)
        return QStringLiteral("svarer på %1").arg(QString::fromLatin1(Result.OtherAddress));
    if (Result.Answer != laAnswers)
        return {};
    if (!Result.Error.isEmpty())
        return Result.Error;
    const int32_t Value = Result.Value.value_or(0);
    const TModuleTypeFacts& Facts = TypeFacts(Row.Type);
    switch (Facts.TestFamily) {
    case tfAnalogIn:
        return AnalogInText(Value) + QStringLiteral(" mA");
    case tfCounter:
        return CounterText(Value);
    case tfDigitalIn:
        return QStringLiteral("ind ") + Bits(Value, Facts.Inputs);
    case tfDigitalInOut:
        return QStringLiteral("ind ") + Bits(Value, Facts.Inputs) +
               (IncludeOutputs ? QStringLiteral(", ud ") + Bits(0, Facts.Outputs) : QString());
    case tfDigitalOut:
        return QStringLiteral("ud ") + Bits(0, Facts.Outputs);
    case tfAnalogOut:
        // In the form of the analog input beside it (AnalogInText).
        return QLocale().toString(4.0, 'f', 1) + QStringLiteral(" mA");
    }
    return {};
}

QString LineAnswerText(TLineAnswer Answer) {
    switch (Answer) {
    case laAnswers:
        return QStringLiteral("svarer");
    case laSilent:
        return QStringLiteral("svarer ikke");
    case laOtherType:
        return QStringLiteral("svarer som anden type");
    case laLeftAlone:
        return QStringLiteral("ikke medtaget");
    case laLost:
        return QStringLiteral("forbindelse afbrudt");
    }
    return {};
}

QString LineAnswerToken(TLineAnswer Answer) {
    switch (Answer) {
    case laAnswers:
        return QStringLiteral("answers");
    case laSilent:
        return QStringLiteral("silent");
    case laOtherType:
        return QStringLiteral("other-type");
    case laLeftAlone:
        return QStringLiteral("left-alone");
    case laLost:
        return QStringLiteral("lost");
    }
    return {};
}

QString LineRoundEndText(const TLineRound& Round) {
    const QString Far =
        QStringLiteral("efter %1 af %2 moduler").arg(Round.Reached).arg(Round.Planned);
    switch (Round.End) {
    case lrWhole:
        return {};
    case lrLost:
        return QStringLiteral("forbindelse afbrudt ") + Far;
    case lrClosed:
    case lrStopped:
        return QStringLiteral("afbrudt ") + Far;
    }
    return {};
}

QString LineRoundAnswers(const TLineRound& Round) {
    QString Answers;
    for (const TLineModuleResult& M : Round.Modules)
        Answers += LineAnswerToken(M.Answer) + QLatin1Char(' ');
    if (Round.End != lrWhole)
        Answers += QStringLiteral("ended");
    return Answers;
}

TModuleRecord LineRoundRecord(const TPlan& Plan, const TLineRound& Round, bool IncludeOutputs) {
    TModuleRecord Record;
    Record.Operation = roLineTest;
    Record.Plan = Plan.File;
    QJsonArray Modules;
    for (const TLineModuleResult& M : Round.Modules) {
        const TPlanRow& Row = Plan.Rows[M.Index];
        QJsonObject O{{"place", Row.Place},
                      {"row", Row.Row},
                      {"address", FromAnsi(Row.Address())},
                      {"answer", LineAnswerToken(M.Answer)}};
        const QString Value = LineValueText(Row, M, IncludeOutputs);
        if (!Value.isEmpty())
            O["value"] = Value;
        Modules.append(O);
    }
    const int Missing = Round.Missing();
    QJsonObject Values{{"round", Round.Number},
                       {"ms", qint64(Round.Ms)},
                       {"missing", Missing},
                       {"includeOutputs", IncludeOutputs},
                       {"modules", Modules}};
    if (Round.End != lrWhole)
        Values["reached"] = Round.Reached;
    Record.Values = Values;
    Record.Count = int(Round.Modules.size());
    Record.Failures = Missing + Round.Lost();
    switch (Round.End) {
    case lrWhole:
        if (Missing > 0) {
            Record.Result = rrNoReply;
            Record.Message =
                QStringLiteral("%1 af %2 svarer ikke").arg(Missing).arg(Round.Modules.size());
        }
        break;
    case lrLost:
        Record.Result = rrDeviceLost;
        break;
    case lrClosed:
        Record.Result = rrClosed;
        break;
    case lrStopped:
        Record.Result = rrStopped;
        break;
    }
    if (Round.End != lrWhole)
        Record.Message = LineRoundEndText(Round);
    return Record;
}

TJobResult LineTestJob(const TJobLink& Line, TLineTest& Test, const TLineTestRun& Run) {
    TJobResult Result;
    Result.Record.Operation = roLineTest;
    Result.Record.Plan = Test.Plan().File;
    const int Before = Test.Rounds();
    const auto EndRound = [&](const TLineRound& Round) {
        // Of the plan the round ran on, whatever plan is in force by now.
        TModuleRecord Record = LineRoundRecord(Test.Plan(), Round, Test.IncludeOutputs());
        Record.Port = Line.PortName;
        Record.Source = Line.Source;
        Record.Station = Line.Station;
        Record.Technician = Line.Technician;
        Result.Rounds << Record;
        if (Run.OnRound)
            Run.OnRound(Round, Record);
    };
    // Held until a round the device's loss ended has been handed on too.
    TExchangeRunner Runner(Line.Link, Line.PortName);
    RunJobExchange(Runner, Line, Result, [&] {
        for (int Done = 0; !(Run.Stopped && Run.Stopped());) {
            const TLineRound Round = Test.RunRound(Line.Link, Run.OnModule, Run.Stopped);
            EndRound(Round);
            if (Round.End != lrWhole || (Run.Rounds > 0 && ++Done >= Run.Rounds))
                break;
        }
    });
    // The loss ended its round by a failure before the round could be handed
    // on: it is now, as far as it came and with the modules not seen.
    if (Test.Rounds() > Before + Result.Rounds.size() && Test.LastRound().End == lrLost)
        EndRound(Test.LastRound());
    return Result;
}
