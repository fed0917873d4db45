/*
 * Shows the entries of FChoices as menu items and keeps the two in step. The constructor makes the
 * items that stay; Refresh, Click and Follow change FChoices first and then end in Show, which
 * renews the device and network items if needed, pairs every entry with its item and sets the
 * tick. Clicks leave through the callbacks, which the owner must set before an item is triggered,
 * just as Scan must be set before Refresh.
 */
#include "editor/PortMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {

// Keeps the order of Items; Show relies on the simulated entries following the order in which
// their menu items were made.
std::vector<TModuleType> TypesOf(const std::vector<TPortMenu::TSimulatedItem>& Items) {
    std::vector<TModuleType> Types;
    for (const TPortMenu::TSimulatedItem& Item : Items)
        Types.push_back(Item.Type);
    return Types;
}

// Tells the entries whose items come and go from those with a fixed item. Show asks it both when
// collecting and when pairing, so the two passes agree on which list an entry draws from.
bool Listed(const TPortEntry& Entry) {
    return Entry.Kind == pkDevice || Entry.Kind == pkNetwork;
}

} // namespace

TPortMenu::TPortMenu(QMenuBar& Bar, const QFont& Font, const std::vector<TSimulatedItem>& Simulated,
                     QObject* Owner)
    : QObject(Owner), FChoices(TypesOf(Simulated)) {
    COMPort = Bar.addMenu(QStringLiteral("COM port"));
    COMPort->setObjectName(QStringLiteral("COMPort"));
    COMPort->setFont(Font); // a popup does not inherit the window's font
    FGroup = new QActionGroup(this);
    FGroup->setExclusive(true);
    for (int N = 1; N <= 4; ++N) {
        const TPortEntry& Entry = FChoices.Entries()[FChoices.ComEntry(N)];
        QAction* Item = COMPort->addAction(Entry.Caption);
        Item->setObjectName(Entry.Caption);
        Item->setCheckable(true);
        FGroup->addAction(Item);
        connect(Item, &QAction::triggered, this, [this, Item] { OnItemClick(Item); });
        // FFixed must grow in the order of the entries, COM ports first and simulated modules
        // after, because Show deals its items out by position alone.
        FFixed.push_back(Item);
    }
    // The devices go between these two.
    COMPort->addSeparator();
    FSimSeparator = COMPort->addSeparator();
    SimuleretModul = COMPort->addMenu(QStringLiteral("Simuleret modul"));
    SimuleretModul->setObjectName(QStringLiteral("SimuleretModul"));
    SimuleretModul->setFont(Font);
    for (const TSimulatedItem& S : Simulated) {
        const TPortEntry& Entry = FChoices.Entries()[FChoices.SimulatedEntry(S.Type)];
        QAction* Item = SimuleretModul->addAction(Entry.Caption);
        Item->setObjectName(S.Name);
        Item->setCheckable(true);
        FGroup->addAction(Item);
        // Copied for the lambda, since S refers into the caller's vector, which may be gone by the
        // time of a click.
        const TModuleType Type = S.Type;
        connect(Item, &QAction::triggered, this,
                [this, Item, Type] { OnSimulatedClick(Item, Type); });
        FFixed.push_back(Item);
    }
    // With no device listed this separator directly follows the first one; QMenu collapses
    // neighbouring separators by default, so no double line shows.
    FNetSeparator = new QAction(COMPort);
    FNetSeparator->setSeparator(true);
    COMPort->insertAction(FSimSeparator, FNetSeparator);
    // Neither checkable nor in the group, and without an entry of its own: EntryOf gives -1 for
    // it.
    NetvaerksPort = new QAction(QString::fromUtf8("Netværksport..."), COMPort);
    NetvaerksPort->setObjectName(QStringLiteral("NetvaerksPort"));
    COMPort->insertAction(FSimSeparator, NetvaerksPort);
    connect(NetvaerksPort, &QAction::triggered, this, [this] { OnNetworkPortClick(); });
    // Fills FItems, without which Item() and EntryOf() would have nothing to look in; the window
    // calls Item() right after construction.
    Show();
}

// Compares addresses only and does not look into Item.
int TPortMenu::EntryOf(const QAction* Item) const {
    const auto It = std::find(FItems.begin(), FItems.end(), Item);
    return It == FItems.end() ? -1 : int(It - FItems.begin());
}

void TPortMenu::Refresh(const QString& ChosenPort) {
    FChoices.Refresh(Scan(), ChosenPort);
    Show();
}

// Gives the port back without choosing it; that is left to the caller.
QString TPortMenu::Click(int Entry) {
    const QString Port = FChoices.Click(Entry);
    Show();
    return Port;
}

// Scan is passed as a function, not as a result, so the choices decide whether a scan is run.
void TPortMenu::Follow(const QString& Name, TPortChoice How) {
    FChoices.Follow(Name, How, Scan);
    Show();
}

void TPortMenu::Show() {
    const std::vector<TPortEntry>& Entries = FChoices.Entries();
    std::vector<TPortEntry> Devices;
    std::copy_if(Entries.begin(), Entries.end(), std::back_inserter(Devices), Listed);
    // While the entries are unchanged their items are kept, including one whose click is being
    // handled at this moment.
    if (Devices != FShownDevices) {
        // A deleted QAction also leaves its menu and its group, so neither needs clearing.
        qDeleteAll(FDeviceItems);
        FDeviceItems.clear();
        for (const TPortEntry& Entry : Devices)
            FDeviceItems << AddDeviceItem(Entry);
        FShownDevices = Devices;
    }
    // Two cursors deal out the items: for COM4, a device and a simulated module in that order, the
    // entries get FFixed[3], FDeviceItems[0] and FFixed[4]. Neither cursor is checked against its
    // end, so FFixed must hold one item for each entry that is not Listed.
    FItems.clear();
    auto Fixed = FFixed.begin();
    auto Device = FDeviceItems.begin();
    for (const TPortEntry& Entry : Entries) {
        QAction* Item = Listed(Entry) ? *Device++ : *Fixed++;
        // A simulated module's item names its device once it was started.
        if (Entry.Kind == pkSimulated && !Entry.Port.isEmpty())
            Item->setData(Entry.Port);
        FItems.push_back(Item);
    }
    // Only the submenu's line is hidden; its items keep their places in FItems.
    SimuleretModul->menuAction()->setVisible(FChoices.SimulatedOffered());
    // setChecked emits toggled, not triggered, so a tick set here does not run the click
    // callbacks. The exclusive group unticks the previous item itself.
    if (const std::optional<int> Ticked = FChoices.Ticked())
        FItems[*Ticked]->setChecked(true);
    else
        UncheckAll();
}

// Each item goes directly above its anchor, so items added one after another stand in the order of
// their entries.
QAction* TPortMenu::AddDeviceItem(const TPortEntry& Entry) {
    auto* Item = new QAction(Entry.Caption, COMPort);
    Item->setCheckable(true);
    // The path, not the caption, is what the item opens.
    Item->setData(Entry.Port);
    Item->setEnabled(Entry.Enabled);
    FGroup->addAction(Item);
    // Serial devices above the network ports' separator, network ports
    // above "Netværksport...".
    COMPort->insertAction(Entry.Kind == pkNetwork ? NetvaerksPort : FNetSeparator, Item);
    connect(Item, &QAction::triggered, this, [this, Item] { OnItemClick(Item); });
    return Item;
}

void TPortMenu::UncheckAll() {
    // An exclusive group keeps its checked item checked; it lets go only
    // while exclusion is optional, and is exclusive again for the clicks to
    // come (a group without any exclusion would go on naming the item it had
    // as its checked one).
    FGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* Item : FGroup->actions())
        Item->setChecked(false);
    FGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}
