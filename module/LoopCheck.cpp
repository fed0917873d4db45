#include "module/LoopCheck.h"

#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/TestValues.h"
#include "module/CsvText.h"
#include "platform/AppServices.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <cstdint>

namespace {

const char* const OutcomeTokens[] = {"passed",    "failed",  "skipped",
                                     "timed-out", "stopped", "no-result"};

const char* const StateTokens[] = {"not-tested", "passed", "failed", "skipped"};
const char* const StateTexts[] = {"ikke testet", "godkendt", "fejl", "sprunget over"};

// A value in mA as the technician reads it, with the program's decimal point.
QString MaText(double Ma) {
    return QString::number(Ma, 'f', 3) + QStringLiteral(" mA");
}

// The code of a current as the analog output test sends it: counts of
// 0.005 mA in hexadecimal behind "$", as AnalogCodes are written.
QByteArray AnalogCodeOf(double Ma) {
    const int Counts = int(std::lround(Ma / 0.005));
    return "$" + QByteArray::number(Counts, 16).toUpper().rightJustified(3, '0');
}

bool Within(double Value, double Expected, double Tolerance) {
    // A reading of counts of 0.005 mA right at the tolerance's edge passes.
    return std::fabs(Value - Expected) <= Tolerance + 1e-9;
}

// One point's check, run inside its exchange.
class TPointCheck {
public:
    TPointCheck(TComUnit& Link, const TPlanRow& Row, const TSignalPoint& Point, int Index,
                const TLoopCheckRun& Run)
        : FLink(Link), FRow(Row), FPoint(Point), FIndex(Index), FRun(Run) {}

    TLoopOutcome Outcome = loNoResult;
    QString Seen, Message;
    QJsonArray Typed;

    void Check() {
        switch (FPoint.Channel.Kind) {
        case ckDigitalIn:
        case ckAnalogIn:
        case ckCounter:
            Watch();
            return;
        case ckDigitalOut:
            SwitchOutput();
            return;
        case ckAnalogOut:
            SendSetPoints();
            return;
        }
    }

private:
    TLoopPrompt Prompt(TLoopPromptKind Kind, double SetPointMa = 0) const {
        return TLoopPrompt{Kind, FIndex, LoopPromptText(FPoint, Kind, SetPointMa), SetPointMa};
    }

    // An answer that ends the point: its outcome and note.
    void End(const TLoopAnswer& Answer) {
        switch (Answer.Key) {
        case lkPass:
        case lkValue:
            Outcome = loPassed;
            break;
        case lkFail:
            Outcome = loFailed;
            break;
        case lkSkip:
            Outcome = loSkipped;
            break;
        case lkStop:
            Outcome = loStopped;
            break;
        }
        Message = Answer.Note;
    }

    // A test of the module with the point's output set as On says (the
    // others off), the reading it gave, if any; OnValue has the reading as
    // it comes, before the module's pause after the exchange.
    std::optional<int32_t> Test(bool On, double Ma = 0,
                                const std::function<void(int32_t)>& OnValue = {}) {
        TModuleTarget Target = FRow.Target();
        if (On && FPoint.Channel.Kind == ckDigitalOut)
            Target.Outputs = 1 << (FPoint.Channel.Number - 1);
        if (On && FPoint.Channel.Kind == ckAnalogOut)
            Target.AnalogCode = AnalogCodeOf(Ma);
        std::optional<int32_t> Value;
        TestModule(FLink, Target, [&](int32_t V) {
            Value = V;
            if (OnValue)
                OnValue(V);
        });
        return Value;
    }

    // Whether a watched point's reading passes it; Seen says what it showed.
    bool Passes(int32_t Value) {
        switch (FPoint.Channel.Kind) {
        case ckDigitalIn: {
            const bool On = (Value >> (FPoint.Channel.Number - 1)) & 1;
            Seen = On ? QStringLiteral("tændt") : QStringLiteral("slukket");
            if (On) {
                FSeenOn = true;
                return false;
            }
            if (!FSeenOn)
                return false;
            Seen = QStringLiteral("tændt og slukket");
            return true;
        }
        case ckAnalogIn: {
            const double Ma = Value * 0.005;
            Seen = AnalogInText(Value) + QStringLiteral(" mA");
            FInTolerance = Within(Ma, FPoint.ExpectedMa, FPoint.ToleranceMa) ? FInTolerance + 1 : 0;
            return FInTolerance >= 3;
        }
        case ckCounter: {
            // The count a module keeps runs on; what counts is how far it
            // came since the point began, past a wrap of its 32 bits too.
            if (!FStart)
                FStart = uint32_t(Value);
            const uint32_t Pulses = uint32_t(Value) - *FStart;
            Seen = QStringLiteral("%1 pulser").arg(Pulses);
            return Pulses >= uint32_t(FPoint.Pulses);
        }
        case ckDigitalOut:
        case ckAnalogOut:
            break;
        }
        return false;
    }

    void Watch() {
        const TLoopPrompt Work = Prompt(lpkWork);
        for (int Reading = 1; Reading <= FRun.MaxReadings; ++Reading) {
            bool Passed = false;
            // Judged the moment the reading comes, not after the module's
            // pause that follows it: a point passes within one round of the
            // field device's change, and the technician is told so while
            // the pause still runs.
            const std::optional<int32_t> Value = Test(false, 0, [&](int32_t V) {
                Passed = Passes(V);
                if (Passed && FRun.Passed)
                    FRun.Passed(Work, Seen);
            });
            if (Passed) {
                Outcome = loPassed;
                return;
            }
            if (Application().Terminated() || !Value)
                return;
            if (FRun.Watch)
                if (const std::optional<TLoopAnswer> Answer = FRun.Watch(Work, Seen)) {
                    End(*Answer);
                    return;
                }
            FLink.Pause(FRun.ReadingPause);
            if (Application().Terminated())
                return;
        }
        Outcome = loTimedOut;
        Message = QStringLiteral("ikke godkendt efter %1 aflæsninger").arg(FRun.MaxReadings);
    }

    // Sets the point's output on. A module whose answer went wrong may have
    // taken the request all the same, so it is told off once more before the
    // failure goes on; that one's own failure is of the same cause.
    void On(double Ma = 0) {
        try {
            Test(true, Ma);
        } catch (...) {
            if (FLink.PortOpen() && !Application().Terminated()) {
                try {
                    Test(false);
                } catch (...) {
                }
            }
            throw;
        }
    }

    // Switched on only when the technician asks for it; off again however
    // the point ends, a stop included, before anything else is asked.
    void SwitchOutput() {
        const TLoopAnswer Go = FRun.Ask(Prompt(lpkSwitch));
        if (Go.Key != lkPass && Go.Key != lkValue)
            return End(Go);
        On();
        Seen = QStringLiteral("tændt");
        if (Application().Terminated())
            return;
        const TLoopAnswer Moved = FRun.Ask(Prompt(lpkMoved));
        Test(false);
        End(Moved.Key == lkValue ? TLoopAnswer{lkPass, 0, Moved.Note} : Moved);
        Seen = QStringLiteral("tændt og slukket");
    }

    void SendSetPoints() {
        const TLoopAnswer Go = FRun.Ask(Prompt(lpkSwitch));
        if (Go.Key != lkPass && Go.Key != lkValue)
            return End(Go);
        Outcome = loPassed;
        for (const double SetPoint : FPoint.SetPointsMa) {
            On(SetPoint);
            if (Application().Terminated())
                return;
            const TLoopAnswer Answer = FRun.Ask(Prompt(lpkMeasure, SetPoint));
            if (Answer.Key == lkValue) {
                Typed.append(Answer.Value);
                if (!Within(Answer.Value, SetPoint, FPoint.ToleranceMa)) {
                    Outcome = loFailed;
                    Message = QStringLiteral("målt %1 ved %2 ± %3")
                                  .arg(MaText(Answer.Value), MaText(SetPoint),
                                       MaText(FPoint.ToleranceMa));
                    break;
                }
            } else if (Answer.Key == lkPass) {
                Typed.append(SetPoint);
            } else {
                End(Answer);
                break;
            }
        }
        Seen =
            QStringLiteral("%1 af %2 sætpunkter").arg(Typed.size()).arg(FPoint.SetPointsMa.size());
        Test(false);
    }

    TComUnit& FLink;
    const TPlanRow& FRow;
    const TSignalPoint& FPoint;
    int FIndex;
    const TLoopCheckRun& FRun;
    // What the readings of a watched point showed so far.
    bool FSeenOn = false;
    int FInTolerance = 0;
    std::optional<uint32_t> FStart;
};

} // namespace

QString LoopPromptText(const TSignalPoint& Point, TLoopPromptKind Kind, double SetPointMa) {
    const QString Device = Point.Description.isEmpty() ? Point.Tag : Point.Description;
    switch (Kind) {
    case lpkWork:
        switch (Point.Channel.Kind) {
        case ckAnalogIn:
            return QStringLiteral("Sæt %1 på %2").arg(Point.Tag, MaText(Point.ExpectedMa));
        case ckCounter:
            return QStringLiteral("Giv %1 %2 pulser").arg(Point.Tag).arg(Point.Pulses);
        case ckDigitalIn:
        case ckDigitalOut:
        case ckAnalogOut:
            break;
        }
        return QStringLiteral("Aktivér %1").arg(Point.Tag);
    case lpkSwitch:
        if (Point.Channel.Kind == ckAnalogOut)
            return QStringLiteral("Send sætpunkter til %1?").arg(Point.Tag);
        return QStringLiteral("Tænd %1?").arg(Point.Tag);
    case lpkMoved:
        return QStringLiteral("Kørte %1?").arg(Device);
    case lpkMeasure:
        return QStringLiteral("Mål %1: %2").arg(Point.Tag, MaText(SetPointMa));
    }
    return {};
}

TLoopPointResult LoopPointJob(const TJobLink& Line, const TPlan& Plan, const TSignalList& List,
                              int Index, const TLoopCheckRun& Run) {
    const TSignalPoint& Point = List.Points[Index];
    const TPlanRow& Row = Plan.Rows[Point.PlanIndex];
    TLoopPointResult Result;
    TModuleRecord& Record = Result.Job.Record;
    Record.Operation = roLoopCheck;
    Record.Plan = Plan.File;
    Record.Place = Row.Place;
    Record.PlanRow = Row.Row;
    Record.Type = Row.Type;
    Record.Id = Row.Id;
    Record.OutputId = Row.OutputId;
    Record.Number = Row.Number;

    TPointCheck Check(Line.Link, Row, Point, Index, Run);
    TExchangeRunner Runner(Line.Link, Line.PortName);
    RunJobExchange(Runner, Line, Result.Job, [&] { Check.Check(); });
    Result.Outcome = Record.Result == rrOk ? Check.Outcome : loNoResult;

    QJsonObject Values{{"tag", Point.Tag},
                       {"channel", ChannelText(Point.Channel)},
                       {"signalRow", Point.Row},
                       {"point", LoopOutcomeToken(Result.Outcome)}};
    if (!List.File.isEmpty())
        Values["signals"] = List.File;
    if (!Check.Seen.isEmpty())
        Values["seen"] = Check.Seen;
    if (!Check.Typed.isEmpty())
        Values["typed"] = Check.Typed;
    if (!Run.Technician.isEmpty())
        Values["technician"] = Run.Technician;
    Record.Values = Values;
    if (Record.Result == rrOk) {
        switch (Result.Outcome) {
        case loFailed:
        case loTimedOut:
            Record.Result = rrError;
            break;
        case loStopped:
            Record.Result = rrStopped;
            break;
        case loPassed:
        case loSkipped:
        case loNoResult:
            break;
        }
        Record.Message = Check.Message;
    }
    return Result;
}

QString LoopOutcomeToken(TLoopOutcome Outcome) {
    return QString::fromLatin1(OutcomeTokens[Outcome]);
}

QString LoopPointStateText(TLoopPointState State) {
    return QString::fromUtf8(StateTexts[State]);
}

QString LoopPointStateToken(TLoopPointState State) {
    return QString::fromLatin1(StateTokens[State]);
}

QList<TLoopPointLogged> LoopPointsLogged(const TSignalList& List,
                                         const QList<TModuleRecord>& NewestFirst) {
    QList<TLoopPointLogged> Results(List.Points.size());
    for (const TModuleRecord& R : NewestFirst) {
        if (R.Operation != roLoopCheck)
            continue;
        const QString Tag = R.Values.value("tag").toString();
        const QString Channel = R.Values.value("channel").toString();
        const QString Point = R.Values.value("point").toString();
        TLoopPointState State;
        if (Point == LoopOutcomeToken(loPassed))
            State = lpPassed;
        else if (Point == LoopOutcomeToken(loFailed) || Point == LoopOutcomeToken(loTimedOut))
            State = lpFailed;
        else if (Point == LoopOutcomeToken(loSkipped))
            State = lpSkipped;
        else
            continue; // stopped or no result: the record before decides
        for (qsizetype I = 0; I < List.Points.size(); ++I) {
            const TSignalPoint& P = List.Points[I];
            if (Results[I].Record || P.Tag != Tag || P.Place != R.Place ||
                ChannelText(P.Channel) != Channel)
                continue;
            Results[I] = TLoopPointLogged{State, R};
        }
    }
    return Results;
}

QList<TLoopPointState> LoopPointStates(const TSignalList& List,
                                       const QList<TModuleRecord>& NewestFirst) {
    QList<TLoopPointState> States;
    for (const TLoopPointLogged& R : LoopPointsLogged(List, NewestFirst))
        States << R.State;
    return States;
}

QList<TLoopReportRow> LoopReportRows(const TSignalList& List,
                                     const QList<TModuleRecord>& NewestFirst, bool PunchList) {
    const QList<TLoopPointLogged> Logged = LoopPointsLogged(List, NewestFirst);
    QList<TLoopReportRow> Rows;
    for (qsizetype I = 0; I < List.Points.size(); ++I) {
        const TLoopPointLogged& L = Logged[I];
        if (PunchList && L.State != lpFailed && L.State != lpSkipped)
            continue;
        const TSignalPoint& P = List.Points[I];
        TLoopReportRow Row;
        Row.Tag = P.Tag;
        Row.Place = P.Place;
        Row.Channel = ChannelText(P.Channel);
        Row.Description = P.Description;
        Row.State = L.State;
        if (L.Record) {
            const QJsonObject& V = L.Record->Values;
            Row.Value = V.value("seen").toString();
            // What the technician measured at the set points, as typed.
            QStringList Typed;
            for (const QJsonValue& Ma : V.value("typed").toArray())
                Typed << QString::number(Ma.toDouble(), 'f', 3);
            // Every set point answered: the values say it all; fewer, and
            // how far it came says the rest.
            if (!Typed.isEmpty()) {
                const QString Values = Typed.join(QStringLiteral(" / ")) + QStringLiteral(" mA");
                Row.Value = Typed.size() == P.SetPointsMa.size()
                                ? Values
                                : Row.Value + QStringLiteral(": ") + Values;
            }
            Row.Note = L.Record->Message;
            Row.Time = L.Record->Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            Row.Technician = V.value("technician").toString();
            Row.Station = L.Record->Station;
        }
        Rows << Row;
    }
    return Rows;
}

QByteArray LoopPunchListCsv(const TSignalList& List, const QList<TModuleRecord>& NewestFirst) {
    QStringList Lines{QStringLiteral("Tag;Placering;Kanal;Beskrivelse;Tilstand;Set eller målt;"
                                     "Note;Tid;Tekniker;Station")};
    for (const TLoopReportRow& R : LoopReportRows(List, NewestFirst, true)) {
        QStringList Fields{R.Tag,   R.Place, R.Channel, R.Description, LoopPointStateText(R.State),
                           R.Value, R.Note,  R.Time,    R.Technician,  R.Station};
        for (QString& F : Fields)
            F = CsvField(F, QLatin1Char(';'));
        Lines << Fields.join(QLatin1Char(';'));
    }
    // With a byte-order mark a spreadsheet reads the Danish letters as UTF-8.
    return "\xEF\xBB\xBF" + Lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

int NextLoopPoint(const QList<TLoopPointState>& States, int From) {
    for (qsizetype K = 0; K < States.size(); ++K) {
        const qsizetype I = (From + K) % States.size();
        if (States[I] == lpNotTested)
            return int(I);
    }
    return -1;
}

QString LoopProgressText(const QList<TLoopPointState>& States) {
    return QStringLiteral("%1 af %2 punkter godkendt")
        .arg(States.count(lpPassed))
        .arg(States.size());
}
