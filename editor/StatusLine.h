#pragma once
// The status line below the main window's controls: which device the link
// has open (or that the port is closed), the port chosen when it is another
// one, what the window did last and when, and the setup file last loaded or
// saved. The technician sees at a glance where the next exchange goes.
//
// GUI thread only. It listens to the window's records, the chosen port and
// the link's open, close and busy changes; it never asks the link anything
// that could wait.

#include "module/ModuleRecord.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;
class TComUnit;
class TPDin;

// What the port line is made of.
struct TPortState {
    bool Open = false;
    QString OpenPort;      // the name the link opened, while open
    QString Chosen;        // the window's chosen port
    QString SimulatedPath; // the simulated module's device, empty when none runs
};

// "Port åben: /dev/pts/3 (simuleret)", "Port lukket  ·  valgt: COM2 (/dev/ttyS1)" ...
QString PortStatusText(const TPortState& State);
// "10:02:31  Læs modul: OK", with the failure's text where there is one.
QString OperationStatusText(const TModuleRecord& Record);
// "Fil: /home/tek/K12A3I.eep", or "Fil: ingen" before any.
QString FileStatusText(const QString& File);

class TStatusLine : public QObject {
    Q_OBJECT
public:
    // Builds the lines into Window's status bar; the window grows by them.
    explicit TStatusLine(TPDin& Window);

    // Follows Link's port from now on (nullptr: none).
    void SetComUnit(TComUnit* Link);

    QLabel *StatusPort, *StatusLast, *StatusFile;
    // The module log's lasting state: a record not yet written, the shared
    // log's state. Hidden while there is none to tell.
    QLabel* StatusLog;

    // Looks at the port again.
    void RefreshPort();
    // Shows what Record says was done; a file loaded or saved becomes the file.
    void ShowRecord(const TModuleRecord& Record);
    // Shows a note of the program's own in place of the last operation.
    void ShowNote(const QString& Text);
    // Shows the module log's state until told another; empty hides it.
    void ShowLogState(const QString& Text);

private:
    void SetLine(QLabel* Line, const QString& Text);

    TPDin& FWindow;
    TComUnit* FLink = nullptr;
    QMetaObject::Connection FPortConnection, FBusyConnection;
};
