/*
 * Keeps the port menu as one flat list in section order and the tick as an index into it. A scan
 * rebuilds the list from the fixed entries it already holds and the devices and servers just
 * found, then works out the tick's index again, since sections change length. Following a port
 * looks it up in the list first and scans only when that fails. The two functions at the end keep
 * the short list of network ports that a later scan can offer.
 */
#include "link/PortChoices.h"

#include "platform/NetworkPort.h"
#include "link/ExchangeRunner.h"

#include <algorithm>

namespace {

constexpr int ComCount = 4;

bool Listed(TPortEntryKind Kind) {
    return Kind == pkDevice || Kind == pkNetwork;
}

} // namespace

TPortChoices::TPortChoices(const std::vector<TModuleType>& SimulatedTypes) {
    for (int N = 1; N <= ComCount; ++N) {
        const QString Name = QStringLiteral("COM%1").arg(N);
        FEntries.push_back({pkCom, Name, Name});
    }
    for (TModuleType Type : SimulatedTypes)
        FEntries.push_back({pkSimulated, TypeCaption(Type), QString(), true, Type});
    FTicked = ComEntry(1);
}

// Gives -1 for a type the constructor was not given; that is no index, so test it before using it.
int TPortChoices::SimulatedEntry(TModuleType Type) const {
    for (int I = 0; I < int(FEntries.size()); ++I)
        if (FEntries[I].Kind == pkSimulated && FEntries[I].Type == Type)
            return I;
    return -1;
}

// Compares with >=, so an empty section yields the place where its first entry would go: the start
// of the next filled section, or the list's size. This holds only while the entries stand in the
// enum's order.
int TPortChoices::FirstOf(TPortEntryKind Kind) const {
    const auto It = std::find_if(FEntries.begin(), FEntries.end(),
                                 [Kind](const TPortEntry& E) { return E.Kind >= Kind; });
    return int(It - FEntries.begin());
}

// Entry must be a valid index. The text returned is empty for a simulated module without a port
// yet.
QString TPortChoices::Click(int Entry) {
    FTicked = Entry;
    return FEntries[Entry].Port;
}

void TPortChoices::SetPort(int Entry, const QString& Path) {
    FEntries[Entry].Port = Path;
}

void TPortChoices::Refresh(const TPortScan& Scan, const QString& ChosenPort) {
    FSimulatedOffered = Scan.Simulator;
    // A copy, not a reference: the list is cleared below, and the old index may then point at
    // another entry.
    const std::optional<TPortEntry> Chosen =
        FTicked ? std::optional(FEntries[*FTicked]) : std::nullopt;
    QString ChosenPath, ChosenCaption;
    if (Chosen && Listed(Chosen->Kind)) {
        ChosenPath = Chosen->Port;
        ChosenCaption = Chosen->Caption;
    }
    std::vector<TPortEntry> Fixed, Devices, Network;
    for (const TPortEntry& E : FEntries)
        if (!Listed(E.Kind))
            Fixed.push_back(E);
    // Which of the new entries is ticked, counted within its section.
    std::optional<int> TickedDevice, TickedNetwork;

    for (const TSerialPortInfo& Port : Scan.Devices) {
        if (!ChosenPath.isEmpty() && Port.Path == ChosenPath)
            TickedDevice = int(Devices.size());
        Devices.push_back({pkDevice, Port.Caption, Port.Path});
    }
    // Device servers are not scanned for: the ones chosen before are
    // listed, and the chosen one whether or not it answers now.
    const QString ChosenServer = IsNetworkPortName(ChosenPath)              ? ChosenPath
                                 : !Chosen && IsNetworkPortName(ChosenPort) ? ChosenPort
                                                                            : QString();
    QStringList Servers = Scan.Network;
    if (!ChosenServer.isEmpty() && !Servers.contains(PortDevice(ChosenServer)))
        Servers.prepend(PortDevice(ChosenServer));
    for (const QString& Name : Servers) {
        if (!ChosenServer.isEmpty() && !TickedDevice && !TickedNetwork &&
            SamePortDevice(Name, ChosenServer))
            TickedNetwork = int(Network.size());
        Network.push_back({pkNetwork, Name, Name});
    }
    // The ticked device was not found, so it goes last in its section, disabled, under the caption
    // it had before.
    if (!ChosenPath.isEmpty() && !TickedDevice && !TickedNetwork) {
        TickedDevice = int(Devices.size());
        Devices.push_back({pkDevice, ChosenCaption, ChosenPath, false});
    }

    FEntries.clear();
    const auto Append = [this](const std::vector<TPortEntry>& Section) {
        FEntries.insert(FEntries.end(), Section.begin(), Section.end());
    };
    // Fixed holds the COM entries first and the simulated ones after them, so this iterator is
    // where the scanned sections go in between.
    const auto Coms = Fixed.begin() + ComCount;
    FEntries.insert(FEntries.end(), Fixed.begin(), Coms);
    Append(Devices);
    Append(Network);
    FEntries.insert(FEntries.end(), Coms, Fixed.end());

    // Section positions become list indexes: with two devices, the second network port is 4 + 2 +
    // 1 = 7. A simulated entry is found by type, as its index moves with the sections before it.
    if (TickedDevice)
        FTicked = ComCount + *TickedDevice;
    else if (TickedNetwork)
        FTicked = ComCount + int(Devices.size()) + *TickedNetwork;
    else if (Chosen && Chosen->Kind == pkSimulated)
        FTicked = SimulatedEntry(Chosen->Type);
    // A COM entry keeps its place.
}

std::optional<int> TPortChoices::EntryOfPort(const QString& Name) const {
    // The entry clicked last names it best: a simulated module's, or a
    // device under its stable name.
    if (FTicked && FEntries[*FTicked].Port == Name)
        return FTicked;
    // Simulated entries are left out here because their ports may be stale.
    for (TPortEntryKind Kind : {pkCom, pkDevice, pkNetwork})
        for (int I = 0; I < int(FEntries.size()); ++I)
            if (FEntries[I].Kind == Kind && SamePortDevice(FEntries[I].Port, Name))
                return I;
    if (!FSimulatedPath.isEmpty() && Name == FSimulatedPath)
        for (int I = 0; I < int(FEntries.size()); ++I)
            if (FEntries[I].Kind == pkSimulated && FEntries[I].Port == FSimulatedPath)
                return I;
    return std::nullopt;
}

void TPortChoices::Follow(const QString& Name, TPortChoice How,
                          const std::function<TPortScan()>& Scan) {
    std::optional<int> Entry = EntryOfPort(Name);
    if (!Entry && !Name.isEmpty()) {
        Refresh(Scan(), Name); // a device plugged in since the menu was last open
        Entry = EntryOfPort(Name);
    }
    if (!Entry && How == pcRemembered && !Name.isEmpty()) {
        // Ticked as a device entry is; the refresh then finds it present,
        // or keeps it greyed as an unplugged adapter.
        const int At = FirstOf(pkNetwork);
        FEntries.insert(FEntries.begin() + At, {pkDevice, Name, Name});
        FTicked = At;
        // A remembered network port comes this way too: the refresh knows it by its path and lists
        // it under the network ports.
        Refresh(Scan(), Name);
        Entry = FTicked;
    }
    // With no entry found this clears the tick.
    FTicked = Entry;
}

// Cut to length last, so unreadable names and repeats use up no place: eight stored with one of
// each still give six.
QStringList RecentNetworkPortsOf(const QStringList& Stored) {
    QStringList Ports;
    for (const QString& Name : Stored)
        if (const auto Port = ParseNetworkPort(Name); Port && !Ports.contains(Port->Name()))
            Ports << Port->Name();
    return Ports.mid(0, RecentNetworkPortCount);
}

std::optional<QStringList> WithRecentNetworkPort(const QStringList& Recent, const QString& Name) {
    const auto Port = ParseNetworkPort(Name);
    if (!Port)
        return std::nullopt;
    QStringList Ports = Recent;
    // Removed before it is prepended, so a port chosen again moves to the front, and only a new
    // one pushes the oldest of six out. The match is by exact text, so Recent must hold names in
    // the spelling Name() gives.
    Ports.removeAll(Port->Name());
    Ports.prepend(Port->Name());
    return Ports.mid(0, RecentNetworkPortCount);
}
