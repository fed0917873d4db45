#pragma once
// The port the next exchange goes to, held in one place whoever chooses it:
// the "COM port" menu, the port remembered from the last run, the command
// line's --port and the simulated module started from the menu. The exchange
// runner, the main window (its menu ticks and "Version :" line) and its status
// line follow it; nobody chooses a port by writing a window's field.
//
// GUI thread only.

#include <QObject>
#include <QString>

// How a port came to be chosen. A port chosen now is shown in the main
// window's "Version :" line; the one remembered from the last run is chosen
// quietly, so the window starts as it always did.
enum TPortChoice { pcChosen, pcRemembered };

class TChosenPort : public QObject {
    Q_OBJECT
public:
    explicit TChosenPort(QObject* Owner = nullptr);

    // "COM1" to "COM4", a device path or a network port's name; "COM1"
    // before any choice.
    QString Name() const { return FName; }
    // Makes Name the chosen port and tells the followers, also when it was
    // chosen already (a menu click on the ticked item is still a choice).
    void Choose(const QString& Name, TPortChoice How = pcChosen);

    // The running simulated module's device, empty when none runs: it is
    // said to be simulated, and is no port to remember for tomorrow.
    QString SimulatedPath() const { return FSimulatedPath; }
    void SetSimulatedPath(const QString& Path);
    // Whether the chosen port is the simulated module's device.
    bool Simulated() const;

    // The port to remember for the next start: the last one chosen that is
    // no pseudo-terminal; "COM1" before any such choice. A simulated module's
    // or installation's device goes with the program, and its number is soon
    // another terminal's.
    QString Remembered() const { return FRemembered; }

signals:
    void Changed(TPortChoice How);

private:
    QString FName = QStringLiteral("COM1");
    QString FSimulatedPath;
    QString FRemembered = QStringLiteral("COM1");
};

// Whether Name stands for a pseudo-terminal: by its path (/dev/pts/N,
// /dev/ptmx) or, where the device is there, by its major number, so a link
// to one is known too. Never a port to remember.
bool IsPseudoTerminal(const QString& Name);
