// What the "COM port" menu lists and ticks, step by step as the technician
// opens it, clicks, and as ports are chosen from elsewhere (the port
// remembered from the last run, --port, the simulated module).

#include "link/PortChoices.h"

#include <gtest/gtest.h>
#include <ostream>

// Texts in a failure's report as text.
void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

const QString ById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0");
// The caption differs from the path on purpose, so a test can tell whether an entry shows one or
// the other.
const QString ByIdCaption = ById + QStringLiteral("  (FTDI FT232R USB UART)");
const QString Acm0 = QStringLiteral("/dev/ttyACM0");
const QString Usb1 = QStringLiteral("/dev/ttyUSB1");
const QString Tavle = QStringLiteral("rfc2217://tavle7.local:4001");
const QString Raw = QStringLiteral("socket://10.0.0.9:4001");

// A scan with a simulator at hand: the closing true is its Simulator flag. A test that needs the
// flag off copies a scan and clears it.
TPortScan Devices(std::vector<TSerialPortInfo> Present, QStringList Network = {}) {
    return TPortScan{std::move(Present), std::move(Network), true};
}

// These scans are built in the order they stand here, so they must come after the names above that
// they copy.
const TPortScan Nothing = Devices({});
const TPortScan Adapter = Devices({{ById, ByIdCaption}, {Acm0, Acm0}});
// The second device stays in this scan, so a case can see whether a greyed entry comes before or
// after a present one.
const TPortScan AdapterGone = Devices({{Acm0, Acm0}});

// One thing done to the menu.
struct TStep {
    // The helpers below fill a step by position, so a new field belongs at the end, with a
    // default. The enumerators are scoped to TStep and do not clash with the function Click.
    enum { Refresh, Click, Follow, Simulate } Do;
    // Refresh: the chosen port; Click: the caption of the entry clicked;
    // Follow: the port chosen; Simulate: the device the module started on.
    QString Name;
    TPortScan Scan = Nothing;    // Refresh, Follow
    // The two kinds differ for a network port not yet listed: one that is remembered gets its
    // entry at once, one that is chosen has none until the menu opens.
    TPortChoice How = pcChosen;  // Follow
    TModuleType Type = mdDigInp; // Simulate
};

// Chosen stays COM1 even after a step that ticked something else, and the cases expect the earlier
// tick to survive. Only the case of a network port that has no entry yet passes another name,
// which must then be listed and ticked.
TStep Open(const TPortScan& Scan, const QString& Chosen = QStringLiteral("COM1")) {
    return {TStep::Refresh, Chosen, Scan};
}
// Takes the caption, not a place in the list, since places shift as devices come and go.
TStep Click(const QString& Caption) {
    return {TStep::Click, Caption};
}
// Without a Scan the port is followed as if no device were plugged in.
TStep Chosen(const QString& Port, const TPortScan& Scan = Nothing, TPortChoice How = pcChosen) {
    return {TStep::Follow, Port, Scan, How};
}
TStep Remembered(const QString& Port, const TPortScan& Scan = Nothing) {
    return Chosen(Port, Scan, pcRemembered);
}
// The simulated module of Type started on Path and clicked, as the window does.
TStep Simulated(TModuleType Type, const QString& Path) {
    // Nothing and pcChosen only fill the places before Type; a Simulate step reads neither.
    return {TStep::Simulate, Path, Nothing, pcChosen, Type};
}

// The entries beyond COM1 to COM4 as the menu shows them, and what it ticks.
struct TShown {
    QStringList Listed; // devices and network ports: caption, [off] when greyed
    QString Ticked;     // the ticked entry's caption, "-" for none
};

// COM ports and simulated modules never reach Listed, but either can be the ticked one: with AnaIn
// ticked and no device present, Listed is empty and Ticked is AnaIn's caption.
TShown Shown(const TPortChoices& Choices) {
    TShown S;
    const std::vector<TPortEntry>& E = Choices.Entries();
    for (const TPortEntry& Entry : E)
        if (Entry.Kind == pkDevice || Entry.Kind == pkNetwork)
            S.Listed << Entry.Caption + (Entry.Enabled ? QString() : QStringLiteral(" [off]"));
    // Ticked gives a place in the whole entry list, not in Listed, so the caption must be looked
    // up in E.
    S.Ticked = Choices.Ticked() ? E[*Choices.Ticked()].Caption : QStringLiteral("-");
    return S;
}

// The first entry with exactly this caption, or -1. The result holds only until the next refresh,
// which may move entries.
int EntryCaptioned(const TPortChoices& Choices, const QString& Caption) {
    for (int I = 0; I < int(Choices.Entries().size()); ++I)
        if (Choices.Entries()[I].Caption == Caption)
            return I;
    return -1;
}

// Must return void, because ASSERT_GE leaves the function with a plain return. Such a failure ends
// this step only: the caller goes on with the case's next step and the final comparison.
void Apply(TPortChoices& Choices, const TStep& Step) {
    switch (Step.Do) {
    case TStep::Refresh:
        Choices.Refresh(Step.Scan, Step.Name);
        break;
    case TStep::Click: {
        const int Entry = EntryCaptioned(Choices, Step.Name);
        ASSERT_GE(Entry, 0) << "no entry " << Step.Name.toStdString();
        Choices.Click(Entry);
        break;
    }
    case TStep::Follow:
        // The scan is handed over as a function, so it is made only if Follow calls it. The
        // function refers to Step and is good only while that step lives.
        Choices.Follow(Step.Name, Step.How, [&] { return Step.Scan; });
        break;
    case TStep::Simulate: {
        // Gives -1 for a type that was not offered, so Simulated works only with the types handed
        // to the constructor in the test below.
        const int Entry = Choices.SimulatedEntry(Step.Type);
        Choices.SetSimulatedPath(Step.Name);
        Choices.SetPort(Entry, Step.Name);
        // Clicking a simulated entry must give back the device it was just given; this is checked
        // in every case that has such a step.
        EXPECT_EQ(Choices.Click(Entry), Step.Name);
        break;
    }
    }
}

const QString DigInp = TypeCaption(mdDigInp);
const QString AnaIn = TypeCaption(mdAnaIn);

} // namespace

// Only the state after a case's last step is compared. Two cases show where a greyed caption comes
// from: an adapter seen by an earlier scan keeps "(FTDI FT232R USB UART)" once unplugged, while a
// remembered one that the scan lacks has only its path to show.
TEST(PortChoices, ListsAndTicksAsThePortIsChosen) {
    struct Case {
        const char* Name;
        std::vector<TStep> Steps;
        TShown Expected;
    } Cases[] = {
        {"before any choice: COM1", {}, {{}, "COM1"}},
        {"devices in the scan's order, then the network ports",
         {Open(Devices({{ById, ByIdCaption}, {Acm0, Acm0}}, {Tavle, Raw}))},
         {{ByIdCaption, Acm0, Tavle, Raw}, "COM1"}},
        {"a device clicked is ticked", {Open(Adapter), Click(Acm0)}, {{ByIdCaption, Acm0}, Acm0}},
        {"the ticked adapter unplugged stays, greyed, after the devices present",
         {Open(Adapter), Click(ByIdCaption), Open(AdapterGone)},
         {{Acm0, ByIdCaption + " [off]"}, ByIdCaption}},
        {"plugged in again: ticked and usable",
         {Open(Adapter), Click(ByIdCaption), Open(AdapterGone), Open(Adapter)},
         {{ByIdCaption, Acm0}, ByIdCaption}},
        {"an unplugged adapter goes once another is chosen",
         {Open(Adapter), Click(ByIdCaption), Open(AdapterGone), Click(Acm0), Open(AdapterGone)},
         {{Acm0}, Acm0}},
        {"a COM port keeps its tick over devices that come",
         {Click("COM3"), Open(Adapter)},
         {{ByIdCaption, Acm0}, "COM3"}},
        // The simulated modules come after the devices: their places move.
        {"a simulated module keeps its tick over devices that come",
         {Simulated(mdAnaIn, "/dev/pts/3"), Open(Adapter), Open(Devices({}))},
         {{}, AnaIn}},
        {"a network port never goes greyed: it is not scanned for",
         {Open(Devices({}, {Tavle})), Click(Tavle), Open(Nothing)},
         {{Tavle}, Tavle}},

        // Chosen from elsewhere.
        {"COM3's device ticks COM3", {Chosen("/dev/ttyS2")}, {{}, "COM3"}},
        {"a name in small letters ticks its COM port", {Chosen("com4")}, {{}, "COM4"}},
        {"a device plugged in since the menu was last open is found",
         {Open(Nothing), Chosen(Usb1, Devices({{Usb1, Usb1}}))},
         {{Usb1}, Usb1}},
        {"a pseudo-terminal is used as it stands: no entry ticked",
         {Chosen("/dev/pts/7")},
         {{}, "-"}},
        {"another spelling of a listed network port ticks it",
         {Open(Devices({}, {Raw})), Chosen("TCP://10.0.0.9:4001")},
         {{Raw}, Raw}},
        {"a network port given on the command line: no entry until the menu opens",
         {Chosen(Tavle)},
         {{}, "-"}},
        {"... then listed and ticked as it opens",
         {Chosen(Tavle), Open(Nothing, Tavle)},
         {{Tavle}, Tavle}},
        {"the remembered adapter, present, is ticked under its caption",
         {Remembered(ById, Adapter)},
         {{ByIdCaption, Acm0}, ByIdCaption}},
        {"the remembered adapter, absent, is listed greyed and ticked",
         {Remembered(ById, AdapterGone)},
         {{Acm0, ById + " [off]"}, ById}},
        {"the remembered network port is listed in its one spelling",
         {Remembered("TCP://10.0.0.9:4001")},
         {{Raw}, Raw}},
        {"the simulated module's device ticks its entry",
         {Simulated(mdDigInp, "/dev/pts/3"), Click("COM2"), Chosen("/dev/pts/3")},
         {{}, DigInp}},
        // A closed terminal's number is soon given out again.
        {"a simulated module started on its predecessor's device keeps the tick",
         {Simulated(mdDigInp, "/dev/pts/3"), Simulated(mdAnaIn, "/dev/pts/3"),
          Chosen("/dev/pts/3")},
         {{}, AnaIn}},
        // The first module's device went with it; its number may be another
        // terminal's now.
        {"a replaced simulated module's old device ticks nothing",
         {Simulated(mdDigInp, "/dev/pts/3"), Simulated(mdAnaIn, "/dev/pts/4"), Click("COM1"),
          Chosen("/dev/pts/3")},
         {{}, "-"}},
    };
    for (const Case& C : Cases) {
        // A new object for each case, so no tick, list or simulated path carries over from the
        // case before. Both types are offered because the Simulated steps use both.
        TPortChoices Choices({mdDigInp, mdAnaIn});
        for (const TStep& Step : C.Steps)
            Apply(Choices, Step);
        const TShown S = Shown(Choices);
        // Two separate checks, so a wrong list does not hide a wrong tick.
        EXPECT_EQ(S.Listed, C.Expected.Listed) << C.Name;
        EXPECT_EQ(S.Ticked, C.Expected.Ticked) << C.Name;
    }
}

// Pins the places themselves, which the table above leaves open as it looks entries up by caption.
TEST(PortChoices, EntriesInTheMenusOrder) {
    TPortChoices Choices({mdAnaOut, mdCountIn});
    Choices.Refresh(Devices({{Acm0, Acm0}}, {Raw}), QStringLiteral("COM1"));
    QStringList Order;
    for (const TPortEntry& E : Choices.Entries())
        Order << E.Caption;
    EXPECT_EQ(Order, (QStringList{"COM1", "COM2", "COM3", "COM4", Acm0, Raw, TypeCaption(mdAnaOut),
                                  TypeCaption(mdCountIn)}));
    // COM1 to COM4 take places 0 to 3, the device 4, the network port 5 and the simulated modules
    // 6 and 7.
    EXPECT_EQ(Choices.SimulatedEntry(mdCountIn), 7);
    EXPECT_EQ(Choices.SimulatedEntry(mdDigInp), -1) << "not offered";
    // A device's entry opens its path, not its caption.
    Choices.Refresh(Adapter, QStringLiteral("COM1"));
    EXPECT_EQ(Choices.Click(EntryCaptioned(Choices, ByIdCaption)), ById);
    // ComEntry counts from the port's own number, so 2 means COM2.
    EXPECT_EQ(Choices.Click(Choices.ComEntry(2)), QStringLiteral("COM2"));
}

// The offer follows the latest scan, whether it came through Refresh or Follow.
TEST(PortChoices, SimulatedModulesOfferedOnlyWithASimulator) {
    TPortChoices Choices({mdDigInp});
    EXPECT_TRUE(Choices.SimulatedOffered()) << "until a scan says otherwise";
    TPortScan Scan = Nothing;
    Scan.Simulator = false;
    Choices.Refresh(Scan, QStringLiteral("COM1"));
    EXPECT_FALSE(Choices.SimulatedOffered());
    // No entry has this port, so Follow has to scan for it. That scan has its Simulator flag set,
    // and the offer coming back shows that the flag was taken over although the port was not
    // found.
    Choices.Follow(QStringLiteral("/dev/ttyUSB7"), pcChosen, [] { return Nothing; });
    EXPECT_TRUE(Choices.SimulatedOffered()) << "the scan of a port looked for";
}

TEST(PortChoices, RecentNetworkPorts) {
    struct Case {
        const char* Name;
        QStringList Stored;
        QStringList Listed;
    } Cases[] = {
        {"newest first, as kept", {Tavle, Raw}, {Tavle, Raw}},
        {"each in its one spelling, once", {"TCP://10.0.0.9:4001", Raw}, {Raw}},
        // Edited by hand, or by a version that spelled names otherwise.
        {"a name that no longer parses is left out", {"socket://tavle7", Raw, "COM1"}, {Raw}},
        {"at most six",
         {"socket://a:1", "socket://a:2", "socket://a:3", "socket://a:4", "socket://a:5",
          "socket://a:6", "socket://a:7"},
         {"socket://a:1", "socket://a:2", "socket://a:3", "socket://a:4", "socket://a:5",
          "socket://a:6"}},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(RecentNetworkPortsOf(C.Stored), C.Listed) << C.Name;
}

TEST(PortChoices, ANetworkPortRememberedGoesFirst) {
    struct Case {
        const char* Name;
        QStringList Recent;
        QString Chosen;
        // No value means there is nothing to store, which is not the same as an empty list.
        std::optional<QStringList> Kept;
    } Cases[] = {
        {"first of none", {}, Tavle, QStringList{Tavle}},
        {"moved to the front, not listed twice", {Raw, Tavle}, Tavle, QStringList{Tavle, Raw}},
        {"in its one spelling", {Raw}, "RFC2217://Tavle7.local:4001", QStringList{Tavle, Raw}},
        {"the oldest falls off",
         {"socket://a:1", "socket://a:2", "socket://a:3", "socket://a:4", "socket://a:5",
          "socket://a:6"},
         Raw,
         QStringList{Raw, "socket://a:1", "socket://a:2", "socket://a:3", "socket://a:4",
                     "socket://a:5"}},
        // Nothing to keep: the list stays as it was.
        {"a device is no network port", {Raw}, "/dev/ttyUSB0", std::nullopt},
        {"a malformed network port is not kept", {Raw}, "socket://tavle7", std::nullopt},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(WithRecentNetworkPort(C.Recent, C.Chosen), C.Kept) << C.Name;
}
