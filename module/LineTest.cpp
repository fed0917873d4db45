#include "module/LineTest.h"

#include "link/DataCom.h"
#include "link/Exchanges.h"
#include "link/ModuleOps.h"
#include "link/NoReply.h"
#include "link/TestValues.h"
#include "platform/AppServices.h"
#include "platform/Exception.h"
#include "platform/Win1252.h"

#include <QJsonArray>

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

TLineTest::TLineTest(TPlan Plan, bool IncludeOutputs)
    : FPlan(std::move(Plan)), FIncludeOutputs(IncludeOutputs) {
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
            if (Spent >= ReplyBoundMs)
                return std::nullopt;
            Link.ReplyTimeoutMs = ReplyBoundMs - Spent;
            Line.clear();
            Link.ReadLine(Line, LineFeed);
        }
    } catch (const ENoReply&) {
        return std::nullopt; // the bound ran out
    }
    if (Closing())
        return std::nullopt;
    ReplyMs = std::max(ReplyMs, int(Application().GetTickCount() - Start));
    return Line;
}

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
    const QByteArray Request = Row.Type == mdDigInOut ? Address : TestRequest(Target);
    Reply = Ask(Link, Request, Address, Result.ReplyMs);
    if (!Reply) {
        if (Closing())
            return Result;
        const QByteArray Other = OtherFamilyAddress(Target);
        int OtherMs = -1;
        if (Ask(Link, Other, Other, OtherMs)) {
            Result.Answer = laOtherType;
            Result.OtherAddress = Other;
        }
        return Result;
    }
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
                               const std::function<void(const TLineModuleResult&)>& OnModule) {
    TLineRound Round;
    Round.Number = ++FRounds;
    const uint32_t Start = Application().GetTickCount();
    bool Sent = false;
    for (int I = 0; I < FPlan.Rows.size() && !Closing(); ++I) {
        const TLineModuleResult Result = TestRow(Link, I, Sent);
        if (Closing())
            break;
        if (Result.Answer == laSilent || Result.Answer == laOtherType)
            ++FMissing[I];
        Round.Modules << Result;
        if (OnModule)
            OnModule(Result);
    }
    // A line of output modules left alone asks nothing; a round without a
    // request must still give the windows and "STOP" their turn.
    if (!Sent && !Closing())
        Link.Pause(ModulePause);
    Round.Ms = Application().GetTickCount() - Start;
    return Round;
}

namespace {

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
        return QStringLiteral("4.0 mA");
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
    }
    return {};
}

QString LineRoundAnswers(const TLineRound& Round) {
    QString Answers;
    for (const TLineModuleResult& M : Round.Modules)
        Answers += LineAnswerToken(M.Answer) + QLatin1Char(' ');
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
    Record.Values = QJsonObject{{"round", Round.Number},
                                {"ms", qint64(Round.Ms)},
                                {"missing", Missing},
                                {"includeOutputs", IncludeOutputs},
                                {"modules", Modules}};
    Record.Count = int(Round.Modules.size());
    Record.Failures = Missing;
    if (Missing > 0) {
        Record.Result = rrNoReply;
        Record.Message =
            QStringLiteral("%1 af %2 svarer ikke").arg(Missing).arg(Round.Modules.size());
    }
    return Record;
}
