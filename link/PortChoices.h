#pragma once
// What the "COM port" menu offers and which item it ticks, without a widget:
// COM1 to COM4, the serial devices present when the menu opens, the network
// ports chosen before and a simulated module of each type. The menu shows
// these entries as they stand; the ticks follow the chosen port (TChosenPort),
// so the item ticked is the one the next exchange opens, or none when the
// chosen port is no entry's.
//
// GUI thread only, as the chosen port it follows.

#include "link/ChosenPort.h"
#include "link/ModuleTypes.h"
#include "platform/SerialPorts.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The menu's sections, in their order.
enum TPortEntryKind { pkCom, pkDevice, pkNetwork, pkSimulated };

struct TPortEntry {
    TPortEntryKind Kind = pkCom;
    QString Caption; // what the menu shows
    // What choosing the entry opens: "COM1" to "COM4", a device's path, a
    // network port's name, the simulated module's device once it was started
    // (empty before).
    QString Port;
    // A device chosen and since unplugged stays listed, greyed: the
    // technician sees what the next exchange would try to open.
    bool Enabled = true;
    TModuleType Type = mdDigInp; // a simulated module's type

    bool operator==(const TPortEntry&) const = default;
};

// What there is to list beyond the fixed entries, as the menu opens.
struct TPortScan {
    std::vector<TSerialPortInfo> Devices; // as DiscoverSerialPorts gives them
    QStringList Network;                  // the network ports chosen before, newest first
    // Whether a simulated module can be started; without, the simulated
    // modules are not offered.
    bool Simulator = false;
};

class TPortChoices {
public:
    // COM1 to COM4 and a simulated module of each of SimulatedTypes, in that
    // order; COM1 is ticked, as the chosen port before any choice.
    explicit TPortChoices(const std::vector<TModuleType>& SimulatedTypes);

    // In the menu's order: COM1 to COM4, the serial devices, the network
    // ports, the simulated modules.
    const std::vector<TPortEntry>& Entries() const { return FEntries; }
    // The entry the chosen port came from last; none when no entry is it.
    std::optional<int> Ticked() const { return FTicked; }
    int ComEntry(int Number) const { return Number - 1; } // Number 1 to 4
    int SimulatedEntry(TModuleType Type) const;
    // Whether the simulated modules are offered, as the last scan found;
    // they are until a scan says otherwise.
    bool SimulatedOffered() const { return FSimulatedOffered; }

    // The entry was clicked: it is ticked, and gives the port to choose.
    QString Click(int Entry);

    // Lists the devices and network ports of Scan anew. A ticked device
    // stays ticked, disabled when it is no longer present; a network port
    // is never scanned for, so the ticked one stays listed as it is, and
    // ChosenPort, when it is a network port no entry is ticked for (given
    // on the command line), is listed and ticked too.
    void Refresh(const TPortScan& Scan, const QString& ChosenPort);

    // Ticks the entry of the port Name now chosen: the entry ticked already
    // if it names it, else the first that stands for its device. One not
    // listed yet is looked for in a fresh Scan (a device plugged in since the
    // menu was last open); a port remembered from the last run that is not
    // present is listed as an unplugged device. Any other port (a
    // pseudo-terminal, a link of one's own) is used as it stands, with no
    // entry ticked. Scan is only called when an entry is looked for.
    void Follow(const QString& Name, TPortChoice How, const std::function<TPortScan()>& Scan);

    // The running simulated module's device, empty before any: only its
    // entry stands for it, not one whose module ran on a device since
    // reused.
    QString SimulatedPath() const { return FSimulatedPath; }
    void SetSimulatedPath(const QString& Path) { FSimulatedPath = Path; }
    // The simulated module of Entry runs on Path.
    void SetPort(int Entry, const QString& Path);

private:
    std::optional<int> EntryOfPort(const QString& Name) const;
    int FirstOf(TPortEntryKind Kind) const;

    std::vector<TPortEntry> FEntries;
    std::optional<int> FTicked;
    QString FSimulatedPath;
    bool FSimulatedOffered = true;
};

// The network ports chosen before, as the menu lists them: each in its one
// spelling, once, newest first, at most RecentNetworkPortCount. Stored is
// what was kept; a name that no longer parses is left out, not shown.
inline constexpr int RecentNetworkPortCount = 6;
QStringList RecentNetworkPortsOf(const QStringList& Stored);
// Recent with Name first, in its one spelling; none when Name is no network
// port, so nothing is kept for it.
std::optional<QStringList> WithRecentNetworkPort(const QStringList& Recent, const QString& Name);
