// The module operations on a scripted line: which requests go, in which
// order, and the gaps the module's pauses put between them (the clock moves
// only in the waits, so a tick is a pause served). And the exchange runner's
// rules: the chosen device, the open hints, one report of a lost device,
// quiet when the program closes.

#include "link/ExchangeRunner.h"
#include "link/ModuleOps.h"
#include "link/ScriptedLine.h"

#include "platform/Exception.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A digital in/out module 12B / 34C number 3 with setup ABC1C000000XYZ: it
// answers everything a module of any type would.
QByteArray Module(const QByteArray& Request) {
    // Replies are keyed on the request alone and keep no state, so one function serves each test
    // that needs a module which answers properly.
    if (Request == "***0")
        return "digin/output ver 1\r\n";
    if (Request == "***1")
        return "=ABC1C000000XYZ\r\n";
    // The module does not answer a setup, so the script gives no reply line here.
    if (Request.startsWith("***2="))
        return {};
    // A test request gets its first five characters back with the digit A: "12BD3" becomes
    // "12BD3A", which the reading tests expect as 10. The output request "34CD31" is cut to
    // "34CD3" the same way.
    return Request.left(5) + "A\r\n";
}

// The array bound of 15 is 14 characters and the literal's NUL, so a literal of another length
// does not compile. Literals with an escape before a digit or hex letter are split in two, or the
// escape would swallow the characters after it.
TModulSetup Record(const char (&Chars)[15]) {
    TModulSetup S;
    std::copy_n(Chars, 14, S.begin());
    return S;
}

// Every field is filled whatever the type, so a request that takes up a field its type should not
// send shows in the timeline.
TModuleTarget Target(TModuleType Type) {
    TModuleTarget T;
    T.Type = Type;
    T.Id = "12B";
    T.OutputId = "34C";
    T.Number = "3";
    T.AnalogCode = "$960";
    T.Outputs = 0b0101;
    return T;
}

using TTimeline = std::vector<std::pair<uint32_t, QByteArray>>;

} // namespace

TEST(ModuleOps, ReadingPausesHalfASecondAfterIdentifying) {
    TScriptedLine Line(Module);
    Line.Open();
    std::optional<TIdentity> Seen;
    uint32_t SeenAt = 0;
    // The handler notes the clock as well as the identity, since the tick tells whether it ran
    // before or after the pause.
    const std::optional<TModulSetup> Read = ReadModule(Line.Link, [&](const TIdentity& Identity) {
        Seen = Identity;
        SeenAt = Line.App.Tick;
    });
    ASSERT_TRUE(Read);
    EXPECT_EQ(QByteArray(Read->data(), 14), QByteArray("ABC1C000000XYZ"));
    // Replies take no time on this clock, so "***1" at tick 500 is the 0.5 second ModulePause and
    // nothing else.
    EXPECT_EQ(Line.Requests, (TTimeline{{0, "***0"}, {500, "***1"}}));
    ASSERT_TRUE(Seen);
    EXPECT_EQ(Seen->Type, mdDigInOut);
    EXPECT_EQ(Seen->Reply, QByteArray("digin/output ver 1\r\n"));
    EXPECT_EQ(SeenAt, 0u) << "the name is shown before the pause, not after it";
    EXPECT_EQ(Line.App.Tick, 500u) << "nothing waits after the setup reply";
}

TEST(ModuleOps, ProgrammingSendsOnlyToTheSelectedType) {
    // Timeline tells a withheld setup from a sent one: poWrongType must leave "***0" as the sole
    // request.
    struct Case {
        const char* Name;
        std::optional<TModuleType> Selected;
        TProgramOutcome Outcome;
        TTimeline Timeline;
    } Cases[] = {
        {"the type found", mdDigInOut, poProgrammed, {{0, "***0"}, {500, "***2=ABC1C000000XYZ"}}},
        {"another type: identified, rested, nothing sent", mdDigInp, poWrongType, {{0, "***0"}}},
        {"no type selected: every module is another type",
         std::nullopt,
         poWrongType,
         {{0, "***0"}}},
    };
    for (const auto& C : Cases) {
        TScriptedLine Line(Module);
        Line.Open();
        EXPECT_EQ(ProgramModule(Line.Link, Record("ABC1C000000XYZ"), C.Selected), C.Outcome)
            << C.Name;
        // ProgramModule ends on the setup, with no pause or reply after it, so the line is served
        // once more before its requests are compared.
        Line.Serve();
        EXPECT_EQ(Line.Requests, C.Timeline) << C.Name;
        // The wrong type costs the pause too, because the type is compared only after
        // RestAfterIdentification has returned.
        EXPECT_EQ(Line.App.Tick, 500u) << C.Name;
    }
}

// The check scans only the characters that will be sent. In "ABC1C000000\r\n " the CR is at index
// 11: inside the 14 of digital in/out, outside the 11 of digital input, so the same record is
// refused for one and sent for the other. Letters such as 0xC6 pass because the bytes are compared
// as unsigned; as negative chars they would fall below 0x20.
TEST(ModuleOps, ProgrammingRefusesControlCharactersInWhatItSends) {
    struct Case {
        const char* Name;
        TModulSetup Setup;
        TModuleType Type;
        bool Refused;
    } Cases[] = {
        // An 11-character setup read back carries its line end in 12..14.
        {"line end where in/out sends its output ID", Record("ABC1C000000\r\n "), mdDigInOut, true},
        {"the same bytes are not sent for digital input", Record("ABC1C000000\r\n "), mdDigInp,
         false},
        {"NUL inside the eleven",
         Record("ABC1C00\0"
                "000XYZ"),
         mdDigOut, true},
        {"DEL inside the eleven",
         Record("ABC\x7F"
                "C000000XYZ"),
         mdAnaIn, true},
        {"Windows-1252 letters are no control characters",
         Record("\xC6\xD8\xC5"
                "1C000000XYZ"),
         mdAnaIn, false},
    };
    for (const auto& C : Cases) {
        // A module of the selected type, so only the check can refuse.
        TScriptedLine Typed([&](const QByteArray& Request) -> QByteArray {
            // The reply is built from the case's own type, so the identification matches Selected
            // and poWrongType cannot hide a missing refusal.
            if (Request == "***0")
                return QByteArray(ModuleName(C.Type)) + " ver 1\r\n";
            return {};
        });
        Typed.Open();
        if (C.Refused) {
            try {
                (void)ProgramModule(Typed.Link, C.Setup, C.Type);
                ADD_FAILURE() << C.Name << ": not refused";
            } catch (const EWarning& Warning) {
                // A module that stays silent also ends in EWarning, so the caption is what shows
                // that the setup check threw.
                EXPECT_EQ(Warning.Caption, QStringLiteral(" SETUP FEJL")) << C.Name;
            }
            // The check runs ahead of the identification, so not even "***0" may have gone out.
            EXPECT_TRUE(Typed.Device->Written().isEmpty()) << C.Name << ": something was sent";
        } else {
            EXPECT_EQ(ProgramModule(Typed.Link, C.Setup, C.Type), poProgrammed) << C.Name;
        }
    }
}

// Each type of the table as its test family tests it: "12BA3" for an analog
// input or a counter (counters answer on the analog family's letter),
// "12BD3" for digital inputs, "12BA3$960" and "12BD35" for outputs, and for
// digital in/out "34CD31", the module's rest, "12BD3".
TEST(ModuleOps, EachTestSendsItsRequestsAndRests) {
    struct Case {
        const char* Name;
        TModuleType Type;
        TTimeline Timeline;
        // End is the tick at which TestModule returns, its closing pause included; ValueAt is the
        // tick at which the handler got the number.
        uint32_t End;
        std::optional<int32_t> Value;
        uint32_t ValueAt;
    };
    std::vector<Case> Cases;
    // The cases are drawn from the type table, so a new row is tested here without a change, as
    // long as its test family is one of those below.
    for (const TModuleTypeFacts& F : ModuleTypeTable) {
        const QByteArray Address = QByteArray("12B") + F.Family + "3";
        switch (F.TestFamily) {
        case tfAnalogIn:
        case tfDigitalIn:
        case tfCounter:
            Cases.push_back({F.CliName, F.Type, {{0, Address}}, 500, 10, 0});
            break;
        // An output test waits for its reply as well, but the number in it is not handed on, hence
        // no value.
        case tfAnalogOut:
            Cases.push_back({F.CliName, F.Type, {{0, Address + "$960"}}, 500, std::nullopt, 0});
            break;
        // Outputs 0b0101 goes out as the single hex digit 5.
        case tfDigitalOut:
            Cases.push_back({F.CliName, F.Type, {{0, Address + "5"}}, 500, std::nullopt, 0});
            break;
        case tfDigitalInOut: {
            // Outputs first, the module rests, then the inputs; its outputs only.
            const char Outputs = HexDigitChar(0b0101 & ((1 << F.Outputs) - 1));
            // Two pauses make the end 1000: one between the output and the input request, one
            // after the reading. The value is due at 500, when the inputs answer. With two outputs
            // the mask is 3, so 0b0101 goes out as 1.
            Cases.push_back({F.CliName,
                             F.Type,
                             {{0, QByteArray("34C") + F.Family + "3" + Outputs}, {500, Address}},
                             1000,
                             10,
                             500});
            break;
        }
        }
    }
    for (const auto& C : Cases) {
        // A fresh line for each case starts the clock at 0 and the request list empty, which the
        // expected ticks rely on.
        TScriptedLine Line(Module);
        Line.Open();
        // Stays empty unless the handler is called, so an output test that reported a value would
        // fail the comparison.
        std::optional<int32_t> Value;
        uint32_t ValueAt = 0;
        TestModule(Line.Link, Target(C.Type), [&](int32_t V) {
            Value = V;
            ValueAt = Line.App.Tick;
        });
        EXPECT_EQ(Line.Requests, C.Timeline) << C.Name;
        EXPECT_EQ(Line.App.Tick, C.End) << C.Name;
        EXPECT_EQ(Value, C.Value) << C.Name;
        EXPECT_EQ(ValueAt, C.ValueAt) << C.Name << ": the value is shown before the pause";
    }
}

TEST(ModuleOps, ClosingTheProgramEndsAnOperationWithoutAResult) {
    TScriptedLine Line([](const QByteArray&) { return QByteArray("diginp"); }); // cut short
    Line.Open();
    // The program closes as the request goes out, so the operation finds Terminated set when it
    // has its cut-off reply in hand.
    Line.OnRequest = [&](const QByteArray&) { Line.App.SetTerminated(true); };
    bool Identified = false;
    // The shutdown is looked at before the reply is judged, so "diginp" neither reaches the
    // handler nor throws EGarbledReply.
    EXPECT_EQ(ReadModule(Line.Link, [&](const TIdentity&) { Identified = true; }), std::nullopt);
    EXPECT_FALSE(Identified);
    bool Shown = false;
    // Cleared so that the test starts in a running program; its own request sets the flag again
    // through OnRequest.
    Line.App.SetTerminated(false);
    TestModule(Line.Link, Target(mdDigInp), [&](int32_t) { Shown = true; });
    EXPECT_FALSE(Shown) << "a reply cut short by the shutdown is no number";
}

TEST(ExchangeRunner, OpensTheChosenDeviceAndMovesToANewChoice) {
    TScriptedLine Line(Module);
    EXPECT_TRUE(TExchangeRunner(Line.Link, QStringLiteral("COM2")).Run([] {}));
    EXPECT_EQ(Line.Device->OpenedPath(), QByteArray("/dev/ttyS1"));
    // COM2 already stands for /dev/ttyS1, so this run must keep the open port instead of opening
    // it again.
    EXPECT_TRUE(TExchangeRunner(Line.Link, QStringLiteral("/dev/ttyS1")).Run([] {}));
    EXPECT_EQ(Line.Device->CallCount("Open"), 1) << "the same device under another name";
    EXPECT_TRUE(TExchangeRunner(Line.Link, QStringLiteral("COM3")).Run([] {}));
    EXPECT_EQ(Line.Device->CallCount("Open"), 2);
    EXPECT_EQ(Line.Device->OpenedPath(), QByteArray("/dev/ttyS2"));
}

TEST(ExchangeRunner, HoldsTheLinkBusyForItsWholeLife) {
    TScriptedLine Line(Module);
    {
        // A named runner lives to the end of the block. The temporaries in the other tests let go
        // of the link when their statement ends.
        TExchangeRunner Runner(Line.Link, QStringLiteral("COM1"));
        EXPECT_TRUE(Line.Link.Busy());
        Runner.Run([] {});
        EXPECT_TRUE(Line.Link.Busy());
    }
    EXPECT_FALSE(Line.Link.Busy());
}

TEST(ExchangeRunner, OpenFailuresSayWhatToDo) {
    struct Case {
        const char* Name;
        int Errno;
        bool Hint;
    } Cases[] = {
        {"access denied: join dialout", EACCES, true},
        {"busy: close the other program", EBUSY, true},
        {"missing device: the message alone", ENOENT, false},
    };
    for (const auto& C : Cases) {
        TScriptedLine Line(Module);
        // The errno set here must come out again as ErrorCode, and it also decides whether a hint
        // follows the message.
        Line.Device->FailWith("Open", C.Errno);
        bool Ran = false;
        try {
            TExchangeRunner(Line.Link, QStringLiteral("COM1")).Run([&] { Ran = true; });
            ADD_FAILURE() << C.Name << ": no failure";
        } catch (const ECommError& Error) {
            EXPECT_EQ(Error.ErrorCode, C.Errno) << C.Name;
            // A hint is recognised by the line break that sets it off from the system's message.
            EXPECT_EQ(Error.Message.contains(QLatin1Char('\n')), C.Hint) << C.Name;
        }
        EXPECT_FALSE(Ran) << C.Name;
        // The link must be free even when the exception leaves Run, or the next exchange would
        // find it busy.
        EXPECT_FALSE(Line.Link.Busy()) << C.Name;
    }
}

TEST(ExchangeRunner, ReportsEachFailureOnceAndClosingNever) {
    struct Case {
        const char* Name;
        std::function<void(TScriptedLine&)> Operation;
        bool Passes; // reaches the caller's boundary
    } Cases[] = {
        {"the write that finds the device gone is the report",
         [](TScriptedLine& L) {
             L.Device->FailWith("Write", EIO);
             L.Link.SendText("***0");
         },
         true},
        {"what fails after the port was closed on a loss is no news",
         [](TScriptedLine& L) {
             // The operation closes the port itself to stand in for a loss already reported; the
             // warning after it must be swallowed.
             L.Link.ClosePort();
             throw EWarning(QStringLiteral("Kan ikke læse modul"),
                            QStringLiteral("     MODUL FEJL"));
         },
         false},
        {"a module that does not answer is the technician's to hear",
         [](TScriptedLine&) {
             throw EWarning(QStringLiteral("Kan ikke læse modul"),
                            QStringLiteral("     MODUL FEJL"));
         },
         true},
        {"a reply the shutdown cut short is no failure",
         [](TScriptedLine& L) {
             // Terminated is set before the throw, so Run can tell this failure from a real one.
             L.App.SetTerminated(true);
             throw EConvertError(QStringLiteral("'$' is not a valid integer value"));
         },
         false},
    };
    for (const auto& C : Cases) {
        TScriptedLine Line(Module);
        // Ran starts true, so only a false returned by Run satisfies the check on the quiet cases.
        // When an exception passes, it keeps this value and is not looked at.
        bool Passed = false, Ran = true;
        try {
            Ran =
                TExchangeRunner(Line.Link, QStringLiteral("COM1")).Run([&] { C.Operation(Line); });
        } catch (const Exception&) {
            Passed = true;
        }
        EXPECT_EQ(Passed, C.Passes) << C.Name;
        if (!C.Passes) {
            EXPECT_FALSE(Ran) << C.Name << ": a quiet end is no success";
        }
    }
}

TEST(ModuleOps, ReadBackFollowsTheModulesPause) {
    TScriptedLine Line(Module);
    Line.Open();
    // Programming ends at tick 500 with the setup just sent, so the module's rest is still owed
    // when ReadBackSetup starts.
    ASSERT_EQ(ProgramModule(Line.Link, Record("ABC1C000000XYZ"), mdDigInOut), poProgrammed);
    const std::optional<TModulSetup> Back = ReadBackSetup(Line.Link, mdDigInOut);
    ASSERT_TRUE(Back);
    EXPECT_EQ(QByteArray(Back->data(), 14), QByteArray("ABC1C000000XYZ"));
    // The pause comes before the request: 500 + 500 puts "***1" at 1000.
    EXPECT_EQ(Line.Requests,
              (TTimeline{{0, "***0"}, {500, "***2=ABC1C000000XYZ"}, {1000, "***1"}}));
}

TEST(LineWatch, ReportsEachStepWithItsReplyTime) {
    struct Seen {
        TLineEventKind Kind;
        QByteArray Bytes;
        int64_t ReplyMs;
        // Lets whole event lists be compared in one expectation, order and count included.
        bool operator==(const Seen&) const = default;
    };
    TScriptedLine Line([](const QByteArray& Request) -> QByteArray {
        if (Request == "***0")
            return "digin/output ver 1\r\n";
        if (Request == "***1")
            return "=AB"; // no line end: the bound runs out
        return Request.left(5) + "0\r\n";
    });
    Line.Open();
    std::vector<Seen> Events;
    const int Id = Line.Link.LineWatch.Add([&](const TLineEvent& E) {
        Events.push_back({E.Kind, E.Bytes, E.ReplyMs});
        EXPECT_EQ(E.Port, QStringLiteral("/dev/ttyS0"));
        EXPECT_GT(E.TimeMs, 0);
    });
    // The identification succeeds and the setup reply breaks off, so one call yields both a reply
    // and a time-out event.
    EXPECT_THROW(ReadModule(Line.Link), EWarning);
    // A request carries no reply time and keeps -1. The name comes at 0 because the clock stands
    // still outside waits, and the time-out carries the partial "=AB" with the 2000 ms waited. The
    // pause between the exchanges makes no event.
    EXPECT_EQ(Events, (std::vector<Seen>{{leRequest, "***0", -1},
                                         {leReply, "digin/output ver 1\r\n", 0},
                                         {leRequest, "***1", -1},
                                         {leTimeout, "=AB", 2000}}));
    Line.Link.LineWatch.Remove(Id);
    // Emptied first, so anything found below was reported after the removal.
    Events.clear();
    TestModule(Line.Link, Target(mdDigOut));
    EXPECT_TRUE(Events.empty()) << "a removed listener hears nothing";
}
