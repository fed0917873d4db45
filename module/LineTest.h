#pragma once
// The whole-line test ("Linjetest"): with the plan's modules mounted on one
// shared line, each row's module is tested in turn at its own address, round
// after round, and each round says which modules answer, which do not, and
// which answer as another type.
//
// A test request carries the module's address and only that module answers,
// so the line needs no pause between requests to different modules; the
// pause between the output and input request of a digital in/out module
// stays, as the module needs it. Output modules are left alone unless the
// test includes them; then their outputs are set off (0, 4.0 mA).
//
// A reply is waited for ReplyBoundMs. A module that answers later than that
// counts as silent for the round; its reply, arriving while the next module
// is asked, begins with its own address and is passed over, so it can never
// pass for another module's answer.
//
// A round ends early when the program closes or the technician stops it
// (between two modules, never inside one's exchange), and when the device
// goes away under it: then the module being asked and those after it were
// not seen, and say so, and the failure passes on to the exchange runner,
// which tells the technician. Either way the round says how far it came, so
// no caller shows or logs it as a whole one.
//
// A round runs inside an exchange (TExchangeRunner), which opens the port;
// LineTestJob runs rounds as a job does, giving a record of each.

#include "link/Protocol.h"
#include "module/Jobs.h"
#include "module/ModuleRecord.h"
#include "module/Plan.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class TComUnit;

enum TLineAnswer {
    laAnswers,   // answered at its address
    laSilent,    // no answer within the bound
    laOtherType, // silent at its address, but something answers at its ID and
                 // number with the other family's letter
    laLeftAlone, // an output module, and outputs are not included
    laLost,      // the device went away before its answer could come: not seen
};

// How a round ended.
enum TLineRoundEnd {
    lrWhole,   // every row's module had its turn
    lrLost,    // the device went away; the modules from there on are laLost, but
               // for outputs left alone
    lrClosed,  // the program closed: Modules holds those done before
    lrStopped, // "STOP": Modules holds those done before
};

struct TLineModuleResult {
    int Index = 0; // the row's place in the plan's rows
    TLineAnswer Answer = laSilent;
    std::optional<int32_t> Value; // a reading test's number
    QString Error;                // an answer that carried no number: what is wrong
    QByteArray OtherAddress;      // laOtherType: where the module answered
    int ReplyMs = -1;             // the slowest of its replies this round
};

struct TLineRound {
    int Number = 0; // 1 for the first round
    int64_t Ms = 0; // how long the round took
    QList<TLineModuleResult> Modules;
    TLineRoundEnd End = lrWhole;
    int Planned = 0;     // the plan's rows
    int Reached = 0;     // rows whose turn came and went, left alone included
    int Missing() const; // modules that did not answer at their address
    int Lost() const;    // modules not seen because the device went away
};

class TLineTest {
public:
    TLineTest(TPlan Plan, bool IncludeOutputs);

    // One round: every row's module in turn. OnModule gets each module's
    // result as soon as it is known. Stops early, with the modules done so
    // far, when the program closes or Stopped says so (asked between
    // modules). A device lost ends the round as lrLost, and what failed
    // passes to the caller; LastRound() then holds the round.
    TLineRound RunRound(TComUnit& Link,
                        const std::function<void(const TLineModuleResult&)>& OnModule = {},
                        const std::function<bool()>& Stopped = {});
    // The round running or run last, also one a failure ended.
    const TLineRound& LastRound() const { return FLast; }

    const TPlan& Plan() const { return FPlan; }
    bool IncludeOutputs() const { return FIncludeOutputs; }
    int Rounds() const { return FRounds; }
    // Rounds in which row I's module did not answer at its address.
    int MissingCount(int I) const { return FMissing.value(I); }
    int MissingTotal() const;

    // How long a reply is waited for.
    uint32_t ReplyBoundMs = 1000;

private:
    TLineModuleResult TestRow(TComUnit& Link, int Index, bool& Sent);
    // Sends Request and gives the first reply line that begins with
    // Address; nothing when none came within the bound.
    std::optional<QByteArray> Ask(TComUnit& Link, const QByteArray& Request,
                                  const QByteArray& Address, int& ReplyMs);

    TPlan FPlan;
    bool FIncludeOutputs;
    int FRounds = 0;
    QList<int> FMissing;
    TLineRound FLast;
};

// "svarer", "svarer ikke", "svarer som anden type", "ikke medtaget",
// "forbindelse afbrudt".
QString LineAnswerText(TLineAnswer Answer);
// "answers", "silent", "other-type", "left-alone", "lost": the JSON and log
// token.
QString LineAnswerToken(TLineAnswer Answer);

// How a round that did not come whole ended, for the window, dinctl and the
// log: "forbindelse afbrudt efter 2 af 7 moduler", "afbrudt efter 5 af 8
// moduler"; empty for a whole round.
QString LineRoundEndText(const TLineRound& Round);

// What a module's result shows beside its state: the value read as the test
// window shows it ("12.000 mA", "00042", inputs "ind 1010" input 1 first),
// the outputs set off ("ud 0000", "4.0 mA"), the other address it answered
// on, or why its answer carried no value.
QString LineValueText(const TPlanRow& Row, const TLineModuleResult& Result, bool IncludeOutputs);

// The answers of a round, one token each, and how it ended when not whole,
// to tell whether a round answers otherwise than the one before.
QString LineRoundAnswers(const TLineRound& Round);

// A round as the module log keeps it: the plan, and for each module its
// place, row, address, answer and value; Count modules, Failures of them not
// answering at their address (lost ones included). A round lost is
// rrDeviceLost, one cut short rrClosed or rrStopped, its message saying how
// far it came; a whole round with a module missing rrNoReply.
TModuleRecord LineRoundRecord(const TPlan& Plan, const TLineRound& Round, bool IncludeOutputs);

// The whole-line test as a job: rounds of Test in one exchange, from the
// first round to the last, each round's record made against the plan Test
// runs on (with Line's port, source and station), whatever plan a window has
// in force by then. Ends after Rounds rounds (0: no count), when Stopped says
// so (asked before each round and between modules) or after a round that
// did not come whole. OnModule hears each module's result as soon as it is
// known, OnRound each round with its record as it ends; a round the device's
// loss ended comes after the exchange has ended on the failure, the link
// still held. The result's record is how the exchange ended, a line test
// record of the plan (ok when its rounds ran, whatever they found); Rounds
// holds the rounds' records.
struct TLineTestRun {
    int Rounds = 0;
    std::function<bool()> Stopped;
    std::function<void(const TLineModuleResult&)> OnModule;
    std::function<void(const TLineRound&, const TModuleRecord&)> OnRound;
};
TJobResult LineTestJob(const TJobLink& Line, TLineTest& Test, const TLineTestRun& Run);
