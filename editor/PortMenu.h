#pragma once
// The main window's "COM port" menu: the entries of TPortChoices as checkable
// items of one radio group, ticked as the choices tick them. COM1 to COM4,
// a separator, the serial devices, a separator, the network ports and
// "Netværksport...", a separator, then the submenu "Simuleret modul" with
// one item per simulated module.
//
// GUI thread only. What an item does when clicked is the window's
// (OnItemClick, OnSimulatedClick, OnNetworkPortClick); the menu only shows.

#include "link/PortChoices.h"

#include <QList>
#include <QObject>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QFont;
class QMenu;
class QMenuBar;

class TPortMenu : public QObject {
    Q_OBJECT
public:
    struct TSimulatedItem {
        TModuleType Type;
        QString Name; // the item's objectName
    };
    // Adds "COM port" to Bar, its popups in Font, the simulated modules in
    // the order of Simulated.
    TPortMenu(QMenuBar& Bar, const QFont& Font, const std::vector<TSimulatedItem>& Simulated,
              QObject* Owner);

    QMenu* COMPort;
    QMenu* SimuleretModul;
    QAction* NetvaerksPort;
    QAction* Item(int Entry) const { return FItems[Entry]; }
    // The devices' and network ports' items, in the menu's order.
    QList<QAction*> DeviceItems() const { return FDeviceItems; }
    // The entry Item shows; -1 for an item that is not the menu's (any more).
    int EntryOf(const QAction* Item) const;

    TPortChoices& Choices() { return FChoices; }
    // What there is to list now; called as the menu refreshes.
    std::function<TPortScan()> Scan;

    // The entries listed anew, as the menu opens.
    void Refresh(const QString& ChosenPort);
    // Ticks the entry clicked and gives its port.
    QString Click(int Entry);
    // Ticks the item of the port chosen now.
    void Follow(const QString& Name, TPortChoice How);
    // The menu as the choices stand: after an item's click that changed
    // nothing, its group has ticked it already.
    void Show();

    std::function<void(QAction* Item)> OnItemClick;
    std::function<void(QAction* Item, TModuleType Type)> OnSimulatedClick;
    std::function<void()> OnNetworkPortClick;

private:
    QAction* AddDeviceItem(const TPortEntry& Entry);
    void UncheckAll();

    std::vector<QAction*> FFixed; // COM1 to COM4 and the simulated modules' items
    TPortChoices FChoices;
    QActionGroup* FGroup;
    QAction *FNetSeparator, *FSimSeparator;
    std::vector<QAction*> FItems; // one per entry, in the entries' order
    QList<QAction*> FDeviceItems;
    std::vector<TPortEntry> FShownDevices; // the entries FDeviceItems show
};
